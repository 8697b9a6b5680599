/*
 * Checks how a language is chosen for a file from its path and text, and how a language name is
 * looked up. Both lookups give an optional index into LanguageRegistry, which name_of turns into
 * the entry's first name, so expectations do not depend on the registry's order.
 */
#include "highlight/language.h"

#include <gtest/gtest.h>

namespace tavrine::app {
namespace {

// An empty optional passes through, so "no language" can be compared directly.
std::optional<std::string_view> name_of(std::optional<std::size_t> language) {
    if (!language) return std::nullopt;
    return LanguageRegistry[*language].names[0];
}

struct Case {
    // Printed when the case fails, since the path alone may not tell which rule broke.
    const char* what;
    const char* path;
    const char* text;
    std::optional<std::string_view> language;
};

TEST(HighlightLanguage, DetectsByPathInterpreterAndSniffer) {
    const Case cases[] = {
        {"extension compared lower-cased", "src/Main.RS", "", "rust"},
        {"file name is case-sensitive", "Gemfile", "", "ruby"},
        {"lower-case file name has no extension", "gemfile", "", std::nullopt},
        {"folder-bound pattern", "home/.ssh/config", "", "ssh-config"},
        {"pattern needs a folder boundary", "x.ssh/config", "", std::nullopt},
        {"prefix pattern", "Dockerfile.dev", "", "dockerfile"},
        {"prefix pattern of make", "Makefile.am", "", "make"},
        {"file name beats unclaimed extension", "CMakeLists.txt", "", "cmake"},
        {"meson options", "meson_options.txt", "", "meson"},
        {"svg is xml", "a/logo.svg", "", "xml"},
        {"leading dot is an extension", ".vue", "", "vue"},
        {"dot file by name", ".zshrc", "", "bash"},
        {"trailing dot has empty extension", "notes.", "", std::nullopt},
        {"objc without markers", "a.m", "int x;\n", std::nullopt},
        {"objc with indented marker", "a.m", "// x\n   @interface Foo\n@end\n", "objc"},
        {"header is always c", "a.h", "@interface Foo\n", "c"},
        {"env with option and argument", "run", "#!/usr/bin/env -S python3 -u\n", "python"},
        {"env setting a variable", "run", "#!/usr/bin/env NODE_ENV=x node\n", "javascript"},
        {"bin sh", "run", "#!/bin/sh\n", "bash"},
        {"versioned interpreter", "run", "#!/opt/ruby2.7\r\n", "ruby"},
        {"env alone", "run", "#!/usr/bin/env\n", std::nullopt},
        {"known extension ignores the shebang", "tool.py", "#!/bin/bash\n", "python"},
        {"unclaimed extension falls back to the #! line", "notes.txt", "#!/bin/sh\n", "bash"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_of(language_for_file(c.path, c.text)), c.language) << c.what;
}

TEST(HighlightLanguage, NamesMatchAfterLowerCasingOnly) {
    EXPECT_EQ(name_of(language_by_name("Rust")), "rust");
    EXPECT_EQ(name_of(language_by_name("c++")), "cpp");
    // A known name at the start is not enough; the whole name must match.
    EXPECT_EQ(language_by_name("rusty"), std::nullopt);
    EXPECT_EQ(language_by_name("latex"), std::nullopt);
}

}  // namespace
}  // namespace tavrine::app
