// Writes the seed inputs that come from the test catalogue, so the fuzzers start from real diffs: every
// named patch for the diff grammar, and every patch with the choice bytes the partial-patch target reads
// from the end of its input (both directions, a few pickings each).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "patches.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    fs::create_directories(root / "diff_grammar");
    fs::create_directories(root / "partial_patch");
    for (const auto* patch : tavrine::testing::patches::all()) {
        std::string name(patch->name);
        write(root / "diff_grammar" / name, patch->text);
        // The choices: eight bytes of the picking's random seed, then the direction (read from the end).
        for (char choice = 0; choice < 6; ++choice) {
            std::string input(patch->text);
            input.append(7, '\0');
            input += static_cast<char>(choice * 37 + 1);
            input += static_cast<char>(choice % 2);
            write(root / "partial_patch" / (name + "-" + std::to_string(static_cast<int>(choice))), input);
        }
    }
    return 0;
}
