// The window's web view: a WebKitGTK view that keeps its data in a chosen
// directory, paints the program's background colour before the page does, and
// stays on the page's own origin (links elsewhere open in the system browser).
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace orefold::shell {

// Red 10, green 14, blue 26, opaque.
inline constexpr GdkRGBA kBackground{10 / 255.0, 14 / 255.0, 26 / 255.0, 1.0};

// A floating web-view widget. `data_dir` empty: WebKit's default location.
// `origin` ("http://127.0.0.1:10334") is where the view may navigate; empty
// lets it go nowhere but inline content.
GtkWidget* NewWebView(const std::filesystem::path& data_dir, const std::string& origin);

}  // namespace orefold::shell
