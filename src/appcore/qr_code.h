// The QR code of a short text (the page's link for a phone), as an SVG path.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace orefold::appcore {

struct QRCode {
  int size = 0;      // modules per side, quiet zone not included
  std::string path;  // SVG path of the dark modules, one unit per module
};

// Error correction level M (15 % of the code may be lost); fails on a text too long.
Result<QRCode> MakeQRCode(std::string_view text);

}  // namespace orefold::appcore
