/*
 * Builds the about box and reacts to its answer: the buttons are numbered in list order, so answer
 * 1 is the licences button, while 0 or a dismissal without an answer does nothing.
 */
#include "workspace/about.h"

#include <QPointer>

#include "services/i18n.h"
#include "services/version.h"
#include "workspace/workspace.h"

namespace tavrine::app {

PromptRequest about_prompt() {
    return PromptRequest{"about-box",
                         tq("about-title"),
                         tq("about-version", {{"version", APP_VERSION}}),
                         tq("about-license"),
                         {tq("about-ok"), tq("about-open-licenses")},
                         PromptLevel::Info};
}

void show_about(Workspace& workspace) {
    workspace.prompt(about_prompt(), [self = QPointer<Workspace>(&workspace)](std::optional<int> answer) {
        if (self && answer == 1) self->open_licenses();
    });
}

}  // namespace tavrine::app
