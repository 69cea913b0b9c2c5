/*
 * Turns the embedded SVG bytes into a pixbuf of a requested square size, or writes them unchanged
 * to a file.
 */
#include "shell/icon.h"

#include <cstddef>
#include <fstream>

namespace orefold::shell {

extern const unsigned char kIconSvg[];
extern const std::size_t kIconSvgSize;

GdkPixbuf* IconPixbuf(int size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, size, size);
  // Both the write and the close must succeed. The extra reference keeps the pixbuf alive after
  // the loader, which holds it, is released.
  const bool written = gdk_pixbuf_loader_write(loader, kIconSvg, kIconSvgSize, nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

bool WriteIconFile(const std::filesystem::path& dir) {
  std::ofstream file(dir / "orefold.svg", std::ios::binary | std::ios::trunc);
  // The stream's state after the write reports open and write failures alike.
  file.write(reinterpret_cast<const char*>(kIconSvg), static_cast<std::streamsize>(kIconSvgSize));
  return static_cast<bool>(file);
}

}  // namespace orefold::shell
