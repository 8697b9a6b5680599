// The cards laid over the diff: the outcome of a fetch, pull or push that needs the user's attention,
// a failed commit with what git printed, and the error of the last diff load. Their texts come from
// outside (remotes, hooks, git) and are drawn as plain text, never read as markup.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "repo_view/frame_item.h"

namespace tavrine::app {

struct FailedCommit;

// The raised surface every notice is drawn on, with room around its box for the large shadow.
class NoticeSurface : public QWidget {
    Q_OBJECT
public:
    NoticeSurface(const char* name, QWidget* parent);
    // The card's box inside the widget.
    [[nodiscard]] QRect box() const;
    // The widget's geometry for a card box placed at `box` in the parent.
    [[nodiscard]] static QRect around(QRect box);
    static constexpr int SIDE = 12;
    static constexpr int BELOW = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The sync notice: the text wraps inside the card and the close button keeps its place at the right.
class SyncNoticeCard : public NoticeSurface {
    Q_OBJECT
public:
    explicit SyncNoticeCard(QWidget* parent);
    void set_text(std::string text);
    [[nodiscard]] const std::string& text() const { return text_; }
    // The card's height for a card width.
    [[nodiscard]] int card_height(int width) const;
    // Where the text is drawn inside the widget.
    [[nodiscard]] QRect text_rect() const;
    [[nodiscard]] FrameItem* close_button() const { return close_; }
    static constexpr int MAX_WIDTH = 420;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::string text_;
    FrameItem* close_ = nullptr;
};

// The lines of a commit's output in a box that scrolls when they are taller than it.
class OutputBox : public QWidget {
    Q_OBJECT
public:
    explicit OutputBox(QWidget* parent);
    void set_output(const std::string& output);
    [[nodiscard]] const std::vector<std::string>& rows() const { return rows_; }
    [[nodiscard]] int content_height() const;
    [[nodiscard]] int scroll() const { return scroll_; }
    static constexpr int MIN_HEIGHT = 60, MAX_HEIGHT = 420, PAD = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] int row_height() const;
    void scroll_to(int offset);

    std::vector<std::string> rows_;
    int scroll_ = 0;
};

class CommitFailureCard : public NoticeSurface {
    Q_OBJECT
public:
    explicit CommitFailureCard(QWidget* parent);
    void set_failure(const FailedCommit& failure);
    [[nodiscard]] std::string title() const;
    [[nodiscard]] OutputBox* output() const { return output_; }
    // The action buttons, left to right.
    [[nodiscard]] std::vector<FrameItem*> buttons() const;
    // The card's height for a card width, at most `limit`.
    [[nodiscard]] int card_height(int width, int limit) const;

signals:
    void closed();
    void commit_without_hooks();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    bool hook_failed_ = false;
    OutputBox* output_ = nullptr;
    FrameItem* no_hooks_ = nullptr;
    FrameItem* close_ = nullptr;
};

// The load error: the text wrapped, no close button (the next load replaces or clears it).
class LoadErrorCard : public NoticeSurface {
    Q_OBJECT
public:
    explicit LoadErrorCard(QWidget* parent);
    void set_text(std::string text);
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] int card_height(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string text_;
};

}  // namespace tavrine::app
