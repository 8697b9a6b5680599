// The self-update's two heavy steps. A 300 MiB archive downloaded from a local HTTPS server on a worker
// thread, hashed and written as it arrives: the resident memory it adds, against the 64 MiB budget, and its
// time against `git hash-object` of the same bytes. A 300 MiB `Contents` copied across volumes (the
// updater's fallback when the cache and the bundle lie apart, done on the download's worker because it
// takes longer than a main-thread step may): its time against that 100 ms, and against `cp -a`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/transport.h"
#include "updater_fixtures.h"

using namespace tavrine::app::updater;
using namespace updater_test;

namespace {

constexpr uint64_t SIZE = uint64_t{300} << 20;

uint64_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

double seconds_of(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    run(command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Download300MiB(benchmark::State& state) {
    TempDir dir;
    Identity identity = Identity::make(dir.path / "tls");
    HttpsServer server(identity, std::chrono::seconds(600));
    server.route("/big.tar.gz", Response{200, "", {}, std::nullopt, SIZE});
    // The same bytes on disk for git to hash, in the same run.
    {
        std::string chunk(1 << 16, '\0');
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 % 251);
        std::ofstream out(dir.path / "same.bin", std::ios::binary);
        for (uint64_t n = 0; n < SIZE; n += chunk.size())
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    double git = seconds_of("git hash-object '" + (dir.path / "same.bin").string() + "'");

    double added = 0, elapsed = 0;
    for (auto _ : state) {
        uint64_t before = resident_bytes(), peak = before;
        auto start = std::chrono::steady_clock::now();
        // Off the main thread, as the updater runs it.
        std::thread worker([&] {
            int fd = ::open((dir.path / "download").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            Blake2b hasher;
            uint64_t since = 0;
            BodySink sink = [&](std::string_view piece) -> tavrine::Status {
                hasher.update(piece);
                if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                    return tavrine::fail("write");
                if ((since += piece.size()) >= (4 << 20)) {
                    since = 0;
                    peak = std::max(peak, resident_bytes());
                }
                return {};
            };
            Agent agent = update_agent(identity.ca);
            auto r = fetch_streamed(agent, server.origin() + "/big.tar.gz", SIZE, sink);
            if (!r) state.SkipWithError(r.error().full().c_str());
            benchmark::DoNotOptimize(hasher.finish());
            ::close(fd);
        });
        worker.join();
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        added = static_cast<double>(peak - before);
    }
    state.counters["rss_added_vs_64MiB_budget"] = added / double(64 << 20);
    state.counters["time_vs_git_hash_object"] = elapsed / git;
}
BENCHMARK(BM_Download300MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrossVolumeCopy300MiB(benchmark::State& state) {
    TempDir source;
    // /dev/shm is a tmpfs on Debian, so the copy crosses volumes as an install from another disk would.
    fs::path other = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (other / "tavrine-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp");
        return;
    }
    fs::path target = pattern;
    std::string block(10 << 20, 'x');
    for (int i = 0; i < 30; ++i)
        write_file(source.path / "Contents/lib" / ("part" + std::to_string(i)), block);
    for (int i = 0; i < 200; ++i)
        fs::create_symlink("lib/part0", source.path / "Contents" / ("l" + std::to_string(i)));

    double cp =
        seconds_of("cp -a '" + (source.path / "Contents").string() + "' '" + (target / "cp").string() + "'");
    double elapsed = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto copied = copy_tree(source.path / "Contents", target / "Contents");
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!copied) state.SkipWithError(copied.error().full().c_str());
    }
    state.counters["time_vs_100ms_budget"] = elapsed / 0.1;
    state.counters["time_vs_cp"] = elapsed / cp;
    std::error_code ec;
    fs::remove_all(target, ec);
}
BENCHMARK(BM_CrossVolumeCopy300MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
