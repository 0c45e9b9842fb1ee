// The app-local origin: the custom scheme whose requests the program's serve
// function answers.
#pragma once

#include <webkit2/webkit2.h>

namespace tessarindle::platform::shell {

struct ShellCore;

// Registers the scheme as secure and CORS-enabled and answers its requests
// on `core`'s serve function; a request on another host of the scheme, or a
// path that serve does not answer, fails.
void register_app_scheme(WebKitWebContext* context, ShellCore* core);

}  // namespace tessarindle::platform::shell
