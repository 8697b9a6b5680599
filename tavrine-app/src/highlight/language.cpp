/*
 * Finds the language of a file or of a language name and returns it as an index into
 * LanguageRegistry, or nothing when no row fits. Each row joins lower-case names, extensions,
 * file-name patterns and interpreters with a function that fetches that language's queries and,
 * for one row, a check of the text. A file is judged by its path first, by its "#!" line only if
 * the path says nothing, and then by the row's text check if it has one. The lookups walk the rows
 * in order and stop at the first match, so row order settles ties. The tables are constant and the
 * functions keep no state between calls.
 */
#include "highlight/language.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tavrine::app {

namespace {

// Bakes the row number into a function without arguments, so a table row can name its queries
// without fetching them while the table is built. The argument must equal the row's position: the
// lookups return that position, and config_of<12> in row 13 would pair one language's file names
// with another's queries.
template <std::size_t I>
LanguageQueries config_of() {
    return language_queries(I);
}

// Fills a column a language has no entries for: contains() is false on it and a loop over it does
// nothing, so the lookups need no special case.
constexpr std::span<const std::string_view> NONE{};

// clang-format off
constexpr std::string_view N0[] = {"rust", "rs"};
// Extensions are written in lower case and without the dot, because language_for_path lowers what
// follows the last dot before comparing. An entry with a capital letter or a leading dot would
// never match.
constexpr std::string_view E0[] = {"rs"};
// Names are matched whole after lowering, with no version digits removed, so "python3" needs its
// own entry here, though it needs none among the interpreters.
constexpr std::string_view N1[] = {"python", "py", "python3"};
constexpr std::string_view E1[] = {"py", "pyi", "pyw"};
// Interpreters are compared after trailing digits and dots are cut off and the rest is lowered:
// "python3" and "python3.12" both arrive as "python". An entry that ends in a digit could never
// match.
constexpr std::string_view I1[] = {"python"};
constexpr std::string_view N2[] = {"javascript", "js", "jsx", "node"};
constexpr std::string_view E2[] = {"js", "mjs", "cjs", "jsx"};
constexpr std::string_view I2[] = {"node", "nodejs", "deno", "bun"};
constexpr std::string_view N3[] = {"typescript", "ts"};
constexpr std::string_view E3[] = {"ts", "mts", "cts"};
// Here "tsx" is a program that runs scripts, so a "#!/usr/bin/env tsx" line gives row 3, while the
// extension and the language name "tsx" give row 4.
constexpr std::string_view I3[] = {"ts-node", "tsx"};
constexpr std::string_view N4[] = {"tsx"};
constexpr std::string_view E4[] = {"tsx"};
constexpr std::string_view N5[] = {"go", "golang"};
constexpr std::string_view E5[] = {"go"};
constexpr std::string_view N6[] = {"json", "jsonc"};
constexpr std::string_view E6[] = {"json", "jsonc", "geojson", "webmanifest"};
// File names are compared with their case kept. The lock files must be listed by full name, since
// "lock" belongs to several languages: composer.lock is row 6, Cargo.lock row 14 and mix.lock row
// 35.
constexpr std::string_view F6[] = {"composer.lock", "flake.lock", ".babelrc", ".eslintrc"};
constexpr std::string_view N7[] = {"c"};
// The extension "h" stands only in this row, so a header is taken for C even when it holds C++;
// the C++ row lists just the unambiguous header extensions.
constexpr std::string_view E7[] = {"c", "h"};
constexpr std::string_view N8[] = {"cpp", "c++", "cxx"};
constexpr std::string_view E8[] = {"cc", "cpp", "cxx", "c++", "hpp", "hh", "hxx", "h++", "ipp", "tpp", "inl", "ino"};
constexpr std::string_view N9[] = {"bash", "sh", "shell", "zsh", "shellscript"};
constexpr std::string_view E9[] = {"sh", "bash", "zsh", "ksh"};
// For a dot file such as .bashrc the only dot is the first character, so its extension would be
// "bashrc", which the row's extensions lack; PKGBUILD has no dot at all. Both kinds are found only
// by full name.
constexpr std::string_view F9[] = {".bashrc", ".bash_profile", ".bash_aliases", ".zshrc", ".zprofile", ".zshenv", ".profile", "PKGBUILD", "APKBUILD"};
constexpr std::string_view I9[] = {"sh", "bash", "zsh", "dash", "ksh"};
constexpr std::string_view N10[] = {"css"};
constexpr std::string_view E10[] = {"css"};
constexpr std::string_view N11[] = {"html", "htm", "xhtml"};
constexpr std::string_view E11[] = {"html", "htm", "xhtml"};
constexpr std::string_view N12[] = {"java"};
constexpr std::string_view E12[] = {"java"};
constexpr std::string_view N13[] = {"ruby", "rb"};
constexpr std::string_view E13[] = {"rb", "rake", "gemspec", "ru", "podspec", "rbi"};
constexpr std::string_view F13[] = {"Gemfile", "Rakefile", "Podfile", "Brewfile", "Vagrantfile", "Fastfile", "Guardfile"};
constexpr std::string_view I13[] = {"ruby"};
constexpr std::string_view N14[] = {"toml"};
constexpr std::string_view E14[] = {"toml"};
constexpr std::string_view F14[] = {"Cargo.lock", "poetry.lock", "uv.lock", "Pipfile"};
constexpr std::string_view N15[] = {"yaml", "yml"};
constexpr std::string_view E15[] = {"yml", "yaml"};
constexpr std::string_view F15[] = {".clang-format", ".clangd"};
constexpr std::string_view N16[] = {"csharp", "c#", "cs", "c-sharp"};
constexpr std::string_view E16[] = {"cs", "csx"};
constexpr std::string_view N17[] = {"kotlin", "kt"};
constexpr std::string_view E17[] = {"kt", "kts"};
constexpr std::string_view N18[] = {"swift"};
constexpr std::string_view E18[] = {"swift"};
constexpr std::string_view I18[] = {"swift"};
constexpr std::string_view N19[] = {"php"};
constexpr std::string_view E19[] = {"php", "phtml"};
constexpr std::string_view I19[] = {"php"};
constexpr std::string_view N20[] = {"markdown", "md"};
constexpr std::string_view E20[] = {"md", "markdown", "mkd"};
// This row has no extensions, file names or interpreters, so of the lookups here only
// language_by_name can return it.
constexpr std::string_view N21[] = {"markdown_inline"};
constexpr std::string_view N22[] = {"sql"};
constexpr std::string_view E22[] = {"sql"};
constexpr std::string_view N23[] = {"lua"};
constexpr std::string_view E23[] = {"lua", "rockspec"};
constexpr std::string_view I23[] = {"lua", "luajit"};
constexpr std::string_view N24[] = {"xml", "svg", "xaml"};
constexpr std::string_view E24[] = {"xml", "xsd", "xsl", "xslt", "svg", "plist", "csproj", "fsproj", "vbproj", "vcxproj", "proj", "props", "targets", "xaml", "axaml", "resx", "nuspec", "config", "storyboard", "xib", "wsdl", "iml", "xlf", "xliff"};
constexpr std::string_view N25[] = {"dockerfile", "docker", "containerfile"};
constexpr std::string_view E25[] = {"dockerfile", "containerfile"};
// A trailing star matches by prefix: "Dockerfile.*" accepts "Dockerfile.dev". As file names are
// tried before extensions, "Dockerfile.py" is also row 25 and not Python.
constexpr std::string_view F25[] = {"Dockerfile", "Containerfile", "Dockerfile.*", "Containerfile.*"};
constexpr std::string_view N26[] = {"make", "makefile"};
constexpr std::string_view E26[] = {"mk", "mak", "make"};
constexpr std::string_view F26[] = {"Makefile", "makefile", "GNUmakefile", "Makefile.*"};
constexpr std::string_view I26[] = {"make"};
constexpr std::string_view N27[] = {"scala"};
constexpr std::string_view E27[] = {"scala", "sbt"};
constexpr std::string_view I27[] = {"scala"};
constexpr std::string_view N28[] = {"dart"};
constexpr std::string_view E28[] = {"dart"};
constexpr std::string_view N29[] = {"objc", "objective-c", "objectivec"};
// The extension "m" is shared with other languages, MATLAB among them, so this row carries
// sniff_objc, which has to confirm the text before language_for_file accepts it.
constexpr std::string_view E29[] = {"m", "mm"};
constexpr std::string_view N30[] = {"powershell", "ps1", "pwsh"};
constexpr std::string_view E30[] = {"ps1", "psm1", "psd1"};
constexpr std::string_view I30[] = {"pwsh", "powershell"};
constexpr std::string_view N31[] = {"hcl", "terraform", "tf"};
constexpr std::string_view E31[] = {"hcl", "tf", "tfvars", "nomad"};
constexpr std::string_view N32[] = {"scss"};
constexpr std::string_view E32[] = {"scss"};
constexpr std::string_view N33[] = {"vue"};
constexpr std::string_view E33[] = {"vue"};
constexpr std::string_view N34[] = {"svelte"};
constexpr std::string_view E34[] = {"svelte"};
constexpr std::string_view N35[] = {"elixir", "ex"};
constexpr std::string_view E35[] = {"ex", "exs"};
constexpr std::string_view F35[] = {"mix.lock"};
constexpr std::string_view I35[] = {"elixir"};
constexpr std::string_view N36[] = {"haskell", "hs"};
constexpr std::string_view E36[] = {"hs", "hs-boot"};
constexpr std::string_view I36[] = {"runhaskell", "runghc"};
constexpr std::string_view N37[] = {"zig"};
constexpr std::string_view E37[] = {"zig", "zon"};
constexpr std::string_view N38[] = {"nix"};
constexpr std::string_view E38[] = {"nix"};
constexpr std::string_view N39[] = {"proto", "protobuf"};
constexpr std::string_view E39[] = {"proto"};
constexpr std::string_view N40[] = {"graphql", "gql"};
constexpr std::string_view E40[] = {"graphql", "gql", "graphqls"};
constexpr std::string_view N41[] = {"r"};
constexpr std::string_view E41[] = {"r", "rprofile"};
// Written in lower case although the program is usually called Rscript, because the interpreter is
// lowered before the comparison.
constexpr std::string_view I41[] = {"rscript"};
constexpr std::string_view N42[] = {"cmake"};
constexpr std::string_view E42[] = {"cmake"};
constexpr std::string_view F42[] = {"CMakeLists.txt"};
constexpr std::string_view N43[] = {"ini", "dosini"};
constexpr std::string_view E43[] = {"ini", "cfg", "editorconfig", "gitconfig", "gitmodules", "desktop", "service", "timer", "socket"};
constexpr std::string_view F43[] = {".gitconfig", ".gitmodules", ".editorconfig"};
constexpr std::string_view N44[] = {"diff", "patch"};
constexpr std::string_view E44[] = {"diff", "patch"};
constexpr std::string_view N45[] = {"batch", "bat", "cmd"};
constexpr std::string_view E45[] = {"bat", "cmd"};
constexpr std::string_view N46[] = {"fish"};
constexpr std::string_view E46[] = {"fish"};
constexpr std::string_view I46[] = {"fish"};
// Like row 21, found only by name: no file path or "#!" line leads to it.
constexpr std::string_view N47[] = {"regex"};
constexpr std::string_view N48[] = {"perl", "pl"};
constexpr std::string_view E48[] = {"pl", "pm", "psgi"};
constexpr std::string_view I48[] = {"perl"};
constexpr std::string_view N49[] = {"ocaml", "ml"};
constexpr std::string_view E49[] = {"ml"};
constexpr std::string_view I49[] = {"ocaml"};
constexpr std::string_view N50[] = {"ocaml_interface", "mli"};
constexpr std::string_view E50[] = {"mli"};
constexpr std::string_view N51[] = {"erlang", "erl"};
constexpr std::string_view E51[] = {"erl", "hrl", "escript"};
// Needs its place among the file names: the extension "config" belongs to the XML row, so without
// this entry rebar.config would come out as row 24.
constexpr std::string_view F51[] = {"rebar.config"};
constexpr std::string_view I51[] = {"escript"};
constexpr std::string_view N52[] = {"groovy", "gradle"};
constexpr std::string_view E52[] = {"groovy", "gradle", "gvy", "jenkinsfile"};
constexpr std::string_view F52[] = {"Jenkinsfile"};
constexpr std::string_view I52[] = {"groovy"};
constexpr std::string_view N53[] = {"just", "justfile"};
constexpr std::string_view E53[] = {"just"};
constexpr std::string_view F53[] = {"justfile", "Justfile", ".justfile"};
constexpr std::string_view N54[] = {"starlark", "bazel", "bzl"};
constexpr std::string_view E54[] = {"bzl", "star", "bazel"};
constexpr std::string_view F54[] = {"BUILD", "WORKSPACE", "Tiltfile"};
constexpr std::string_view N55[] = {"gleam"};
constexpr std::string_view E55[] = {"gleam"};
constexpr std::string_view N56[] = {"elm"};
constexpr std::string_view E56[] = {"elm"};
constexpr std::string_view N57[] = {"clojure", "clj"};
constexpr std::string_view E57[] = {"clj", "cljs", "cljc", "edn"};
constexpr std::string_view N58[] = {"solidity", "sol"};
constexpr std::string_view E58[] = {"sol"};
constexpr std::string_view N59[] = {"glsl"};
constexpr std::string_view E59[] = {"glsl", "vert", "frag", "geom", "comp", "tesc", "tese"};
constexpr std::string_view N60[] = {"ssh-config", "ssh_config"};
// The pattern with a slash is compared with the end of the whole path, since a bare "config" would
// be far too common a name to claim.
constexpr std::string_view F60[] = {".ssh/config", "ssh_config", "sshd_config"};
constexpr std::string_view N61[] = {"meson"};
constexpr std::string_view F61[] = {"meson.build", "meson.options", "meson_options.txt"};
constexpr std::string_view N62[] = {"ninja"};
constexpr std::string_view E62[] = {"ninja"};
constexpr std::string_view N63[] = {"dot", "graphviz"};
constexpr std::string_view E63[] = {"dot", "gv"};
constexpr std::string_view N64[] = {"awk"};
constexpr std::string_view E64[] = {"awk"};
constexpr std::string_view I64[] = {"awk", "gawk", "mawk", "nawk"};
constexpr std::string_view N65[] = {"commonlisp", "lisp", "cl"};
constexpr std::string_view E65[] = {"lisp", "lsp", "asd"};
constexpr std::string_view N66[] = {"julia", "jl"};
constexpr std::string_view E66[] = {"jl"};
constexpr std::string_view I66[] = {"julia"};
constexpr std::string_view N67[] = {"fsharp", "f#", "fs"};
constexpr std::string_view E67[] = {"fs", "fsx"};
constexpr std::string_view N68[] = {"jinja", "jinja2", "j2"};
constexpr std::string_view E68[] = {"j2", "jinja", "jinja2"};
constexpr std::string_view N69[] = {"gitattributes"};
constexpr std::string_view F69[] = {".gitattributes"};
// clang-format on

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Changes only A to Z and leaves bytes above 0x7F alone, so the result does not depend on the
// locale and UTF-8 text stays intact. The table entries compared with it are plain ASCII.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// An exact, case-sensitive comparison: callers lower the item first. An empty item matches
// nothing, as no list holds an empty string.
bool contains(std::span<const std::string_view> list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Tests one table pattern in one of three ways: a trailing star compares a prefix of the base
// name, a slash compares the end of the path, and anything else must equal the base name. The star
// is looked at first, so a pattern holding both would be compared with the base name alone.
bool file_name_matches(std::string_view pattern, std::string_view path, std::string_view base) {
    if (pattern.ends_with('*')) return base.starts_with(pattern.substr(0, pattern.size() - 1));
    if (pattern.find('/') != std::string_view::npos) {
        if (!path.ends_with(pattern)) return false;
        // The match must begin at a path component: "/home/me/.ssh/config" fits ".ssh/config", but
        // "/home/me/x.ssh/config" does not. The equal-size test has to come first, because for
        // equal sizes the unsigned index would wrap around below zero.
        return path.size() == pattern.size() || path[path.size() - pattern.size() - 1] == '/';
    }
    return pattern == base;
}

// Unicode whitespace as a "#!" line or an indented marker line may hold it: the ASCII spaces plus the
// UTF-8 encodings of the Unicode space separators, NEL and the line/paragraph separators.
std::size_t whitespace_length(std::string_view s, std::size_t at) {
    // The caller must pass a position inside the text, as the byte is read without a check.
    unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto rest = s.substr(at);
    static constexpr std::string_view WIDE[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    // No entry is the beginning of another, so the order does not matter. Callers may step byte by
    // byte through a word: in valid UTF-8 the first bytes of these sequences never occur inside
    // another character, so no character is split.
    for (auto w : WIDE)
        if (rest.starts_with(w)) return w.size();
    // Zero means that no whitespace starts here; both callers use it as the end of a run of
    // blanks.
    return 0;
}

// Reads the program from a "#!" line and looks it up among the interpreters. For "#!/usr/bin/env
// -S python3.11 -u" the first word ends in "env", "-S" is skipped, "python3.11" is cut to
// "python", and row 1 comes back.
std::optional<std::size_t> language_for_interpreter(std::string_view text) {
    if (text.size() < 2 || !text.starts_with("#!")) return std::nullopt;
    std::string_view line = text.substr(2);
    // Without a newline find gives npos, and substr then takes the whole rest, so a text of a
    // single line works too.
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Blanks are skipped before each word, so "#! /bin/sh" gives the same first word as
    // "#!/bin/sh". Each pass moves forward by at least one byte, which ends the loop.
    while (i < line.size()) {
        if (std::size_t w = whitespace_length(line, i)) {
            i += w;
            continue;
        }
        std::size_t start = i;
        while (i < line.size() && whitespace_length(line, i) == 0) ++i;
        words.push_back(line.substr(start, i - start));
    }
    // Reached with a bare "#!" or one followed only by blanks; words[0] below relies on this
    // check.
    if (words.empty()) return std::nullopt;
    std::string_view interpreter = words[0];
    if (auto slash = interpreter.rfind('/'); slash != std::string_view::npos)
        interpreter = interpreter.substr(slash + 1);
    // env only starts another program, so the language comes from the first later word that is
    // neither an option nor a NAME=value setting: "env LANG=C perl" gives "perl".
    if (interpreter == "env") {
        auto found = std::find_if(words.begin() + 1, words.end(), [](std::string_view w) {
            return !w.starts_with('-') && w.find('=') == std::string_view::npos;
        });
        // A line with env but no program after it names no language.
        if (found == words.end()) return std::nullopt;
        interpreter = *found;
    }
    // Drops a version from the end: "lua5.4" becomes "lua". Digits in the middle of a name stay.
    while (!interpreter.empty() &&
           (interpreter.back() == '.' || (interpreter.back() >= '0' && interpreter.back() <= '9')))
        interpreter.remove_suffix(1);
    // Empty when the path ended in a slash or the word held nothing but digits and dots.
    if (interpreter.empty()) return std::nullopt;
    std::string name = lower_ascii(interpreter);
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l)
        if (contains(LanguageRegistry[l].interpreters, name)) return l;
    return std::nullopt;
}

}  // namespace

// clang-format off
const std::array<Language, LANGUAGE_COUNT> LanguageRegistry = {{
    Language{N0, E0, NONE, NONE, config_of<0>, nullptr},
    Language{N1, E1, NONE, I1, config_of<1>, nullptr},
    Language{N2, E2, NONE, I2, config_of<2>, nullptr},
    Language{N3, E3, NONE, I3, config_of<3>, nullptr},
    Language{N4, E4, NONE, NONE, config_of<4>, nullptr},
    Language{N5, E5, NONE, NONE, config_of<5>, nullptr},
    Language{N6, E6, F6, NONE, config_of<6>, nullptr},
    Language{N7, E7, NONE, NONE, config_of<7>, nullptr},
    Language{N8, E8, NONE, NONE, config_of<8>, nullptr},
    Language{N9, E9, F9, I9, config_of<9>, nullptr},
    Language{N10, E10, NONE, NONE, config_of<10>, nullptr},
    Language{N11, E11, NONE, NONE, config_of<11>, nullptr},
    Language{N12, E12, NONE, NONE, config_of<12>, nullptr},
    Language{N13, E13, F13, I13, config_of<13>, nullptr},
    Language{N14, E14, F14, NONE, config_of<14>, nullptr},
    Language{N15, E15, F15, NONE, config_of<15>, nullptr},
    Language{N16, E16, NONE, NONE, config_of<16>, nullptr},
    Language{N17, E17, NONE, NONE, config_of<17>, nullptr},
    Language{N18, E18, NONE, I18, config_of<18>, nullptr},
    Language{N19, E19, NONE, I19, config_of<19>, nullptr},
    Language{N20, E20, NONE, NONE, config_of<20>, nullptr},
    Language{N21, NONE, NONE, NONE, config_of<21>, nullptr},
    Language{N22, E22, NONE, NONE, config_of<22>, nullptr},
    Language{N23, E23, NONE, I23, config_of<23>, nullptr},
    Language{N24, E24, NONE, NONE, config_of<24>, nullptr},
    Language{N25, E25, F25, NONE, config_of<25>, nullptr},
    Language{N26, E26, F26, I26, config_of<26>, nullptr},
    Language{N27, E27, NONE, I27, config_of<27>, nullptr},
    Language{N28, E28, NONE, NONE, config_of<28>, nullptr},
    Language{N29, E29, NONE, NONE, config_of<29>, sniff_objc},
    Language{N30, E30, NONE, I30, config_of<30>, nullptr},
    Language{N31, E31, NONE, NONE, config_of<31>, nullptr},
    Language{N32, E32, NONE, NONE, config_of<32>, nullptr},
    Language{N33, E33, NONE, NONE, config_of<33>, nullptr},
    Language{N34, E34, NONE, NONE, config_of<34>, nullptr},
    Language{N35, E35, F35, I35, config_of<35>, nullptr},
    Language{N36, E36, NONE, I36, config_of<36>, nullptr},
    Language{N37, E37, NONE, NONE, config_of<37>, nullptr},
    Language{N38, E38, NONE, NONE, config_of<38>, nullptr},
    Language{N39, E39, NONE, NONE, config_of<39>, nullptr},
    Language{N40, E40, NONE, NONE, config_of<40>, nullptr},
    Language{N41, E41, NONE, I41, config_of<41>, nullptr},
    Language{N42, E42, F42, NONE, config_of<42>, nullptr},
    Language{N43, E43, F43, NONE, config_of<43>, nullptr},
    Language{N44, E44, NONE, NONE, config_of<44>, nullptr},
    Language{N45, E45, NONE, NONE, config_of<45>, nullptr},
    Language{N46, E46, NONE, I46, config_of<46>, nullptr},
    Language{N47, NONE, NONE, NONE, config_of<47>, nullptr},
    Language{N48, E48, NONE, I48, config_of<48>, nullptr},
    Language{N49, E49, NONE, I49, config_of<49>, nullptr},
    Language{N50, E50, NONE, NONE, config_of<50>, nullptr},
    Language{N51, E51, F51, I51, config_of<51>, nullptr},
    Language{N52, E52, F52, I52, config_of<52>, nullptr},
    Language{N53, E53, F53, NONE, config_of<53>, nullptr},
    Language{N54, E54, F54, NONE, config_of<54>, nullptr},
    Language{N55, E55, NONE, NONE, config_of<55>, nullptr},
    Language{N56, E56, NONE, NONE, config_of<56>, nullptr},
    Language{N57, E57, NONE, NONE, config_of<57>, nullptr},
    Language{N58, E58, NONE, NONE, config_of<58>, nullptr},
    Language{N59, E59, NONE, NONE, config_of<59>, nullptr},
    Language{N60, NONE, F60, NONE, config_of<60>, nullptr},
    Language{N61, NONE, F61, NONE, config_of<61>, nullptr},
    Language{N62, E62, NONE, NONE, config_of<62>, nullptr},
    Language{N63, E63, NONE, NONE, config_of<63>, nullptr},
    Language{N64, E64, NONE, I64, config_of<64>, nullptr},
    Language{N65, E65, NONE, NONE, config_of<65>, nullptr},
    Language{N66, E66, NONE, I66, config_of<66>, nullptr},
    Language{N67, E67, NONE, NONE, config_of<67>, nullptr},
    Language{N68, E68, NONE, NONE, config_of<68>, nullptr},
    Language{N69, NONE, F69, NONE, config_of<69>, nullptr},
}};
// clang-format on

std::optional<std::size_t> language_for_path(std::string_view path) {
    // Only a forward slash separates folders here; a path without one is its own base name.
    auto slash = path.rfind('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // All rows' file names are tried before any extension, so a special name wins over a general
    // extension wherever the two rows stand in the table.
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l)
        for (auto pattern : LanguageRegistry[l].file_names)
            if (file_name_matches(pattern, path, base)) return l;
    // The last dot counts, so "index.d.ts" has the extension "ts". A name without a dot, such as
    // "LICENSE", ends here, and language_for_file can still try its "#!" line.
    auto dot = base.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // Lowering makes "PHOTO.SVG" match "svg", unlike file names, whose case counts. A name that
    // ends in a dot gives an empty extension, which no row holds.
    std::string extension = lower_ascii(base.substr(dot + 1));
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l)
        if (contains(LanguageRegistry[l].extensions, extension)) return l;
    return std::nullopt;
}

// True as soon as one line, after its leading whitespace, starts with a marker. A marker later in
// a line does not count, and a text without any is scanned to its end. The test is by prefix, so
// "#import<Foundation/Foundation.h>" passes without a space.
bool sniff_objc(std::string_view text) {
    static constexpr std::string_view MARKERS[] = {"#import",         "#include",  "@interface",
                                                   "@implementation", "@protocol", "@end"};
    std::size_t start = 0;
    // The bound includes the size, so an empty text or one ending in a newline gets a last pass
    // over an empty line, which matches nothing. For "a\n" start goes 0, 2, 3 and the loop stops;
    // substr is never called past the end.
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        // The last line may lack a newline; ending it at the text's size also makes start pass the
        // bound and finish the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        std::size_t i = 0;
        while (i < line.size()) {
            std::size_t w = whitespace_length(line, i);
            if (w == 0) break;
            i += w;
        }
        line = line.substr(i);
        for (auto m : MARKERS)
            if (line.starts_with(m)) return true;
        start = end + 1;
    }
    return false;
}

// The path outranks the text: "run.py" beginning with "#!/bin/sh" is still Python, because the
// interpreter is read only when the path gives nothing.
std::optional<std::size_t> language_for_file(std::string_view path, std::string_view text) {
    auto candidate = language_for_path(path);
    if (!candidate) candidate = language_for_interpreter(text);
    if (!candidate) return std::nullopt;
    // A row without a sniffer is accepted as it is. A refusal ends the search with no language: an
    // "m" file without a marker line is not tried again by its "#!" line.
    if (auto sniffer = LanguageRegistry[*candidate].sniffer; sniffer && !sniffer(text)) return std::nullopt;
    return candidate;
}

// Compares the whole name, ignoring ASCII case, with the names column only: "C++" gives row 8,
// while "pyi", known only as an extension, gives nothing. Spaces or extra words around the name
// are not removed, so the caller must pass the bare name.
std::optional<std::size_t> language_by_name(std::string_view name) {
    std::string lowered = lower_ascii(name);
    for (std::size_t l = 0; l < LANGUAGE_COUNT; ++l)
        if (contains(LanguageRegistry[l].names, lowered)) return l;
    return std::nullopt;
}

}  // namespace tavrine::app
