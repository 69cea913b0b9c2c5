#include "appcore/qr_code.h"

#include <fmt/format.h>
#include <qrencode.h>

#include <iterator>
#include <memory>

namespace orefold::appcore {
namespace {

struct QRcodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

Result<QRCode> MakeQRCode(std::string_view text) {
  const std::string data(text);
  // Version 0: the smallest symbol that holds the text; case-sensitive 8-bit data.
  const std::unique_ptr<QRcode, QRcodeFree> code(
      QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M));
  if (!code) return Fail("no QR code for a text of " + std::to_string(text.size()) + " bytes");
  QRCode out{.size = code->width, .path = {}};
  // Each row's runs of dark modules, as one rectangle each.
  for (int y = 0; y < code->width; ++y) {
    const unsigned char* row = code->data + static_cast<std::ptrdiff_t>(y) * code->width;
    for (int x = 0; x < code->width;) {
      if ((row[x] & 1) == 0) {
        ++x;
        continue;
      }
      int end = x;
      while (end < code->width && (row[end] & 1) != 0) ++end;
      fmt::format_to(std::back_inserter(out.path), "M{} {}h{}v1h-{}z", x, y, end - x, end - x);
      x = end;
    }
  }
  return out;
}

}  // namespace orefold::appcore
