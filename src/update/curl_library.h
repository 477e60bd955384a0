#pragma once

#include <curl/curl.h>

namespace tallowmere {

// The libcurl functions the HTTP client calls.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// libcurl, loaded by the first request rather than with the program: with the TLS and other libraries
// it brings, its loading would take a good share of the time before the window shows its first page.
// Null when it cannot be loaded. Any thread.
const CurlLibrary* curl_library();

}  // namespace tallowmere
