// The about box: the program's name, version and licence, with a button that opens the licences page.
#pragma once

#include "ui/prompt.h"

namespace tavrine::app {

class Workspace;

// "Tavrine 1.1.17", "MIT License", answers "OK" (0) and "Open Source Licenses…" (1).
[[nodiscard]] PromptRequest about_prompt();

// Shows the box; answer 1 opens the licences page, anything else does nothing.
void show_about(Workspace& workspace);

}  // namespace tavrine::app
