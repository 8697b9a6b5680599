#include "highlight/parser_heap.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <thread>
#include <vector>

#include "highlight_test_support.h"
#include "temp_repo.h"

namespace tavrine::app {
namespace {

using test::highlight_text;
using test::line_has;
using test::style;

// Once tree-sitter allocates from the parsers' heap (in a process of its own, before anything was parsed),
// files are coloured as before, on several threads at once and again and again: every node is freed by
// the heap that allocated it.
TEST(ParserHeap, HighlightingFromItColoursAsBeforeOnManyThreads) {
    testing::in_fresh_process([] {
        auto heap = use_parser_heap();
        ASSERT_TRUE(heap) << heap.error().full();
        // What tree-sitter allocates comes from that heap.
        void* library = ::dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        auto in_heap = reinterpret_cast<bool (*)(const void*)>(::dlsym(library, "mi_is_in_heap_region"));
        ASSERT_NE(in_heap, nullptr);
        TSParser* parser = ts_parser_new();
        EXPECT_TRUE(in_heap(parser));
        ts_parser_delete(parser);
        const std::string text = "// one\nfn main() {\n    let x = 1;\n}\n";
        auto first = highlight_text("main.rs", text);
        ASSERT_TRUE(first);
        EXPECT_TRUE(line_has(*first, 2, 0, style("keyword")));   // fn
        EXPECT_TRUE(line_has(*first, 2, 3, style("function")));  // main
        EXPECT_TRUE(line_has(*first, 1, 0, style("comment")));
        std::vector<std::optional<HighlightRuns>> got(6);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] {
                for (int round = 0; round < 20; ++round)
                    got[i] = highlight_text(i % 2 ? "main.rs" : "copy.rs", text);
            });
        for (auto& t : threads) t.join();
        for (const auto& runs : got) {
            ASSERT_TRUE(runs);
            EXPECT_EQ(runs->bytes, first->bytes);
            EXPECT_EQ(runs->line_offsets, first->line_offsets);
        }
    });
}

}  // namespace
}  // namespace tavrine::app
