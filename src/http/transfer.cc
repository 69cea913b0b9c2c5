/*
 * Carries one Request through libcurl's easy interface. Configure sets the handle's options and
 * points the header, body and progress callbacks at the Transfer. During the exchange those
 * callbacks record the last status line, apply the body rules and poll the stop token. Finish then
 * reads the status and timing from the handle and uses the flags the callbacks left to choose
 * between a Response and a Failure of a given kind.
 */
#include "http/transfer.h"

#include <fmt/format.h>

#include <string_view>

namespace orefold::http {

namespace {

// Limit passed as CURLOPT_MAXREDIRS, only when redirects are enabled.
constexpr long kMaxRedirects = 5;

// "HTTP/1.1 404 Not Found\r\n" gives "404 Not Found"; without a reason, the number.
std::string StatusText(std::string_view line, long status) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The reason starts after the first space, so "HTTP/1.1 404 Not Found" yields "404 Not Found".
  // An empty line, one without a space, or one with nothing after the space yields the number.
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::to_string(status);
  std::string text(line.substr(space + 1));
  return text.empty() ? std::to_string(status) : text;
}

// 0 when no status has arrived yet or the query fails. Take calls this mid-transfer to see the
// current answer's code.
long StatusOf(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

// A library failure has no exchange to name, so its text is left as it is.
Error Failure::In(std::string_view context) const {
  if (kind == Kind::kLibrary) return error;
  return Wrap(context, error);
}

Failure LibraryFailure(std::string cause) {
  return {Failure::Kind::kLibrary, Error(std::move(cause))};
}

// Options take effect here, and the body is set by pointer, so `request` must stay unchanged until
// Finish.
Transfer::Transfer(CURL* easy, const Request& request) : easy_(easy), request_(request) {
  Configure();
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  // libcurl calls this once per header line, status lines included. Returning the full length lets
  // the transfer go on.
  std::string_view line(data, size * count);
  // The last status line wins: after a redirect the final answer's.
  if (line.starts_with("HTTP/")) transfer.status_line_ = std::string(line);
  return size * count;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<Transfer*>(self)->Take(data, size * count);
}

// Returning less than `bytes` makes libcurl fail the transfer.
size_t Transfer::Take(const char* data, size_t bytes) {
  // Returning 0 makes libcurl stop with a write error. Finish counts that as success when a status
  // line came.
  if (!request_.read_body) return 0;  // ends the exchange; the status is all that is wanted
  // Bytes of a non-200 answer are acknowledged but not counted, so an error page never trips the
  // size cap.
  if (request_.only_ok_body && StatusOf(easy_) != 200) return bytes;  // an error page: dropped
  // The check comes before counting. With the 1 MiB default (1048576) and 1048000 bytes received,
  // a 1000-byte piece gives 1049000, so the exchange fails as too large.
  if (received_ + bytes > request_.max_body_bytes) {
    too_large_ = true;
    return 0;
  }
  received_ += bytes;
  if (!request_.sink) {
    body_.append(data, bytes);
  } else if (!request_.sink(std::string_view(data, bytes))) {
    sink_refused_ = true;
    return 0;
  }
  return bytes;
}

// Non-zero aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which Finish turns into kCancelled.
int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(self)->request_.stop.stop_requested() ? 1 : 0;
}

void Transfer::Configure() {
  CURL* easy = easy_;
  const Request& request = request_;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  // Stops libcurl from using signals, which a multi-threaded program needs.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout.count()));
  }
  if (!request.redirect_protocols.empty()) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request.redirect_protocols.c_str());
  }
  // An empty proxy string turns off every proxy, the environment's included.
  if (!request.use_environment_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (request.http1_only) curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (request.receive_buffer_bytes > 0) {
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.receive_buffer_bytes);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  // error_ starts all zero, so Detail can tell whether libcurl wrote a message into it.
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_);
  // The progress callback is installed only when a stop can be requested; NOPROGRESS 0 is what
  // turns it on.
  if (request.stop.stop_possible()) {
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  }
  curl_slist* list = nullptr;
  for (const std::string& header : request.headers) list = curl_slist_append(list, header.c_str());
  // The "Expect:" line with no value removes that header.
  if (request.method != "GET") {
    // libcurl would otherwise wait for "100 Continue" before sending a large body.
    list = curl_slist_append(list, "Expect:");
    // POSTFIELDS alone makes a POST; any other verb replaces the method name and keeps the body.
    if (request.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    // An explicit size lets the body contain zero bytes, which would otherwise end it early.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  // headers_ owns the list libcurl was given, so the list lives as long as the Transfer and is
  // freed with it.
  headers_.reset(list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
}

// Cancellation wins. Then the two write-error causes this object set, then libcurl's own message,
// and last the generic text for the code.
std::string Transfer::Detail(CURLcode code) const {
  if (code == CURLE_ABORTED_BY_CALLBACK) return "cancelled";
  if (too_large_) return fmt::format("body larger than {} bytes", request_.max_body_bytes);
  if (sink_refused_) return "could not store the body";
  return error_[0] != '\0' ? error_ : curl_easy_strerror(code);
}

// Status, timing and body are gathered first, so a failure's `partial` carries whatever arrived.
Outcome Transfer::Finish(CURLcode code) {
  Response response;
  response.status = StatusOf(easy_);
  if (response.status != 0) response.status_text = StatusText(status_line_, response.status);
  curl_off_t first_byte_us = 0;
  curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &first_byte_us);
  response.first_byte = std::chrono::microseconds(first_byte_us);
  response.body = std::move(body_);
  // Without read_body, the write error caused by the first body byte is still a success once a
  // status is known.
  if (code == CURLE_OK || (!request_.read_body && response.status != 0)) return response;
  Failure::Kind kind = Failure::Kind::kTransport;
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    kind = Failure::Kind::kCancelled;
  } else if (response.status != 0) {
    kind = Failure::Kind::kRead;
  }
  return std::unexpected(Failure{kind, Error(Detail(code)), std::move(response)});
}

}  // namespace orefold::http
