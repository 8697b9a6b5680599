/*
 * Maps a `Changes` value to text, either a fixed English name or a label `t` looks up on each
 * call.
 */
#include "loading/scope.h"

#include "services/i18n.h"

namespace tavrine::app {

std::string_view debug_name(Changes changes) {
    switch (changes) {
    case Changes::All: return "All";
    case Changes::Committed: return "Committed";
    case Changes::Uncommitted: return "Uncommitted";
    case Changes::SinceSend: return "SinceSend";
    }
    return "All";
}

std::string changes_label(Changes changes) {
    switch (changes) {
    case Changes::All: return t("changes-all");
    case Changes::Committed: return t("changes-committed");
    case Changes::Uncommitted: return t("changes-uncommitted");
    case Changes::SinceSend: return t("changes-since-send");
    }
    // Only a value outside the four enumerators, such as a cast 7, gets here; it is labelled as
    // All.
    return t("changes-all");
}

}  // namespace tavrine::app
