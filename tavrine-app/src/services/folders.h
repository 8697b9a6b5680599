// The program's folders as the application names them: the core's rules, shared with the `tavrine`
// program, which finds the running application's socket through them.
#pragma once

#include "instance/folders.h"

namespace tavrine::app {
using folders::cache_dir;
using folders::config_dir;
using folders::private_runtime_dir;
using folders::settle_config_dir_env;
}  // namespace tavrine::app
