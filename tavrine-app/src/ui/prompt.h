// The window's modal prompt: a message, a detail and ordered answers, answered later with the index of
// the chosen button (none after Escape or a close). Replaceable, so tests answer it themselves.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tavrine::app {

enum class PromptLevel : bool { Info, Warning };

struct PromptRequest {
    QString object_name;  // the dialog's, for tests and screenshots
    QString window_title;
    QString message;
    QString detail;
    std::vector<QString> answers;  // answer 0 first
    PromptLevel level = PromptLevel::Info;
};

using PromptAnswer = std::function<void(std::optional<int>)>;
using Prompt = std::function<void(QWidget* parent, PromptRequest request, PromptAnswer answer)>;

// A window-modal message box over `parent`'s window; it deletes itself once answered.
void show_prompt(QWidget* parent, PromptRequest request, PromptAnswer answer);

}  // namespace tavrine::app
