// The licences files as the page's reader gets them: where they are written, that each call rewrites
// them, the failure toast, the page's policy and entries, and its search run in node over the real page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QProcess>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "repo_view_test_support.h"
#include "services/version.h"
#include "workspace/about.h"
#include "workspace/licenses.h"
#include "workspace/workspace.h"

namespace tavrine::app {
namespace {

namespace fs = std::filesystem;
using test::install_settings;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Resumes one character after each hit, so overlapping matches count: "aa" is found twice in
// "aaa". The markers searched for here cannot overlap themselves, which makes the result the
// number of elements.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Licenses, WrittenIntoTheVersionsFolderAndRewrittenEachTime) {
    TempDir cache;
    // Two levels that do not exist, so the writer has to create the parents as well.
    const fs::path missing = fs::path(cache.path()) / "not" / "there";
    auto folder = write_licenses_to(missing);
    ASSERT_TRUE(folder) << folder.error().full();
    EXPECT_EQ(*folder, missing / "licenses" / APP_VERSION);
    // A file that was created but left empty would pass an existence check, hence the size.
    for (const std::string& file : license_files()) EXPECT_GT(fs::file_size(*folder / file), 0u) << file;

    const std::string original = read_file(*folder / "index.html");
    // The version is unchanged, so the second call meets the same folder with the edited file in
    // it and must overwrite that file, not keep it because it exists.
    write_file(*folder / "index.html", "edited by the user");
    ASSERT_TRUE(write_licenses_to(missing));
    EXPECT_EQ(read_file(*folder / "index.html"), original);
}

TEST(Licenses, CachePathThatIsAFileIsToastedAndNothingOpens) {
    TempDir config;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    install_settings();
    // With a file in the place of the cache folder, nothing can be created beneath it and the
    // system answers ENOTDIR, whose text the toast has to carry.
    write_file(fs::path(config.path()) / "cache", "a file, not a folder");
    std::vector<std::string> opened;
    WorkspaceOptions options;
    // Records the path in place of opening it, so an empty list proves that nothing was opened.
    options.open_file = [&](const std::string& path) { opened.push_back(path); };
    Workspace workspace(AppState{}, std::move(options));
    workspace.open_licenses();
    ASSERT_EQ(workspace.toasts.list().size(), 1u);
    EXPECT_EQ(workspace.toasts.list()[0].message, "Couldn't open licenses");
    // An assertion, since the lines below dereference the detail.
    ASSERT_TRUE(workspace.toasts.list()[0].detail);
    EXPECT_NE(workspace.toasts.list()[0].detail->find("Not a directory"), std::string::npos)
        << *workspace.toasts.list()[0].detail;
    EXPECT_TRUE(opened.empty());

    // The same workspace is used again: once the obstacle is gone the next call succeeds, so a
    // failure must not be remembered.
    fs::remove(fs::path(config.path()) / "cache");
    workspace.open_licenses();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (fs::path(config.path()) / "cache" / "licenses" / APP_VERSION / "index.html"));
}

TEST(Licenses, AboutBoxOpensThePageOnlyFromItsSecondAnswer) {
    TempDir config;
    ScopedEnv env("TAVRINE_CONFIG_DIR", config.path());
    install_settings();
    std::vector<std::string> opened;
    PromptAnswer answer;
    std::optional<PromptRequest> asked;
    WorkspaceOptions options;
    options.open_file = [&](const std::string& path) { opened.push_back(path); };
    // Keeps the request and its callback in place of showing a box. The test then plays the reader
    // by calling answer with the index of a button.
    options.prompt = [&](QWidget*, PromptRequest request, PromptAnswer a) {
        asked = std::move(request);
        answer = std::move(a);
    };
    Workspace workspace(AppState{}, std::move(options));
    workspace.show_about();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->window_title.toStdString(), "About Tavrine");
    EXPECT_EQ(asked->message.toStdString(), std::string("Tavrine ") + APP_VERSION);
    EXPECT_EQ(asked->detail.toStdString(), "MIT License");
    ASSERT_EQ(asked->answers.size(), 2u);
    EXPECT_EQ(asked->answers[0].toStdString(), "OK");
    EXPECT_EQ(asked->answers[1].toStdString(), "Open Source Licenses…");
    // Index 0 is OK. It must neither open the page nor write the files, which are made only on
    // request.
    answer(0);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(fs::path(config.path()) / "cache" / "licenses"));
    // Asks afresh, which replaces the callback already used by the one belonging to the new box.
    workspace.show_about();
    answer(1);
    EXPECT_EQ(opened.size(), 1u);
}

// One write of the licence files with the page and the inventory read back from it, so that counts
// in one can be compared with the other.
struct Page {
    TempDir cache;
    fs::path folder;
    std::string html;
    nlohmann::json inventory;
    Page() {
        auto written = write_licenses_to(cache.path());
        // The ASSERT macros return from the function they stand in and cannot be used in a
        // constructor, so this is an EXPECT.
        EXPECT_TRUE(written);
        folder = *written;
        html = read_file(folder / "index.html");
        inventory = nlohmann::json::parse(read_file(folder / "inventory.json"));
    }
};

TEST(Licenses, PageHasItsPolicyOneEntryPerComponentAndLoadsNothing) {
    Page page;
    // Under this policy the browser refuses every load and allows only the style and script
    // written into the page, so the page must carry all it needs.
    EXPECT_NE(page.html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                             "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"),
              std::string::npos);
    const auto& components = page.inventory["components"];
    // Keeps the loops below from passing on an empty or nearly empty inventory, where they would
    // have little to check.
    ASSERT_GT(components.size(), 50u);
    EXPECT_EQ(count(page.html, "<p data-component>"), components.size());
    for (const auto& c : components) {
        for (const char* key : {"name", "version", "declared", "repository", "source"})
            EXPECT_TRUE(c[key].is_string()) << c.dump();
        // declared is a single string, while selected is a list of licence identifiers, as the
        // font's entry below shows.
        EXPECT_FALSE(c["selected"].empty()) << c.dump();
    }
    // Qt, the code font and the grammars are all accounted for.
    for (const char* name : {"libqt6core6", "fonts-jetbrains-mono", "tree-sitter", "tree-sitter-c"}) {
        bool found = false;
        for (const auto& c : components) found = found || c["name"] == name;
        EXPECT_TRUE(found) << name;
    }
    for (const auto& c : components)
        if (c["name"] == "fonts-jetbrains-mono") {
            // Compares the whole list, so a second licence beside this one would fail too.
            EXPECT_EQ(c["selected"], nlohmann::json::array({"OFL-1.1"}));
        }
    const std::string ofl = read_file(page.folder / "OFL.txt");
    EXPECT_TRUE(ofl.starts_with("Copyright 2020 The JetBrains Mono Project Authors")) << ofl.substr(0, 200);
    EXPECT_NE(ofl.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
    // The inventory and the sentence on the page have to agree. A component under MPL 2.0 would
    // change both, and this test with them.
    EXPECT_TRUE(page.inventory["mpl_sources"].empty());
    EXPECT_NE(page.html.find("no component under MPL 2.0"), std::string::npos);
    // Beyond the policy, the markup must not even ask for anything. The space in " src=" ties the
    // match to the start of an attribute's name.
    for (const char* load : {" src=", "<link", "@import", "url(", "<img", "<iframe"})
        EXPECT_EQ(page.html.find(load), std::string::npos) << load;
    const std::string notices = read_file(page.folder / "THIRD_PARTY_NOTICES.txt");
    EXPECT_TRUE(
        notices.starts_with("Tavrine — Licenses and Open Source Notices\n\nTavrine is released under "
                            "the MIT License."));
    // A notice begins with a rule of 72 equals signs, then its title and the line naming its
    // users; this one is the application's own.
    EXPECT_NE(notices.find(std::string(72, '=') + "\nTavrine — MIT License\nUsed by: Tavrine\n"),
              std::string::npos);
}

// The inventory lists what the program carries, each once: the grammars and the tree-sitter runtime,
// not the helpers that build node bindings nor the older copies nested under a grammar's folder.
TEST(Licenses, InventoryListsEachShippedComponentOnce) {
    Page page;
    // Indexing a missing name creates it at 0, so after the loop each value is the number of
    // entries with that name.
    std::map<std::string, int> seen;
    for (const auto& c : page.inventory["components"]) ++seen[c["name"].get<std::string>()];
    for (const auto& [name, n] : seen) EXPECT_EQ(n, 1) << name;
    // Names are compared whole: "nan" rejects only a component called exactly that, not one that
    // contains the letters.
    for (const char* helper : {"node-addon-api", "node-gyp-build", "nan", "tree-sitter-cli", "isexe", "which",
                               "yarn", "prebuild-install", "node-gyp"})
        EXPECT_FALSE(seen.contains(helper)) << helper;
    // An older copy nested under a package would show its folder path in its name.
    for (const auto& [name, n] : seen) EXPECT_EQ(name.find("/node_modules/"), std::string::npos) << name;
    // Every grammar package the build compiles is there, scoped names included.
    for (const char* grammar : {"tree-sitter-rust", "tree-sitter-c", "tree-sitter-cpp", "tree-sitter-python",
                                "@tree-sitter-grammars/tree-sitter-toml", "@derekstride/tree-sitter-sql",
                                "tree-sitter-gitattributes"})
        EXPECT_TRUE(seen.contains(grammar)) << grammar;
    const std::string notices = read_file(page.folder / "THIRD_PARTY_NOTICES.txt");
    // The notices are a separate text, so a helper absent from the inventory could still turn up
    // there.
    EXPECT_EQ(notices.find("node-addon-api"), std::string::npos);
}

// The page's own script over a small stand-in for the browser's document, built from the page's
// markup: what a reader sees after loading it, typing "mit", and following the first link.
TEST(Licenses, SearchFiltersAndTheFirstLinkOpensOurNotice) {
    Page page;
    TempDir work;
    // The harness cuts components and notices out of the markup with regular expressions, gives
    // the page's script just the document and window calls listed here, and fires its listeners by
    // hand. Each state() is a snapshot after one step: loading, "  MIT " with its spaces and
    // capitals, a search that finds nothing, then the link. In unescape, &amp; comes last so that
    // "&amp;lt;" ends as "&lt;" and not as "<". mit_lines counts the visible lines that do not
    // contain "mit", so 0 is the wanted value.
    const std::string harness = R"JS(
const fs = require('fs');
const html = fs.readFileSync(process.argv[2], 'utf8');
const unescape = s => s.replace(/&quot;/g, '"').replace(/&#x27;/g, "'").replace(/&lt;/g, '<')
  .replace(/&gt;/g, '>').replace(/&amp;/g, '&');
const text = s => unescape(s.replace(/<[^>]*>/g, ''));
const components = [...html.matchAll(/<p data-component>([\s\S]*?)<\/p>/g)]
  .map(m => ({ textContent: text(m[1]), hidden: false }));
const notices = [...html.matchAll(/<details(?: id="([^"]*)")? data-notice="([^"]*)">/g)]
  .map(m => ({ id: m[1], dataset: { notice: unescape(m[2]) }, hidden: false, open: false,
               scrolled: false, scrollIntoView() { this.scrolled = true; } }));
const listeners = {}, windowListeners = {};
const search = { value: '', addEventListener: (e, f) => { listeners[e] = f; } };
const count = { textContent: '' };
global.location = { hash: '' };
global.window = { addEventListener: (e, f) => { windowListeners[e] = f; } };
global.document = {
  getElementById: id => id === 'search' ? search : id === 'count' ? count : notices.find(n => n.id === id),
  querySelectorAll: sel => sel === '[data-component]' ? components : sel === 'details[data-notice]' ? notices : [],
};
const script = html.match(/<script>([\s\S]*?)<\/script>/)[1];
eval(script);
const state = () => ({ count: count.textContent, components: components.filter(c => !c.hidden).length,
  notices: notices.filter(n => !n.hidden).length, open: notices.filter(n => n.open).length,
  own_open: notices.find(n => n.id === 'tavrine').open, own_scrolled: notices.find(n => n.id === 'tavrine').scrolled,
  mit_lines: components.filter(c => !c.hidden && !c.textContent.toLowerCase().includes('mit')).length,
  search: search.value });
const out = { loaded: state(), total: components.length };
search.value = '  MIT '; listeners.input(); out.mit = state();
search.value = 'zzz-none'; listeners.input(); out.none = state();
location.hash = '#tavrine'; windowListeners.hashchange(); out.own = state();
console.log(JSON.stringify(out));
)JS";
    write_file(fs::path(work.path()) / "harness.js", harness);
    QProcess node;
    // node puts its own path and the script's first in process.argv, so the page is argv[2] in the
    // harness.
    node.start("node", {QString::fromStdString((fs::path(work.path()) / "harness.js")),
                        QString::fromStdString((page.folder / "index.html").string())});
    // False both when node cannot be started and when it runs beyond 20 seconds, so the exit code
    // is read only after a finished run.
    ASSERT_TRUE(node.waitForFinished(20000));
    // An exception in the page's script ends node with a non-zero code, and its error output
    // becomes the message.
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    auto out = nlohmann::json::parse(node.readAllStandardOutput().toStdString());
    const size_t total = page.inventory["components"].size();
    // Checks the harness's own regular expression first: if it missed entries, the counts below
    // would mean little.
    EXPECT_EQ(out["total"], total);
    EXPECT_EQ(out["loaded"]["count"], std::to_string(total) + " components");
    EXPECT_EQ(out["loaded"]["open"], 0) << "every notice closed after loading";
    // Together the two bounds rule out a filter that hides nothing and one that hides everything.
    EXPECT_LT(out["mit"]["components"].get<size_t>(), total);
    EXPECT_GT(out["mit"]["components"].get<size_t>(), 0u);
    EXPECT_EQ(out["mit"]["mit_lines"], 0) << "only lines that name MIT stay";
    // A search also opens the notices it leaves visible, so both numbers match.
    EXPECT_EQ(out["mit"]["open"], out["mit"]["notices"]);
    EXPECT_EQ(out["none"]["count"], "0 components");
    // The link is followed while "zzz-none" still hides everything. It has to clear the search and
    // bring all components back, or its target would stay hidden.
    EXPECT_EQ(out["own"]["search"], "");
    EXPECT_EQ(out["own"]["count"], std::to_string(total) + " components");
    EXPECT_TRUE(out["own"]["own_open"]);
    EXPECT_TRUE(out["own"]["own_scrolled"]);
    // Only the notice that was followed is open; those opened by the earlier search are closed
    // again.
    EXPECT_EQ(out["own"]["open"], 1);
}

}  // namespace
}  // namespace tavrine::app
