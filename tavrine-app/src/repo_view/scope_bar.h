// The scope bar: the sentence at the start of the tab's top bar that says what the tab shows, every word
// of it a control that changes it ("feature vs main · All changes", or a crumb after "›" for a commit, a
// range or a file's history). Built from fields the view already holds, so it runs no git and reads no
// file; `ScopeBarWidget` draws the built records and hands their clicks back.
#pragma once

#include <QPointF>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loading/load.h"
#include "repo_view/frame_item.h"
#include "ui/actions.h"

class QVariantAnimation;

namespace tavrine::app {

class RepoView;

// Below this `available_width` the branch button narrows and two optional texts are left out.
inline constexpr float NARROW_LIMIT = 860;
inline constexpr int CRUMB_FADE_MS = 160;

// The bar as built for one state of the view.
struct ScopeBarModel {
    std::vector<FrameElement> elements;
    // What the compare button does, as the bar was built: open this worktree, or (none) check out.
    std::optional<std::string> open_worktree;
    std::string compared;  // the compared branch the button checks out
    bool operator==(const ScopeBarModel&) const = default;
};

[[nodiscard]] ScopeBarModel scope_bar(const RepoView& view, float available_width);
// A connecting word of the sentence ("vs", "·", "›").
[[nodiscard]] FrameElement scope_word(std::string id, std::string text);
// The title and the optional detail of a commit, range or history label.
[[nodiscard]] std::pair<std::string, std::optional<std::string>> commit_range_label(const ScopeLabel& label);
// The live binding's hint of `action` ("Ctrl+B"), from the view's key map or the program's bindings.
[[nodiscard]] std::string frame_hint(const RepoView& view, ui::ActionId action);
// The width the bar works with: what the window handed over, else what the view has.
[[nodiscard]] float bar_width(const RepoView& view);

// The clicks, each with where its press happened (none: not from the mouse).
void click_branch_button(RepoView& view, std::optional<QPointF> press);
void click_crumb_close(RepoView& view);
void click_compare(RepoView& view, const ScopeBarModel& bar);

// Draws the bar's records as one row of items named by their element ids; items of one group (the
// crumb) share a tinted background. The crumb's subject fades in whenever it appears anew.
class ScopeBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScopeBarWidget(RepoView& view, QWidget* parent = nullptr);

    // Rebuilds the records; the items change only when their records do. True when anything changed.
    bool refresh();
    [[nodiscard]] const ScopeBarModel& model() const { return model_; }
    [[nodiscard]] FrameItem* item(const std::string& id) const;
    // The fade of the crumb's subject (tests step it).
    [[nodiscard]] QVariantAnimation* crumb_fade() const { return fade_; }
    [[nodiscard]] uint64_t rebuilds() const { return rebuilds_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void on_click(const std::string& id, QPointF press);

    RepoView& view_;
    ScopeBarModel model_;
    std::vector<FrameItem*> items_;
    QVariantAnimation* fade_ = nullptr;
    uint64_t rebuilds_ = 0;
};

}  // namespace tavrine::app
