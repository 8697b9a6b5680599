#include "ui/prompt.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

#include "services/theme.h"

namespace tavrine::app {

namespace {

class NoAnswerFilter : public QObject {
public:
    // `give_up` answers with nothing; false when the box was answered already.
    NoAnswerFilter(QWidget* box, std::function<bool()> give_up)
        : QObject(box), box_(box), give_up_(std::move(give_up)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_) return false;
        const bool escape = event->type() == QEvent::KeyPress &&
                            static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
        if (!escape && event->type() != QEvent::Close) return false;
        // A button's click closes the box after it answered: that close goes on as usual.
        if (!give_up_()) return false;
        box_->hide();
        box_->deleteLater();
        return true;
    }

private:
    QWidget* box_;
    std::function<bool()> give_up_;
};

}  // namespace

void show_prompt(QWidget* parent, PromptRequest request, PromptAnswer answer) {
    QWidget* window = parent ? parent->window() : nullptr;
    auto* box = new QMessageBox(window);
    box->setObjectName(request.object_name);
    // A dialog is a window of its own, and windows take the application's (platform) palette rather than
    // their parent's: the box follows its window's themed palette, also when the theme changes while it
    // is open. Without a window it is given the active palette as it stands.
    box->setAttribute(Qt::WA_WindowPropagation);
    if (!window) box->setPalette(qt_palette(palette()));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(request.level == PromptLevel::Warning ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(request.window_title);
    box->setText(request.message);
    box->setInformativeText(request.detail);
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < request.answers.size(); ++i) {
        // The first answer is the one Return picks; the rest are plain buttons in order.
        auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box->addButton(request.answers[i], role);
        button->setObjectName(QString("prompt-answer-%1").arg(i));
        if (i == 0) box->setDefaultButton(button);
        buttons.push_back(button);
    }
    // One answer at most, also when the box is closed from the window manager.
    auto answered = std::make_shared<bool>(false);
    // Escape and closing the window are no answer at all. The box itself would turn them into a click on
    // one of the buttons it guesses from their roles, or refuse them when it finds none.
    box->installEventFilter(new NoAnswerFilter(box, [answer, answered] {
        if (*answered) return false;
        *answered = true;
        answer(std::nullopt);
        return true;
    }));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, answer, answered](QAbstractButton* b) {
        if (*answered) return;
        *answered = true;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == b) return answer(static_cast<int>(i));
        answer(std::nullopt);
    });
    QObject::connect(box, &QObject::destroyed, [answer, answered] {
        if (!*answered) answer(std::nullopt);
    });
    box->open();
}

}  // namespace tavrine::app
