#include "diff/parts.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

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

// Where a head's files stand in the diff's path order: a folder's files after every name that its path
// with anything below "/" would precede ("a-b" and "a.c" come before the files of "a").
std::string order_key(const TreeHead& head) { return head.folder ? head.path + "/" : head.path; }

// The names of the work tree's `folders` ("" is the top) and of `base`'s trees there, each folder of the
// commit added to `tracked`; names of the work tree alone are not looked into.
std::optional<std::vector<TreeHead>> names_in(const Repo& repo, const std::string& base,
                                              const std::vector<std::string>& folders,
                                              std::set<std::string>& tracked) {
    std::map<std::string, TreeHead> names;
    Args args{"ls-tree", "-z", base};
    const bool top = folders.size() == 1 && folders.front().empty();
    if (!top) {
        args.emplace_back("--");
        for (const std::string& folder : folders) args.push_back(folder + "/");
    }
    auto command = repo.command(args);
    // The folders are named as they are, whatever they hold.
    command.env("GIT_LITERAL_PATHSPECS", "1");
    auto listed = cmd::run(std::move(command));
    if (!listed || !listed->success()) return std::nullopt;
    std::string_view out = listed->out;
    while (!out.empty()) {
        const size_t end = out.find('\0');
        std::string_view record = out.substr(0, end);
        out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
        const size_t tab = record.find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        // "<mode> <type> <object>": a submodule's commit is one name, as a file is.
        const bool folder = record.substr(0, tab).find(" tree ") != std::string_view::npos;
        std::string path(record.substr(tab + 1));
        if (folder) tracked.insert(path);
        names[path] = TreeHead{path, folder, 1};
    }
    namespace fs = std::filesystem;
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(repo.workdir) / folder, ec), done; !ec && it != done;
             it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (top && name == ".git") continue;
            std::string path = top ? name : folder + "/" + name;
            if (names.contains(path)) continue;
            std::error_code type_ec;
            names[path] = TreeHead{path, it->symlink_status(type_ec).type() == fs::file_type::directory, 1};
        }
    }
    std::vector<TreeHead> heads;
    heads.reserve(names.size());
    for (auto& [path, head] : names) heads.push_back(std::move(head));
    return heads;
}

// A folder of the commit weighs its entries in the work tree (its own, not those below them).
size_t folder_weight(const std::string& workdir, const std::string& folder) {
    std::error_code ec;
    size_t entries = 0;
    for (std::filesystem::directory_iterator it(std::filesystem::path(workdir) / folder, ec), done;
         !ec && it != done; it.increment(ec))
        ++entries;
    return std::max<size_t>(entries, 1);
}

}  // namespace

std::optional<std::vector<TreeHead>> worktree_heads(const Repo& repo, const std::string& base, size_t parts) {
    constexpr size_t MAX_HEADS = 256;
    constexpr int MAX_LEVELS = 3;
    std::set<std::string> tracked;
    auto heads = names_in(repo, base, {""}, tracked);
    if (!heads) return std::nullopt;
    for (int level = 1; level < MAX_LEVELS && heads->size() < 2 * parts; ++level) {
        std::vector<std::string> folders;
        for (const TreeHead& head : *heads)
            if (head.folder && tracked.contains(head.path)) folders.push_back(head.path);
        if (folders.empty()) break;
        auto below = names_in(repo, base, folders, tracked);
        if (!below) return std::nullopt;
        for (const TreeHead& head : *heads)
            if (!head.folder || !tracked.contains(head.path)) below->push_back(head);
        if (below->size() > MAX_HEADS) break;
        *heads = std::move(*below);
    }
    for (TreeHead& head : *heads)
        if (head.folder && tracked.contains(head.path)) head.weight = folder_weight(repo.workdir, head.path);
    std::sort(heads->begin(), heads->end(),
              [](const TreeHead& a, const TreeHead& b) { return order_key(a) < order_key(b); });
    return heads;
}

HeadsPlan plan_heads(std::vector<TreeHead> heads, size_t parts) {
    std::sort(heads.begin(), heads.end(),
              [](const TreeHead& a, const TreeHead& b) { return order_key(a) < order_key(b); });
    const size_t k = std::min(parts, heads.size());
    if (k < 2) return {};
    size_t total = 0;
    for (const TreeHead& head : heads) total += head.weight;
    // This git can take seconds over a diff to the work tree limited to a few files at the top together
    // with a folder (".gitignore README.md src/a" here, where either file with the folder, or the two
    // files alone, take milliseconds): a run of files at the top is a stretch of its own when there is
    // room for that.
    auto at_top = [](const TreeHead& head) {
        return !head.folder && head.path.find('/') == std::string::npos;
    };
    size_t turns = 0;
    for (size_t i = 1; i < heads.size(); ++i) turns += at_top(heads[i]) != at_top(heads[i - 1]);
    const bool apart = turns + 2 <= k;
    const size_t shares = apart ? k - turns : k;
    // Apart from those, a head begins the next stretch once its middle is past the stretch's even share.
    std::vector<std::vector<const TreeHead*>> stretches(1);
    size_t before = 0, share = 1;
    for (size_t i = 0; i < heads.size(); ++i) {
        const TreeHead& head = heads[i];
        if (!stretches.back().empty()) {
            if (apart && at_top(head) != at_top(heads[i - 1])) {
                stretches.emplace_back();
            } else if (share < shares && (2 * before + head.weight) * shares >= 2 * total * share) {
                stretches.emplace_back();
                ++share;
            }
        }
        stretches.back().push_back(&head);
        before += head.weight;
    }
    HeadsPlan plan;
    for (size_t j = 0; j < stretches.size(); ++j) {
        std::vector<std::string> paths;
        for (const TreeHead* head : stretches[j]) paths.push_back(head->path);
        plan.paths.push_back(std::move(paths));
        plan.begins.push_back(order_key(*stretches[j].front()));
    }
    return plan;
}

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
