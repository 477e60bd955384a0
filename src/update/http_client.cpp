#include "update/http_client.h"

#include <cstdlib>
#include <memory>

#include "base/url/url.h"
#include "platform/environment.h"
#include "update/curl_library.h"

namespace tallowmere {
namespace {

constexpr long MAX_REDIRECTS = 10;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_library()->easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_library()->slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl loaded and set up once, or null.
const CurlLibrary* ready_curl() {
  static const CurlLibrary* const curl = [] {
    const CurlLibrary* loaded = curl_library();
    return loaded != nullptr && loaded->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? loaded : nullptr;
  }();
  return curl;
}

std::string for_url(const std::string& kind, const std::string& url) {
  return url.empty() ? kind : kind + " for url (" + url + ")";
}

struct Transfer {
  const CurlLibrary* curl = nullptr;
  CURL* handle = nullptr;
  const ChunkAction* on_chunk = nullptr;
  std::optional<std::size_t> max_body_bytes;
  std::vector<std::uint8_t> body;
  bool head_checked = false;
  bool status_ok = true;
  bool body_too_large = false;
};

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer.head_checked) {
    transfer.head_checked = true;
    long status = 0;
    transfer.curl->easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.status_ok = is_success(status);
  }
  // Only a success's body is wanted; stopping here ends the transfer without reading the rest.
  if (!transfer.status_ok) return CURL_WRITEFUNC_ERROR;
  if (transfer.max_body_bytes && length > *transfer.max_body_bytes - transfer.body.size()) {
    transfer.body_too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  transfer.body.insert(transfer.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + length);
  if (transfer.on_chunk && *transfer.on_chunk) {
    curl_off_t declared = -1;
    transfer.curl->easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    (*transfer.on_chunk)(
        length, declared >= 0 ? std::optional<std::uint64_t>(std::uint64_t(declared)) : std::nullopt);
  }
  return length;
}

std::string info_text(const CurlLibrary& curl, CURL* handle, CURLINFO what) {
  char* text = nullptr;
  if (curl.easy_getinfo(handle, what, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

}  // namespace

std::string updater_user_agent() {
  return std::string("tallowmere-updater/") + TALLOWMERE_UPDATER_VERSION;
}

Result<HttpResponse> http_get(const HttpGetRequest& request) {
  const auto parsed = parse_url(request.url);
  if (!parsed) return Error{"builder error"};
  const std::string& url = parsed->href();
  const std::string_view scheme = parsed->scheme();
  if (scheme != "https" && !(scheme == "http" && request.allow_insecure_transport)) {
    return Error{for_url("builder error", url)};
  }
  const CurlLibrary* curl = ready_curl();
  if (curl == nullptr) return Error{for_url("builder error", url)};
  EasyHandle easy(curl->easy_init());
  if (!easy) return Error{for_url("builder error", url)};
  CURL* handle = easy.get();

  HeaderList headers(curl->slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  const std::string user_agent = updater_user_agent();
  const char* protocols = request.allow_insecure_transport ? "http,https" : "https";
  Transfer transfer;
  transfer.curl = curl;
  transfer.handle = handle;
  transfer.on_chunk = &request.on_chunk;
  transfer.max_body_bytes = request.max_body_bytes;

  bool set_ok = headers != nullptr;
  const auto set = [&](CURLcode code) { set_ok = set_ok && code == CURLE_OK; };
  set(curl->easy_setopt(handle, CURLOPT_URL, url.c_str()));
  set(curl->easy_setopt(handle, CURLOPT_HTTPGET, 1L));
  set(curl->easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()));
  set(curl->easy_setopt(handle, CURLOPT_USERAGENT, user_agent.c_str()));
  set(curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols));
  set(curl->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
  set(curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl->easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS));
  set(curl->easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl->easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  // The variable names OpenSSL's default store; libcurl does not read it by itself.
  if (const auto bundle = environment_text("SSL_CERT_FILE"); bundle && !bundle->empty()) {
    set(curl->easy_setopt(handle, CURLOPT_CAINFO, bundle->c_str()));
  }
  // Worker threads must not get signals from name lookups.
  set(curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  set(curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body));
  set(curl->easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
  if (!set_ok) return Error{for_url("builder error", url)};

  const CURLcode code = curl->easy_perform(handle);
  HttpResponse response;
  curl->easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  const std::string effective_url = info_text(*curl, handle, CURLINFO_EFFECTIVE_URL);
  const std::string last_url = effective_url.empty() ? url : effective_url;

  if (transfer.body_too_large) {
    response.body_too_large = true;
    return response;
  }
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && !transfer.status_ok)) {
    if (is_success(response.status)) response.body = std::move(transfer.body);
    return response;
  }
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // The first address was checked above, so a refused protocol comes from a redirect.
      const std::string target = info_text(*curl, handle, CURLINFO_REDIRECT_URL);
      return Error{for_url("error following redirect", target.empty() ? last_url : target)};
    }
    case CURLE_URL_MALFORMAT:
      return Error{for_url("builder error", last_url)};
    default:
      break;
  }
  // The head of a final answer arrived, then the body broke off.
  if (response.status >= 200 && !(response.status >= 300 && response.status <= 399)) {
    if (!is_success(response.status)) return response;
    response.body_error = "error decoding response body";
    return response;
  }
  return Error{for_url("error sending request", last_url)};
}

}  // namespace tallowmere
