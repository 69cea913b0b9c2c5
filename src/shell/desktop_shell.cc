/*
 * Finds the desktop module, loads it and checks its entry table before wrapping both in a
 * DesktopShell. Load builds the candidate places from OREFOLD_DESKTOP_MODULE and the executable's
 * path, then opens the first place that exists. Open resolves the entry symbol, calls it and
 * compares the table's ABI with this program's. Each failure becomes a Result error that carries
 * its reason.
 */
#include "shell/desktop_shell.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/paths.h"

namespace orefold::shell {
namespace {

// An unset variable and a variable set to the empty string both give an empty path, which
// DesktopModulePlaces reads as no override.
std::filesystem::path OverridePath() {
  const char* value = std::getenv("OREFOLD_DESKTOP_MODULE");
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
}

// A null function or a null table fails with the module's path. A table with another abi fails and
// names both numbers, so a module built for another interface is never called.
Result<const DesktopEntry*> EntryOf(const platform::LoadedModule& module) {
  const auto symbol = module.Symbol(kDesktopEntrySymbol);
  if (!symbol) return Fail(symbol.error().Message());
  const auto entry_function = reinterpret_cast<DesktopEntryFunction>(*symbol);
  const DesktopEntry* entry = entry_function != nullptr ? entry_function() : nullptr;
  if (entry == nullptr) return Fail(fmt::format("{} has no entry table", module.Path().string()));
  if (entry->abi != kDesktopAbi) {
    return Fail(fmt::format("{} was built for interface {}, this program has {}",
                            module.Path().string(), entry->abi, kDesktopAbi));
  }
  return entry;
}

}  // namespace

std::vector<std::filesystem::path> DesktopModulePlaces(const std::filesystem::path& override_path,
                                                       const std::filesystem::path& executable) {
  if (!override_path.empty()) return {override_path};
  const auto dir = executable.parent_path();
  return {dir / kDesktopModuleFile, dir.parent_path() / "lib" / "orefold" / kDesktopModuleFile};
}

Result<DesktopShell> DesktopShell::Load() {
  const auto executable = platform::ExecutablePath();
  if (!executable) return Fail("the program's own path", executable.error());
  const auto places = DesktopModulePlaces(OverridePath(), *executable);
  // Only existence is checked, and an error from exists counts as absent. A place that exists but
  // fails to open ends the search with that failure; the next place is not tried.
  for (const auto& place : places) {
    std::error_code ec;
    if (std::filesystem::exists(place, ec)) return Open(place);
  }
  // places always has one or two entries here, so front is valid; two places give "not found at A
  // or B".
  std::string tried = places.front().string();
  for (std::size_t i = 1; i < places.size(); ++i) tried += " or " + places[i].string();
  return Fail("not found at " + tried);
}

Result<DesktopShell> DesktopShell::Open(const std::filesystem::path& path) {
  // GTK and WebKit cannot be unloaded: their threads and the types they
  // registered with GObject (which never unloads) outlive the window.
  auto module = platform::LoadedModule::Open(path, platform::LoadedModule::Unload::kAtExit);
  if (!module) return Fail(module.error().Message());
  const auto entry = EntryOf(*module);
  if (!entry) return Fail(entry.error().Message());
  return DesktopShell(std::move(*module), *entry);
}

}  // namespace orefold::shell
