// Routes the messages of GLib, GTK and WebKit into the program's log.
#pragma once

namespace tessarindle::platform::shell {

// Installs the process's GLib log writer: errors and criticals become ERROR
// lines, warnings WARN lines, messages and infos INFO lines, each with the
// message text as its code and no fields; debug output is dropped. Call once,
// before GTK starts.
void route_glib_log();

}  // namespace tessarindle::platform::shell
