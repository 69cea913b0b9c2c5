/*
 * Starts the fakeaxeos Python script as a child process and reads back its record file. Start
 * makes a temporary directory first and passes a record path inside it on the command line. It
 * then blocks on the child's first output line, a JSON object whose "port" field is the port the
 * devices listen on. Record() can be called at any time after that, and it rereads the whole file
 * on each call.
 */
#include "support/fakeaxeos_process.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace orefold::testing {

namespace {

constexpr int kStartTimeoutMs = 15000;

std::vector<std::string> CommandLine(const FakeAxeosOptions& o, const std::string& record) {
  // Port 0 is passed, and the real port comes back in the ready line. fmt prints doubles in their
  // shortest form: 0.25 becomes "0.25", where std::to_string would give "0.250000".
  std::vector<std::string> args = {"/usr/bin/python3", OREFOLD_FAKEAXEOS_SCRIPT,
                                   "--port",           "0",
                                   "--count",          std::to_string(o.count),
                                   "--first",          o.first,
                                   "--slow-seconds",   fmt::format("{}", o.slow_seconds),
                                   "--huge-bytes",     std::to_string(o.huge_bytes),
                                   "--record",         record};
  for (const FakeDevice& device : o.devices) {
    nlohmann::json spec{{"ip", device.ip}, {"fault", device.fault}, {"info", device.info}};
    args.insert(args.end(), {"--device", spec.dump()});
  }
  return args;
}

}  // namespace

Result<std::unique_ptr<FakeAxeosProcess>> FakeAxeosProcess::Start(const FakeAxeosOptions& options) {
  std::unique_ptr<FakeAxeosProcess> devices(new FakeAxeosProcess(std::make_unique<TempDir>()));
  auto child = ChildProcess::Start(CommandLine(options, *devices->dir_ / "record.json"));
  if (!child) return std::unexpected(child.error());
  devices->child_ = std::move(*child);
  auto line = devices->child_->ReadLine(kStartTimeoutMs);
  // On a timeout or failure the early return destroys the half-built object, and with it the child
  // and the directory.
  if (!line) return Fail("fakeaxeos did not start", line.error());
  auto ready = nlohmann::json::parse(*line, nullptr, false);
  if (ready.is_discarded() || !ready.contains("port")) return Fail("bad ready line: " + *line);
  devices->port_ = ready["port"].get<int>();
  return devices;
}

Result<nlohmann::json> FakeAxeosProcess::Record() const {
  std::ifstream in(*dir_ / "record.json");
  std::stringstream text;
  text << in.rdbuf();
  auto record = nlohmann::json::parse(text.str(), nullptr, false);
  // A missing or empty file gives empty text, which parses as discarded rather than as an object,
  // so it also ends here.
  if (!record.is_object()) return Fail("fakeaxeos record is not a JSON object: " + text.str());
  return record;
}

}  // namespace orefold::testing
