/*
 * Serialises a filled-in UrlRecord into a Url's href, and reads and edits the components of that
 * href. build appends the scheme, authority, path, query and fragment in that order, and records
 * the offset of each one as it is appended. The getters turn pairs of offsets into views of href.
 * ABSENT marks a query or fragment that is not there. set_query and set_fragment rebuild only the
 * tail of href and move the later offsets, so every offset keeps pointing at its component.
 */
#include "base/url/url.h"

#include <cstdint>
#include <limits>

#include "base/url/failure_reasons.h"
#include "base/url/url_record.h"

namespace tallowmere {
namespace url_detail {

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The scheme "file" is special but gets nullopt here, like every non-special scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<Url> UrlAccess::build(const UrlRecord& record) {
  Url url;
  std::string& out = url.m_href;
  // The fixed 16 bytes cover the most that can be added besides the components: ":" 1, "//" 2, ":"
  // 1, "@" 1, ":" 1, five port digits 5, "/." 2, "?" 1, "#" 1.
  out.reserve(record.scheme.size() + record.username.size() + record.password.size() +
              (record.host ? record.host->size() : 0) + record.path.size() +
              (record.query ? record.query->size() : 0) + (record.fragment ? record.fragment->size() : 0) +
              16);
  // Step 1.
  out += record.scheme;
  url.m_scheme_end = out.size();
  out += ':';
  // Step 2.
  if (record.host) {
    out += "//";
    url.m_has_host = true;
    url.m_username_begin = out.size();
    out += record.username;
    url.m_username_end = out.size();
    // The password range starts out empty at the end of the username, so an absent password reads
    // as "" without a flag of its own.
    url.m_password_begin = url.m_password_end = out.size();
    // "@" is written only when there is user information; a password with no username still gives
    // ":secret@" after an empty username.
    if (!record.username.empty() || !record.password.empty()) {
      if (!record.password.empty()) {
        out += ':';
        url.m_password_begin = out.size();
        out += record.password;
        url.m_password_end = out.size();
      }
      out += '@';
    }
    url.m_host_begin = out.size();
    out += *record.host;
    url.m_host_end = out.size();
    if (record.port) {
      out += ':';
      out += std::to_string(*record.port);
    }
    url.m_port = record.port;
  } else {
    // Without a host, every authority range collapses to the empty range just after "scheme:", so
    // username() and password() return "".
    url.m_username_begin = url.m_username_end = url.m_password_begin = url.m_password_end = url.m_host_begin =
        url.m_host_end = out.size();
  }
  // Step 3: keep a path that begins with an empty segment from reading as a host.
  if (!record.host && !record.opaque_path && record.path_segments > 1 && record.path.starts_with("//")) {
    // The "/." goes in before m_path_begin is taken, so path() leaves it out. For example, scheme
    // "web+demo" with the path "//x" (two segments, "" and "x") gives "web+demo:/.//x", and path()
    // still reads "//x".
    out += "/.";
  }
  // Step 4.
  url.m_opaque_path = record.opaque_path;
  url.m_path_begin = out.size();
  out += record.path;
  url.m_path_end = out.size();
  // Steps 5-6.
  if (record.query) {
    url.m_query_begin = out.size();
    out += '?';
    out += *record.query;
  }
  if (record.fragment) {
    url.m_fragment_begin = out.size();
    out += '#';
    out += *record.fragment;
  }
  // Checked once the whole string is built; a result longer than the uint32_t range fails with
  // TOO_LONG instead of returning a Url.
  if (out.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Error{std::string(TOO_LONG)};
  }
  return url;
}

}  // namespace url_detail

std::string Url::serialize_without_fragment() const {
  // m_fragment_begin points at the "#", so the substring leaves out the "#" as well.
  return m_fragment_begin == ABSENT ? m_href : m_href.substr(0, m_fragment_begin);
}

std::optional<std::string> Url::host() const {
  if (!m_has_host) return std::nullopt;
  return std::string(view(m_host_begin, m_host_end));
}

std::optional<std::string_view> Url::query() const {
  if (m_query_begin == ABSENT) return std::nullopt;
  // The +1 skips the "?". The query ends at the "#" when there is a fragment, otherwise at the end
  // of href.
  return view(m_query_begin + 1, m_fragment_begin == ABSENT ? m_href.size() : m_fragment_begin);
}

std::optional<std::string_view> Url::fragment() const {
  if (m_fragment_begin == ABSENT) return std::nullopt;
  return view(m_fragment_begin + 1, m_href.size());
}

void Url::set_query(std::optional<std::string_view> already_encoded) {
  // Keeps everything up to the end of the path and drops the old query. The old fragment is copied
  // out of m_href below, before m_href is replaced, so the order of these steps matters.
  std::string href = m_href.substr(0, m_path_end);
  m_query_begin = ABSENT;
  if (already_encoded) {
    m_query_begin = href.size();
    href += '?';
    href += *already_encoded;
  }
  if (m_fragment_begin != ABSENT) {
    const std::size_t fragment_begin = href.size();
    // Copies from the old "#" to the end, "#" included, and then moves the offset to where the
    // fragment now starts.
    href.append(m_href, m_fragment_begin);
    m_fragment_begin = fragment_begin;
  }
  m_href = std::move(href);
}

void Url::set_fragment(std::optional<std::string_view> already_encoded) {
  // Cutting at the "#" leaves the offsets of every earlier component unchanged.
  if (m_fragment_begin != ABSENT) m_href.resize(m_fragment_begin);
  m_fragment_begin = ABSENT;
  if (already_encoded) {
    m_fragment_begin = m_href.size();
    m_href += '#';
    m_href += *already_encoded;
  }
}

}  // namespace tallowmere
