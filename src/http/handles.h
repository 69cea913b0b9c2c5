// The package's one hold on libcurl's global state and its handles: the
// global init (once per process, before the first handle), and owning
// pointers that clean each kind of handle up. The init is safe from any
// thread; each handle is used by one thread at a time. Internal to the http
// package.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace orefold::http {

// CURL and CURLM are both void, so each has its own deleter.
struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(char* text) const { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using URLHandle = std::unique_ptr<CURLU, CurlCleanup>;
using HeaderList = std::unique_ptr<curl_slist, CurlCleanup>;
using CurlText = std::unique_ptr<char, CurlCleanup>;  // a string libcurl allocated

// curl_global_init, the first time any of these is called; safe from any thread.
void InitCurlOnce();

// New handles (null when libcurl cannot make one), after the global init.
EasyHandle NewEasy();
MultiHandle NewMulti();
URLHandle NewURL();

}  // namespace orefold::http
