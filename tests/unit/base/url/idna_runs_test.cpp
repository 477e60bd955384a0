// A long domain goes through UTS #46 in runs of labels; the result must not depend on where runs end.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/url/idna.h"

namespace tallowmere::url_detail {
namespace {

TEST(Uts46Runs, SameResultAsOneCall) {
  const std::string domains[] = {
      "\xC3\xA9xample.com",
      "a.\xD7\x90",        // right-to-left domain whose labels keep the Bidi rule
      "0a.\xD7\x90",       // a digit-led label may come before a right-to-left label,
      "\xD7\x90.b.c.0a",   //   but not after one
      "0a.b.\xD7\x90.c",   //   further before,
      "0a.\xD7\x90.b.1c",  //   with another one after
      "0a-.b.\xD7\x90",    // a digit-led label that ends in a hyphen
      "0a.b.c",            // no right-to-left label: no Bidi rule
      "1.\xD9\xA1",        // an Arabic-Indic digit makes the domain right-to-left
      "xn--4db.x.0a",      // right-to-left only once decoded
      "a\xE2\x80\x8D"
      "b.c",                                       // a joiner out of context
      "ab..c.",                                    // empty labels
      "\xE2\x85\xA7.\xEF\xAC\x83\xE3\x80\x82x.y",  // mapped, with an ideographic full stop
      "xn--.a",                                    // an empty Punycode label
      "a.xn--xn--a--gua.b",                        // a label that decodes to "xn--" and more
  };
  for (const std::string& domain : domains) {
    SCOPED_TRACE(domain);
    const auto whole = uts46_to_ascii(domain, std::numeric_limits<std::size_t>::max());
    for (std::size_t run_bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
      const auto in_runs = uts46_to_ascii(domain, run_bytes);
      ASSERT_EQ(in_runs.ok(), whole.ok()) << "run bytes " << run_bytes;
      if (whole.ok()) {
        EXPECT_EQ(in_runs.value(), whole.value()) << "run bytes " << run_bytes;
      }
    }
  }
}

}  // namespace
}  // namespace tallowmere::url_detail
