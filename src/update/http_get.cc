#include "update/http_get.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace orefold::update {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Dotted-quad 127.x.y.z.
bool IsLoopbackIPv4(std::string_view host) {
  int parts[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (host.empty() || host.front() != '.') return false;
      host.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(host.data(), host.data() + host.size(), parts[i]);
    const auto digits = static_cast<std::size_t>(end - host.data());
    if (error != std::errc() || digits == 0 || digits > 3 || parts[i] > 255) return false;
    host.remove_prefix(digits);
  }
  return host.empty() && parts[0] == 127;
}

bool IsLoopbackHost(std::string_view host) {
  return host == "localhost" || host == "[::1]" || IsLoopbackIPv4(host);
}

struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  bool too_large = false;
  bool sink_refused = false;
  std::string status_line = {};
  std::stop_token stop;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // The last status line wins: after a redirect the final answer's.
  if (line.starts_with("HTTP/")) transfer->status_line = std::string(line);
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return bytes;  // an error page is not wanted
  transfer->received += bytes;
  if (transfer->received > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;
  }
  if (!(*transfer->sink)(std::string_view(data, bytes))) {
    transfer->sink_refused = true;
    return 0;
  }
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

// "HTTP/1.1 404 Not Found\r\n" gives "404 Not Found"; without a reason, the number.
std::string StatusText(std::string_view line, long status) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::to_string(status);
  std::string text(line.substr(space + 1));
  return text.empty() ? std::to_string(status) : text;
}

void Setup(CURL* curl, const GetRequest& request, curl_slist* headers, Transfer& transfer,
           char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // HTTP/1.1 keeps the status line's reason text ("404 Not Found").
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

Error TransferError(CURLcode code, const Transfer& transfer, const GetRequest& request,
                    const char* error_buffer) {
  std::string detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
  if (code == CURLE_ABORTED_BY_CALLBACK) detail = "cancelled";
  if (transfer.too_large) detail = fmt::format("body larger than {} bytes", request.max_bytes);
  if (transfer.sink_refused) detail = "could not store the body";
  return Error(fmt::format("get {}: {}", request.url, detail));
}

}  // namespace

Status CheckUrl(const std::string& url) {
  InitCurlOnce();
  CurlPtr<CURLU> parsed(curl_url());
  CurlText scheme, host;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK) {
    return Fail(fmt::format("not a web address: \"{}\"", url));
  }
  const std::string_view scheme_text = scheme.text;
  if (scheme_text == "https") return {};
  if (scheme_text == "http" && IsLoopbackHost(host.text)) return {};
  return Fail(fmt::format("refusing {}: only https, or http to this computer", url));
}

Result<GetResponse> Get(const GetRequest& request, const BodySink& sink, std::stop_token stop) {
  if (auto allowed = CheckUrl(request.url); !allowed) return std::unexpected(allowed.error());
  CurlPtr<CURL> curl(curl_easy_init());
  if (!curl) return Fail("curl_easy_init failed");
  curl_slist* list = nullptr;
  for (const std::string& header : request.headers) list = curl_slist_append(list, header.c_str());
  CurlPtr<curl_slist> headers(list);
  Transfer transfer{.curl = curl.get(), .sink = &sink, .max_bytes = request.max_bytes,
                    .stop = std::move(stop)};
  char error_buffer[CURL_ERROR_SIZE] = {};
  Setup(curl.get(), request, headers.get(), transfer, error_buffer);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(TransferError(code, transfer, request, error_buffer));
  GetResponse response;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  response.status_text = StatusText(transfer.status_line, response.status);
  return response;
}

}  // namespace orefold::update
