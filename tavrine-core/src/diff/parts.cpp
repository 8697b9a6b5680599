#include "diff/parts.h"

#include <algorithm>

#include "git/repo.h"

namespace tavrine::diff {

std::vector<ListedPath> parse_listing(std::string_view output) {
    std::vector<ListedPath> listed;
    size_t at = 0;
    auto next = [&]() -> std::optional<std::string_view> {
        if (at >= output.size()) return std::nullopt;
        size_t end = output.find('\0', at);
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view field = output.substr(at, end - at);
        at = end + 1;
        return field;
    };
    while (at < output.size()) {
        auto status = next();
        if (!status || status->empty()) return {};
        auto path = next();
        if (!path) return {};
        // A pair (rename or copy) names both of its paths; the pairing is the whole diff's to make.
        if ((*status)[0] == 'R' || (*status)[0] == 'C') {
            if (!next()) return {};
        }
        listed.push_back({(*status)[0], std::string(*path)});
    }
    return listed;
}

namespace {

// The paths of one listed entry or folder: `head` itself or below it.
bool under(std::string_view path, std::string_view head) {
    return path.starts_with(head) && (path.size() == head.size() || path[head.size()] == '/');
}

// Past this many paths in all git's matching of every entry against each costs more than the parts gain.
constexpr size_t MAX_PATHSPECS = 256;

// How many folders the paths have in common.
size_t shared_folders(std::string_view a, std::string_view b) {
    size_t folders = 0;
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        if (a[i] == '/') ++folders;
    return folders;
}

// Where each stretch but the first begins: near an even share of the files, at the shallowest folder
// boundary within a quarter of a share, so that few paths describe each stretch.
std::vector<size_t> cuts_of(std::span<const ListedPath> listed, size_t parts) {
    const size_t n = listed.size();
    const size_t reach = n / parts / 4;
    std::vector<size_t> cuts;
    for (size_t j = 1; j < parts; ++j) {
        const size_t even = j * n / parts;
        size_t best = even, best_depth = SIZE_MAX, best_off = SIZE_MAX;
        const size_t lo = std::max(even - std::min(even, reach), cuts.empty() ? size_t(1) : cuts.back() + 1);
        for (size_t i = lo; i <= std::min(n - 1, even + reach); ++i) {
            const size_t depth = shared_folders(listed[i - 1].path, listed[i].path);
            const size_t off = i > even ? i - even : even - i;
            if (depth < best_depth || (depth == best_depth && off < best_off)) {
                best = i;
                best_depth = depth;
                best_off = off;
            }
        }
        cuts.push_back(best);
    }
    return cuts;
}

class Planner {
public:
    // `cuts`: where each stretch but the first begins, ascending.
    Planner(std::span<const ListedPath> listed, std::vector<size_t> cuts)
        : listed_(listed), parts_(cuts.size() + 1), cuts_(std::move(cuts)), out_(cuts_.size()) {}

    [[nodiscard]] size_t part_of(size_t i) const {
        return static_cast<size_t>(std::upper_bound(cuts_.begin(), cuts_.end(), i) - cuts_.begin());
    }
    [[nodiscard]] const std::vector<size_t>& cuts() const { return cuts_; }

    // The entries [lo, hi) all begin with the same `at` bytes, a folder's path and its "/".
    bool cover(size_t lo, size_t hi, size_t at) {
        for (size_t i = lo; i < hi;) {
            std::string_view path = listed_[i].path;
            size_t slash = path.find('/', at);
            std::string_view head = path.substr(0, slash == std::string_view::npos ? path.size() : slash);
            size_t j = i + 1;
            while (j < hi && under(listed_[j].path, head)) ++j;
            if (part_of(i) == part_of(j - 1)) {
                size_t part = part_of(i);
                if (part + 1 < parts_) {
                    out_[part].emplace_back(head);
                    if (++count_ > MAX_PATHSPECS) return false;
                }
            } else if (path.size() == head.size()) {
                // A file beside a folder of the same name: the stretch cannot be cut below it.
                return false;
            } else if (!cover(i, j, head.size() + 1)) {
                return false;
            }
            i = j;
        }
        return true;
    }

    std::vector<std::vector<std::string>> take() { return std::move(out_); }

private:
    std::span<const ListedPath> listed_;
    size_t parts_;
    std::vector<size_t> cuts_;
    std::vector<std::vector<std::string>> out_;
    size_t count_ = 0;
};

// Whether diffs of stretches of `listed` give what the whole diff gives: paths in byte order, no unmerged
// path, and nothing git might pair across stretches.
bool splittable(std::span<const ListedPath> listed) {
    bool added = false, deleted = false;
    for (size_t i = 0; i < listed.size(); ++i) {
        const ListedPath& entry = listed[i];
        if (entry.path.empty() || entry.status == 'U' || entry.status == 'R' || entry.status == 'C')
            return false;
        added = added || entry.status == 'A';
        deleted = deleted || entry.status == 'D';
        if (added && deleted) return false;
        if (i > 0 && !(listed[i - 1].path < entry.path)) return false;
    }
    return true;
}

PartsPlan plan_with(std::span<const ListedPath> listed, std::vector<size_t> cuts) {
    Planner planner(listed, std::move(cuts));
    if (!planner.cover(0, listed.size(), 0)) return {};
    PartsPlan plan{planner.take(), planner.cuts()};
    for (const auto& paths : plan.paths)
        if (paths.empty()) return {};
    return plan;
}

}  // namespace

PartsPlan plan_parts(std::span<const ListedPath> listed, size_t parts, size_t min_files) {
    if (min_files == 0) min_files = 1;
    parts = std::min(parts, listed.size() / min_files);
    if (parts < 2 || !splittable(listed)) return {};
    return plan_with(listed, cuts_of(listed, parts));
}

PartsPlan plan_after(std::span<const ListedPath> listed, size_t last) {
    if (last + 1 >= listed.size() || !splittable(listed)) return {};
    return plan_with(listed, {last + 1});
}

}  // namespace tavrine::diff
