/*
 * Lists the system's IPv4 and IPv6 interface addresses as raw bytes by walking the getifaddrs
 * list, which a unique_ptr frees on every return path.
 */
#include "platform/interfaces.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace orefold::platform {

namespace {

struct IfaddrsDeleter {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

std::vector<std::uint8_t> BytesOf(const sockaddr* address) {
  // This is called only for AF_INET or AF_INET6, so anything that is not IPv4 is read as IPv6. The
  // address bytes are copied as stored, in network order.
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&v4->sin_addr);
    return {raw, raw + 4};
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr);
  return {raw, raw + 16};
}

}  // namespace

Result<std::vector<InterfaceAddress>> InterfaceAddresses() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return Fail(std::string("getifaddrs: ") + std::strerror(errno));
  std::unique_ptr<ifaddrs, IfaddrsDeleter> list(raw);
  std::vector<InterfaceAddress> addresses;
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    const sockaddr* address = entry->ifa_addr;
    // Entries without an address are skipped, and so are other families such as link-layer ones.
    if (address == nullptr) continue;
    if (address->sa_family != AF_INET && address->sa_family != AF_INET6) continue;
    addresses.push_back({BytesOf(address)});
  }
  return addresses;
}

}  // namespace orefold::platform
