#include "base/url/idna.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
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

// ICU checks more than the standard asks of UTS #46: DNS lengths (VerifyDnsLength is false) and hyphen
// placement (CheckHyphens is false). Those errors are dropped.
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool has_punycode_label(std::string_view domain) {
  for (std::size_t begin = 0;;) {
    if (equals_ignoring_ascii_case(domain.substr(begin, 4), "xn--")) return true;
    const auto dot = domain.find('.', begin);
    if (dot == std::string_view::npos) return false;
    begin = dot + 1;
  }
}

struct Uts46Outcome {
  bool ok = false;          // no error that the standard counts, CheckBidi aside
  bool bidi_error = false;  // CheckBidi failed
  std::string ascii;
};

// UTS #46 ToASCII over `name` in one ICU call.
Uts46Outcome to_ascii_once(std::string_view name) {
  Uts46Outcome outcome;
  const UIDNA* idna = uts46();
  // ICU lengths are int32_t, and the output can be longer than the input.
  if (idna == nullptr || name.size() > static_cast<std::size_t>(INT32_MAX / 4)) return outcome;
  outcome.ascii.assign(name.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), outcome.ascii.data(),
                               static_cast<int32_t>(outcome.ascii.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      outcome.ascii.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // NOTE: ICU refuses a label of more than about a thousand code points (U_INPUT_TOO_LONG_ERROR) although
    // the standard sets no limit; such a host fails as an invalid international domain name.
    if (U_FAILURE(status)) return outcome;
    outcome.ok = (info.errors & ~(IGNORED_ERRORS | UIDNA_ERROR_BIDI)) == 0;
    outcome.bidi_error = (info.errors & UIDNA_ERROR_BIDI) != 0;
    outcome.ascii.resize(static_cast<std::size_t>(length));
    return outcome;
  }
  return outcome;
}

Result<std::string> idn_failure() {
  return Error{std::string(INVALID_IDN)};
}

}  // namespace

Result<std::string> uts46_to_ascii(std::string_view domain, std::size_t run_bytes) {
  if (domain.size() <= run_bytes) {
    auto outcome = to_ascii_once(domain);
    if (!outcome.ok || outcome.bidi_error) return idn_failure();
    return std::move(outcome.ascii);
  }
  // ICU rewrites a name in place label by label, which takes time quadratic in the number of labels. A
  // long domain is therefore mapped in runs of whole labels: mapping and normalising never reach across an
  // ASCII ".", and every check but one stays inside a label. That one, CheckBidi, holds every label to the
  // Bidi rule once any label of the whole domain is right-to-left. Two probe labels recover it per run: "0a"
  // breaks the rule whenever the run makes the domain right-to-left, and U+05D0 makes it right-to-left
  // without breaking the rule itself.
  std::string result;
  bool right_to_left = false;
  bool keeps_bidi_rule = true;
  for (std::size_t begin = 0; begin <= domain.size();) {
    std::size_t end = domain.find('.', std::min(begin + run_bytes, domain.size()));
    if (end == std::string_view::npos) end = domain.size();
    const std::string_view run = domain.substr(begin, end - begin);
    if (!run.empty()) {
      auto outcome = to_ascii_once(run);
      if (!outcome.ok || outcome.bidi_error) return idn_failure();
      result += outcome.ascii;
      std::string probe(run);
      probe += ".0a";
      right_to_left = right_to_left || to_ascii_once(probe).bidi_error;
      probe.resize(run.size());
      probe += ".\xD7\x90";
      keeps_bidi_rule = keeps_bidi_rule && !to_ascii_once(probe).bidi_error;
      if (right_to_left && !keeps_bidi_rule) return idn_failure();
    }
    if (end == domain.size()) break;
    result += '.';
    begin = end + 1;
  }
  return result;
}

Result<std::string> domain_to_ascii(std::string_view domain) {
  // Names longer than this go through UTS #46 in runs of labels of about this size.
  constexpr std::size_t UTS46_RUN_BYTES = 1024;
  std::string result;
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    // Step 1: UTS #46 only lower-cases such a domain, so ICU is not needed.
    result.reserve(domain.size());
    for (const char c : domain)
      result += ascii_lower(c);
  } else {
    // Steps 2-3.
    auto mapped = uts46_to_ascii(domain, UTS46_RUN_BYTES);
    if (!mapped) return mapped;
    result = std::move(mapped.value());
  }
  // Step 4.
  if (result.empty()) return idn_failure();
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return Error{std::string(INVALID_DOMAIN_CHARACTER)};
    }
  }
  return result;
}

}  // namespace tallowmere::url_detail
