/*
 * Tests how the viewer's first output line becomes its address. decide_handshake takes a FirstLine
 * and the text the viewer wrote to its error stream. In the FirstLine, the second field marks a
 * failed read and the third a line cut at the length limit. The result is either the local http
 * URL or a detail to show. error_output_tail and stopped_detail build the detail used when the
 * viewer stopped.
 */
#include <gtest/gtest.h>

#include <string>

#include "viewer/viewer_handshake.h"

namespace tallowmere {
namespace {

// The detail begins this way whenever the line cannot be read as text; the tail of the error
// output follows it.
const std::string STOPPED = "the viewer stopped before it was ready.\n";

// depth counts the outer object: depth - 1 arrays sit inside it, so nested_arrays(128) holds 128
// levels in all, one more than is accepted.
std::string nested_arrays(int depth) {
  return R"({"url":"http://127.0.0.1:8765/","deep":)" + std::string(depth - 1, '[') +
         std::string(depth - 1, ']') + "}";
}

TEST(Handshake, FirstLineDecidesTheAddressOrTheDetail) {
  struct Case {
    std::string name;
    FirstLine line;
    std::string error_output;
    bool ok;
    std::string expected;  // the address written out, or the detail
  };
  const std::string ready = R"({"url":"http://127.0.0.1:8765/"})";
  const Case cases[] = {
      {"plain", {ready + "\n"}, "", true, "http://127.0.0.1:8765/"},
      {"CR LF", {ready + "\r\n"}, "", true, "http://127.0.0.1:8765/"},
      {"spaces around", {" \t" + ready + "  \n"}, "", true, "http://127.0.0.1:8765/"},
      {"Unicode white space",
       {"\u00A0\u3000" + ready + "\u2028\u0085\n"},
       "",
       true,
       "http://127.0.0.1:8765/"},
      {"no line feed at the end", {ready}, "", true, "http://127.0.0.1:8765/"},
      {"other members",
       {R"({"port":1,"url":"http://127.0.0.1:9/a?b#c"})"},
       "",
       true,
       "http://127.0.0.1:9/a?b#c"},
      {"scheme in capitals", {R"({"url":"HTTP://127.0.0.1:8000"})"}, "", true, "http://127.0.0.1:8000/"},
      {"later duplicate wins",
       {R"({"url":"http://localhost/","url":"http://127.0.0.1:1/"})"},
       "",
       true,
       "http://127.0.0.1:1/"},
      {"later duplicate refused",
       {R"({"url":"http://127.0.0.1:1/","url":"http://localhost/"})"},
       "",
       false,
       "not a local address: http://localhost/"},
      {"nested 127 levels", {nested_arrays(127)}, "", true, "http://127.0.0.1:8765/"},
      {"nested 128 levels", {nested_arrays(128)}, "", false, "unexpected output: " + nested_arrays(128)},
      {"no JSON", {"hello\n"}, "", false, "unexpected output: hello"},
      {"white space only", {" \r\n"}, "", false, "unexpected output: "},
      {"byte-order mark",
       {"\xEF\xBB\xBF" + ready + "\n"},
       "",
       false,
       "unexpected output: \xEF\xBB\xBF" + ready},
      {"two JSON texts", {ready + " {}\n"}, "", false, "unexpected output: " + ready + " {}"},
      {"array", {"[1,2]\n"}, "", false, "no url in: [1,2]"},
      {"no url member", {R"( {"port":8765} )"}, "", false, R"(no url in: {"port":8765})"},
      {"url not a string", {R"({"url":5})"}, "", false, R"(no url in: {"url":5})"},
      {"URL in capitals",
       {R"({"URL":"http://127.0.0.1:8765/"})"},
       "",
       false,
       R"(no url in: {"URL":"http://127.0.0.1:8765/"})"},
      {"no scheme",
       {R"({"url":"127.0.0.1:8000"})"},
       "",
       false,
       "bad url 127.0.0.1:8000: relative URL without a base"},
      {"bad port",
       {R"({"url":"http://127.0.0.1:99999/"})"},
       "",
       false,
       "bad url http://127.0.0.1:99999/: invalid port number"},
      {"localhost",
       {R"({"url":"http://localhost:8000/"})"},
       "",
       false,
       "not a local address: http://localhost:8000/"},
      {"https",
       {R"({"url":"https://127.0.0.1:8000"})"},
       "",
       false,
       "not a local address: https://127.0.0.1:8000/"},
      {"nothing read", {""}, "oops\n", false, STOPPED + "oops"},
      {"read failed", {ready + "\n", true}, "", false, STOPPED},
      {"not UTF-8", {"\xFF" + ready + "\n"}, "Traceback\r\n", false, STOPPED + "Traceback"},
      {"surrogate in UTF-8", {"\xED\xA0\x80\n"}, "", false, STOPPED},
      {"too long",
       {"{\"url\":\"" + std::string(100, 'a'), false, true},
       "",
       false,
       "unexpected output: {\"url\":\"" + std::string(100, 'a')},
      {"too long, cut inside a character", {"  x\xC3", false, true}, "", false, "unexpected output: x"},
      {"too long, not UTF-8", {"\xFFxyz", false, true}, "", false, STOPPED},
  };
  for (const Case& c : cases) {
    Result<Url> decided = decide_handshake(c.line, c.error_output);
    // ASSERT stops at the first row whose success flag is wrong and prints what came out, before
    // the text is compared.
    ASSERT_EQ(decided.ok(), c.ok) << c.name << ": " << (decided.ok() ? decided->href() : decided.error());
    EXPECT_EQ(decided.ok() ? decided->href() : decided.error(), c.expected) << c.name;
  }
}

// error_output_tail keeps the last six lines: CR LF becomes LF, a lone CR stays, empty lines
// count, and one final line feed is dropped. In the sixth row the blank line after 7 is the sixth
// line kept, so 3 to 7 remain with a trailing line feed. Any byte that is not UTF-8 empties the
// tail.
TEST(Handshake, ErrorOutputTailKeepsTheLastSixLines) {
  struct Case {
    std::string error_output;
    std::string tail;
  };
  const Case cases[] = {
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "5\n6\n7\n8\n9\n10"},
      {"a\r\nb\r\n", "a\nb"},
      {"", ""},
      {"a\nb", "a\nb"},
      {"a\n\nb\n", "a\n\nb"},
      {"1\n2\n3\n4\n5\n6\n7\n\n", "3\n4\n5\n6\n7\n"},
      {"a\rb\n", "a\rb"},
      {"\n", ""},
      {"fine\n\xFF\n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_output_tail(c.error_output), c.tail) << c.error_output;
  // stopped_detail puts the tail after STOPPED and adds nothing when the tail is empty.
  EXPECT_EQ(stopped_detail(""), STOPPED);
  EXPECT_EQ(stopped_detail("x\n"), STOPPED + "x");
}

}  // namespace
}  // namespace tallowmere
