#include <gio/gio.h>
#include <libsoup/soup.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/gobject_ptr_glib.h"
#include "base/url/url.h"
#include "platform/environment.h"
#include "update/http_client.h"

namespace tallowmere {
namespace {

constexpr int MAX_REDIRECTS = 10;
constexpr std::size_t READ_SIZE = 64 * 1024;

// A main context of the request's own, the thread's default while the request runs: libsoup ties a
// session to the context it was made under, and the worker must not take the main loop's.
class ThreadContext {
 public:
  ThreadContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context.get()); }
  ~ThreadContext() { g_main_context_pop_thread_default(m_context.get()); }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

 private:
  GMainContextPtr m_context;
};

std::string for_url(const std::string& kind, const std::string& url) {
  return kind + " for url (" + url + ")";
}

bool is_allowed(const Url& url, bool allow_insecure_transport) {
  return url.scheme() == "https" || (url.scheme() == "http" && allow_insecure_transport);
}

bool is_success(guint status) {
  return status >= 200 && status <= 299;
}

// The answers that send a GET on to their Location.
bool is_redirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Exchange {
  GObjectPtr<SoupMessage> message;
  // Dropped unread or half read, it closes the connection: the rest of the body is not fetched.
  GObjectPtr<GInputStream> body;
};

// One request's session: its own main context, the updater's User-Agent, certificate and host-name
// checks (libsoup's default), the proxy from GLib's default resolver, no time limit and no automatic
// content decoding, so the request carries only the headers we set and the declared length is the
// body's. Redirects are left to the caller.
class SoupClient {
 public:
  // With a bundle, only its certificates are trusted; without, the system's store.
  explicit SoupClient(std::optional<std::filesystem::path> bundle) : m_bundle_path(std::move(bundle)) {
    m_session.reset(soup_session_new_with_options("user-agent", updater_user_agent().c_str(), "timeout", 0U,
                                                  "idle-timeout", 0U, nullptr));
    soup_session_remove_feature_by_type(m_session.get(), SOUP_TYPE_CONTENT_DECODER);
    // No database trusts nothing; each handshake gets the bundle (on_network_event).
    if (m_bundle_path) soup_session_set_tls_database(m_session.get(), nullptr);
  }
  SoupClient(const SoupClient&) = delete;
  SoupClient& operator=(const SoupClient&) = delete;

  // One GET, its answer's head read and its body left to read.
  Result<Exchange> send(const std::string& url, const std::string& accept) {
    // The address is a URL by our own parser already; GUri's relaxed mode takes all that it keeps,
    // such as a "%" that starts no escape.
    const GUriPtr uri(
        g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS | G_URI_FLAGS_PARSE_RELAXED), nullptr));
    Exchange exchange;
    if (uri) exchange.message.reset(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    SoupMessage* message = exchange.message.get();
    if (message == nullptr) return Error{for_url("builder error", url)};
    soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
    soup_message_headers_replace(soup_message_get_request_headers(message), "Accept", accept.c_str());
    if (m_bundle_path) g_signal_connect(message, "network-event", G_CALLBACK(on_network_event), this);
    // A proxy that refuses the tunnel leaves its status on the message, though no server answered.
    bool answered = false;
    const gulong handler = g_signal_connect(message, "got-headers", G_CALLBACK(note_answer), &answered);
    exchange.body.reset(soup_session_send(m_session.get(), message, nullptr, nullptr));
    g_signal_handler_disconnect(message, handler);
    if (!exchange.body || !answered) return Error{for_url("error sending request", url)};
    return exchange;
  }

 private:
  static void note_answer(SoupMessage*, gpointer answered) { *static_cast<bool*>(answered) = true; }

  // The bundle is read when a handshake is about to start, not before: a request that never gets that
  // far (no server, the usual case of an offline machine) does not hold its parsed certificates.
  static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection,
                               gpointer client) {
    if (event != G_SOCKET_CLIENT_TLS_HANDSHAKING || !G_IS_TLS_CONNECTION(connection)) return;
    auto& self = *static_cast<SoupClient*>(client);
    if (!self.m_bundle) self.m_bundle.reset(g_tls_file_database_new(self.m_bundle_path->c_str(), nullptr));
    // A bundle that cannot be read leaves no database: the handshake then fails.
    if (self.m_bundle) g_tls_connection_set_database(G_TLS_CONNECTION(connection), self.m_bundle.get());
  }

  ThreadContext m_context;  // first made, last gone
  GObjectPtr<SoupSession> m_session;
  std::optional<std::filesystem::path> m_bundle_path;
  GObjectPtr<GTlsDatabase> m_bundle;
};

// Reads a success's body into `response`, handing each piece to the request's action.
void read_body(GInputStream* body, SoupMessage* message, const HttpGetRequest& request,
               HttpResponse& response) {
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  std::optional<std::uint64_t> declared;
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
    declared = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
  }
  std::vector<std::uint8_t> buffer(READ_SIZE);
  for (;;) {
    const gssize read = g_input_stream_read(body, buffer.data(), buffer.size(), nullptr, nullptr);
    if (read < 0) {
      response.body.clear();
      response.body_error = "error decoding response body";
      return;
    }
    const auto length = static_cast<std::size_t>(read);
    if (length == 0) return;
    if (request.max_body_bytes && length > *request.max_body_bytes - response.body.size()) {
      response.body.clear();
      response.body_too_large = true;
      return;
    }
    response.body.insert(response.body.end(), buffer.begin(), buffer.begin() + read);
    if (request.on_chunk) request.on_chunk(length, declared);
  }
}

// The bundle SSL_CERT_FILE names, when it is set and not empty: OpenSSL's variable for its default
// store, which the tests point at their own CA.
std::optional<std::filesystem::path> certificate_bundle() {
  auto bundle = environment_path("SSL_CERT_FILE");
  if (bundle && bundle->empty()) return std::nullopt;
  return bundle;
}

}  // namespace

// GLib's type system deadlocks when one thread sets up a class that asks for a type which another
// thread is registering at that moment: registering it needs the lock the first thread holds. The web
// engine connects to D-Bus on the main thread while the first page loads, registering GIO's socket
// types, just as the update check sets up its session on a worker and asks for the same types. Set up
// here first, they are never registered or set up by two threads at once.
void prepare_http_client() {
  for (const GType type : {SOUP_TYPE_SESSION, SOUP_TYPE_MESSAGE})
    g_type_class_unref(g_type_class_ref(type));
  for (const GType type :
       {G_TYPE_INET_ADDRESS, G_TYPE_INET_SOCKET_ADDRESS, G_TYPE_UNIX_SOCKET_ADDRESS, G_TYPE_PROXY_ADDRESS,
        G_TYPE_NETWORK_ADDRESS, G_TYPE_NETWORK_SERVICE, G_TYPE_SOCKET, G_TYPE_SOCKET_CLIENT,
        G_TYPE_SOCKET_CONNECTION, G_TYPE_TCP_CONNECTION, G_TYPE_UNIX_CONNECTION, G_TYPE_RESOLVER,
        G_TYPE_TLS_CLIENT_CONNECTION, G_TYPE_TLS_DATABASE, G_TYPE_SETTINGS})
    g_type_ensure(type);
}

Result<HttpResponse> http_get(const HttpGetRequest& request) {
  auto parsed = parse_url(request.url);
  if (!parsed) return Error{"builder error"};
  Url url = std::move(*parsed);
  if (!is_allowed(url, request.allow_insecure_transport)) return Error{for_url("builder error", url.href())};

  SoupClient client(certificate_bundle());
  for (int redirects = 0;; ++redirects) {
    auto exchange = client.send(url.href(), request.accept);
    if (!exchange) return Error{exchange.error()};
    SoupMessage* message = exchange->message.get();
    const guint status = soup_message_get_status(message);
    const char* location =
        soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    if (is_redirect(status) && location != nullptr) {
      auto target = parse_url(location, &url);
      if (!target) return Error{for_url("builder error", url.href())};
      if (redirects == MAX_REDIRECTS || !is_allowed(*target, request.allow_insecure_transport)) {
        return Error{for_url("error following redirect", target->href())};
      }
      url = std::move(*target);
      continue;
    }
    HttpResponse response;
    response.status = static_cast<long>(status);
    // Only a success's body is wanted; the others are dropped unread.
    if (is_success(status)) read_body(exchange->body.get(), message, request, response);
    return response;
  }
}

}  // namespace tallowmere
