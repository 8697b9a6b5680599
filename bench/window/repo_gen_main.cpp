// `window-bench-repo CASE DIR [--seed N]`: writes one of the window benchmark's repositories into DIR
// and prints the id of its checked-out commit (the same for the same case and seed).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "proc.h"
#include "repo_gen.h"

int main(int argc, char** argv) {
    using namespace tavrine::window_bench;
    std::string name, dir;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (name.empty()) {
            name = arg;
        } else if (dir.empty()) {
            dir = arg;
        } else {
            name.clear();
            break;
        }
    }
    if (name.empty() || dir.empty()) {
        std::fprintf(stderr, "usage: window-bench-repo {10k|100k|huge|history} DIR [--seed N]\n");
        return 2;
    }
    const double started = now_ms();
    auto made = generate_repo(name, dir, seed);
    const std::string head = run({"git", "rev-parse", "HEAD"}, dir);
    std::fprintf(stderr, "%s: %llu commits, %llu files changed on %s, in %.1f s\n", name.c_str(),
                 static_cast<unsigned long long>(made.commits),
                 static_cast<unsigned long long>(made.files_changed), made.commit.c_str(),
                 (now_ms() - started) / 1000);
    std::fputs(head.c_str(), stdout);
    return 0;
}
