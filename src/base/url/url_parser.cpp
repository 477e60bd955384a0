// The basic URL parser (URL Standard, #concept-basic-url-parser), without a state override: this program
// never edits a URL through it.
// NOTE: validation errors that do not end the parse are not reported; only failures are, with a reason
// (failure_reasons.h).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <variant>

#include "base/url/code_points.h"
#include "base/url/failure_reasons.h"
#include "base/url/host.h"
#include "base/url/percent_encoding.h"
#include "base/url/url.h"
#include "base/url/url_record.h"

namespace tallowmere {
namespace url_detail {
namespace {

// One value for each state of the basic URL parser. m_state names the state that reads the next
// code point in run's switch.
enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The EOF code point: past the last code point of the input.
constexpr char32_t END = 0xFFFFFFFF;
// Marks that the authority state has not yet started a range. It can never be a real offset,
// because parse_url rejects any input longer than the uint32_t range and cleaning only shortens
// the input.
constexpr std::size_t NO_BUFFER = std::numeric_limits<std::size_t>::max();

// #windows-drive-letter
bool is_windows_drive_letter(std::string_view text) {
  // Works on raw bytes: "C:" and "c|" qualify, "1:" and "C:x" do not.
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

// #normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// #start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  // The byte after the drive letter must end the segment: "C:/x" and "C:?q" qualify, "C:x" does
  // not.
  return text[2] == '/' || text[2] == '\\' || text[2] == '?' || text[2] == '#';
}

// #single-dot-path-segment
bool is_single_dot_segment(std::string_view text) {
  // "%2e" is compared without regard to case, so "%2E" also counts as a dot.
  return text == "." || equals_ignoring_ascii_case(text, "%2e");
}

// #double-dot-path-segment
bool is_double_dot_segment(std::string_view text) {
  return text == ".." || equals_ignoring_ascii_case(text, ".%2e") ||
         equals_ignoring_ascii_case(text, "%2e.") || equals_ignoring_ascii_case(text, "%2e%2e");
}

// Expects a non-empty path to start with "/". "/C:/x" gives "C:", "/a" gives "a", and an empty
// path gives "".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return path;
  path.remove_prefix(1);
  return path.substr(0, path.find('/'));
}

// A file URL's host "localhost" means the local machine, which file URLs write as the empty host.
enum class Localhost : std::uint8_t { Keep, AsEmptyHost };

class BasicUrlParser {
 public:
  // m_input may view m_owned_input, so the parser must stay where it was built; parse_url only
  // uses it as a temporary.
  BasicUrlParser(std::string_view input, const Url* base) : m_base(base) { m_input = clean(input); }

  Result<Url> run();

 private:
  std::string_view clean(std::string_view input);

  Result<Url> failure(std::string_view reason) const { return Error{std::string(reason)}; }

  // Keeps m_special in step with every scheme that is set, including a scheme taken from the base.
  void set_scheme(std::string_view scheme) {
    m_url.scheme = scheme;
    m_special = is_special_scheme(scheme);
  }
  // host_view returns nullopt when the base has no host, so "no host" and "empty host" stay
  // distinct in the copy.
  void copy_base_authority() {
    m_url.username = m_base->username();
    m_url.password = m_base->password();
    const auto host = UrlAccess::host_view(*m_base);
    m_url.host = host ? std::optional<std::string>(*host) : std::nullopt;
    m_url.port = m_base->port();
  }
  // A non-opaque path writes "/" before each segment, so counting slashes gives the segment count:
  // "/a/b/" has three slashes and three segments ("a", "b", "").
  void copy_base_path() {
    m_url.path = m_base->path();
    m_url.opaque_path = m_base->has_opaque_path();
    m_url.path_segments = 0;
    if (!m_url.opaque_path) {
      for (const char c : m_url.path)
        m_url.path_segments += c == '/' ? 1 : 0;
    }
  }
  void copy_base_query() {
    const auto query = m_base->query();
    m_url.query = query ? std::optional<std::string>(*query) : std::nullopt;
  }
  void append_segment(std::string_view segment) {
    m_url.path += '/';
    m_url.path += segment;
    ++m_url.path_segments;
  }
  // #shorten-a-urls-path
  void shorten_path() {
    // A file URL never loses a lone normalised drive letter: with the path "/C:", ".." leaves
    // "/C:" in place.
    if (m_url.scheme == "file" && m_url.path_segments == 1 &&
        is_normalized_windows_drive_letter(first_segment(m_url.path))) {
      return;
    }
    if (m_url.path_segments == 0) return;
    // rfind finds the slash before the last segment: "/a/b" becomes "/a" with the count going from
    // 2 to 1, and "/a" becomes "".
    m_url.path.resize(m_url.path.rfind('/'));
    --m_url.path_segments;
  }
  static void append_code_point(std::string& out, char32_t c, std::string_view bytes) {
    // When the decoded code point is U+FFFD, its UTF-8 form is written instead of the source
    // bytes. The output is the same when the input really holds U+FFFD, and bytes that only
    // decoded to it are not copied through.
    if (c == REPLACEMENT_CHARACTER) {
      append_utf8(out, c);
    } else {
      out.append(bytes);
    }
  }
  Status parse_host_into_url(HostKind kind, Localhost localhost);
  // Copies the run of bytes from the pointer on that `set` leaves as they are and `stops` does not end;
  // returns its length, 0 when the code point at the pointer needs encoding or ends the run.
  template <class Stops>
  std::size_t copy_unencoded_run(std::string& out, PercentEncodeSet set, Stops stops) const {
    // The caller moves the pointer past the run by setting step to the returned length.
    const std::size_t length = unencoded_run(m_input.substr(m_pointer), set, stops);
    out.append(m_input.substr(m_pointer, length));
    return length;
  }
  // Non-special schemes parse their host as an opaque host.
  HostKind host_kind() const { return m_special ? HostKind::Special : HostKind::Opaque; }

  std::string m_owned_input;
  std::string_view m_input;
  const Url* m_base;
  UrlRecord m_url;
  State m_state = State::SchemeStart;
  // Shared by the scheme, host, port, file-host and path states; each state clears it when it
  // hands its contents on.
  std::string m_buffer;
  std::size_t m_pointer = 0;
  std::size_t m_authority_begin = NO_BUFFER;  // the authority state's buffer, as a range of the input
  std::uint32_t m_port = 0;                   // saturates above 65535
  bool m_special = false;
  // After the first "@", each further "@" is folded into the user information as "%40".
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  // Set by the first ":" of the user information; from then on every byte goes to the password.
  bool m_password_token_seen = false;
};

std::string_view BasicUrlParser::clean(std::string_view input) {
  // Step 1: strip leading and trailing C0 controls and spaces. They are single bytes in UTF-8, so this
  // works on bytes.
  const auto is_trimmed = [](char c) { return is_c0_control_or_space(static_cast<unsigned char>(c)); };
  while (!input.empty() && is_trimmed(input.front()))
    input.remove_prefix(1);
  while (!input.empty() && is_trimmed(input.back()))
    input.remove_suffix(1);
  // Steps 2-3: drop tabs and newlines. The text is decoded first so that a tab between two stray bytes
  // does not glue them into one code point.
  if (std::none_of(input.begin(), input.end(),
                   [](char c) { return is_ascii_tab_or_newline(static_cast<unsigned char>(c)); })) {
    return input;
  }
  m_owned_input.reserve(input.size());
  for (std::size_t at = 0; at < input.size();) {
    const auto decoded = decode_utf8_at(input, at);
    if (!is_ascii_tab_or_newline(decoded.code_point)) {
      append_code_point(m_owned_input, decoded.code_point, input.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return m_owned_input;
}

Status BasicUrlParser::parse_host_into_url(HostKind kind, Localhost localhost) {
  // A host failure is passed on with parse_host's reason.
  auto host = parse_host(m_buffer, kind);
  if (!host) return Error{host.error()};
  std::string text;
  // A domain's text is used as it is; the other host kinds are written out in their serialised
  // form, such as "[::1]".
  if (auto* domain = std::get_if<HostText>(&host.value())) {
    text = std::move(domain->text);
  } else {
    append_serialized_host(text, host.value());
  }
  if (localhost == Localhost::AsEmptyHost && text == "localhost") text.clear();
  m_url.host = std::move(text);
  // Cleared here so that the port or path state starts with an empty buffer.
  m_buffer.clear();
  return success();
}

Result<Url> BasicUrlParser::run() {
  m_buffer.reserve(m_input.size());
  for (;;) {
    const auto decoded = decode_utf8_at(m_input, m_pointer);
    // A zero length means the pointer is past the input; END then plays the standard's EOF code
    // point.
    const char32_t c = decoded.length == 0 ? END : decoded.code_point;
    const std::string_view bytes = m_input.substr(m_pointer, decoded.length);
    // The input after the current code point, used to look ahead one character.
    const std::string_view remaining = m_input.substr(m_pointer + decoded.length);
    // "Decrease pointer by 1" in the standard: run the next state on this same code point.
    bool reprocess = false;
    // Bytes taken by this step: the code point, or a whole run that a state copies at once.
    std::size_t step = decoded.length;

    switch (m_state) {
      case State::SchemeStart:  // #scheme-start-state
        if (is_ascii_alpha(c)) {
          m_buffer += ascii_lower(static_cast<char>(c));
          m_state = State::Scheme;
        } else {
          m_state = State::NoScheme;
          reprocess = true;
        }
        break;

      case State::Scheme:  // #scheme-state
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          m_buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(m_buffer);
          m_buffer.clear();
          if (m_url.scheme == "file") {
            m_state = State::File;
          } else if (m_special && m_base != nullptr && m_base->scheme() == m_url.scheme) {
            m_state = State::SpecialRelativeOrAuthority;
          } else if (m_special) {
            m_state = State::SpecialAuthoritySlashes;
          } else if (remaining.starts_with('/')) {
            m_state = State::PathOrAuthority;
            ++m_pointer;
          } else {
            m_url.opaque_path = true;
            m_state = State::OpaquePath;
          }
        } else {
          // Step 3: not a scheme after all; start over without one.
          m_buffer.clear();
          m_state = State::NoScheme;
          // Restarts from the first code point; because reprocess skips the pointer advance,
          // NoScheme reads the input from its start.
          m_pointer = 0;
          reprocess = true;
        }
        break;

      case State::NoScheme:  // #no-scheme-state
        // A base with an opaque path accepts only input that starts with "#", such as "#x" against
        // "mailto:a"; anything else fails.
        if (m_base == nullptr || (m_base->has_opaque_path() && c != '#')) {
          return failure(RELATIVE_WITHOUT_BASE);
        } else if (m_base->has_opaque_path() && c == '#') {
          set_scheme(m_base->scheme());
          copy_base_path();
          copy_base_query();
          // emplace makes an empty fragment that is present, which differs from nullopt; the "#"
          // itself is used up by this state.
          m_url.fragment.emplace();
          m_state = State::Fragment;
        } else if (m_base->scheme() != "file") {
          m_state = State::Relative;
          reprocess = true;
        } else {
          m_state = State::File;
          reprocess = true;
        }
        break;

      case State::SpecialRelativeOrAuthority:  // #special-relative-or-authority-state
        if (c == '/' && remaining.starts_with('/')) {
          m_state = State::SpecialAuthorityIgnoreSlashes;
          // Skips the second "/", as the standard's pointer increase does.
          ++m_pointer;
        } else {
          m_state = State::Relative;
          reprocess = true;
        }
        break;

      case State::PathOrAuthority:  // #path-or-authority-state
        if (c == '/') {
          m_state = State::Authority;
        } else {
          m_state = State::Path;
          reprocess = true;
        }
        break;

      case State::Relative:  // #relative-state
        set_scheme(m_base->scheme());
        if (c == '/' || (m_special && c == '\\')) {
          m_state = State::RelativeSlash;
        } else {
          copy_base_authority();
          copy_base_path();
          copy_base_query();
          if (c == '?') {
            m_url.query.emplace();
            m_state = State::Query;
          } else if (c == '#') {
            m_url.fragment.emplace();
            m_state = State::Fragment;
          } else if (c != END) {
            m_url.query.reset();
            shorten_path();
            m_state = State::Path;
            reprocess = true;
          }
        }
        break;

      case State::RelativeSlash:  // #relative-slash-state
        if (m_special && (c == '/' || c == '\\')) {
          m_state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          m_state = State::Authority;
        } else {
          copy_base_authority();
          m_state = State::Path;
          reprocess = true;
        }
        break;

      case State::SpecialAuthoritySlashes:  // #special-authority-slashes-state
        m_state = State::SpecialAuthorityIgnoreSlashes;
        // Exactly two slashes are used up here; otherwise the ignore-slashes state skips any
        // number of "/" and "\".
        if (c == '/' && remaining.starts_with('/')) {
          ++m_pointer;
        } else {
          reprocess = true;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:  // #special-authority-ignore-slashes-state
        if (c != '/' && c != '\\') {
          m_state = State::Authority;
          reprocess = true;
        }
        break;

      case State::Authority:  // #authority-state
        // Nothing is copied per code point in this state: the user information is decoded from
        // this input range once an "@" arrives.
        if (m_authority_begin == NO_BUFFER) m_authority_begin = m_pointer;
        if (c == '@') {
          // Step 1: what came before is user information; a second "@" belongs to it.
          if (m_at_sign_seen) (m_password_token_seen ? m_url.password : m_url.username) += "%40";
          m_at_sign_seen = true;
          const std::string_view userinfo = m_input.substr(m_authority_begin, m_pointer - m_authority_begin);
          for (std::size_t at = 0; at < userinfo.size();) {
            const auto part = decode_utf8_at(userinfo, at);
            // Only the first ":" splits the username from the password; later ones are
            // percent-encoded into the password.
            if (part.code_point == ':' && !m_password_token_seen) {
              m_password_token_seen = true;
            } else {
              append_percent_encoded(m_password_token_seen ? m_url.password : m_url.username, part.code_point,
                                     userinfo.substr(at, part.length), PercentEncodeSet::Userinfo);
            }
            at += part.length;
          }
          m_authority_begin = NO_BUFFER;
        } else if (c == END || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
          // Step 2: the host starts where the buffer did.
          if (m_at_sign_seen && m_authority_begin == m_pointer) return failure(EMPTY_HOST);
          // Rewinds to the start of the authority, just after the last "@", so that the host state
          // reads those code points again.
          m_pointer = m_authority_begin;
          m_authority_begin = NO_BUFFER;
          m_state = State::Host;
          reprocess = true;
        }
        break;

      case State::Host:  // #host-state
        // Colons inside brackets stay in the buffer, so "[::1]:8080" splits at the last ":" only.
        if (c == ':' && !m_inside_brackets) {
          if (m_buffer.empty()) return failure(EMPTY_HOST);
          if (auto parsed = parse_host_into_url(host_kind(), Localhost::Keep); !parsed)
            return failure(parsed.error());
          m_state = State::Port;
        } else if (c == END || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
          // Only special schemes need a non-empty host here.
          if (m_special && m_buffer.empty()) return failure(EMPTY_HOST);
          if (auto parsed = parse_host_into_url(host_kind(), Localhost::Keep); !parsed)
            return failure(parsed.error());
          m_state = State::PathStart;
          reprocess = true;
        } else {
          if (c == '[') m_inside_brackets = true;
          if (c == ']') m_inside_brackets = false;
          append_code_point(m_buffer, c, bytes);
        }
        break;

      case State::Port:  // #port-state
        if (is_ascii_digit(c)) {
          // Capping at 0x10000 keeps the multiplication within uint32_t: 0x10000 * 10 + 9 still
          // fits. "99999" caps at 65536 and fails with INVALID_PORT. The buffer holds the digits
          // only to tell "no digits" from port 0.
          m_port = std::min<std::uint32_t>(m_port * 10 + (c - '0'), 0x10000);
          m_buffer += static_cast<char>(c);
        } else if (c == END || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
          if (!m_buffer.empty()) {
            if (m_port > 0xFFFF) return failure(INVALID_PORT);
            const auto port = static_cast<std::uint16_t>(m_port);
            m_url.port =
                default_port(m_url.scheme) == port ? std::nullopt : std::optional<std::uint16_t>(port);
            m_buffer.clear();
          }
          m_state = State::PathStart;
          reprocess = true;
        } else {
          // Any other code point, such as a letter, makes the port invalid.
          return failure(INVALID_PORT);
        }
        break;

      case State::File:  // #file-state
        set_scheme("file");
        // A file URL starts with the empty host; a file base may replace it below.
        m_url.host.emplace();
        if (c == '/' || c == '\\') {
          m_state = State::FileSlash;
        } else if (m_base != nullptr && m_base->scheme() == "file") {
          const auto host = UrlAccess::host_view(*m_base);
          m_url.host = host ? std::optional<std::string>(*host) : std::nullopt;
          copy_base_path();
          copy_base_query();
          if (c == '?') {
            m_url.query.emplace();
            m_state = State::Query;
          } else if (c == '#') {
            m_url.fragment.emplace();
            m_state = State::Fragment;
          } else if (c != END) {
            m_url.query.reset();
            // Input that starts with a drive letter replaces the base path entirely; otherwise the
            // base's last segment goes, as in the relative state.
            if (!starts_with_windows_drive_letter(m_input.substr(m_pointer))) {
              shorten_path();
            } else {
              m_url.path.clear();
              m_url.path_segments = 0;
            }
            m_state = State::Path;
            reprocess = true;
          }
        } else {
          m_state = State::Path;
          reprocess = true;
        }
        break;

      case State::FileSlash:  // #file-slash-state
        if (c == '/' || c == '\\') {
          m_state = State::FileHost;
        } else {
          if (m_base != nullptr && m_base->scheme() == "file") {
            const auto host = UrlAccess::host_view(*m_base);
            m_url.host = host ? std::optional<std::string>(*host) : std::nullopt;
            const std::string_view base_drive = first_segment(m_base->path());
            if (!starts_with_windows_drive_letter(m_input.substr(m_pointer)) && !m_base->has_opaque_path() &&
                is_normalized_windows_drive_letter(base_drive)) {
              append_segment(base_drive);
            }
          }
          m_state = State::Path;
          reprocess = true;
        }
        break;

      case State::FileHost:  // #file-host-state
        if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
          reprocess = true;
          if (is_windows_drive_letter(m_buffer)) {
            // Step 1.1: a drive letter is no host; the buffer carries on as the first path segment.
            m_state = State::Path;
          } else if (m_buffer.empty()) {
            m_url.host.emplace();
            m_state = State::PathStart;
          } else {
            if (auto parsed = parse_host_into_url(HostKind::Special, Localhost::AsEmptyHost); !parsed)
              return failure(parsed.error());
            m_state = State::PathStart;
          }
        } else {
          append_code_point(m_buffer, c, bytes);
        }
        break;

      case State::PathStart:  // #path-start-state
        // A special URL always gets a path. A leading "/" or "\" is used up here; anything else is
        // read again by the path state.
        if (m_special) {
          m_state = State::Path;
          if (c != '/' && c != '\\') reprocess = true;
        } else if (c == '?') {
          m_url.query.emplace();
          m_state = State::Query;
        } else if (c == '#') {
          m_url.fragment.emplace();
          m_state = State::Fragment;
        } else if (c != END) {
          m_state = State::Path;
          if (c != '/') reprocess = true;
        }
        break;

      case State::Path: {  // #path-state
        const bool slash = c == '/' || (m_special && c == '\\');
        if (c == END || slash || c == '?' || c == '#') {
          // A ".." that ends the path adds an empty segment: "/a/b/.." gives "/a/", while
          // "/a/b/../c" gives "/a/c".
          if (is_double_dot_segment(m_buffer)) {
            shorten_path();
            if (!slash) append_segment("");
          } else if (is_single_dot_segment(m_buffer)) {
            if (!slash) append_segment("");
          } else {
            // The first segment of a file URL that is a drive letter is normalised: "C|" becomes
            // "C:".
            if (m_url.scheme == "file" && m_url.path_segments == 0 && is_windows_drive_letter(m_buffer)) {
              m_buffer[1] = ':';
            }
            append_segment(m_buffer);
          }
          m_buffer.clear();
          // On a slash or at END the state stays Path, and the next segment starts in the
          // now-empty buffer.
          if (c == '?') {
            m_url.query.emplace();
            m_state = State::Query;
          } else if (c == '#') {
            m_url.fragment.emplace();
            m_state = State::Fragment;
          }
        } else if (const auto run = copy_unencoded_run(
                       m_buffer, PercentEncodeSet::Path,
                       [this](unsigned char byte) { return byte == '/' || (m_special && byte == '\\'); });
                   run > 0) {
          // A run can copy many bytes at once. The stops lambda ends it at a slash, so that the
          // slash reaches the terminator branch above.
          step = run;
        } else {
          append_percent_encoded(m_buffer, c, bytes, PercentEncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:  // #cannot-be-a-base-url-path-state
        if (c == '?') {
          m_url.query.emplace();
          m_state = State::Query;
        } else if (c == '#') {
          m_url.fragment.emplace();
          m_state = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded so that removing those later does not
          // leave the path ending in a space.
          m_url.path += remaining.starts_with('?') || remaining.starts_with('#') ? "%20" : " ";
        } else if (c != END) {
          // The run stops at "?", "#" and " ", so each of them reaches its own branch on the next
          // step.
          step = copy_unencoded_run(m_url.path, PercentEncodeSet::C0Control, [](unsigned char byte) {
            return byte == '?' || byte == '#' || byte == ' ';
          });
          // A step of 0 means the current code point needs encoding; the step falls back to that
          // code point's length.
          if (step == 0) {
            step = decoded.length;
            append_percent_encoded(m_url.path, c, bytes, PercentEncodeSet::C0Control);
          }
        }
        break;

      case State::Query:  // #query-state
        // The encoding is always UTF-8, so each code point can be encoded as it comes.
        if (c == '#') {
          m_url.fragment.emplace();
          m_state = State::Fragment;
        } else if (c != END) {
          // Both query sets hold "#", so a run never passes the fragment.
          const auto set = m_special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
          // The stops lambda never ends the run, so only the encode set limits it.
          step = copy_unencoded_run(*m_url.query, set, [](unsigned char) { return false; });
          if (step == 0) {
            step = decoded.length;
            append_percent_encoded(*m_url.query, c, bytes, set);
          }
        }
        break;

      case State::Fragment:  // #fragment-state
        if (c != END) {
          // Every code point up to the end of the input belongs to the fragment.
          step = copy_unencoded_run(*m_url.fragment, PercentEncodeSet::Fragment,
                                    [](unsigned char) { return false; });
          if (step == 0) {
            step = decoded.length;
            append_percent_encoded(*m_url.fragment, c, bytes, PercentEncodeSet::Fragment);
          }
        }
        break;
    }

    // A state asked to read a code point again: the loop goes round without moving the pointer, or
    // goes from wherever that state moved it.
    if (reprocess) continue;
    // END is handed to one state that does not read it again, and then the loop stops.
    if (c == END) break;
    m_pointer += step;
  }
  return UrlAccess::build(m_url);
}

}  // namespace
}  // namespace url_detail

Result<Url> parse_url(std::string_view input, const Url* base) {
  // The same uint32_t limit that build applies is checked before any parsing work starts.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return Error{std::string(url_detail::TOO_LONG)};
  }
  return url_detail::BasicUrlParser(input, base).run();
}

}  // namespace tallowmere
