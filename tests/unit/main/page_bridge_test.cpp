/*
 * Checks the exact JavaScript each script builder returns; every script calls its page function
 * only when the page defines it. Error texts travel as a JSON array spread into the call, with
 * control characters escaped and bytes from 0x7f up left raw, while tell_update_script inserts its
 * text unchecked.
 */
#include <gtest/gtest.h>

#include "main/page_bridge.h"

namespace tallowmere {
namespace {

TEST(PageBridge, Scripts) {
  const struct {
    std::string script;
    std::string expected;
  } cases[] = {
      {show_error_script("Couldn't open your reports", "bad url x: empty host"),
       R"(window.showError && window.showError(...["Couldn't open your reports","bad url x: empty host"]))"},
      {show_error_script("say \"hi\"\\", "line\none"),
       R"(window.showError && window.showError(...["say \"hi\"\\","line\none"]))"},
      {show_error_script("", ""), R"(window.showError && window.showError(...["",""]))"},
      {show_error_script("\x01\x1b\t\r\f\b", "/\x7f\xc3\xa9\xe2\x80\xa8"),
       "window.showError && "
       "window.showError(...[\"\\u0001\\u001b\\t\\r\\f\\b\",\"/\x7f\xc3\xa9\xe2\x80\xa8\"])"},
      {tell_app_script("checking", "0.1.6"),
       R"(window.tallowApp && window.tallowApp({"check":"checking","version":"0.1.6"}))"},
      {tell_update_script(R"({"state":"downloading"})"),
       R"(window.tallowUpdate && window.tallowUpdate({"state":"downloading"}))"},
      {tell_update_script("not json"), "window.tallowUpdate && window.tallowUpdate(not json)"},
  };
  // Each row.script is built when the table is built, so a builder that throws fails the test
  // before any comparison.
  for (const auto& row : cases)
    EXPECT_EQ(row.script, row.expected);
}

}  // namespace
}  // namespace tallowmere
