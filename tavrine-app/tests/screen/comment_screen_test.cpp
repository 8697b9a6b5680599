// A review comment as a person and an agent trade it: the comment written on a selected line from the
// selection bar and sent with Ctrl+Enter, answered by the real `tavrine reply` in the repository, and
// the answer drawn on the comment's card.
#include <regex>

#include "diff_screen.h"
#include "ui/shaped_line.h"
#include "ui/text_input.h"

namespace tavrine::app::screen {
namespace {

class CommentScreen : public OneChangeScreenTest {
protected:
    auto cli(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{TAVRINE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return tavrine::testing::run_program(argv, repo.path());
    }
    // Whether a card of the painted diff shows `text`.
    bool drawn(const std::string& text) const {
        for (const auto& block : diff_widget()->last_frame().blocks)
            for (const auto& element : block.elements)
                if (element.text.find(text) != std::string::npos ||
                    (element.paragraph && element.paragraph->text().find(text) != std::string::npos))
                    return true;
        return false;
    }
};

TEST_F(CommentScreen, ACommentAnsweredByTheAgentShowsTheAnswer) {
    auto line = wait_for_line("three");
    ASSERT_TRUE(line);
    drag(at_column(*line, 0), at_column(*line, 4));
    ASSERT_TRUE(
        wait_until([&] { return diff_widget()->last_frame().action_bar.find("comment-lines-button"); }, 2000))
        << "the selection shows no comment button";
    click(in_window(diff_widget()->last_frame().action_bar.find("comment-lines-button")->rect).center());
    auto* input = static_cast<TextInput*>(wait_for("composer-input", 3000));
    ASSERT_NE(input, nullptr) << "no composer opened";
    ASSERT_TRUE(wait_until([&] { return input->hasFocus(); }, 2000)) << "the composer's field has no focus";
    type("Why three?");
    ASSERT_TRUE(wait_until([&] { return input->text() == "Why three?"; }, 2000)) << input->text();
    key(Qt::Key_Return, Qt::ControlModifier);

    // The agent sees it and answers it.
    std::string id;
    ASSERT_TRUE(wait_until(
        [&] {
            const auto listed = cli({"comments", "--json"});
            std::smatch m;
            if (listed.status != 0 || listed.out.find("Why three?") == std::string::npos) return false;
            if (!std::regex_search(listed.out, m, std::regex("\"id\"\\s*:\\s*\"([^\"]+)\""))) return false;
            id = m[1];
            return true;
        },
        5000))
        << "tavrine comments does not list the comment";
    EXPECT_TRUE(wait_until([&] { return drawn("Why three?"); }, 3000)) << "the comment is not drawn";
    const auto replied = cli({"reply", id, "Because the count changed"});
    ASSERT_EQ(replied.status, 0) << replied.err;

    EXPECT_TRUE(wait_until([&] { return drawn("Because the count changed"); }, 8000))
        << "the answer is not drawn";
    save_grab("comment-answered");
}

}  // namespace
}  // namespace tavrine::app::screen
