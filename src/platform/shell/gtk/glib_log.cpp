/*
 * Installs a GLib structured log writer that takes the MESSAGE field of each record and passes it
 * to the program's log, at a level chosen from the GLib flags.
 */
#include "platform/shell/gtk/glib_log.hpp"

#include <glib.h>

#include <cstring>
#include <string_view>

#include "log.hpp"

namespace tessarindle::platform::shell {
namespace {

std::string_view message_of(const GLogField* fields, gsize count) {
  for (gsize i = 0; i < count; ++i) {
    // Fields other than MESSAGE, or without a value, are skipped; the first match is used.
    if (std::strcmp(fields[i].key, "MESSAGE") != 0 || fields[i].value == nullptr) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    // A negative length marks a NUL-terminated string.
    return fields[i].length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(fields[i].length));
  }
  // No MESSAGE field gives an empty text.
  return {};
}

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const std::string_view text = message_of(fields, count);
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) {
    log::error(text);
  } else if (level & G_LOG_LEVEL_WARNING) {
    log::warn(text);
  } else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) {
    log::info(text);
  }
  // Every record counts as handled, the dropped debug ones too.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() { g_log_set_writer_func(write, nullptr, nullptr); }

}  // namespace tessarindle::platform::shell
