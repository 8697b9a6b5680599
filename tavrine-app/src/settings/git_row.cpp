/*
 * Shows and edits the path of the git program, checking it as the text changes. Each edit, button
 * press or picked file leads to `check_git_path`, which shows the checking state, runs the probe
 * through `ui::spawn` and hands the result to `apply`, where the status is shown and the setting
 * may be written. `generation_` ties a result to the text it was started for, so an overtaken
 * check has no effect. `cancel` ends this for good.
 */
#include "settings/git_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "services/fonts.h"
#include "services/i18n.h"
#include "services/qstring_utf8.h"
#include "services/state.h"
#include "settings/change_settings.h"
#include "settings/colors.h"
#include "settings/controls.h"
#include "text/text.h"
#include "ui/text_input.h"

namespace tavrine::app::settings {

GitField::GitField(QWidget* parent) : QWidget(parent) {
    setObjectName("git-field");
    setAttribute(Qt::WA_StyledBackground, false);
}

void GitField::set_problem(bool problem) {
    if (problem_ == problem) return;
    problem_ = problem;
    update();
}

QColor GitField::outline() const { return problem_ ? with_alpha(colors::error(), 0.55f) : colors::border(); }

void GitField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by half the pen's width so that the 1 px outline is not cut off at the widget's edge.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    path.addRoundedRect(r, 6, 6);
    p.fillPath(path, colors::background());
    p.setPen(QPen(outline(), 1));
    p.drawPath(path);
}

GitRow::GitRow(PanelHooks hooks, QWidget* parent) : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName("git-row");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* label = new PanelLabel(tq("settings-git"), 13, &colors::text, this);
    label->setMinimumWidth(180);
    top->addWidget(label, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    choose_ = new PanelButton("git-choose", tq("settings-git-choose"), this);
    default_ = new PanelButton("git-default", tq("settings-git-use-default"), this);
    buttons->addWidget(choose_);
    buttons->addWidget(default_);
    top->addLayout(buttons);
    column->addLayout(top);

    field_ = new GitField(this);
    auto* inside = new QHBoxLayout(field_);
    inside->setContentsMargins(8, 5, 8, 5);
    const Settings& settings = Settings::global();
    input_ = new TextInput(t("settings-git-placeholder"), Lines::Single, 1, 1, field_);
    input_->setObjectName("git-input");
    QFont mono = mono_font();
    // 12 px at 96 dpi, which is 9 points.
    mono.setPointSizeF(12 * 72.0 / 96.0);
    input_->setFont(mono);
    // Filled in before `text_changed` is connected, so loading the saved path does not count as an
    // edit.
    if (settings.git_path) input_->set_text(*settings.git_path);
    inside->addWidget(input_);
    column->addWidget(field_);

    status_label_ = new PanelLabel({}, 11.5, &colors::muted, this);
    status_label_->setObjectName("git-status");
    status_label_->setWordWrap(true);
    column->addWidget(status_label_);

    connect(choose_, &Clickable::clicked, this, &GitRow::choose);
    connect(default_, &Clickable::clicked, this, [this] { set_git_text({}); });
    // Typing asks for the delayed check, so a burst of keys ends in one probe and not one for each
    // key.
    connect(input_, &TextInput::text_changed, this, [this] {
        update_default_button();
        check_git_path(true);
    });

    // The default git's path stands in the empty field; a failed probe keeps "git on PATH".
    default_probe_ = ui::spawn(
        this, [probe = hooks_.probe_default] { return probe(); },
        [this](program::ProbeResult result) {
            if (auto* found = std::get_if<program::FoundGit>(&result)) {
                input_->set_placeholder(text::lossy_utf8(found->path));
            }
        });

    update_default_button();
    set_status(Checking{});
    check_git_path(false);
}

// Looks at the trimmed text only, so a field holding just quotes still counts as filled, though
// `git_path_of` reads it as none.
void GitRow::update_default_button() { default_->set_active(!text::trim(input_->text()).empty()); }

// Message, text colour and field outline change together here, so status changes should go through
// this method.
void GitRow::set_status(GitPathStatus status) {
    status_ = std::move(status);
    status_label_->setText(to_qstring(git_status_message(status_)));
    bool problem = is_problem(status_);
    status_label_->set_color(problem ? &colors::error : &colors::muted);
    field_->set_problem(problem);
}

void GitRow::restyle() {
    // Setting the same status again makes the label fetch its colour from the current palette.
    set_status(status_);
    update();
}

void GitRow::cancel() {
    // Nothing resets this flag, so later edits start no check. Raising the generation also stops a
    // delayed start that is still waiting.
    cancelled_ = true;
    ++generation_;
    git_check_ = {};
    default_probe_ = {};
}

void GitRow::check_git_path(bool delay) {
    if (cancelled_) return;
    std::optional<std::string> path = git_path_of(input_->text());
    set_status(Checking{});
    // If one edit takes number 5 and the next takes 6 during the pause, the start holding 5 finds
    // 6 and returns.
    const uint64_t generation = ++generation_;
    git_check_ = {};  // a running check of an older text is cancelled and its result never applied
    auto start = [this, generation, path] {
        if (generation != generation_) return;
        git_check_ = ui::spawn(
            this,
            [check = hooks_.check_program, probe = hooks_.probe_default, path] {
                // Works on copies of the hooks and the path and does not touch the row.
                return path ? check(*path) : probe();
            },
            [this, generation, path](program::ProbeResult result) {
                // Compared again because the text may have changed while the probe ran.
                if (generation == generation_) apply(path, result);
            });
    };
    if (delay)
        hooks_.timer->after(GIT_CHECK_PAUSE, this, start);
    else
        start();
}

void GitRow::apply(const std::optional<std::string>& path, const program::ProbeResult& result) {
    // The saved path is read when the result arrives, not when the check began.
    CheckOutcome outcome = apply_check(path, result, Settings::global().git_path);
    set_status(std::move(outcome.status));
    // The outer optional says whether to write, the inner one what: none stores the default git.
    if (outcome.store) change_settings([&](Settings& s) { s.git_path = *outcome.store; });
}

void GitRow::set_git_text(const std::string& text) {
    // The text must be set first, since both calls below read it from the input.
    input_->set_text(text);
    update_default_button();
    check_git_path(false);
}

void GitRow::choose() {
    // The answer may come after the row is gone; the QPointer is then null and the pick is
    // dropped. No pick or an empty one leaves the field as it was.
    QPointer<GitRow> self(this);
    hooks_.choose_file(window(), tq("settings-git-prompt"), [self](std::optional<QString> picked) {
        if (!self || !picked || picked->isEmpty()) return;
        self->set_git_text(to_utf8(*picked));
    });
}

}  // namespace tavrine::app::settings
