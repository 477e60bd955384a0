#include "main/app_main.h"

#include <pthread.h>

#include <memory>
#include <optional>

#include "config/app_context.h"
#include "main/second_launch.h"
#include "main/setup.h"
#include "main/state_records.h"
#include "main/update_tasks.h"
#include "platform/command_line.h"
#include "viewer/open_args.h"

namespace tallowmere {

namespace {

// build_app_context runs on a thread of its own with this stack, not the default size.
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

AppContext build_context_on_own_thread(PageTable pages) {
  struct Work {
    PageTable pages;
    std::optional<AppContext> context;
  } work{std::move(pages), std::nullopt};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto& work = *static_cast<Work*>(data);
        pthread_setname_np(pthread_self(), "app-context");
        work.context.emplace(build_app_context(std::move(work.pages)));
        return nullptr;
      },
      &work);
  pthread_attr_destroy(&attributes);
  if (started != 0 || pthread_join(thread, nullptr) != 0 || !work.context) {
    fail_fast("the application context could not be built");
  }
  return std::move(*work.context);
}

ShellConfig shell_config(AppContext context) {
  std::optional<ShellIcon> icon;
  if (context.default_window_icon) {
    icon = ShellIcon{std::move(context.default_window_icon->rgba), context.default_window_icon->width,
                     context.default_window_icon->height};
  }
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

void run_program() {
  auto open = parse_open_args(command_line_arguments());

  AppBuilder builder;
  builder.single_instance(on_second_instance).url_opener().plugin(start_updater_plugin);
  builder.manage(std::make_shared<Viewer>())
      .manage(std::make_shared<ViewerUrl>())
      .manage(std::make_shared<Pending>())
      .manage(std::make_shared<Told>())
      .manage(std::make_shared<Check>());
  builder.setup(
      [open = std::move(open)](const AppHandle& app) mutable { return setup_app(app, std::move(open)); });

  auto context = build_context_on_own_thread(PageTable::built_in());
  auto app = std::move(builder).build(shell_config(std::move(context)));
  if (!app) fail_fast("error while building the tallowmere app: " + app.error());
  app->run(on_run_event);
}

}  // namespace tallowmere
