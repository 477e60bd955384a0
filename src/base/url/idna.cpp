#include "base/url/idna.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// placement (CheckHyphens is false). Those errors are dropped; the one hyphen rule that still holds is
// checked on its own (has_label_decoded_to_punycode_prefix).
constexpr std::uint32_t IGNORED_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool has_punycode_prefix(std::string_view label) {
  return equals_ignoring_ascii_case(label.substr(0, 4), "xn--");
}

bool has_punycode_label(std::string_view domain) {
  for (std::size_t begin = 0;;) {
    if (has_punycode_prefix(domain.substr(begin))) return true;
    const auto dot = domain.find('.', begin);
    if (dot == std::string_view::npos) return false;
    begin = dot + 1;
  }
}

std::vector<std::string_view> labels_of(std::string_view domain) {
  std::vector<std::string_view> labels;
  for (std::size_t begin = 0;;) {
    const auto dot = domain.find('.', begin);
    labels.push_back(
        domain.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin));
    if (dot == std::string_view::npos) return labels;
    begin = dot + 1;
  }
}

struct IcuText {
  std::uint32_t errors = 0;  // UIDNA_ERROR_* bits
  std::string text;
};
using IcuUtf8Function = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                    UErrorCode*);

// One UTS #46 operation of ICU over UTF-8 text; nullopt when ICU refuses the text outright.
std::optional<IcuText> call_icu(IcuUtf8Function function, std::string_view input) {
  const UIDNA* idna = uts46();
  // ICU lengths are int32_t, and the output can be longer than the input.
  if (idna == nullptr || input.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  IcuText result;
  result.text.assign(input.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        function(idna, input.data(), static_cast<int32_t>(input.size()), result.text.data(),
                 static_cast<int32_t>(result.text.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.text.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // NOTE: ICU refuses a label of more than about a thousand code points (U_INPUT_TOO_LONG_ERROR) although
    // the standard sets no limit; such a host fails as an invalid international domain name.
    if (U_FAILURE(status)) return std::nullopt;
    result.errors = info.errors;
    result.text.resize(static_cast<std::size_t>(length));
    return result;
  }
  return std::nullopt;
}

// The Unicode form of a Punycode label of ICU's output.
std::optional<std::string> decoded_label(std::string_view label) {
  auto decoded = call_icu(uidna_labelToUnicodeUTF8, label);
  if (!decoded) return std::nullopt;
  return std::move(decoded->text);
}

// UTS #46 validity criterion V4: with CheckHyphens false, no label may begin with "xn--" once decoded. ICU
// reports such a label only as a hyphen in the third and fourth place, which is otherwise allowed.
bool has_label_decoded_to_punycode_prefix(std::string_view ascii) {
  for (const std::string_view label : labels_of(ascii)) {
    if (!has_punycode_prefix(label)) continue;
    const auto decoded = decoded_label(label);
    if (!decoded || has_punycode_prefix(*decoded)) return true;
  }
  return false;
}

// RFC 5893: a label holding a character of Bidi class R, AL or AN is right-to-left. Only Punycode labels of
// ICU's output can hold one.
bool is_right_to_left_label(std::string_view label) {
  if (!has_punycode_prefix(label)) return false;
  const auto decoded = decoded_label(label);
  if (!decoded) return true;  // taken as right-to-left, which can only refuse more
  for (std::size_t at = 0; at < decoded->size();) {
    const auto [code_point, length] = decode_utf8_at(*decoded, at);
    const auto direction = u_charDirection(static_cast<UChar32>(code_point));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_ARABIC_NUMBER) {
      return true;
    }
    at += length;
  }
  return false;
}

// Letters, digits and hyphens, a digit first and no hyphen last: such a label keeps every condition of the
// Bidi rule but the first, that it starts with a letter.
bool is_digit_led_ldh_label(std::string_view label) {
  if (label.empty() || !is_ascii_digit(label.front()) || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_alphanumeric(c) || c == '-'; });
}

// NOTE: ICU holds every label of a right-to-left domain to the Bidi rule, so it refuses "1." followed by an
// Arabic letter, which the standard's own tests accept. RFC 5893 (end of section 2) allows an LDH label that
// starts with an ASCII digit there as long as it does not come after a right-to-left label. True when such
// labels are all that break the rule in ICU's output `ascii`: the labels left without them keep it.
bool only_digit_led_labels_break_bidi_rule(std::string_view ascii) {
  std::string others;
  bool kept = false;
  bool right_to_left_seen = false;
  bool dropped = false;
  for (const std::string_view label : labels_of(ascii)) {
    if (is_digit_led_ldh_label(label)) {
      if (right_to_left_seen) return false;
      dropped = true;
      continue;
    }
    right_to_left_seen = right_to_left_seen || is_right_to_left_label(label);
    if (kept) others += '.';
    others += label;
    kept = true;
  }
  if (!dropped) return false;
  const auto checked = call_icu(uidna_nameToASCII_UTF8, others);
  return checked && (checked->errors & UIDNA_ERROR_BIDI) == 0;
}

struct Uts46Outcome {
  bool ok = false;          // no error that the standard counts, CheckBidi aside
  bool bidi_error = false;  // CheckBidi failed
  std::string ascii;
};

// UTS #46 ToASCII over `name` in one ICU call.
Uts46Outcome to_ascii_once(std::string_view name) {
  Uts46Outcome outcome;
  auto icu = call_icu(uidna_nameToASCII_UTF8, name);
  if (!icu) return outcome;
  const std::uint32_t errors = icu->errors;
  outcome.ok = (errors & ~(IGNORED_ERRORS | UIDNA_ERROR_BIDI)) == 0 &&
               ((errors & UIDNA_ERROR_HYPHEN_3_4) == 0 || !has_label_decoded_to_punycode_prefix(icu->text));
  outcome.bidi_error =
      outcome.ok && (errors & UIDNA_ERROR_BIDI) != 0 && !only_digit_led_labels_break_bidi_rule(icu->text);
  outcome.ascii = std::move(icu->text);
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
  // Bidi rule once any label of the whole domain is right-to-left, except that a label led by a digit may
  // come before every right-to-left label. Probe labels recover it per run: "0a" after the run breaks the
  // rule whenever the run makes the domain right-to-left, and U+05D0 makes the domain right-to-left without
  // breaking the rule itself: after the run while no earlier run was right-to-left, before it from then on,
  // where the run's digit-led labels come after a right-to-left one.
  std::string result;
  bool right_to_left = false;
  bool breaks_bidi_rule = false;
  for (std::size_t begin = 0; begin <= domain.size();) {
    std::size_t end = domain.find('.', std::min(begin + run_bytes, domain.size()));
    if (end == std::string_view::npos) end = domain.size();
    const std::string_view run = domain.substr(begin, end - begin);
    if (!run.empty()) {
      auto outcome = to_ascii_once(run);
      if (!outcome.ok || outcome.bidi_error) return idn_failure();
      result += outcome.ascii;
      const std::string probed(run);
      const std::string right_to_left_probe = right_to_left ? "\xD7\x90." + probed : probed + ".\xD7\x90";
      breaks_bidi_rule = breaks_bidi_rule || to_ascii_once(right_to_left_probe).bidi_error;
      right_to_left = right_to_left || to_ascii_once(probed + ".0a").bidi_error;
      if (right_to_left && breaks_bidi_rule) return idn_failure();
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
