#pragma once

#include <cstdint>
#include <string>

namespace orefold::appcore {

// "1023 B", "1.5 KB", "1.0 MB", ... (powers of 1024, one decimal).
std::string FormatBytes(std::int64_t bytes);

}  // namespace orefold::appcore
