// The reason a failed parse gives, one row per reason.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/url/url.h"

namespace tallowmere {
namespace {

// One input and the exact error text parse_url must give for it; the rows are grouped by that
// text.
struct ReasonCase {
  std::string input;
  std::string reason;
};

TEST(UrlFailureReason, NamesTheFailingStep) {
  const ReasonCase cases[] = {
      {"127.0.0.1:8000", "relative URL without a base"},
      {"/just/a/path", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://\xEF\xBF\xBD/", "invalid international domain name"},
      {"http://xn--/", "invalid international domain name"},
      {"http://\xC2\xAD/", "invalid international domain name"},
      {"http://127.0.0.1:65536/", "invalid port number"},
      {"http://127.0.0.1:8o/", "invalid port number"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1:2]/", "invalid IPv6 address"},
      {"http://exa mple.com/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"sc://a<b/", "invalid domain character"},
  };
  for (const auto& [input, reason] : cases) {
    SCOPED_TRACE(input);
    const auto url = parse_url(input);
    // The streamed text is built only when the assertion fails, that is when url holds a value, so
    // href() is never called on an error.
    ASSERT_FALSE(url) << "parsed as " << url->href();
    EXPECT_EQ(url.error(), reason);
  }
}

// An address longer than 4 GB is refused before any of it is read: the view spans reserved pages that
// are never touched.
TEST(UrlFailureReason, InputOver4GB) {
  // 2^32 + 1 bytes, one more than a 32-bit length can count.
  const std::size_t size = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 2;
  // Read-only, private and anonymous with MAP_NORESERVE, so only address space is reserved and no
  // page is filled unless read.
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const auto url = parse_url(std::string_view(static_cast<const char*>(pages), size));
  // Unmapped before the checks, so a failing ASSERT below cannot return with the mapping still in
  // place.
  munmap(pages, size);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error(), "URLs more than 4 GB are not supported");
}

}  // namespace
}  // namespace tallowmere
