// The block explorer link of a found block: the setting's address template with
// "{hash}" and "{height}" filled in.
#pragma once

#include <cstdint>
#include <string>

namespace orefold::appcore {

// Empty when the template is empty (no explorer set).
std::string ExplorerLink(const std::string& url_template, const std::string& hash,
                         std::int64_t height);

}  // namespace orefold::appcore
