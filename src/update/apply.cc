/*
 * Installs a release executable in three steps: Download streams the asset to a fixed file beside
 * the installed one, Verify fetches the detached signature and checks the whole file against the
 * configured key, and ReplaceExecutable swaps it in. A failure at any step ends the chain, and
 * RemoveOnExit deletes the download in every case. Relaunch starts the installed path again with
 * an environment variable carrying this process's id.
 */
#include "update/apply.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "platform/process.h"
#include "update/http_get.h"
#include "update/replace.h"
#include "update/signature.h"

namespace orefold::update {
namespace fs = std::filesystem;
namespace {

// A signature body longer than this fails the fetch.
constexpr std::size_t kMaxSignatureBytes = 1024;
const std::string kUserAgent = "User-Agent: Orefold-updater";

// Removes the download whatever happens; after a successful move it is gone already.
struct RemoveOnExit {
  fs::path path;
  // Errors are ignored: the file may never have been created, or may already have been moved into
  // place.
  ~RemoveOnExit() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

// Streams the asset into `target`, never holding more than a piece in memory.
Status Download(const Settings& settings, const std::string& url, const fs::path& target,
                std::stop_token stop) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("apply update", Error("create " + target.string()));
  const GetRequest request{.url = url, .headers = {kUserAgent},
                           .timeout = settings.download_timeout,
                           .max_bytes = settings.max_download_bytes};
  // The sink returns false once the stream has failed, which makes Get stop the transfer and fail.
  auto response = Get(
      request, [&out](std::string_view piece) { return bool(out.write(piece.data(), piece.size())); },
      std::move(stop));
  // Transport, size-limit, stop and sink failures come back unchanged; a non-200 status becomes
  // its own error on the next line.
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return Fail("download: " + response->status_text);
  // Flushing reports write errors still held in the buffer; the close in the stream's destructor
  // would not report them.
  if (!out.flush()) return Fail("apply update", Error("write " + target.string()));
  return {};
}

Result<std::string> DownloadSignature(const Settings& settings, const std::string& url,
                                      std::stop_token stop) {
  std::string text;
  const GetRequest request{.url = url + ".sig", .headers = {kUserAgent},
                           .timeout = settings.feed_timeout, .max_bytes = kMaxSignatureBytes};
  auto response = Get(
      request, [&text](std::string_view piece) { return text.append(piece), true; },
      std::move(stop));
  if (!response) return Fail("update refused: no signature", response.error());
  if (response->status != 200) {
    return Fail("update refused: no signature is published for it (" + response->status_text +
                ")");
  }
  return text;
}

Result<std::string> ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Fail("apply update", Error("read " + path.string()));
  return bytes;
}

Status Verify(const Settings& settings, const fs::path& download, const std::string& url,
              std::stop_token stop) {
  auto signature = DownloadSignature(settings, url, std::move(stop));
  if (!signature) return std::unexpected(signature.error());
  auto bytes = ReadWhole(download);
  if (!bytes) return std::unexpected(bytes.error());
  return VerifySignature(*bytes, *signature, settings.public_key_hex);
}

}  // namespace

Status Apply(const Settings& settings, const std::string& asset_url, std::stop_token stop) {
  if (asset_url.empty()) return Fail("no downloadable asset for this platform");
  if (!settings.executable) return Fail("apply update", settings.executable.error());
  const fs::path installed = *settings.executable;
  // A fixed name: nothing the feed says decides where a file is written.
  const RemoveOnExit download{installed.parent_path() / kDownloadName};
  // The stop token is copied into both steps, so one stop request can end either the download or
  // the signature fetch.
  if (auto got = Download(settings, asset_url, download.path, stop); !got) return got;
  if (auto verified = Verify(settings, download.path, asset_url, stop); !verified) return verified;
  // Reached only after the signature matched, so an unverified file never takes the installed
  // one's place.
  return ReplaceExecutable(installed, download.path, settings.rename);
}

Status Relaunch(const Settings& settings) {
  if (!settings.executable) return std::unexpected(settings.executable.error());
  return platform::StartProcess(
      *settings.executable, settings.arguments,
      {{kRelaunchAfterPidEnv, std::to_string(platform::CurrentProcessID())}});
}

}  // namespace orefold::update
