/*
 * Edits the global settings through a callback that works on a copy, and stores the copy only if
 * it differs in meaning after normalising. The result tells the caller whether anything was
 * stored.
 */
#include "settings/change_settings.h"

#include <vector>

#include "services/global.h"

namespace tavrine::app::settings {
namespace {

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // The bound includes size(), so the part after the last slash is visited too. "/a//b/./c/"
    // gives a, b, c, while ".." is kept as it stands.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out.push_back(part);
        start = end + 1;
    }
    return out;
}

}  // namespace

bool same_git_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return a->starts_with('/') == b->starts_with('/') && components(*a) == components(*b);
}

Settings normalized_all(const Settings& settings) {
    Settings s = settings.normalized();
    if (s.git_path && s.git_path->empty()) s.git_path.reset();
    return s;
}

bool same_settings(const Settings& a, const Settings& b) {
    // The git path is the one field whose text may differ while its meaning does not.
    Settings left = a, right = b;
    // Clearing both paths lets the plain comparison cover the remaining fields.
    left.git_path.reset();
    right.git_path.reset();
    return left == right && same_git_path(a.git_path, b.git_path);
}

bool change_settings(const std::function<void(Settings&)>& change) {
    const Settings& current = Settings::global();
    Settings next = current;
    change(next);
    next = normalized_all(next);
    // Compared before set(), so "/usr/bin/git" changed to "/usr//bin/git" stores nothing.
    if (same_settings(next, current)) return false;
    Global<Settings>::set(std::move(next));
    return true;
}

}  // namespace tavrine::app::settings
