// The whole window, measured from outside: the real `tavrine-app` on an X server of its own, opened on a
// generated repository (the checked-out branch `feature` against its base `main`, the tab's default
// view), timed from the moment it is started
//
//   - to its window's first frame (the first damage the X server reports on it once it is mapped),
//   - to the first file painted: the first frame in which the window shows rows of added or removed
//     lines (long stretches of the palette's added or removed line colour, read back from the server),
//   - to the whole diff loaded (the load timing line the program prints with TAVRINE_BENCH_LOAD) and
//     painted (the window's next frame after it), and to the colouring of the whole diff done (its
//     "syntax" timing line after the load's),
//   - to idle: the program and its child processes used less than 2 % of a core for one second (their
//     CPU time read every 10 ms);
//
// against git alone on the same commits (`git diff main feature`, `git log` of the whole history for
// the history case, or `git status` of the work tree for the worktree case), the two run in turn, N pairs,
// the first of each pair alternating. It prints the medians, the ratios window/git, and the program's peak
// resident memory against the diff's bytes.
//
//   window_bench [--app PATH] [--cases 10k,huge|all] [--pairs 3] [--seed 1] [--timeout 600] [--keep DIR]
//                [--shot DIR]
//
// The repositories are generated into a temporary folder and removed at the end, unless --keep names a
// folder to keep them in (and reuse them from on the next run, when they are there). --shot saves the
// window of each case's last run as PPM files: CASE-first.ppm when the first file showed, CASE-end.ppm
// when it was idle.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "proc.h"
#include "repo_gen.h"

namespace tavrine::window_bench {
namespace {

namespace fs = std::filesystem;

struct Options {
#ifdef TAVRINE_APP
    std::string app = TAVRINE_APP;
#else
    std::string app;
#endif
    std::vector<std::string> cases = {"10k", "huge"};
    int pairs = 3;
    uint64_t seed = 1;
    double timeout_s = 600;
    std::string keep;  // where the repositories are kept; empty: a temporary folder
    std::string shot;  // where each case's last window is saved (PPM); empty: nowhere
};

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- The X server --------------------------------------------------------------------------------------

class Display {
public:
    Display() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
        Spawn server;
        server.argv = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                       "-screen",   "0",          "1600x1000x24",
                       "-nolisten", "tcp",        "-noreset"};
        server.keep_fds = {fds[1]};
        server_ = spawn(server);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const double until = now_ms() + 10'000;
        while (number.find('\n') == std::string::npos && now_ms() < until) {
            if (poll(&p, 1, 100) <= 0) continue;
            char c[16];
            ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, static_cast<size_t>(n));
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (number.empty()) fail("Xvfb did not start (is the xvfb package installed?)");
        name_ = ":" + number;
        conn_ = xcb_connect(name_.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) fail("cannot connect to the X server " + name_);
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        pid_atom_ = atom("_NET_WM_PID");

        const auto* ext = xcb_get_extension_data(conn_, &xcb_damage_id);
        if (!ext || !ext->present) fail("the X server has no DAMAGE extension");
        damage_event_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(conn_, xcb_damage_query_version(conn_, 1, 1), nullptr));

        // A window manager, as on a person's desktop; it owns the screen before the first window maps.
        Spawn manager;
        manager.argv = {"openbox", "--sm-disable"};
        manager.env = {{"DISPLAY", name_}};
        manager_ = spawn(manager);
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        for (int i = 0; i < 200 && !has_property(screen_->root, check); ++i) usleep(25'000);
    }
    ~Display() {
        xcb_disconnect(conn_);
        for (pid_t pid : {manager_, server_}) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& name() const { return name_; }
    xcb_connection_t* conn() const { return conn_; }
    uint8_t damage_event() const { return damage_event_; }

    // The largest viewable window whose _NET_WM_PID is `pid`, or none.
    xcb_window_t window_of(pid_t pid) {
        best_ = XCB_NONE;
        best_area_ = 0;
        search(screen_->root, pid, 0);
        return best_;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::strlen(name), name), nullptr);
        if (!reply) fail(std::string("no atom ") + name);
        xcb_atom_t a = reply->atom;
        free(reply);
        return a;
    }
    bool has_property(xcb_window_t w, xcb_atom_t a) {
        auto* reply =
            xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, a, XCB_ATOM_ANY, 0, 1), nullptr);
        const bool has = reply && reply->type != XCB_NONE;
        free(reply);
        return has;
    }
    void search(xcb_window_t w, pid_t pid, int depth) {
        auto* prop = xcb_get_property_reply(
            conn_, xcb_get_property(conn_, 0, w, pid_atom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (prop && xcb_get_property_value_length(prop) == 4 &&
            *static_cast<uint32_t*>(xcb_get_property_value(prop)) == static_cast<uint32_t>(pid)) {
            auto* attrs =
                xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr);
            auto* geo = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
            if (attrs && geo && attrs->map_state == XCB_MAP_STATE_VIEWABLE) {
                const uint64_t area = uint64_t(geo->width) * geo->height;
                if (area > best_area_) {
                    best_ = w;
                    best_area_ = area;
                }
            }
            free(attrs);
            free(geo);
        }
        free(prop);
        if (depth >= 3) return;
        auto* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
        if (!tree) return;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        for (int i = 0; i < n; ++i) search(kids[i], pid, depth + 1);
        free(tree);
    }

    std::string name_;
    pid_t server_ = -1, manager_ = -1;
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t pid_atom_ = XCB_NONE;
    uint8_t damage_event_ = 0;
    xcb_window_t best_ = XCB_NONE;
    uint64_t best_area_ = 0;
};

// The window's pixels as 0x00RRGGBB, row by row.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

std::optional<Image> grab(xcb_connection_t* conn, xcb_window_t window) {
    auto* geo = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr);
    if (!geo) return std::nullopt;
    Image image;
    image.width = geo->width;
    image.height = geo->height;
    const uint8_t depth = geo->depth;
    free(geo);
    auto* reply = xcb_get_image_reply(
        conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, image.width, image.height, ~0u),
        nullptr);
    if (!reply) return std::nullopt;
    const size_t n = size_t(image.width) * image.height;
    if (depth < 24 || size_t(xcb_get_image_data_length(reply)) < n * 4) {
        free(reply);
        return std::nullopt;
    }
    image.pixels.resize(n);
    std::memcpy(image.pixels.data(), xcb_get_image_data(reply), n * 4);
    for (auto& p : image.pixels) p &= 0xffffff;
    free(reply);
    return image;
}

// Whether the image shows rows of diff lines: at least three pixel rows, each with a stretch of 300 or
// more pixels of one colour that leans clearly to green (added lines) or to red (removed lines), as
// the line backgrounds of the dark palette do over the diff's background. Text, badges and chips are
// never that wide.
bool shows_diff_lines(const Image& image) {
    int rows = 0;
    for (int y = 0; y < image.height && rows < 3; ++y) {
        const uint32_t* row = &image.pixels[size_t(y) * image.width];
        int run = 1;
        for (int x = 1; x < image.width; ++x) {
            run = row[x] == row[x - 1] ? run + 1 : 1;
            if (run < 300) continue;
            const int r = int(row[x] >> 16), g = int((row[x] >> 8) & 0xff), b = int(row[x] & 0xff);
            if ((g >= r + 8 && g >= b + 2) || (r >= g + 8 && r >= b + 8)) {
                ++rows;
                break;
            }
        }
    }
    return rows >= 3;
}

void save_ppm(const Image& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) {
        const char rgb[3] = {char(p >> 16), char(p >> 8), char(p)};
        out.write(rgb, 3);
    }
}

// ---- Processes ------------------------------------------------------------------------------------------

struct StatLine {
    pid_t ppid = 0;
    int64_t own = 0;       // utime + stime
    int64_t children = 0;  // cutime + cstime: reaped children
};

std::optional<StatLine> read_stat(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w && f.size() < 15;) f.push_back(w);
    if (f.size() < 15) return std::nullopt;
    // f[0] is field 3 (state): ppid is field 4, utime..cstime fields 14..17.
    StatLine s;
    s.ppid = static_cast<pid_t>(std::stol(f[1]));
    s.own = std::stoll(f[11]) + std::stoll(f[12]);
    s.children = std::stoll(f[13]) + std::stoll(f[14]);
    return s;
}

// Clock ticks used by `root`, its reaped children and every process still running below it.
int64_t tree_ticks(pid_t root) {
    auto top = read_stat("/proc/" + std::to_string(root) + "/stat");
    if (!top) return -1;
    int64_t ticks = top->own + top->children;
    std::map<pid_t, StatLine> all;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            if (auto s = read_stat(std::string("/proc/") + e->d_name + "/stat"))
                all[static_cast<pid_t>(std::atol(e->d_name))] = *s;
        }
        closedir(dir);
    }
    std::vector<pid_t> below = {root};
    for (size_t i = 0; i < below.size(); ++i)
        for (const auto& [pid, s] : all)
            if (s.ppid == below[i]) {
                below.push_back(pid);
                ticks += s.own;
            }
    return ticks;
}

int64_t status_kb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + ":")) return std::atoll(line.c_str() + key.size() + 1);
    return -1;
}

// ---- One launch of the window ---------------------------------------------------------------------------

struct WindowRun {
    double first_frame = -1, first_file = -1, early = -1, loaded = -1, loaded_painted = -1, syntax = -1,
           idle = -1;
    int64_t peak_rss_kb = -1;
    uint64_t loaded_lines = 0;
    std::string failure;  // why the run did not reach idle
};

WindowRun run_window(Display& display, const Options& options, const std::string& repo,
                     const std::string& shot) {
    WindowRun result;
    const std::string config = temp_dir("window-bench-config.");
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) fail("pipe");
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    Spawn app;
    app.argv = {options.app, "--", repo};
    app.env = {{"DISPLAY", display.name()},
               {"QT_QPA_PLATFORM", "xcb"},
               {"TAVRINE_CONFIG_DIR", config},
               {"TAVRINE_NO_AUTO_UPDATE", "1"},
               {"TAVRINE_BENCH_LOAD", "1"}};
    // The start-up and scroll benchmarks change what the program does; neither is measured here.
    app.unset = {"TAVRINE_BENCH_STARTUP", "TAVRINE_BENCH_SCROLL"};
    app.new_group = true;
    app.stderr_fd = err[1];
    const double t0 = now_ms();
    const pid_t pid = spawn(app);
    close(err[1]);

    xcb_connection_t* conn = display.conn();
    xcb_window_t window = XCB_NONE;
    xcb_damage_damage_t damage = XCB_NONE;
    std::string errors, pending;
    bool dirty = false, exited = false;
    double dirty_since = -1, last_grab = -1;
    struct Sample {
        double t;
        int64_t ticks;
    };
    std::vector<Sample> samples;
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    double next_sample = t0;
    double next_search = t0;

    while (true) {
        const double now = now_ms();
        if (now - t0 > options.timeout_s * 1000) {
            result.failure = "no idle within the time-out";
            break;
        }
        // A window that keeps painting the loaded diff without ever showing its lines is not measured.
        if (result.first_file < 0 && result.loaded_painted >= 0 &&
            now - t0 - result.loaded_painted > 30'000) {
            result.failure = "no rows of diff lines were seen in the window";
            break;
        }
        if (xcb_connection_has_error(conn)) fail("the connection to the X server broke");
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            result.failure = "tavrine-app ended on its own";
            break;
        }
        if (window == XCB_NONE && now >= next_search) {
            window = display.window_of(pid);
            next_search = now + 10;
            if (window != XCB_NONE) {
                damage = xcb_generate_id(conn);
                xcb_damage_create(conn, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(conn);
            }
        }
        if (now >= next_sample) {
            const int64_t ticks = tree_ticks(pid);
            if (ticks >= 0) samples.push_back({now - t0, ticks});
            // At the step of the clock ticks themselves: at 100 ms, idle came up to 100 ms after the CPU went
            // quiet, a quarter of the work tree's whole launch.
            next_sample = now + 10;
            // Idle: the latest second used less than 2 % of a core, and it started after the diff was
            // loaded and a file painted.
            if (result.loaded >= 0 && result.first_file >= 0 && samples.size() > 1) {
                const Sample& last = samples.back();
                for (size_t j = samples.size() - 1; j-- > 0;) {
                    if (last.t - samples[j].t < 1000) continue;
                    const double used = double(last.ticks - samples[j].ticks) * tick_ms;
                    if (used < 0.02 * (last.t - samples[j].t) &&
                        samples[j].t >= std::max(result.loaded, result.first_file)) {
                        result.idle = samples[j].t;
                    }
                    break;
                }
                if (result.idle >= 0) {
                    result.peak_rss_kb = status_kb(pid, "VmHWM");
                    break;
                }
            }
        }

        // X events: the window's damage.
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            if ((event->response_type & 0x7f) == display.damage_event()) {
                const double t = now_ms() - t0;
                if (result.first_frame < 0) result.first_frame = t;
                if (result.loaded >= 0 && result.loaded_painted < 0) result.loaded_painted = t;
                if (!dirty) dirty_since = t;
                dirty = true;
                xcb_damage_subtract(conn, damage, XCB_NONE, XCB_NONE);
            }
            free(event);
        }
        xcb_flush(conn);
        // Read back what was painted until the first file shows (at most one read a frame).
        if (dirty && window != XCB_NONE && result.first_file < 0 && now - last_grab >= 16) {
            last_grab = now;
            dirty = false;
            if (auto image = grab(conn, window); image && shows_diff_lines(*image)) {
                result.first_file = dirty_since;
                if (!shot.empty()) save_ppm(*image, shot + "-first.ppm");
            }
        }

        // Standard error: the load timing lines.
        char buffer[8192];
        for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) pending.append(buffer, size_t(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            const double t = now_ms() - t0;
            if (line.starts_with("early: ") && result.early < 0) result.early = t;
            if (line.starts_with("load: ") && result.loaded < 0) {
                result.loaded = t;
                result.loaded_lines = std::strtoull(line.c_str() + 6, nullptr, 10);
            }
            // The colouring of the whole diff, not of its early part.
            if (line.starts_with("syntax: ") && result.loaded >= 0 && result.syntax < 0) result.syntax = t;
            if (errors.size() < 4000) errors += line + "\n";
        }

        pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {err[0], POLLIN, 0}};
        const double wait =
            std::max(0.0, std::min(next_sample, window == XCB_NONE ? next_search : next_sample) - now_ms());
        poll(fds, 2, dirty ? 4 : static_cast<int>(wait) + 1);
    }

    if (!shot.empty() && window != XCB_NONE)
        if (auto image = grab(conn, window)) save_ppm(*image, shot + "-end.ppm");
    if (damage != XCB_NONE) {
        xcb_damage_destroy(conn, damage);
        xcb_flush(conn);
    }
    if (!exited) {
        kill(-pid, SIGTERM);
        kill(pid, SIGTERM);
        int status = 0;
        const double until = now_ms() + 5000;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (now_ms() > until) {
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(20'000);
        }
    }
    // Drop what is left of the window's events.
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) free(event);
    close(err[0]);
    remove_tree(config);
    if (!result.failure.empty()) result.failure += "; its error output:\n" + errors;
    return result;
}

// ---- git alone -------------------------------------------------------------------------------------------

struct GitRun {
    double ms = 0;
    int64_t max_rss_kb = 0;
};

GitRun run_git(const std::vector<std::string>& argv, const std::string& repo) {
    Spawn spec;
    spec.argv = argv;
    spec.cwd = repo;
    const double started = now_ms();
    const pid_t pid = spawn(spec);
    auto exit = wait_exit(pid, started);
    if (!exit.ok()) fail("git failed in " + repo);
    return {exit.wall_ms, exit.max_rss_kb};
}

// ---- The report -------------------------------------------------------------------------------------------

void row(const char* what, const std::vector<double>& values, double git_ms, const char* when_none = "") {
    std::vector<double> got;
    for (double v : values)
        if (v >= 0) got.push_back(v);
    if (got.empty()) {
        std::printf("  %-36s %8s    %s\n", what, "-", when_none);
        return;
    }
    const double m = median(got);
    std::printf("  %-36s %8.0f ms  %6.2f x git", what, m, m / git_ms);
    if (got.size() < values.size()) std::printf("  (%zu of %zu runs)", got.size(), values.size());
    std::printf("\n");
}

std::string megabytes(double bytes) {
    char text[32];
    if (bytes < 1e6)
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

// Runs that did not reach idle: the program then ends with a failure, after its report.
int failed_runs = 0;

void bench_case(Display& display, const Options& options, const std::string& name, const std::string& root) {
    const std::string repo = root + "/" + name;
    const bool reuse = !options.keep.empty() && fs::exists(repo + "/.git");
    const double gen_started = now_ms();
    if (!reuse) generate_repo(name, repo, options.seed);
    const double gen_s = (now_ms() - gen_started) / 1000;
    const std::string head = run({"git", "rev-parse", "--short=12", "HEAD"}, repo);

    const bool history = name == "history";
    const bool worktree = name == "worktree";
    const std::vector<std::string> reference =
        history    ? std::vector<std::string>{"git", "log", "HEAD", "--branches", "--remotes", "--tags"}
        : worktree ? std::vector<std::string>{"git", "status", "--porcelain", "--untracked-files=all"}
                   : std::vector<std::string>{"git",           "diff",           "--no-color",
                                              "--no-ext-diff", "--find-renames", "--full-index",
                                              "main",          "feature"};
    // The diff's size, which also brings its objects into the page cache before anything is timed.
    const std::vector<std::string> diff = {
        "git", "diff", "--no-color", "--no-ext-diff", "--find-renames", "--full-index", "main", "feature"};
    const Counted counted = count_output(diff, repo);
    const double diff_bytes = double(counted.bytes);
    const auto diff_lines = counted.lines;
    if (history) run_git(reference, repo);
    // The work tree's files, read once so that neither side of the first pair reads them from disk.
    std::string changes;
    if (worktree) {
        const Counted status =
            count_output({"git", "status", "--porcelain", "-z", "--untracked-files=all"}, repo);
        (void)count_output({"git", "diff", "--no-color", "main"}, repo);
        uint64_t records = 0;
        const std::string listed = run({"git", "status", "--porcelain", "--untracked-files=all"}, repo);
        for (char c : listed) records += c == '\n';
        changes = ", " + std::to_string(records) + " uncommitted changes (" +
                  megabytes(double(status.bytes)) + " of status)";
    }

    std::printf("\n%s: %s at %s, diff of %s in %lld lines%s%s\n", name.c_str(), repo.c_str(),
                head.substr(0, head.find('\n')).c_str(), megabytes(diff_bytes).c_str(),
                static_cast<long long>(diff_lines), changes.c_str(),
                reuse ? " (kept from an earlier run)"
                      : (" (generated in " + std::to_string(int(gen_s + 0.5)) + " s)").c_str());
    std::fflush(stdout);

    std::vector<double> git_ms, first_frame, first_file, early, loaded, loaded_painted, syntax, idle, rss;
    int64_t git_rss = 0;
    for (int pair = 0; pair < options.pairs; ++pair) {
        for (int half = 0; half < 2; ++half) {
            if ((half == 0) == (pair % 2 == 0)) {
                const std::string shot =
                    options.shot.empty() || pair + 1 < options.pairs ? "" : options.shot + "/" + name;
                WindowRun w = run_window(display, options, repo, shot);
                if (!w.failure.empty()) {
                    std::fprintf(stderr, "window bench: %s, run %d: %s\n", name.c_str(), pair + 1,
                                 w.failure.c_str());
                    ++failed_runs;
                }
                first_frame.push_back(w.first_frame);
                first_file.push_back(w.first_file);
                early.push_back(w.early);
                loaded.push_back(w.loaded);
                loaded_painted.push_back(w.loaded_painted);
                syntax.push_back(w.syntax);
                idle.push_back(w.idle);
                rss.push_back(double(w.peak_rss_kb));
            } else {
                GitRun g = run_git(reference, repo);
                git_ms.push_back(g.ms);
                git_rss = std::max(git_rss, g.max_rss_kb);
            }
        }
    }

    const double g = median(git_ms);
    const std::string git_name = history    ? "git log (whole history) alone"
                                 : worktree ? "git status alone"
                                            : "git diff main feature alone";
    std::printf("  medians of %d interleaved pairs; ratios are window / git\n", options.pairs);
    std::printf("  %-36s %8.0f ms            peak RSS %s\n", git_name.c_str(), g,
                megabytes(git_rss * 1024.0).c_str());
    row("window: first frame", first_frame, g);
    row("window: first file painted", first_file, g);
    row("window: early part loaded", early, g, "(the diff came in one piece)");
    row("window: whole diff loaded", loaded, g);
    row("window: whole diff painted", loaded_painted, g);
    row("window: whole diff coloured", syntax, g, "(a large diff is coloured near the view only)");
    row("window: idle (< 2 % CPU for 1 s)", idle, g);
    std::vector<double> got_rss;
    for (double r : rss)
        if (r >= 0) got_rss.push_back(r);
    if (!got_rss.empty()) {
        const double peak = median(got_rss) * 1024.0;
        std::printf("  %-36s %8s  ", "window: peak RSS (VmHWM)", megabytes(peak).c_str());
        if (!history && !worktree)
            std::printf("%.2f x the diff's %s, ", peak / diff_bytes, megabytes(diff_bytes).c_str());
        std::printf("%.1f x git's peak\n", peak / (double(git_rss) * 1024.0));
    }
    std::fflush(stdout);
}

Options parse(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) fail(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--app") {
            o.app = value(i);
        } else if (arg == "--cases") {
            o.cases.clear();
            std::stringstream list(value(i));
            for (std::string c; std::getline(list, c, ',');)
                if (!c.empty()) o.cases.push_back(c == "all" ? "" : c);
            if (std::find(o.cases.begin(), o.cases.end(), "") != o.cases.end()) o.cases = repo_cases();
        } else if (arg == "--pairs") {
            o.pairs = std::atoi(value(i).c_str());
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value(i).c_str(), nullptr, 10);
        } else if (arg == "--timeout") {
            o.timeout_s = std::atof(value(i).c_str());
        } else if (arg == "--keep") {
            o.keep = value(i);
        } else if (arg == "--shot") {
            o.shot = value(i);
        } else {
            fail(
                "usage: window_bench [--app PATH] [--cases 10k,huge|all] [--pairs 3] [--seed 1] "
                "[--timeout 600] [--keep DIR] [--shot DIR]");
        }
    }
    if (o.app.empty()) fail("--app PATH is needed");
    if (o.pairs < 1) fail("--pairs must be at least 1");
    for (const auto& c : o.cases)
        if (std::find(repo_cases().begin(), repo_cases().end(), c) == repo_cases().end())
            fail("unknown case " + c + " (10k, 100k, huge, history, worktree, all)");
    o.app = fs::absolute(o.app).string();
    return o;
}

}  // namespace
}  // namespace tavrine::window_bench

int main(int argc, char** argv) {
    using namespace tavrine::window_bench;
    const Options options = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    for (const char* tool : {"Xvfb", "openbox"}) {
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) {
            std::printf("window bench: skipped, %s is not installed\n", tool);
            return 0;
        }
    }
    const std::string root = options.keep.empty() ? temp_dir("window-bench.") : options.keep;
    std::printf("whole-window benchmark: %s on Xvfb, cases", options.app.c_str());
    for (const auto& c : options.cases) std::printf(" %s", c.c_str());
    std::printf("\n");
    {
        Display display;
        for (const auto& name : options.cases) {
            bench_case(display, options, name, root);
            // A temporary repository goes as soon as its case is done (the largest is 1 GB).
            if (options.keep.empty()) remove_tree(root + "/" + name);
        }
    }
    if (options.keep.empty()) remove_tree(root);
    if (failed_runs) {
        std::fprintf(stderr, "window bench: %d run(s) of the window did not reach idle\n", failed_runs);
        return 1;
    }
    return 0;
}
