/*
 * Runs libcurl's global init exactly once per process, and makes each new handle only after that
 * init.
 */
#include "http/handles.h"

#include <mutex>

namespace orefold::http {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

EasyHandle NewEasy() {
  InitCurlOnce();
  return EasyHandle(curl_easy_init());
}

MultiHandle NewMulti() {
  InitCurlOnce();
  return MultiHandle(curl_multi_init());
}

URLHandle NewURL() {
  InitCurlOnce();
  return URLHandle(curl_url());
}

}  // namespace orefold::http
