// The commit card above a single commit's files: subject and ref badges, the note of a merge, the
// message folded after three lines, who made it and when, the id that copies, the parents that open,
// the signature's verdict and the annotated tags. Laid out into an element list at a width, once per
// content, width, palette and shown times; the rows take its height and every frame paints it.
#pragma once

#include <QColor>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_measure.h"
#include "cards/commit_card_parts.h"
#include "git/history.h"

namespace tavrine::app::diff_view {

struct CommitCardInputs {
    const CommitHeader* commit = nullptr;
    bool show_more = false;
    const Signature* signature = nullptr;  // none: no badge (unsigned, or not checked yet)
    const std::vector<TagAnnotation>* tags = nullptr;
    uint64_t tab_width = 4;
    float width = 0;
    int64_t now = 0;  // Unix seconds, for the relative times
};

[[nodiscard]] CardBlock commit_card(const CommitCardInputs& in, QPointF origin = {});

// The message's lines: split at "\n" (a "\r" before it goes too), no empty line after a final "\n".
[[nodiscard]] std::vector<std::string_view> message_lines(std::string_view message);
// Lines shown of `lines`: all of up to 3, else 3 until the user asks for more.
[[nodiscard]] std::size_t shown_line_count(std::size_t lines, bool show_more);
// One message line as drawn: TABs expanded at `tab_width`, control characters made visible.
[[nodiscard]] std::string message_line_text(std::string_view line, uint64_t tab_width);

struct SignatureLook {
    std::string text;
    std::string tooltip;
    QColor color;
};
// The badge's text and colour by the verdict; its tooltip the verdict's message, then the signer, the
// key and, after a blank line, git's own words, each when there is one.
[[nodiscard]] SignatureLook signature_look(const Signature& signature);

// The first line is the whole id when the history list lacks the parent (its short form does not find it
// there), else the short id; the second its subject.
[[nodiscard]] std::string parent_tooltip(const CommitRef& parent);

// Whole seconds since the Unix epoch; 0 for a clock set before it.
[[nodiscard]] int64_t wall_clock_now();

// The card laid out once for what it shows, reused frame after frame until its content, width, tab
// width, palette or one of its shown relative times changes. The inputs' commit and tags are told
// apart by address: `keep` holds what they point at for as long as the layout is kept, so a new record
// never takes the address of the one laid out.
class CommitCardCache {
public:
    using Keep = std::vector<std::shared_ptr<const void>>;
    [[nodiscard]] const CardBlock& card(const CommitCardInputs& in, const Keep& keep);
    [[nodiscard]] uint64_t layouts() const { return layouts_; }

private:
    struct Key {
        const CommitHeader* commit = nullptr;
        bool show_more = false;
        std::optional<Signature> signature;
        const std::vector<TagAnnotation>* tags = nullptr;
        uint64_t tab_width = 0;
        float width = 0;
        std::size_t palette = 0;
        std::vector<std::string> times;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    Keep keep_;
    CardBlock card_;
    uint64_t layouts_ = 0;
};

// The heights the rows need: the commit card's from the cache, the comment cards' from `comments`.
class CardHeights final : public CardMeasurer {
public:
    CardHeights(CardMeasurer& comments, CommitCardCache& cache, CommitCardInputs inputs,
                CommitCardCache::Keep keep)
        : comments_(comments), cache_(cache), inputs_(inputs), keep_(std::move(keep)) {}

    float comment_card_height(std::size_t index, const model::LocatedComment& comment, float width) override {
        return comments_.comment_card_height(index, comment, width);
    }
    float commit_card_height(float width) override;
    float commit_summary_height(float width) override;

private:
    CardMeasurer& comments_;
    CommitCardCache& cache_;
    CommitCardInputs inputs_;
    CommitCardCache::Keep keep_;
};

}  // namespace tavrine::app::diff_view
