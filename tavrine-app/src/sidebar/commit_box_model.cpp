/*
 * Turns the two message fields and a set of repository facts into the texts and permissions of a
 * commit box. Joining and splitting a message share the line feed helper, so the blank line
 * between summary and body is added on the way out and dropped on the way back. No state is kept
 * between calls, so they may come in any order.
 */
#include "sidebar/commit_box_model.h"

#include "services/i18n.h"
#include "text/records.h"

namespace tavrine::app {

namespace {

std::string_view skip_leading_line_feeds(std::string_view text) {
    while (text.starts_with('\n')) text.remove_prefix(1);
    return text;
}

std::string_view strip_line_feeds(std::string_view text) {
    text = skip_leading_line_feeds(text);
    while (text.ends_with('\n')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Skips UTF-8 continuation bytes (10xxxxxx): "é" is two bytes and counts as 1.
size_t char_count(std::string_view text) {
    size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::optional<size_t> summary_counter(std::string_view summary) {
    size_t count = char_count(summary);
    if (count <= SUMMARY_LIMIT) return std::nullopt;
    return count;
}

std::optional<size_t> first_long_line(std::string_view description) {
    size_t number = 1;
    while (true) {
        size_t end = description.find('\n');
        // Without a line feed `end` is npos and substr takes the rest, so the last line is
        // measured before the loop gives up.
        std::string_view line = description.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (char_count(line) > DESCRIPTION_LINE_LIMIT) return number;
        if (end == std::string_view::npos) return std::nullopt;
        description.remove_prefix(end + 1);
        ++number;
    }
}

std::string commit_message(std::string_view summary, std::string_view description) {
    std::string message(trim_unicode(summary));
    // Only line feeds go from the front, so the first body line keeps its indentation.
    std::string_view body = skip_leading_line_feeds(trim_unicode_end(description));
    if (!trim_unicode(body).empty()) {
        message += "\n\n";
        message += body;
    }
    return message;
}

MessageFields split_message(std::string_view message) {
    message = strip_line_feeds(message);
    size_t feed = message.find('\n');
    if (feed == std::string_view::npos) return {std::string(trim_unicode_end(message)), {}};
    // "a\nb" splits like "a\n\nb"; joined again, both get the blank line.
    std::string_view body = skip_leading_line_feeds(message.substr(feed + 1));
    return {std::string(trim_unicode_end(message.substr(0, feed))), std::string(trim_unicode_end(body))};
}

// The first match wins, so a rebase hides the other reasons. Amending and merging need no changes,
// but still need a summary.
std::optional<std::string> commit_blocker(const CommitBoxFacts& facts, std::string_view summary) {
    if (facts.rebasing) return t("commit-blocked-rebase");
    if (facts.conflicted > 0) return t("commit-blocked-conflicts");
    if (trim_unicode(summary).empty()) return t("commit-blocked-summary");
    if (facts.amend || facts.merging || facts.has_staged || facts.uncommitted_count > 0) return std::nullopt;
    return t("commit-blocked-nothing");
}

std::string commit_button_label(const CommitBoxFacts& facts) {
    if (facts.committing) return t(facts.amend ? "commit-button-amending" : "commit-busy");
    if (facts.amend) return t("commit-button-amend");
    if (facts.merging) return t("commit-button-merge");
    if (!facts.has_staged && facts.uncommitted_count > 0) return t("commit-button-all");
    return t("commit-button");
}

bool amend_enabled(const CommitBoxFacts& facts) { return facts.has_head && !facts.merging; }

bool commits_everything(const CommitBoxFacts& facts) {
    return !facts.amend && !facts.merging && !facts.has_staged;
}

}  // namespace tavrine::app
