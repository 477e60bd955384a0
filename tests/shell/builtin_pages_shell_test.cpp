// The built-in pages in a real web view: what they show in each state.

#include <gtest/gtest.h>

#include "main/page_bridge.h"
#include "main/setup.h"
#include "viewer/viewer_constants.h"
#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

// Both built-in pages are served under the app origin; ServedUnderTheAppOrigin checks that other
// paths under it load a page too.
const std::string WELCOME = "app://tallowmere.invalid/welcome.html";
const std::string OPENING = "app://tallowmere.invalid/index.html";

// The results of evaluate are compared as JSON text, so each expected string keeps its own double
// quotes; only the full paragraph adds the sentence about one quick step.
const char* const FULL_PARAGRAPH =
    "\"This app shows your reports, AI-written functions and security decisions from tallowmere, on this "
    "machine. One quick step and you're set up.\"";
// Expected in the editor row, where the header leaves out the setup sentence.
const char* const SHORT_PARAGRAPH =
    "\"This app shows your reports, AI-written functions and security decisions from tallowmere, on this "
    "machine.\"";

// Each row opens a fresh welcome window with its own initialization script and checks step titles,
// header paragraph, step links and first step marker; the empty script leaves the flag unset,
// which must read the same as no editor.
TEST(WelcomePage, StepsFollowTheEditorFlag) {
  // titles, paragraph and links hold the exact JSON text evaluate must return for that row.
  const struct {
    const char* name;
    std::string script;
    const char* titles;
    const char* paragraph;
    const char* links;
  } cases[] = {
      {"editor", initialization_script(true),
       R"(["tallowmere is installed in VS Code","Run lumenrun, tidalrun, corvexrun or maplerun on your code",)"
       R"("Your reports, functions and decisions appear here"])",
       SHORT_PARAGRAPH, "[]"},
      {"no editor", initialization_script(false),
       R"(["Install the tallowmere extension for VS Code","Run lumenrun, tidalrun, corvexrun or maplerun once",)"
       R"("Come back here"])",
       FULL_PARAGRAPH, R"(["https://marketplace.visualstudio.com/items?itemName=tallowmere.tallowmere"])"},
      {"flag missing", "",
       R"(["Install the tallowmere extension for VS Code","Run lumenrun, tidalrun, corvexrun or maplerun once",)"
       R"("Come back here"])",
       FULL_PARAGRAPH, R"(["https://marketplace.visualstudio.com/items?itemName=tallowmere.tallowmere"])"},
  };
  for (const auto& row : cases) {
    // Names the row in any failure, since all three rows run the same expectations.
    SCOPED_TRACE(row.name);
    const auto page = open_window(WELCOME, row.script);
    EXPECT_EQ(evaluate(page.window, "document.title"), "\"Welcome to tallowmere\"");
    EXPECT_EQ(
        evaluate(page.window, "[...document.querySelectorAll('ol li .step b')].map(b => b.textContent)"),
        row.titles);
    EXPECT_EQ(evaluate(page.window, "document.querySelector('header p').textContent"), row.paragraph);
    EXPECT_EQ(evaluate(page.window, "[...document.querySelectorAll('ol a')].map(a => a.href)"), row.links);
    // The expected marker comes from searching the script for the word true: the editor row
    // expects the escaped mark, the other two expect 1, so initialization_script(false) must not
    // contain that word.
    EXPECT_EQ(evaluate(page.window, "document.querySelector('ol .n.first').textContent"),
              std::string(row.script.find("true") != std::string::npos ? "\"\xE2\x9C\x93\"" : "\"1\""));
    // A naturalWidth above zero shows the header image really loaded, not just that the element
    // exists.
    EXPECT_EQ(evaluate(page.window, "document.querySelector('header img').naturalWidth > 0"), "true");
    close_window(page.window);
  }
}

// One window goes through the states in order (waiting, opening, error, a second error, opening
// again), each time checking the status text, the display of the i element in #status, and the why
// box's display and text.
TEST(WelcomePage, StatusLineStates) {
  const auto page = open_window(WELCOME, initialization_script(false));
  const auto& window = page.window;
  const std::string state =
      "[document.getElementById('status-text').textContent,"
      " getComputedStyle(document.querySelector('#status i')).display,"
      " getComputedStyle(document.getElementById('why')).display,"
      " document.getElementById('why').textContent]";

  // At first the waiting text shows with the i element displayed and the why box hidden and empty.
  EXPECT_EQ(
      evaluate(window, state),
      R"(["Waiting for your first report. This page closes on its own when it arrives.","block","none",""])");

  // Running the script twice checks that repeating it gives the same single state.
  window.evaluate(std::string(SHOW_OPENING_SCRIPT));
  window.evaluate(std::string(SHOW_OPENING_SCRIPT));
  EXPECT_EQ(evaluate(window, state),
            "[\"Your first report is here. Opening it\xE2\x80\xA6\",\"block\",\"none\",\"\"]");

  // Title and detail carry markup and must come back as literal text, the detail keeping its
  // newline.
  show_error(window, "Couldn't <b>open</b> your reports", "first line\n<i>second</i> & line");
  EXPECT_EQ(evaluate(window, state),
            R"(["Couldn't <b>open</b> your reports","none","block","first line\n<i>second</i> & line"])");
  // No b or i element exists, so the markup was set as text and not parsed.
  EXPECT_EQ(evaluate(window, "document.querySelectorAll('#status b, #why i').length"), "0");
  EXPECT_EQ(evaluate(window, "getComputedStyle(document.getElementById('why')).whiteSpace"), "\"pre-wrap\"");
  // Taller than 30 pixels shows that the two-line detail is laid out on more than one line.
  EXPECT_EQ(evaluate(window, "document.getElementById('why').getClientRects()[0].height > 30"), "true");

  // A second error replaces both title and detail instead of adding to them.
  show_error(window, "second title", "second detail");
  EXPECT_EQ(evaluate(window, state), R"(["second title","none","block","second detail"])");

  // Opening after an error changes only the status text: the i element stays hidden and the why
  // box keeps the last detail.
  window.evaluate(std::string(SHOW_OPENING_SCRIPT));
  EXPECT_EQ(evaluate(window, state),
            "[\"Your first report is here. Opening it\xE2\x80\xA6\",\"none\",\"block\",\"second detail\"]");
  close_window(window);
}

// The opening page has no waiting state: an error replaces its title line and empties the sub
// line.
TEST(OpeningPage, ShowsAFailureInPlaceOfTheOpeningLine) {
  const auto page = open_window(OPENING, initialization_script(false));
  const auto& window = page.window;
  const std::string state =
      "[document.title, document.getElementById('title').textContent, "
      "document.getElementById('sub').textContent,"
      " getComputedStyle(document.getElementById('why')).display, "
      "document.getElementById('why').textContent]";
  EXPECT_EQ(
      evaluate(window, state),
      "[\"tallowmere\",\"Opening your reports\xE2\x80\xA6\",\"Reading what tallowmere has saved on this "
      "machine.\",\"none\",\"\"]");

  // Calls this page does not define do nothing.
  window.evaluate(std::string(SHOW_OPENING_SCRIPT));
  window.evaluate(tell_app_script("checking", "0.1.6"));
  window.evaluate(tell_update_script(R"({"state":"downloading"})"));

  // The script tag in the detail must appear as plain text; document.title stays tallowmere.
  show_error(window, "tallowmere isn't set up on this machine yet", "<script>x</script>\nline two");
  EXPECT_EQ(
      evaluate(window, state),
      R"(["tallowmere","tallowmere isn't set up on this machine yet","","block","<script>x</script>\nline two"])");
  // An empty detail still displays the why box, with nothing in it.
  show_error(window, "Couldn't open your reports", "");
  EXPECT_EQ(evaluate(window, state), R"(["tallowmere","Couldn't open your reports","","block",""])");
  close_window(window);
}

// Each page gets each long detail, and the why box must wrap it without scrolling sideways or
// pushing the page wider than the window.
TEST(BuiltinPages, ALongDetailWithoutSpacesWrapsInsideTheFailureBox) {
  // 300 characters with no break opportunity: a Windows path, and a dotted module name.
  const auto repeat = [](std::string text, const std::string& part) {
    // Appends part until the text reaches 300 characters, then cuts to 300: the 17-character path
    // start plus 16 parts of 18 makes 305, cut to 300.
    while (text.size() < 300)
      text += part;
    return text.substr(0, 300);
  };
  // Neither detail has a space to break at in its long run, so it can wrap only by breaking inside
  // a word.
  const std::string details[] = {
      "couldn't start " + repeat("C:\\Users\\someone\\", "tallowmere_engine\\") + ": program not found",
      "the viewer stopped before it was ready.\n" + repeat("ModuleNotFoundError:tallowmere", ".view_server"),
  };
  for (const std::string& address : {WELCOME, OPENING}) {
    for (const std::string& detail : details) {
      // The full address and the detail's first 20 characters tell the four combinations apart.
      SCOPED_TRACE(address + " " + detail.substr(0, 20));
      const auto page = open_window(address, initialization_script(false));
      show_error(page.window, VIEWER_FAILURE_TITLE, detail);
      // scrollWidth equal to clientWidth means the box does not scroll sideways; the other two
      // checks keep the box and the whole document within the window width.
      EXPECT_EQ(evaluate(page.window,
                         "(why => [why.scrollWidth === why.clientWidth, why.getBoundingClientRect().right <= "
                         "innerWidth, document.documentElement.scrollWidth <= innerWidth])"
                         "(document.getElementById('why'))"),
                "[true,true,true]");
      close_window(page.window);
    }
  }
}

// A query and fragment, and the path without .html, still give the welcome page; the root and an
// unknown path give a page titled tallowmere.
TEST(BuiltinPages, ServedUnderTheAppOrigin) {
  const struct {
    std::string address;
    const char* title;
  } cases[] = {
      {WELCOME + "?from=test#status", "Welcome to tallowmere"},
      {"app://tallowmere.invalid/welcome", "Welcome to tallowmere"},
      {"app://tallowmere.invalid/", "tallowmere"},
      {"app://tallowmere.invalid/missing.png", "tallowmere"},
  };
  for (const auto& row : cases) {
    // Opened without an initialization script, since only the title is checked.
    const auto page = open_window(row.address);
    EXPECT_EQ(evaluate(page.window, "document.title"), std::string("\"") + row.title + "\"") << row.address;
    close_window(page.window);
  }
}

}  // namespace
}  // namespace tallowmere::test_support
