// Transfer: one Request on one easy handle. The constructor sets the handle's
// options for the request and points its callbacks at this object (so it
// neither moves nor outlives the request); Finish turns libcurl's result into
// an Outcome, the one place where libcurl's errors become Failures. The same
// object serves curl_easy_perform and the multi interface, on the one thread
// that runs the handle. Internal to the http package.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "http/handles.h"
#include "http/request.h"

namespace orefold::http {

class Transfer {
 public:
  Transfer(CURL* easy, const Request& request);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // `code`: what curl_easy_perform returned, or the multi interface's result.
  Outcome Finish(CURLcode code);

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void Configure();
  size_t Take(const char* data, size_t bytes);
  std::string Detail(CURLcode code) const;

  CURL* easy_;
  const Request& request_;
  HeaderList headers_;
  std::string status_line_;
  std::string body_;
  std::size_t received_ = 0;
  bool too_large_ = false;
  bool sink_refused_ = false;
  char error_[CURL_ERROR_SIZE] = {};
};

// A Failure of kind kLibrary with `cause` as its text.
Failure LibraryFailure(std::string cause);

}  // namespace orefold::http
