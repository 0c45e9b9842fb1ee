// The program's one window.
#pragma once

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "platform/shell/app_handle.hpp"

namespace tessarindle::platform::shell {

struct ShellCore;

// A top-level window after the configured settings: title, size, minimum
// size, centring, resizing, and no maximise action when the window is not
// maximisable. On a screen whose work area does not hold the window with its
// frame, the size and the minimum size are cut down to what it holds. A
// close request goes to the program's window-event handler.
GtkWidget* create_window(ShellCore& core);

// Shows the window with its contents and presents it: raised, on the current
// desktop, restored from a minimised state and given the keyboard focus.
void show_window(GtkWidget* window);

// One of the program's window operations on the window.
void operate_window(GtkWidget* window, WindowOperation operation);

// Asks the window manager to give the window the keyboard focus, without
// asking it to leave a minimised state (gtk_window_present would).
void focus_window(GtkWidget* window);

// {width, height} in physical pixels: the client area, and the window with
// its frame.
nlohmann::json window_inner_size(GtkWidget* window);
nlohmann::json window_outer_size(GtkWidget* window);

}  // namespace tessarindle::platform::shell
