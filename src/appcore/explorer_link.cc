/*
 * Builds a block explorer link by copying the template and replacing every "{hash}" with the hash
 * and every "{height}" with the height in decimal.
 */
#include "appcore/explorer_link.h"

#include <string_view>

namespace orefold::appcore {
namespace {

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string ExplorerLink(const std::string& url_template, const std::string& hash,
                         std::int64_t height) {
  std::string link = url_template;
  ReplaceAll(link, "{hash}", hash);
  ReplaceAll(link, "{height}", std::to_string(height));
  return link;
}

}  // namespace orefold::appcore
