#include "base/url/idna.h"

#include <unicode/uidna.h>

#include <memory>

#include "base/url/code_points.h"
#include "base/url/failure_reasons.h"

namespace tallowmere::url_detail {
namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One UTS #46 processor for the whole program; ICU documents it as safe to share between threads.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, UidnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    // CheckBidi and CheckJoiners on, nontransitional; UseSTD3ASCIIRules and CheckHyphens off.
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

// ICU checks more than the URL Standard asks of UTS #46: DNS lengths (VerifyDnsLength is false) and
// hyphen placement (CheckHyphens is false). Those errors are dropped.
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// #forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
      return true;
    default:
      return c <= 0x1F || c == 0x7F;
  }
}

bool has_punycode_label(std::string_view domain) {
  std::size_t begin = 0;
  while (begin <= domain.size()) {
    if (equals_ignoring_ascii_case(domain.substr(begin, 4), "xn--")) return true;
    const auto dot = domain.find('.', begin);
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  return false;
}

Result<std::string> run_uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return Result<std::string>::failure(std::string(INVALID_IDN));
  }
  std::string output(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), output.data(),
                               static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~IGNORED_ERRORS) != 0) break;
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return Result<std::string>::failure(std::string(INVALID_IDN));
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    // Step 1: UTS #46 only lower-cases such a domain, so ICU is not needed.
    result.reserve(domain.size());
    for (const char c : domain)
      result += ascii_lower(c);
  } else {
    // Steps 2-3.
    auto mapped = run_uts46_to_ascii(domain);
    if (!mapped) return mapped;
    result = std::move(mapped.value());
  }
  // Step 4.
  if (result.empty()) return Result<std::string>::failure(std::string(INVALID_IDN));
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return Result<std::string>::failure(std::string(INVALID_DOMAIN_CHARACTER));
    }
  }
  return result;
}

}  // namespace tallowmere::url_detail
