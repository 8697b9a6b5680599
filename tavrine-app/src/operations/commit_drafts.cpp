/*
 * Gives drafts their storage key and messages the form in which they can be compared with the box.
 */
#include "operations/commit_drafts.h"

#include <QCoreApplication>

#include "services/global.h"
#include "services/state.h"
#include "sidebar/commit_box_model.h"
#include "text/records.h"
#include "ui/text_input.h"

namespace tavrine::app {

// For example, "/r/.git" with branch "main" gives "/r/.git#main".
std::string draft_key_for(const std::string& common_dir, const std::optional<std::string>& branch) {
    return common_dir + "#" + branch.value_or("HEAD");
}

std::string box_form(const std::string& message) {
    auto fields = split_message(message);
    return app::commit_message(fields.summary, fields.description);
}

// -- the repository view's side

}  // namespace tavrine::app
