// International domains where UTS #46 as the URL Standard applies it and ICU's defaults part ways.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/url/url.h"

namespace tallowmere {
namespace {

struct DomainCase {
  std::string domain;
  std::optional<std::string> host;  // nullopt: refused
};

template <std::size_t N>
void expect_hosts(const DomainCase (&cases)[N]) {
  for (const auto& [domain, host] : cases) {
    SCOPED_TRACE(domain);
    const auto url = parse_url("http://" + domain + "/");
    if (!host) {
      if (url) {
        ADD_FAILURE() << "parsed as " << url->href();
      } else {
        EXPECT_EQ(url.error(), "invalid international domain name");
      }
      continue;
    }
    if (!url) {
      ADD_FAILURE() << url.error();
      continue;
    }
    EXPECT_EQ(url->host(), host);
  }
}

// With CheckBidi, every label of a domain with a right-to-left label keeps the Bidi rule, except that an
// LDH label led by an ASCII digit may stand before every right-to-left label.
TEST(UrlIdna, BidiRule) {
  const DomainCase cases[] = {
      {"1.\xD9\x8A", "1.xn--mhb"},              // digit-led label before an Arabic one
      {"1.xn--mhb", "1.xn--mhb"},               //   the same, already in Punycode
      {"0a.b.\xD7\x90", "0a.b.xn--4db"},        //   before a Hebrew one, with a letter label between
      {"12-ab.\xD7\x90.c", "12-ab.xn--4db.c"},  //   hyphens inside
      {"\xD9\x8A.", "xn--mhb."},                // a right-to-left label alone
      {"\xD9\x8A"
       "a",
       std::nullopt},                        // a left-to-right letter in a right-to-left label
      {"\xD9\x8A.1x", std::nullopt},         // digit-led label after a right-to-left one
      {"xn--mhb.1x", std::nullopt},          //   the same, already in Punycode
      {"a.\xD7\x90.b.1x", std::nullopt},     //   further after
      {"1-.\xD9\x8A", std::nullopt},         // digit-led label ending in a hyphen
      {"1_a.\xD9\x8A", std::nullopt},        // digit-led label that is not LDH
      {"0\xC3\xA0.\xD7\x90", std::nullopt},  // digit-led label that is not ASCII
      {"\xD9\xA1.\xD9\x8A", std::nullopt},   // label led by an Arabic-Indic digit
      {"1.\xD9\x8A.a-", std::nullopt},       // another label breaks the rule too
  };
  expect_hosts(cases);
}

// With CheckHyphens off, hyphens may stand anywhere, but no label may begin with "xn--" once decoded.
TEST(UrlIdna, HyphensAndPunycodePrefix) {
  const DomainCase cases[] = {
      {"ab--c.\xC3\x9F", "ab--c.xn--zca"},
      {"a\xE2\x80\xA0--", "xn--a---kp0a"},
      {"-x.\xC3\x9F", "-x.xn--zca"},
      {"xn--zca.xn--zca", "xn--zca.xn--zca"},
      {"\xC3\xA9.xn--xn--a--gua.pt", std::nullopt},  // decodes to "xn--a-" and a letter
      {"xn--xn--a--gua", std::nullopt},
      {"XN--XN--A--GUA.\xC3\x9F", std::nullopt},
  };
  expect_hosts(cases);
}

}  // namespace
}  // namespace tallowmere
