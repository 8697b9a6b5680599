// Folder pickers/: the branch picker, the command palette, the folder dialog, their cards.
// It may include the core, services/, ui/, fuzzy/, model/, highlight/, preview/, diff_rows/, cards/,
// diff_view/, sidebar/, loading/.
//
// The command palette: the window's keyboard popup that filters its entries under one fuzzy query and
// hands the chosen one to the window. The query is split into words, each matched as a subsequence of
// the label and the detail; rows are ordered by score, equal scores in entry order. Up and Down wrap,
// Enter or a press chooses, Escape dismisses; only the rows in view are painted.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "fuzzy/fuzzy.h"
#include "pickers/palette_entries.h"

namespace tavrine::app {

class TextInput;
namespace ui {
class PopupList;
}

// One shown row: the entry it shows and its score under the query (0 for a blank query).
struct PaletteMatch {
    size_t entry = 0;
    uint32_t score = 0;
    bool operator==(const PaletteMatch&) const = default;
};

// The shown rows in display order, read straight from the filter's matches: a keystroke that matches
// half a million entries copies none of them.
class PaletteMatches {
public:
    PaletteMatches() = default;
    explicit PaletteMatches(std::span<const fuzzy::Match> found) : found_(found) {}

    [[nodiscard]] size_t size() const { return found_.size(); }
    [[nodiscard]] bool empty() const { return found_.empty(); }
    [[nodiscard]] PaletteMatch operator[](size_t row) const { return {found_[row].index, found_[row].score}; }

    class iterator {
    public:
        using value_type = PaletteMatch;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(const fuzzy::Match* at) : at_(at) {}
        PaletteMatch operator*() const { return {at_->index, at_->score}; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const iterator&) const = default;

    private:
        const fuzzy::Match* at_ = nullptr;
    };
    [[nodiscard]] iterator begin() const { return iterator(found_.data()); }
    [[nodiscard]] iterator end() const { return iterator(found_.data() + found_.size()); }

private:
    std::span<const fuzzy::Match> found_;
};

namespace palette_event {
struct Chosen {
    PaletteAction action;
    bool operator==(const Chosen&) const = default;
};
struct Dismissed {
    bool operator==(const Dismissed&) const = default;
};
}  // namespace palette_event
using PaletteEvent = std::variant<palette_event::Chosen, palette_event::Dismissed>;

inline constexpr int PALETTE_WIDTH = 560;
inline constexpr size_t PALETTE_VISIBLE_ROWS = 12;

class CommandPalette : public QWidget {
    Q_OBJECT
public:
    explicit CommandPalette(std::vector<PaletteEntry> entries, QWidget* parent = nullptr);
    ~CommandPalette() override;

    // Rebuilds the rows from the query field's text, selects row 0 and scrolls it to the top.
    void filter();
    void select_next();
    void select_prev();
    // Chooses the row: emits `Chosen` with its entry's action; nothing without such a row.
    void confirm(size_t row);
    void cancel();

    [[nodiscard]] const std::vector<PaletteEntry>& entries() const { return entries_; }
    [[nodiscard]] PaletteMatches matches() const { return PaletteMatches(search_.matches()); }
    [[nodiscard]] size_t selected() const { return selected_; }
    // The byte ranges of row `row`'s label that the query matched (none for a blank query).
    [[nodiscard]] std::vector<fuzzy::ByteRange> ranges(size_t row);
    [[nodiscard]] TextInput* query() const { return query_; }
    [[nodiscard]] ui::PopupList* list() const { return list_; }
    // The rounded box inside the widget, which leaves room around it for the shadow.
    [[nodiscard]] QRect box() const;
    static constexpr int SHADOW = 18;

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void raised(const tavrine::app::PaletteEvent& event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paint_row(QPainter& painter, const QRectF& rect, size_t row, bool hovered);
    void lay_out();
    void moved(size_t from);
    // The box with its border and shadows at the widget's size, drawn once per size and look.
    const QImage& card();

    std::vector<PaletteEntry> entries_;
    size_t selected_ = 0;
    // The query's frame and the list paint every pixel of theirs, so a keystroke repaints them alone:
    // neither the box with its shadows nor the window behind it.
    QWidget* frame_ = nullptr;
    TextInput* query_ = nullptr;
    ui::PopupList* list_ = nullptr;
    bool shown_empty_ = false;  // whether "Nothing matches" was drawn

    // The box's shadows are costly to draw (a stack of translucent layers over the whole box): they are
    // drawn once at a tall height, from which every height's card is put together.
    struct CardLook {
        QSize size;
        qreal ratio = 0;
        QRgb popover = 0, border = 0;
        bool operator==(const CardLook&) const = default;
    };
    QImage tall_, card_;
    CardLook tall_look_, card_look_;

    // Label and detail of every entry, folded once; the matcher's scratch memory serves every keystroke.
    fuzzy::Haystacks names_;
    fuzzy::Matcher matcher_;
    fuzzy::Filter search_;
    std::vector<uint32_t> label_bytes_;  // per entry, where its label ends in the matched text
};

}  // namespace tavrine::app
