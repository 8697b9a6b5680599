// What the window shows without an active tab: the program's name, what it is for and the one next
// step, opening a repository (with its key and the terminal command that do the same), or, when git
// cannot run here, getting git.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrine::app {

// Git's download page, which the git-missing form's button opens.
inline constexpr const char* GIT_DOWNLOAD_URL = "https://git-scm.com/downloads";

class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);

    // The git-missing form in place of the tagline, the open button and the terminal hint.
    void set_git_missing(bool missing);
    [[nodiscard]] bool git_missing() const { return git_missing_; }
    // The key hint after the open button's label ("Ctrl+O"), from the live binding; empty for none.
    void set_open_hint(const QString& hint);

signals:
    void open_clicked();
    void get_git_clicked();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    QLabel* title_;
    QLabel* message_;
    QPushButton* open_;
    QPushButton* get_git_;
    QLabel* terminal_;
    bool git_missing_ = false;
};

}  // namespace tavrine::app
