// The Git row of the settings panel: the "Git program" field with its "Choose…" and "Use default"
// buttons and the status line of the last check. Typing starts a check 350 ms after the last change;
// each new check cancels the one before, so only the latest result is ever applied, and a path is stored
// only when the check found a git that runs (or the field was emptied, which means the default git).
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

#include "settings/git_check.h"
#include "settings/panel_hooks.h"
#include "ui/task.h"

namespace tavrine::app {
class TextInput;
}

namespace tavrine::app::settings {

class PanelButton;
class PanelLabel;

inline constexpr std::chrono::milliseconds GIT_CHECK_PAUSE{350};

// The framed field: its outline in the border colour, or the error colour at 55 % after a problem.
class GitField : public QWidget {
    Q_OBJECT
public:
    explicit GitField(QWidget* parent = nullptr);
    void set_problem(bool problem);
    [[nodiscard]] QColor outline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool problem_ = false;
};

class GitRow : public QWidget {
    Q_OBJECT
public:
    // Shows the saved `git_path` and checks it at once. `hooks` must be complete (`with_defaults`).
    GitRow(PanelHooks hooks, QWidget* parent = nullptr);

    [[nodiscard]] TextInput* input() const { return input_; }
    [[nodiscard]] const GitPathStatus& status() const { return status_; }
    [[nodiscard]] PanelButton* choose_button() const { return choose_; }
    [[nodiscard]] PanelButton* default_button() const { return default_; }
    [[nodiscard]] PanelLabel* status_label() const { return status_label_; }
    [[nodiscard]] GitField* field() const { return field_; }

    // Checks the field's text: after the pause when it follows typing, at once otherwise.
    void check_git_path(bool delay);
    // Puts `text` into the field (no change event) and checks it at once.
    void set_git_text(const std::string& text);
    // Opens the file dialog; a chosen file is checked at once.
    void choose();
    void restyle();
    // Drops the pending check and the default probe; neither applies anything afterwards, and the field
    // starts no further checks.
    void cancel();

private:
    void set_status(GitPathStatus status);
    void apply(const std::optional<std::string>& path, const program::ProbeResult& result);
    void update_default_button();

    PanelHooks hooks_;
    TextInput* input_;
    GitField* field_;
    PanelButton* choose_;
    PanelButton* default_;
    PanelLabel* status_label_;
    GitPathStatus status_ = Checking{};
    // Every check gets the next number; a pause or a result of an older one is dropped.
    uint64_t generation_ = 0;
    bool cancelled_ = false;
    ui::Task git_check_;
    ui::Task default_probe_;
};

}  // namespace tavrine::app::settings
