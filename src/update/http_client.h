#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tallowmere {

// The product token the updater sends as its User-Agent.
std::string updater_user_agent();

// Called for each piece of a body as it arrives, with the length the server declared, if any.
using ChunkAction = std::function<void(std::size_t chunk_size, std::optional<std::uint64_t> declared_length)>;

struct HttpGetRequest {
  std::string url;
  std::string accept;
  // Allows "http" besides "https", for the first request and for redirects.
  bool allow_insecure_transport = false;
  ChunkAction on_chunk;
  // A longer body is not read on: the transfer stops as soon as it passes this many bytes.
  std::optional<std::size_t> max_body_bytes;
};

struct HttpResponse {
  long status = 0;
  // The whole body of a 2xx answer; other answers' bodies are not read.
  std::vector<std::uint8_t> body;
  // Set when the answer's head arrived but its body broke off.
  std::optional<std::string> body_error;
  // Set when the body passed the request's max_body_bytes; `body` is then empty.
  bool body_too_large = false;
};

// Sets up, once and on the thread that runs the event loop, what requests on other threads would
// otherwise set up there (GLib's type system can deadlock when two threads set up related types at once).
// Call it before the first thread that makes a request starts.
void prepare_http_client();

// One GET with the updater's headers, certificate and host-name checks against the system's store (or
// the bundle SSL_CERT_FILE names), proxies as the system names them, at most 10 redirects, no time limit.
// An error means the request could not be made or sent; its text is the one the page shows.
Result<HttpResponse> http_get(const HttpGetRequest& request);

}  // namespace tallowmere
