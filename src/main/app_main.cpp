/*
 * Starts the program. run_program parses the open arguments and sets up the app builder with
 * single-instance handling, URL opening, the updater plugin, the managed state objects and a setup
 * step. It then builds the configuration on a thread of its own and turns it into the shell
 * configuration that build needs. A failure to build either the context or the app ends the
 * program through fail_fast.
 */
#include "main/app_main.h"

#include <memory>
#include <optional>

#include "base/fail_fast.h"
#include "config/app_context.h"
#include "main/second_launch.h"
#include "main/setup.h"
#include "main/state_records.h"
#include "main/update_tasks.h"
#include "platform/command_line.h"
#include "platform/thread.h"
#include "viewer/open_args.h"
#include "viewer/viewer_start_cancel.h"

namespace tallowmere {

namespace {

// build_app_context runs on a thread of its own with this stack, not the default size.
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

// The lambda captures pages and context by reference, which holds because the call waits for the
// thread to finish. An empty context afterwards means the build did not complete, and the program
// stops.
AppContext build_context_on_own_thread(PageTable pages) {
  std::optional<AppContext> context;
  run_on_thread_and_wait(CONTEXT_THREAD_STACK, "app-context",
                         [&] { context.emplace(build_app_context(std::move(pages))); });
  if (!context) fail_fast("the application context could not be built");
  return std::move(*context);
}

// The context is taken by value so the icon pixels, plugin settings and page table can be moved
// out, not copied.
ShellConfig shell_config(AppContext context) {
  std::optional<ShellIcon> icon;
  if (context.default_window_icon) {
    icon = ShellIcon{std::move(context.default_window_icon->rgba), context.default_window_icon->width,
                     context.default_window_icon->height};
  }
  // The unique_ptr becomes a shared_ptr, so the lookup lambda can be copied and keeps the table
  // alive as long as any copy exists.
  std::shared_ptr<const PageTable> pages = std::move(context.pages);
  return ShellConfig{
      .identifier = context.settings.identifier,
      .name = context.package.name,
      .version = context.package.version.text(),
      .plugins = std::move(context.settings.plugins),
      .pages = [pages](std::string_view key) { return pages->page_for_path(key); },
      .default_window_icon = std::move(icon),
  };
}

}  // namespace

void run_program(std::optional<SingleInstance> guard) {
  auto open = parse_open_args(command_line_arguments());

  AppBuilder builder;
  // Single-instance handling receives the guard created by the caller before run_program.
  builder.single_instance(on_second_instance, std::move(guard)).url_opener().plugin(start_updater_plugin);
  builder.manage(std::make_shared<Viewer>())
      .manage(std::make_shared<ViewerUrl>())
      .manage(std::make_shared<Pending>())
      .manage(std::make_shared<Told>())
      .manage(std::make_shared<Check>())
      // Not state the page sees: what the updater plugin reads at build, and the viewer being
      // started, which the exit path ends too.
      .manage(std::make_shared<UpdaterPlugin>())
      .manage(std::make_shared<ViewerStartCancel>());
  // open is moved into a mutable lambda, so setup_app takes it by move when the setup step runs.
  builder.setup(
      [open = std::move(open)](const AppHandle& app) mutable { return setup_app(app, std::move(open)); });

  // The context is built after the builder is configured and is consumed by build.
  auto context = build_context_on_own_thread(PageTable::built_in());
  auto app = std::move(builder).build(shell_config(std::move(context)));
  // The build's error text is appended to the message before the program stops.
  if (!app) fail_fast("error while building the tallowmere app: " + app.error());
  app->run(on_run_event);
}

}  // namespace tallowmere
