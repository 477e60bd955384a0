/*
 * Loads libcurl on first use and fills a CurlLibrary table with its functions, resolved by name.
 */
#include "update/curl_library.h"

#include <optional>

#include "platform/shared_library.h"

namespace tallowmere {
namespace {

std::optional<CurlLibrary> load_curl() {
  const auto library = SharedLibrary::open(TALLOWMERE_CURL_LIBRARY, LibraryScope::own);
  if (!library) return std::nullopt;
  CurlLibrary curl{};
  // Every function must bind; the first missing one ends the chain, and no table is returned.
  const bool complete = library->bind(curl.global_init, "curl_global_init") &&
                        library->bind(curl.easy_init, "curl_easy_init") &&
                        library->bind(curl.easy_cleanup, "curl_easy_cleanup") &&
                        library->bind(curl.easy_setopt, "curl_easy_setopt") &&
                        library->bind(curl.easy_getinfo, "curl_easy_getinfo") &&
                        library->bind(curl.easy_perform, "curl_easy_perform") &&
                        library->bind(curl.slist_append, "curl_slist_append") &&
                        library->bind(curl.slist_free_all, "curl_slist_free_all");
  if (!complete) return std::nullopt;
  return curl;
}

}  // namespace

const CurlLibrary* curl_library() {
  // Initialised once, even under concurrent callers. A failed load is cached, so curl_library()
  // stays null without retrying.
  static const std::optional<CurlLibrary> curl = load_curl();
  return curl ? &*curl : nullptr;
}

}  // namespace tallowmere
