// The program's icon, built into the executable (assets/orefold.svg). Main
// thread only.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

namespace orefold::shell {

// The icon drawn at `size` pixels square; null when it cannot be drawn. The
// caller owns the reference.
GdkPixbuf* IconPixbuf(int size);

// Writes the icon to "<dir>/orefold.svg" for the tray, which takes icons by
// file; false when it cannot.
bool WriteIconFile(const std::filesystem::path& dir);

}  // namespace orefold::shell
