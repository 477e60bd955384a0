/*
 * Parses and orders Semantic Versioning strings. parse_semantic_version splits off build metadata
 * at the first '+', then the pre-release at the first '-' of what remains. It reads the three
 * dotted numbers with parse_number and splits the tails into identifier lists with
 * parse_identifiers. compare_versions ranks by the three numbers, then by pre-release, then by
 * build metadata, comparing identifier lists element by element through compare_identifier. text()
 * writes a parsed version back out with the same separators.
 */
#include "update/semantic_version.h"

#include <algorithm>

namespace tallowmere {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty string is not numeric, so it would count as alphanumeric in compare_identifier.
bool is_numeric(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_digit);
}

Result<std::uint64_t> parse_number(std::string_view digits, std::string_view what) {
  if (!is_numeric(digits)) return Error{"invalid " + std::string(what) + " number"};
  // "0" alone is allowed; "01" is rejected before any arithmetic.
  if (digits.size() > 1 && digits[0] == '0') {
    return Error{"invalid leading zero in " + std::string(what) + " version number"};
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Overflow guard: value * 10 + digit stays within UINT64_MAX exactly when value is at most
    // (UINT64_MAX - digit) / 10 in integer division. "18446744073709551615" parses, while
    // "18446744073709551616" fails on its last digit.
    if (value > (UINT64_MAX - digit) / 10) {
      return Error{"value of " + std::string(what) + " version number exceeds u64::MAX"};
    }
    value = value * 10 + digit;
  }
  return value;
}

// Splits on every dot and validates each piece. "alpha..1", a leading or trailing dot, or an empty
// text each produce an empty segment and an error. Only the pre-release caller asks for the
// leading-zero rule, so "01" fails there while build metadata keeps "001".
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool numeric_without_leading_zero,
                                                   std::string_view what) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view identifier =
        text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (identifier.empty()) {
      return Error{"empty identifier segment in " + std::string(what)};
    }
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
      return Error{"unexpected character in " + std::string(what)};
    }
    if (numeric_without_leading_zero && is_numeric(identifier) && identifier.size() > 1 &&
        identifier[0] == '0') {
      return Error{"invalid leading zero in " + std::string(what)};
    }
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Numeric identifiers compare as numbers (digit strings of any length) and rank below alphanumeric ones.
int compare_identifier(const std::string& left, const std::string& right) {
  const bool left_numeric = is_numeric(left);
  const bool right_numeric = is_numeric(right);
  if (left_numeric && right_numeric) {
    // Leading zeros are stripped so digit strings compare by length and then lexically. This
    // matches numeric order at any length without converting: "10" beats "9" on length, and "123"
    // against "129" is decided by the last digit. An all-zero string becomes empty.
    const auto significant = [](const std::string& s) {
      const std::size_t first = s.find_first_not_of('0');
      return first == std::string::npos ? std::string_view() : std::string_view(s).substr(first);
    };
    const std::string_view l = significant(left);
    const std::string_view r = significant(right);
    if (l.size() != r.size()) return l.size() < r.size() ? -1 : 1;
    if (const int c = l.compare(r); c != 0) return c < 0 ? -1 : 1;
    // Equal value with different leading zeros (build metadata allows them): keep the order total.
    if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
    return 0;
  }
  // In a mixed pair the numeric identifier ranks lower, so "1" is below "alpha".
  if (left_numeric != right_numeric) return left_numeric ? -1 : 1;
  // Alphanumeric identifiers compare byte by byte in ASCII order, so "Beta" is below "alpha"
  // because upper case comes first.
  const int c = left.compare(right);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier_lists(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const int c = compare_identifier(left[i], right[i]); c != 0) return c;
  }
  // When the common prefix is equal, the longer list ranks higher: "alpha" is below "alpha.1".
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  return 0;
}

int compare_numbers(std::uint64_t left, std::uint64_t right) {
  return left < right ? -1 : (left > right ? 1 : 0);
}

std::string join(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const std::string& identifier : identifiers) {
    if (!text.empty()) text += '.';
    text += identifier;
  }
  return text;
}

}  // namespace

std::string SemanticVersion::text() const {
  std::string result = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) result += "-" + join(pre_release);
  if (!build.empty()) result += "+" + join(build);
  return result;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.empty()) return Error{"empty string, expected a semver version"};
  SemanticVersion version;
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The '+' split comes first, so a '-' inside build metadata, as in "1.0.0+build-7", is not taken
  // for a pre-release marker.
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // The first '-' of the remainder starts the pre-release, and later dashes belong to its
  // identifiers: "1.0.0-rc-1" has the single identifier "rc-1".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }
  // The two tables let one loop fill major, minor and patch in order and name the part in each
  // error.
  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  const char* const names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? rest.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos) {
      // The message names the part that could not be reached: "1" fails looking for the minor
      // number, "1.2" looking for the patch.
      return Error{"unexpected end of input while parsing " + std::string(names[i + 1]) + " version number"};
    }
    auto number = parse_number(rest.substr(0, dot), names[i]);
    if (!number) return Error{number.error()};
    *parts[i] = *number;
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  // has_pre and has_build record that the separator was present, so "1.0.0-" and "1.0.0+" fail on
  // an empty segment instead of parsing as 1.0.0.
  if (has_pre) {
    auto identifiers = parse_identifiers(pre_text, true, "pre-release identifier");
    if (!identifiers) return Error{identifiers.error()};
    version.pre_release = std::move(*identifiers);
  }
  if (has_build) {
    auto identifiers = parse_identifiers(build_text, false, "build metadata");
    if (!identifiers) return Error{identifiers.error()};
    version.build = std::move(*identifiers);
  }
  return version;
}

Result<SemanticVersion> parse_release_version(std::string_view text) {
  // Every leading 'v' is skipped. Text made only of v's becomes empty and gets the empty-string
  // error.
  const std::size_t first = text.find_first_not_of('v');
  return parse_semantic_version(first == std::string_view::npos ? std::string_view() : text.substr(first));
}

int compare_versions(const SemanticVersion& left, const SemanticVersion& right) {
  if (const int c = compare_numbers(left.major, right.major); c != 0) return c;
  if (const int c = compare_numbers(left.minor, right.minor); c != 0) return c;
  if (const int c = compare_numbers(left.patch, right.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  if (left.pre_release.empty() != right.pre_release.empty()) return left.pre_release.empty() ? 1 : -1;
  if (const int c = compare_identifier_lists(left.pre_release, right.pre_release); c != 0) return c;
  // Build metadata decides last; none ranks below some.
  if (left.build.empty() != right.build.empty()) return left.build.empty() ? -1 : 1;
  return compare_identifier_lists(left.build, right.build);
}

}  // namespace tallowmere
