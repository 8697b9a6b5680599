/*
 * Builds the git repositories that the window benchmark opens, one per named case, from a seed. A
 * small generator supplies words and code-like lines; the case functions turn them into file
 * contents and stream commits into `git fast-import`, so no work tree is needed while history is
 * made. The feature branch is then checked out and the index refreshed, and the worktree case goes
 * on to edit, delete, add and stage files on top. Content is derived again from the seed and a
 * file's number rather than kept, so the number, order and source of the random draws are part of
 * the result.
 */
#include "repo_gen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "proc.h"

namespace tavrine::window_bench {
namespace {

// splitmix64: small, fast and the same everywhere (the standard engines' distributions are not).
struct Rng {
    // The whole state is this one number, so two generators with the same seed give the same
    // sequence.
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // A value from 0 to n - 1, and 0 for an empty range, which avoids a division by zero but then
    // takes no draw.
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    // Both ends are included: `between(2, 5)` can give 2, 3, 4 or 5.
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

// Makes a seed for one purpose out of the repository's seed: `a` usually tells which file, `b`
// which use of it. Separate streams let one file, or one decision about it, be worked out without
// replaying the others. A new use needs a pair of its own, or it would repeat the draws of an
// existing one.
uint64_t mix(uint64_t seed, uint64_t a, uint64_t b = 0) {
    Rng r(seed ^ (a * 0x100000001b3ULL) ^ (b << 32));
    r.next();
    return r.next();
}

// Words are picked by the table's length, so adding or removing one changes nearly all generated
// text.
constexpr const char* WORDS[] = {
    "alpha",  "buffer", "cache",  "delta", "entry",  "frame", "graph", "handle", "index", "join",
    "kernel", "layout", "merge",  "node",  "offset", "parse", "query", "range",  "stage", "token",
    "update", "value",  "window", "yield", "zone",   "batch", "count", "draft",  "event", "field",
    "group",  "hunk",   "input",  "key",   "label",  "model", "name",  "order",  "patch", "queue",
    "record", "scope",  "table",  "unit",  "view",   "width", "bytes", "chunk",  "depth", "error",
};
constexpr const char* TYPES[] = {"int", "size_t", "bool", "double", "auto", "uint32_t", "char"};
constexpr const char* EXTENSIONS[] = {".cpp", ".h", ".py", ".ts", ".rs", ".go", ".java", ".md", ".c", ".js"};

// One name in three gets a second word and one in four a number below 100, as in `cache_index42`.
// The number of draws varies with the outcome, so a change here also shifts whatever is drawn
// afterwards from the same generator.
std::string ident(Rng& r) {
    std::string id = WORDS[r.below(std::size(WORDS))];
    if (r.below(3) == 0) id += "_" + std::string(WORDS[r.below(std::size(WORDS))]);
    if (r.below(4) == 0) id += std::to_string(r.below(100));
    return id;
}

std::string number(Rng& r) { return std::to_string(r.below(10000)); }

// One line of code (or prose, for Markdown) in the style of the extension, without its newline.
std::string code_line(Rng& r, std::string_view ext) {
    // Indents by 0, 4, 8 or 12 spaces. The draw is made for Markdown too, though prose does not
    // use it.
    std::string indent(4 * r.below(4), ' ');
    if (ext == ".md") {
        std::string line;
        const uint64_t n = r.between(4, 12);
        for (uint64_t i = 0; i < n; ++i)
            line += (i ? " " : "") + std::string(WORDS[r.below(std::size(WORDS))]);
        return line + ".";
    }
    if (ext == ".py") {
        switch (r.below(6)) {
        case 0: return indent + "def " + ident(r) + "(" + ident(r) + ", " + ident(r) + "):";
        case 1: return indent + "return " + ident(r) + " * " + number(r);
        case 2: return indent + "# " + ident(r) + " " + ident(r) + " " + ident(r);
        case 3: return indent + ident(r) + " = [" + number(r) + ", " + number(r) + "]";
        case 4: return indent + "if " + ident(r) + " > " + number(r) + ":";
        default: return indent + ident(r) + "." + ident(r) + "(\"" + ident(r) + "\")";
        }
    }
    // Extensions other than `.md` and `.py` share these C-like lines.
    switch (r.below(7)) {
    case 0:
        return indent + r.pick(TYPES) + " " + ident(r) + " = " + ident(r) + "(" + ident(r) + ", " +
               number(r) + ");";
    case 1: return indent + "if (" + ident(r) + " > " + number(r) + ") {";
    case 2: return indent + "return " + ident(r) + " + " + number(r) + ";";
    case 3: return indent + "// " + ident(r) + " " + ident(r) + " " + ident(r);
    case 4: return indent + "}";
    case 5: return indent + ident(r) + "." + ident(r) + "(\"" + ident(r) + "\");";
    default: return indent + ident(r) + " += " + ident(r) + "[" + number(r) + "];";
    }
}

// Ends the last line with a newline as well, so generated sources never lack one at the end of the
// file.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += '\n';
    }
    return text;
}

// The stream to `git fast-import`, buffered, with the child it feeds.
class FastImport {
public:
    explicit FastImport(const std::string& dir) {
        int fds[2];
        // Close-on-exec keeps the write end out of git; a copy held there would stop git from ever
        // seeing its input end.
        if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
        Spawn spec;
        // With `--done`, a stream that ends without the `done` command is an error, so a truncated
        // import cannot pass for a complete one.
        spec.argv = {"git", "fast-import", "--quiet", "--done"};
        spec.cwd = dir;
        spec.stdin_fd = fds[0];
        spec.stderr_fd = 2;
        started_ = now_ms();
        pid_ = spawn(spec);
        // Only git may hold the read end, so that writing fails if git dies instead of blocking on
        // a full pipe.
        close(fds[0]);
        out_ = fdopen(fds[1], "w");
        if (!out_) fail("fdopen");
        std::setvbuf(out_, nullptr, _IOFBF, 1 << 20);
    }
    void text(std::string_view s) {
        if (std::fwrite(s.data(), 1, s.size(), out_) != s.size()) fail("writing to git fast-import failed");
    }
    void data(std::string_view bytes) {
        // The length goes first, so the content may hold any bytes, even lines that look like
        // commands. It counts bytes, not characters, and leaves out the newline sent after the
        // content.
        text("data " + std::to_string(bytes.size()) + "\n");
        text(bytes);
        text("\n");
    }
    // Opens a commit on `ref` with a fixed author and time.
    void commit(const std::string& ref, uint64_t mark, int64_t when, const std::string& message) {
        // The message ends the commit's header. A caller that names parents must send `from`, then
        // `merge`, straight after this and before the first file, because fast-import takes them
        // in that order.
        text("commit " + ref + "\nmark :" + std::to_string(mark) + "\n");
        const std::string who = "Bench Writer <bench@example.invalid> " + std::to_string(when) + " +0000\n";
        text("author " + who + "committer " + who);
        data(message);
    }
    void file(const std::string& path, std::string_view content) {
        // Sends the full new content, never a difference. Paths that a commit does not mention
        // keep what the first parent had.
        text("M 100644 inline " + path + "\n");
        data(content);
    }
    void finish() {
        text("done\n");
        // Closing flushes what is still buffered, so it has to come before the wait: git would
        // otherwise wait for the rest of the stream while this process waited for git.
        if (std::fclose(out_) != 0) fail("writing to git fast-import failed");
        if (!wait_exit(pid_, started_).ok()) fail("git fast-import failed");
    }

private:
    FILE* out_ = nullptr;
    pid_t pid_ = -1;
    double started_ = 0;
};

// Seconds since 1970 from which commit times are counted, so that they do not depend on the clock.
constexpr int64_t EPOCH = 1'700'000'000;

// Checks `branch` out and leaves an index written well after the files, so that git need not read
// them again to tell that they are unchanged.
void check_out(const std::string& dir, const std::string& branch) {
    // With 0 workers git uses one per logical core, which matters for the cases with 100,000
    // files.
    run({"git", "-c", "checkout.workers=0", "checkout", "-q", "-f", branch}, dir, false);
    // Longer than one second, so that the index gets a later time than the files even where times
    // are kept in whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    run({"git", "update-index", "-q", "--really-refresh"}, dir, false);
}

// Spreads the files over folders of 100, in ten top folders for the counts used here. With a count
// of 10,000 there are 10 leaves per top folder; file 1234 is in leaf 12, so it becomes
// `src/m01/p002/f001234.rs`. The folder depends on `count`, so callers must pass the same one each
// time they mean the same file.
std::string file_path(uint64_t i, uint64_t count) {
    const uint64_t per_leaf = 100;
    const uint64_t leaves = count / per_leaf / 10;  // leaf folders under each top folder
    const uint64_t leaf = i / per_leaf;
    char path[96];
    // Below 1,000 files `leaves` is 0, and 1 stands in for it to keep the division valid.
    std::snprintf(path, sizeof path, "src/m%02llu/p%03llu/f%06llu%s",
                  static_cast<unsigned long long>(leaf / (leaves ? leaves : 1)),
                  static_cast<unsigned long long>(leaf % (leaves ? leaves : 1)),
                  static_cast<unsigned long long>(i), EXTENSIONS[i % std::size(EXTENSIONS)]);
    return path;
}

// `count` files; the feature commit changes every one of them. `dense` rewrites every fourth line (a
// diff about the size of the files); otherwise a few places per file change.
Generated many_files(const std::string& dir, uint64_t seed, uint64_t count, bool dense) {
    FastImport fi(dir);
    // Both commits are streamed file by file: each file's old and new text come from its own seed, so
    // the base's pass can be made again for the feature commit without keeping anything.
    auto texts = [&](uint64_t i, bool changed) {
        // The same seed in both passes gives the same old lines, which the second pass then edits.
        Rng r(mix(seed, i));
        const std::string path = file_path(i, count);
        const std::string ext = path.substr(path.rfind('.'));
        const uint64_t n = dense ? r.between(92, 136) : r.between(40, 120);
        std::vector<std::string> lines;
        lines.reserve(n + 8);
        for (uint64_t k = 0; k < n; ++k) lines.push_back(code_line(r, ext));
        if (!changed) return join_lines(lines);
        // The edits draw from a generator of their own, so they cannot disturb the base text.
        Rng c(mix(seed, i, 1));
        if (dense) {
            for (uint64_t k = c.below(4); k < lines.size(); k += 4) lines[k] = code_line(c, ext);
        } else {
            // Two to five places, each replacing a line, inserting one, or doing both. Places may
            // coincide, and an inserted line shifts those after it. `lines` is never empty here,
            // as it starts with at least 40.
            const uint64_t spots = c.between(2, 5);
            for (uint64_t s = 0; s < spots; ++s) {
                const uint64_t at = c.below(lines.size());
                switch (c.below(3)) {
                case 0: lines[at] = code_line(c, ext); break;
                case 1: lines.insert(lines.begin() + static_cast<long>(at), code_line(c, ext)); break;
                default:
                    lines[at] = code_line(c, ext);
                    lines.insert(lines.begin() + static_cast<long>(at), code_line(c, ext));
                    break;
                }
            }
        }
        return join_lines(lines);
    };
    fi.commit("refs/heads/main", 1, EPOCH, "Lay out the sources\n");
    fi.file("README.md", "A generated repository for the window benchmark.\n");
    for (uint64_t i = 0; i < count; ++i) fi.file(file_path(i, count), texts(i, false));
    fi.commit(
        "refs/heads/feature", 2, EPOCH + 3600,
        "Change " + std::to_string(count) + " files\n\nGenerated from seed " + std::to_string(seed) + ".\n");
    // Makes the feature commit a child of mark 1, which is how the README stays in it without
    // being sent again.
    fi.text("from :1\n");
    for (uint64_t i = 0; i < count; ++i) fi.file(file_path(i, count), texts(i, true));
    fi.finish();
    check_out(dir, "feature");
    Generated g;
    g.files_changed = count;
    g.commits = 2;
    return g;
}

std::string json_records(Rng& r, size_t bytes) {
    std::string s = "{\n  \"generated\": true,\n  \"records\": [\n";
    s.reserve(bytes + 256);
    // The size is checked before each record, so the result runs past `bytes` by the end of the
    // last record and the closing brackets.
    for (uint64_t id = 0; s.size() < bytes; ++id) {
        // The comma is written before each record but the first, which leaves none trailing, as
        // JSON requires.
        if (id) s += ",\n";
        s += "    {\n      \"id\": " + std::to_string(id) + ",\n";
        s += "      \"name\": \"" + ident(r) + "\",\n";
        s += "      \"tags\": [\"" + ident(r) + "\", \"" + ident(r) + "\"],\n";
        s +=
            "      \"score\": " + std::to_string(r.below(1000)) + "." + std::to_string(r.below(1000)) + ",\n";
        s += "      \"active\": " + std::string(r.below(2) ? "true" : "false") + "\n    }";
    }
    s += "\n  ]\n}\n";
    return s;
}

std::string minified_js(uint64_t seed, size_t bytes, bool changed) {
    // `r` alone decides the code and `c` alone the changes, so both builds run through the same
    // pieces and differ only in the comments put in front of some.
    Rng r(seed);
    Rng c(seed ^ 0x5bd1e995);
    std::string s;
    s.reserve(bytes + 256);
    // The comments count towards the size too, so the changed build can stop some pieces earlier
    // than the old one.
    for (uint64_t k = 0; s.size() < bytes; ++k) {
        std::string piece;
        switch (r.below(4)) {
        case 0: piece = "function " + ident(r) + "(a,b){return a+b*" + number(r) + "}"; break;
        case 1: piece = "var " + ident(r) + "=[" + number(r) + "," + number(r) + "];"; break;
        case 2: piece = "if(" + ident(r) + ">" + number(r) + "){" + ident(r) + "()}"; break;
        default: piece = ident(r) + "." + ident(r) + "=\"" + ident(r) + "\";"; break;
        }
        // The changed build differs in about one piece in a thousand.
        if (changed && c.below(1000) == 0) piece = "/*" + ident(c) + "*/" + piece;
        s += piece;
    }
    // The single newline at the very end makes the whole bundle one line of about 5 MB.
    return s + "\n";
}

Generated huge_files(const std::string& dir, uint64_t seed) {
    FastImport fi(dir);
    Rng c_base(mix(seed, 1));
    std::vector<std::string> c_lines;
    c_lines.reserve(50'000);
    c_lines.push_back("#include <stdio.h>");
    while (c_lines.size() < 50'000) c_lines.push_back(code_line(c_base, ".c"));
    // The old text has to be joined now, because the loop below rewrites `c_lines` in place.
    const std::string c_old = join_lines(c_lines);
    Rng change(mix(seed, 2));
    // One line in each hundred, from a random start: exactly 500 of the 50,000.
    for (size_t k = change.below(100); k < c_lines.size(); k += 100) c_lines[k] = code_line(change, ".c");
    const std::string c_new = join_lines(c_lines);

    fi.commit("refs/heads/main", 1, EPOCH, "Add the engine and the bundle\n");
    fi.file("README.md", "A generated repository for the window benchmark.\n");
    fi.file("src/engine.c", c_old);
    fi.file("web/bundle.min.js", minified_js(mix(seed, 3), 5'000'000, false));
    fi.commit("refs/heads/feature", 2, EPOCH + 3600,
              "Add the records, rebuild the bundle, rework the engine\n");
    fi.text("from :1\n");
    Rng json(mix(seed, 4));
    // This file is absent from main, so the feature branch shows it as added, while the other two
    // are modified.
    fi.file("data/records.json", json_records(json, 30'000'000));
    fi.file("web/bundle.min.js", minified_js(mix(seed, 3), 5'000'000, true));
    fi.file("src/engine.c", c_new);
    fi.finish();
    check_out(dir, "feature");
    Generated g;
    g.files_changed = 3;
    g.commits = 2;
    return g;
}

Generated history(const std::string& dir, uint64_t seed) {
    constexpr uint64_t COMMITS = 100'000;
    constexpr uint64_t FILES = 200;
    const std::string branches[] = {"refs/heads/main", "refs/heads/topic/parser", "refs/heads/topic/cache",
                                    "refs/heads/topic/layout"};
    FastImport fi(dir);
    Rng r(mix(seed, 7));
    uint64_t last[4] = {0, 0, 0, 0};  // the newest mark of each branch; 0: none yet (the topics)
    uint64_t mark = 0;
    uint64_t tag = 0;
    auto touch = [&](uint64_t n) {
        const uint64_t f = r.below(FILES);
        char path[32];
        std::snprintf(path, sizeof path, "lib/part%03llu.txt", static_cast<unsigned long long>(f));
        fi.file(path, "revision " + std::to_string(n) + "\n" + code_line(r, ".c") + "\n" +
                          code_line(r, ".c") + "\n");
    };
    for (uint64_t n = 0; n < COMMITS; ++n) {
        // Mostly the main line; topics branch off it, live for a while and are merged back.
        uint64_t b = n < 10 ? 0 : (r.below(10) < 7 ? 0 : 1 + r.below(3));
        const bool merge = b == 0 && n % 997 == 0 && n > 0;
        // Merges take the topics in turn: commit 997 gives 2, 1994 gives 3, 2991 gives 1. If such
        // a commit falls on a topic, no merge happens there.
        uint64_t merged = 1 + (n / 997) % 3;
        // A topic without commits since its last merge has nothing to bring in, so this becomes an
        // ordinary commit.
        if (merge && last[merged] == 0) merged = 0;
        ++mark;
        const std::string message =
            merge && merged ? "Merge " + branches[merged].substr(11) + "\n"
                            : "Change " + std::to_string(n) + ": " + ident(r) + " " + ident(r) + "\n";
        fi.commit(branches[b], mark, EPOCH + static_cast<int64_t>(n) * 600, message);
        // A topic that has no tip, at first or after a merge, starts from main's newest commit.
        // Only the very first commit finds no parent at all and becomes the root.
        const uint64_t parent = last[b] ? last[b] : last[0];
        if (parent) fi.text("from :" + std::to_string(parent) + "\n");
        if (merge && merged) {
            // Records a second parent only. fast-import builds the tree from the first parent, so
            // the topic's file contents are not carried over.
            fi.text("merge :" + std::to_string(last[merged]) + "\n");
            last[merged] = 0;  // the topic starts again from the main line
        }
        touch(n);
        last[b] = mark;
        // Tags are considered every 5,000 commits and made only if that commit is on main. The
        // number counts tags made, so it has no gaps: if commit 4999 is on a topic, `v1.0` waits
        // for a later one.
        if (b == 0 && n % 5000 == 4999) {
            fi.text("reset refs/tags/v" + std::to_string(++tag) + ".0\nfrom :" + std::to_string(mark) +
                    "\n\n");
        }
    }
    uint64_t parent = last[0];
    for (uint64_t k = 0; k < 3; ++k) {
        ++mark;
        fi.commit("refs/heads/feature", mark, EPOCH + static_cast<int64_t>(COMMITS + k) * 600,
                  "Feature step " + std::to_string(k + 1) + "\n");
        fi.text("from :" + std::to_string(parent) + "\n");
        for (int f = 0; f < 5; ++f) touch(COMMITS + k);
        // Links the three feature commits in a chain that starts at main's tip.
        parent = mark;
    }
    fi.finish();
    check_out(dir, "feature");
    Generated g;
    g.files_changed = 15;
    g.commits = COMMITS + 3;
    return g;
}

void write_file(const std::string& path, std::string_view content) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error here is not looked at, since a missing folder makes the open below fail and that is
    // reported.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) fail("cannot write " + path);
}

// A large work tree in the middle of some work: 100,000 small files on `main`, `feature` one commit
// ahead of it that touches a few, and on top about 4,400 uncommitted changes: 3,000 files edited,
// 400 edited and staged, 200 deleted, 800 new untracked files (half in new folders), and an ignored
// build folder that nothing lists.
Generated worktree_changes(const std::string& dir, uint64_t seed) {
    constexpr uint64_t COUNT = 100'000;
    constexpr uint64_t NEW_FILES = 800;
    // Version 0 is main's text, 1 the feature commit's and 2 the work tree's. Versions 1 and 2
    // both edit version 0, not one another, each with its own random stream.
    auto text = [&](uint64_t i, uint64_t version) {
        Rng r(mix(seed, i));
        const std::string path = file_path(i, COUNT);
        const std::string ext = path.substr(path.rfind('.'));
        std::vector<std::string> lines;
        const uint64_t n = r.between(12, 40);
        for (uint64_t k = 0; k < n; ++k) lines.push_back(code_line(r, ext));
        if (version == 0) return join_lines(lines);
        Rng c(mix(seed, i, 10 + version));
        const uint64_t spots = c.between(1, 3);
        for (uint64_t s = 0; s < spots; ++s) lines[c.below(lines.size())] = code_line(c, ext);
        if (c.below(2))
            lines.insert(lines.begin() + static_cast<long>(c.below(lines.size())), code_line(c, ext));
        return join_lines(lines);
    };
    // What happens to file `i` in the work tree: 0 nothing, 1 edited, 2 edited and staged, 3 deleted.
    auto fate = [&](uint64_t i) {
        // Cuts 1,000 equal chances into ranges: 0 to 29 edited, 30 to 33 staged, 34 and 35
        // deleted. Of 100,000 files that is about 3,000, 400 and 200. It depends only on the seed
        // and `i`.
        const uint64_t roll = mix(seed, i, 5) % 1000;
        return roll < 30 ? 1 : roll < 34 ? 2 : roll < 36 ? 3 : 0;
    };
    FastImport fi(dir);
    fi.commit("refs/heads/main", 1, EPOCH, "Lay out the sources\n");
    fi.file("README.md", "A generated repository for the window benchmark.\n");
    fi.file(".gitignore", "/build/\n*.o\n");
    for (uint64_t i = 0; i < COUNT; ++i) fi.file(file_path(i, COUNT), text(i, 0));
    fi.commit("refs/heads/feature", 2, EPOCH + 3600, "Start the feature\n");
    fi.text("from :1\n");
    // Touches five files: 7, 20007, 40007, 60007 and 80007.
    for (uint64_t i = 7; i < COUNT; i += COUNT / 5) fi.file(file_path(i, COUNT), text(i, 1));
    fi.finish();
    // Must come before the edits below, as a forced checkout would throw them away.
    check_out(dir, "feature");

    Generated g;
    g.commits = 2;
    std::string staged;
    for (uint64_t i = 0; i < COUNT; ++i) {
        const int what = fate(i);
        const std::string path = file_path(i, COUNT);
        if (what == 1 || what == 2) write_file(dir + "/" + path, text(i, 2));
        if (what == 2) staged += path + "\n";
        if (what == 3) std::filesystem::remove(dir + "/" + path);
        if (what != 0) ++g.files_changed;
    }
    for (uint64_t k = 0; k < NEW_FILES; ++k) {
        Rng r(mix(seed, k, 7));
        const std::string ext = EXTENSIONS[k % std::size(EXTENSIONS)];
        char path[96];
        // Even numbers go to new folders under `src/new`, odd ones beside existing files. The name
        // contains `k`, so no two new files collide.
        if (k % 2 == 0) {
            std::snprintf(path, sizeof path, "src/new/q%02llu/u%04llu%s",
                          static_cast<unsigned long long>(k % 16), static_cast<unsigned long long>(k),
                          ext.c_str());
        } else {
            const std::string beside = file_path(r.below(COUNT), COUNT);
            std::snprintf(path, sizeof path, "%s/n%04llu%s", beside.substr(0, beside.rfind('/')).c_str(),
                          static_cast<unsigned long long>(k), ext.c_str());
        }
        std::vector<std::string> lines;
        const uint64_t n = r.between(10, 60);
        for (uint64_t i = 0; i < n; ++i) lines.push_back(code_line(r, ext));
        write_file(dir + "/" + path, join_lines(lines));
        ++g.files_changed;
    }
    // These match `.gitignore` and are left out of `files_changed`.
    for (uint64_t k = 0; k < 200; ++k) {
        char path[64];
        std::snprintf(path, sizeof path, "build/obj%02llu/b%04llu.o", static_cast<unsigned long long>(k % 10),
                      static_cast<unsigned long long>(k));
        write_file(dir + "/" + path, "generated object " + std::to_string(k) + "\n");
    }
    // Staged after a pause, so that the index written then is not racy for the files just edited.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Kept inside `.git`, so that the list itself never appears as an untracked file. Passing it
    // as a file lets one `git add` take hundreds of paths without a long command line.
    const std::string list = dir + "/.git/bench-staged";
    write_file(list, staged);
    run({"git", "add", "--pathspec-from-file=" + list}, dir, false);
    std::filesystem::remove(list);
    return g;
}

}  // namespace

const std::vector<std::string>& repo_cases() {
    // These names must match the comparisons in `generate_repo`. The list is static, so the
    // returned reference stays valid.
    static const std::vector<std::string> names = {"10k", "100k", "huge", "history", "worktree"};
    return names;
}

Generated generate_repo(const std::string& name, const std::string& dir, uint64_t seed) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing empty folder is accepted, but one with contents is refused, so nothing already
    // there is overwritten.
    if (fs::exists(dir, ec) && !fs::is_empty(dir, ec)) fail(dir + " is not empty");
    fs::create_directories(dir, ec);
    if (ec) fail("cannot create " + dir + ": " + ec.message());
    // Names the first branch itself, so a user's default branch setting has no effect.
    run({"git", "init", "-q", "-b", "main", dir}, "", false);
    // The generated history is the same whatever the user's configuration asks of new commits.
    run({"git", "config", "gc.auto", "0"}, dir, false);
    if (name == "10k") return many_files(dir, seed, 10'000, false);
    if (name == "100k") return many_files(dir, seed, 100'000, true);
    if (name == "huge") return huge_files(dir, seed);
    if (name == "history") return history(dir, seed);
    if (name == "worktree") return worktree_changes(dir, seed);
    // `fail` never returns, so this path needs no value.
    fail("unknown repository case " + name + " (10k, 100k, huge, history, worktree)");
}

}  // namespace tavrine::window_bench
