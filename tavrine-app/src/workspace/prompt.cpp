/*
 * Shows a message box above the parent's window and hands the user's choice to a callback. The box
 * is opened without blocking, so the function returns at once and the callback runs later with the
 * position of the chosen answer. A flag shared by the click and destruction handlers keeps the
 * callback to a single call.
 */
#include "workspace/prompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace tavrine::app {

void show_prompt(QWidget* parent, PromptRequest request, PromptAnswer answer) {
    auto* box = new QMessageBox(parent ? parent->window() : nullptr);
    box->setObjectName(request.object_name);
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
    // A button's position in the request is the answer: with two answers, clicking the second
    // gives 1.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, answer, answered](QAbstractButton* b) {
        if (*answered) return;
        *answered = true;
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == b) return answer(static_cast<int>(i));
        answer(std::nullopt);
    });
    // A box destroyed without a click, for example along with its parent, still answers, with no
    // value.
    QObject::connect(box, &QObject::destroyed, [answer, answered] {
        if (!*answered) answer(std::nullopt);
    });
    box->open();
}

}  // namespace tavrine::app
