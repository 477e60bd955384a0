// The web view's hooks and the order of page calls, in a real window.

#include <gtest/gtest.h>

#include <thread>

#include <gtk/gtk.h>

#include "web_view_harness.h"

namespace tallowmere::test_support {
namespace {

// The head script runs while the page is parsed, so seenAtStart holds the editor flag only if the
// initialization script set it before; otherwise it holds "missing". window.calls keeps every push
// in arrival order. Both links lead outside the "app" scheme that open_window's guard admits.
const char* const PROBE_PAGE = R"(<!doctype html><html><head><script>
window.seenAtStart = typeof window.TALLOWMERE_EDITOR === "boolean" ? window.TALLOWMERE_EDITOR : "missing";
window.calls = [];
</script></head><body>
<a id="out" href="https://example.invalid/outside">outside</a>
<a id="update" href="tallowmere://update">update</a>
</body></html>)";

class PageCalls : public ::testing::Test {
 protected:
  // The pages provider looks the page up on each request, so registering it once for the suite
  // serves every test.
  static void SetUpTestSuite() { add_test_page("/probe.html", PROBE_PAGE); }
};

TEST_F(PageCalls, InitializationScriptRunsBeforeThePagesOwn) {
  // Both values are tried, so a default that happens to match one of them cannot pass the test.
  for (const bool editor : {true, false}) {
    const auto page =
        open_window("app://tallowmere.invalid/probe.html",
                    std::string("window.TALLOWMERE_EDITOR = ") + (editor ? "true" : "false") + ";");
    // evaluate returns JSON text, so the flag comes back as a bare true or false, while "missing"
    // would come back quoted.
    EXPECT_EQ(evaluate(page.window, "window.seenAtStart"), editor ? "true" : "false");
    close_window(page.window);
  }
}

TEST_F(PageCalls, CallsFromOtherThreadsKeepTheirOrder) {
  const auto page = open_window("app://tallowmere.invalid/probe.html");
  // Two threads of 300 calls each give the 600 that are waited for below.
  constexpr int calls_per_thread = 300;
  std::thread first([&] {
    for (int i = 0; i < calls_per_thread; ++i)
      page.window.evaluate("window.calls.push('a" + std::to_string(i) + "')");
  });
  std::thread second([&] {
    for (int i = 0; i < calls_per_thread; ++i)
      page.window.evaluate("window.calls.push('b" + std::to_string(i) + "')");
  });
  first.join();
  second.join();
  // Joining only means the calls were made; they reach the page as the main loop runs, so the loop
  // is pumped until all 600 are there.
  ASSERT_TRUE(pump_until([&] { return evaluate(page.window, "window.calls.length") == "600"; }));

  // Each thread's calls arrive in the order that thread made them.
  EXPECT_EQ(
      evaluate(page.window,
               "['a','b'].every(t => { const n = window.calls.filter(c => c[0] === t).map(c => +c.slice(1));"
               " return n.every((v, i) => v === i); })"),
      "true");
  close_window(page.window);
}

TEST_F(PageCalls, AMainThreadCallIsHandedOverAtOnce) {
  const auto page = open_window("app://tallowmere.invalid/probe.html");
  page.window.evaluate("window.calls.push('now')");
  // Nothing pumps the loop between the push and this read, so "now" is there only if the push
  // reached the page at once.
  EXPECT_EQ(evaluate(page.window, "window.calls"), R"(["now"])");
  close_window(page.window);
}

TEST_F(PageCalls, ACallMadeWhileTheFirstPageLoadsWaitsForIt) {
  // The first page is still loading when the calls below are made.
  const auto started = start_unguarded_window("app://tallowmere.invalid/probe.html");
  const WebViewWindow& window = started.window;
  // The worker's call is posted; the main thread's is handed over at once, so it comes first.
  std::thread([&] { window.evaluate("window.calls.push('worker')"); }).join();
  window.evaluate("window.calls.push('main')");
  // The calls are checked only after the first load has finished; "main" must come before "worker"
  // though the worker called first.
  ASSERT_TRUE(pump_until([&] { return *started.finished_loads > 0; }));
  EXPECT_EQ(evaluate(window, "window.calls"), R"(["main","worker"])");
  close_window(window);
}

TEST_F(PageCalls, LinksAskTheGuardAndNewWindowsOpenNothing) {
  const auto page = open_window("app://tallowmere.invalid/probe.html");
  // The list may already hold entries from loading the page, so the new ones are counted from
  // here.
  const auto before = page.navigations->size();
  // One at a time: a navigation that the next one replaces before it starts never happens.
  evaluate(page.window, "document.getElementById('out').click()");
  // Waits for the first refusal before the next click, so it cannot be replaced before it starts.
  ASSERT_TRUE(pump_until([&] { return page.navigations->size() >= before + 1; }));
  evaluate(page.window, "document.getElementById('update').click()");
  evaluate(page.window, "window.open('https://example.invalid/popup') === null");
  ASSERT_TRUE(pump_until([&] { return page.navigations->size() >= before + 2; }));
  EXPECT_EQ((*page.navigations)[before], "https://example.invalid/outside");
  EXPECT_EQ((*page.navigations)[before + 1], "tallowmere://update");
  // The guard cancelled both; the page stays, and no new window was made.
  EXPECT_TRUE(pump_until([&] {
    return page.window.current_address() == "app://tallowmere.invalid/probe.html";
  })) << page.window.current_address();
  // 1 means the test's own window only.
  EXPECT_EQ(visible_toplevel_windows(), 1);
  close_window(page.window);
}

TEST_F(PageCalls, CallsAfterTheWindowClosedDoNothing) {
  const auto page = open_window("app://tallowmere.invalid/probe.html");
  close_window(page.window);
  EXPECT_FALSE(page.window.is_open());
  // Calls from the main thread, a navigation and a call from another thread are all made after the
  // close.
  page.window.evaluate("window.calls.push('late')");
  page.window.navigate("app://tallowmere.invalid/index.html");
  std::thread([&] { page.window.evaluate("window.calls.push('late')"); }).join();
  // Every queued event is run, so anything those calls posted has had its chance to act.
  EXPECT_TRUE(pump_until([] { return !g_main_context_pending(nullptr); }));
  EXPECT_FALSE(test_app().window("test"));
}

}  // namespace
}  // namespace tallowmere::test_support
