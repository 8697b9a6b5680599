// Previews: decoding a 4000×3000 PNG, a 64 MiB uncompressed TIFF and a text-heavy SVG, each against
// reading the same blob with `git cat-file` in the same run, with the decode's peak memory; and
// scrolling a list of 200 preview rows, where the store must stay near its 48 MiB budget and pictures
// should arrive within a few frames (16.7 ms each) of being asked for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_bench_main.h"
#include "git/repo.h"
#include "preview/decode.h"
#include "preview/host.h"
#include "services/fonts.h"
#include "temp_repo.h"

namespace {

using namespace tavrine;
using namespace tavrine::app::preview;
using Clock = std::chrono::steady_clock;

constexpr double FRAME_BUDGET_MS = 1000.0 / 60;

// The writer streams into bytes through the buffer, so the encoded picture never touches the disk
// here. Compression 0 leaves the TIFF's pixels unpacked, which makes its blob about as large as
// the bitmap: 4000 × 4000 pixels of 4 bytes are 64,000,000 bytes.
std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setCompression(0);
    writer.write(image);
    return bytes.toStdString();
}

// Each colour follows from the pixel's position, so the picture is the same on every run. At x =
// 300, y = 5 the channels are 300 % 256 = 44, 5 and (300 ^ 5) % 256 = 41.
QImage gradient(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = qRgba(x % 256, y % 256, (x ^ y) % 256, 255);
    }
    return image;
}

std::string text_svg() {
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"900\">";
    // Labels fill 20 columns 60 units apart and 100 rows 9 units apart: number 25 lands at x =
    // 300, y = 9, and the last, 1999, at x = 1140, y = 891, still inside the 1200 × 900 picture.
    for (int i = 0; i < 2000; ++i)
        s += "<text x=\"" + std::to_string(i % 20 * 60) + "\" y=\"" + std::to_string(i / 20 * 9) +
             "\" font-size=\"8\">label " + std::to_string(i) + "</text>";
    return s + "</svg>";
}

// The order in the constructor matters: the ids are looked up under HEAD, so the three files must
// be committed first. Being declared first, repo is destroyed last, after the handle made from it.
struct Fixture {
    testing::TempRepo repo;
    std::shared_ptr<const Repo> handle;
    std::string png, tiff, svg;  // blob ids
    Fixture() {
        repo.write("big.png", encoded(gradient(4000, 3000), "png"));
        repo.write("big.tiff", encoded(gradient(4000, 4000), "tiff"));
        repo.write("text.svg", text_svg());
        repo.commit("pictures");
        handle = std::make_shared<const Repo>(repo.repo());
        png = id("big.png");
        tiff = id("big.tiff");
        svg = id("text.svg");
    }
    std::string id(const std::string& path) const {
        // rev-parse ends its output with a newline, which must go before the id can serve as a key
        // or as an argument to git.
        return testing::without_newlines(repo.git({"rev-parse", "HEAD:" + path}));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Sorts its own copy, so the caller's order stays. The vector must not be empty; with an even
// count the upper of the two middle values is taken, index 100 of 200.
double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `git cat-file blob` of the same object: what merely reading the content costs.
double git_read_ms(const std::string& id) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(fixture().repo.git_raw({"cat-file", "blob", id}));
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median_ms(runs);
}

// The field is given with its colon, as in "VmRSS:". What follows it on the line is blanks, a
// number and "kB"; stol skips the blanks and stops after the digits. A field that is not found
// gives 0.
long status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    return 0;
}

// The decode's own peak: the high-water mark reset before it, measured above the resident size then.
double peak_mib(const PreviewRequest& request) {
    // Writing 5 makes Linux set VmHWM back to the current resident size; without it, an earlier
    // peak such as building the fixture could hide the decode's. The temporary stream closes at
    // the end of this statement, so the reset has happened before the next line reads VmRSS.
    std::ofstream("/proc/self/clear_refs") << "5";
    long before = status_kib("VmRSS:");
    benchmark::DoNotOptimize(decode_preview(request));
    // The decoded result is already destroyed here, but the high-water mark still includes it.
    return double(status_kib("VmHWM:") - before) / 1024;
}

void decode_case(benchmark::State& state, const std::string& id, bool is_svg) {
    PreviewRequest request{BlobSource{id}, std::nullopt, BlobKey{id}, fixture().handle, is_svg};
    double git_ms = git_read_ms(id);
    std::vector<double> runs;
    for (auto _ : state) {
        auto start = Clock::now();
        auto result = decode_preview(request);
        // The time is taken before the result is checked, so a failed decode still leaves a value
        // and the median below has something to work on.
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!result) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.counters["x_git_cat_file"] = median_ms(runs) / git_ms;
    state.counters["x_frame_budget"] = median_ms(runs) / FRAME_BUDGET_MS;
    // One more decode, outside the timed loop, so that resetting and reading the memory figures
    // adds nothing to the measured runs.
    double peak = peak_mib(request);
    state.counters["peak_MiB"] = peak;
    // The peak goes from MiB back to bytes to match ALLOCATION_LIMIT; 1.0 means the decode's peak
    // equals the limit.
    state.counters["peak_x_alloc_limit"] = peak * 1024 * 1024 / double(ALLOCATION_LIMIT);
}

void png_4000x3000(benchmark::State& state) { decode_case(state, fixture().png, false); }
void tiff_64mib(benchmark::State& state) { decode_case(state, fixture().tiff, false); }
void text_heavy_svg(benchmark::State& state) { decode_case(state, fixture().svg, true); }
BENCHMARK(png_4000x3000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(tiff_64mib)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(text_heavy_svg)->Unit(benchmark::kMillisecond)->Iterations(5);

// 200 rows of distinct 1600×480 pictures (3 MiB each as bitmaps), scrolled one row a frame.
void scroll_200_images(benchmark::State& state) {
    static testing::TempRepo repo;
    static std::vector<PreviewFile> files = [] {
        std::vector<PreviewFile> out;
        for (int i = 0; i < 200; ++i) {
            QImage image(1600, 480, QImage::Format_RGB32);
            // 7 and 360 share no factor, so the 200 hues all differ (row 60 wraps to 420 % 360 =
            // 60) and no two rows have the same blob.
            image.fill(QColor::fromHsv(i * 7 % 360, 200, 200));
            repo.write("p" + std::to_string(i) + ".png", encoded(image, "png"));
        }
        repo.commit("pictures");
        // A second loop, because HEAD:path resolves to a blob only after the commit above.
        for (int i = 0; i < 200; ++i) {
            PreviewFile f;
            f.path = "p" + std::to_string(i) + ".png";
            f.status = FileStatus::Added;
            f.new_oid = testing::without_newlines(repo.git({"rev-parse", "HEAD:" + f.path}));
            f.group = FileGroup::Commit;
            out.push_back(std::move(f));
        }
        return out;
    }();
    auto handle = std::make_shared<const Repo>(repo.repo());
    double git_ms = git_read_ms(*files.front().new_oid);
    for (auto _ : state) {
        // A new store for each pass, so every scroll starts without pictures from the one before.
        // The host works on this store, which is declared first and so outlives it.
        Previews store;
        PreviewHost host(store);
        host.resize(800, 900);
        host.set_files(handle, files);
        uint64_t most = 0;
        std::vector<double> waits;
        for (int row = 0; row < 200; ++row) {
            host.set_scroll(row * PREVIEW_ROW_HEIGHT);
            QElapsedTimer asked;
            asked.start();
            // Frames until every picture in view is there, as the diff view would draw them.
            for (;;) {
                // Laying out again on each turn brings the panes up to date with what has arrived
                // since. The store's size is sampled on each turn too, so a high point during
                // loading counts as well as the settled size.
                host.layout();
                most = std::max(most, store.total_bytes());
                // A pane with nothing to show counts as ready, as does one whose image is there.
                // If all are ready on the first turn, the row's wait is little more than one
                // layout.
                bool all = std::all_of(host.panes().begin(), host.panes().end(),
                                       [](const auto& p) { return p.content.empty || p.content.image; });
                if (all) break;
                // Handles pending events for about 5 ms at most, giving finished pictures a chance
                // to reach the panes before the next layout.
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            waits.push_back(double(asked.nsecsElapsed()) / 1e6);
        }
        state.counters["max_total_MiB"] = double(most) / (1024 * 1024);
        state.counters["max_total_x_budget"] = double(most) / double(MEMORY_BUDGET);
        // The median of the 200 rows' waits in frames: 50 ms would read as 3.
        state.counters["redraw_wait_x_frame"] = median_ms(waits) / FRAME_BUDGET_MS;
        state.counters["redraw_wait_x_git_read"] = median_ms(waits) / git_ms;
    }
}
// One iteration is already a whole scroll through 200 rows.
BENCHMARK(scroll_200_images)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return tavrine::app::run_app_benchmarks(argc, argv); }
