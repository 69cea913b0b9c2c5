// The configuration loader: the input is written as the configuration file
// and loaded the way the program does at start-up, then validated. What
// loads must save as text that loads back to the same settings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "config/json.h"
#include "config/validate.h"
#include "fuzz_check.h"

namespace {

using namespace orefold::config;

const std::filesystem::path& ConfigPath() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("orefold-fuzz-config-" + std::to_string(::getpid())) / "config.json";
  return path;
}

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(out.good());
}

void CheckRoundTrip(const Settings& settings) {
  const auto text = ToJSON(settings);
  if (!text) return;  // text that is not valid UTF-8 cannot be saved
  Settings again;
  FUZZ_CHECK(FromJSON(*text, again).has_value());
  const auto text_again = ToJSON(again);
  FUZZ_CHECK(text_again.has_value() && *text_again == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WriteFile(ConfigPath(), data, size);
  const auto config = Config::LoadFrom(ConfigPath());
  if (!config) return 0;
  Settings settings = config->Get();
  FUZZ_CHECK(!settings.MiningMode.empty());
  CheckRoundTrip(settings);
  (void)Validate(settings);
  return 0;
}
