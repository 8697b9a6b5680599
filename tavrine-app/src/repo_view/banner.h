// The thin banner under the tab's top bar while a merge, rebase, cherry-pick or revert is in progress:
// what is going on, and how many files are still conflicted, in danger while any are and in warning
// once none are left.
#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "git/repo_state.h"
#include "repo_view/frame_item.h"

namespace tavrine::app {

class RepoView;

inline constexpr int BANNER_HEIGHT = 30;

struct BannerText {
    std::string text;   // "Merging feature into main"
    std::string count;  // "1 conflicted file", "no conflicts left"
    Role tone = Role::Warning;
    Role count_color = Role::TextSecondary;
    bool operator==(const BannerText&) const = default;
};

// The banner's texts; `branch` is the checked-out branch, none when HEAD is detached.
[[nodiscard]] BannerText banner_text(const OperationState& operation,
                                     const std::optional<std::string>& branch);

// Shown exactly while the view's metadata has an operation in progress.
class OperationBanner : public QWidget {
    Q_OBJECT
public:
    explicit OperationBanner(RepoView& view, QWidget* parent = nullptr);
    void refresh();
    [[nodiscard]] const std::optional<BannerText>& shown() const { return shown_; }
    // The operation text as drawn at the current width.
    [[nodiscard]] std::string shown_text() const;
    // Where the count is drawn (tests check that it stays whole).
    [[nodiscard]] QRectF count_rect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    RepoView& view_;
    std::optional<BannerText> shown_;
};

}  // namespace tavrine::app
