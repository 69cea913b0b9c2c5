// ExportStream: the text of one CSV download, produced chunk by chunk while it
// is sent, so that no export is ever held whole in memory.
//
// Thread safety: one stream is used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

#include "util/error.h"

namespace orefold::appcore {

class ExportStream {
 public:
  virtual ~ExportStream() = default;
  // Appends at least `min_bytes` (fewer at the end); true while more may follow.
  virtual Result<bool> Next(std::string& out, std::size_t min_bytes) = 0;
};

}  // namespace orefold::appcore
