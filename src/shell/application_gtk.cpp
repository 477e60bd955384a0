/*
 * Implements the application shell on GTK. The builder fills one shared core record with
 * callbacks, state records and plugin initialisers; build starts GTK, creates the main loop and
 * web context, and runs the initialisers in order. run queues setup and the ready event as the
 * loop's first task, then runs the loop until forget_window quits it after the last window closes;
 * it then raises exit and ends the process. Handles share the core through a shared pointer, the
 * window list is guarded by windows_mutex, and the core's weak self pointer lets C callbacks make
 * handles again.
 */
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/command_line.h"
#include "platform/single_instance.h"
#include "shell/app_core.h"
#include "shell/main_thread.h"

namespace tallowmere {

// Flushes before aborting so the message is written out even though the process ends without
// unwinding.
void fail_fast(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// --- AppHandle -----------------------------------------------------------------------------------

const std::any& AppHandle::find_state(std::type_index type) const {
  const auto found = m_core->states.find(type);
  if (found == m_core->states.end()) fail_fast("state record looked up before it was registered");
  return found->second;
}

std::optional<WebViewWindow> AppHandle::window(std::string_view label) const {
  // Handles may be used from any thread, so the window list is read under its lock. A window still
  // listed but no longer open yields nothing.
  std::lock_guard lock(m_core->windows_mutex);
  for (const auto& window : m_core->windows) {
    if (window->label == label && window->open) return WebViewWindow(window);
  }
  return std::nullopt;
}

void AppHandle::spawn(std::function<void()> task) const {
  // The thread is detached, so nothing joins it; run ends the process without waiting for such
  // tasks.
  std::thread(std::move(task)).detach();
}

void AppHandle::open_url(const std::string& address) const {
  // Does nothing unless the builder's url_opener() was called. The launch itself runs on the main
  // thread, and any error is taken only so it is freed.
  if (!m_core->url_opener) return;
  run_on_main_thread([address] {
    GError* error = nullptr;
    g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
    GErrorPtr dropped(error);
  });
}

void AppHandle::add_state(std::type_index type, std::any record) const {
  if (!m_core->states.emplace(type, std::move(record)).second) fail_fast("state record registered twice");
}

const std::string& AppHandle::name() const {
  return m_core->config.name;
}

const std::string& AppHandle::version() const {
  return m_core->config.version;
}

const nlohmann::json& AppHandle::plugin_settings(std::string_view plugin) const {
  // A static null value, so the returned reference stays valid when the plugin has no settings
  // entry.
  static const nlohmann::json none;
  const auto found = m_core->config.plugins.find(plugin);
  return found != m_core->config.plugins.end() ? *found : none;
}

const std::vector<std::string>& AppHandle::arguments() const {
  return m_core->arguments;
}

void AppHandle::clean_up_before_exit() const {
  auto clean_up = [core = m_core] {
    // Set first, so that forget_window neither raises exit_requested nor quits the loop while
    // windows are being destroyed.
    core->cleaning_up = true;
    std::vector<std::shared_ptr<WindowCore>> windows;
    {
      std::lock_guard lock(core->windows_mutex);
      // The list is copied under the lock and the windows are destroyed outside it, because
      // forget_window takes the same lock to remove entries.
      windows = core->windows;
    }
    for (const auto& window : windows) {
      if (window->window != nullptr) gtk_widget_destroy(window->window);
    }
  };
  if (on_main_thread()) {
    clean_up();
    return;
  }
  // The promise is shared with the posted task, so it stays alive if this thread stops waiting
  // before the task runs.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main_thread([clean_up, done] {
    clean_up();
    done->set_value();
  });
  // A loop that has ended already has nothing left to clean up.
  finished.wait_for(std::chrono::seconds(5));
}

Result<WebViewWindow> AppHandle::create_window(WindowSettings settings) const {
  return create_web_view_window(m_core, std::move(settings));
}

void forget_window(AppCore& app, const WindowCore& window) {
  bool last = false;
  {
    std::lock_guard lock(app.windows_mutex);
    // Entries are matched by address; whether the list is now empty is read under the same lock,
    // so only one caller can see itself as the last.
    std::erase_if(app.windows, [&](const auto& open) { return open.get() == &window; });
    last = app.windows.empty();
  }
  // Only the closing of the last window ends the loop, and not during clean-up.
  if (!last || app.cleaning_up) return;
  // The exit request carries no code and the program never prevents it: the loop ends with 0.
  if (app.on_event) app.on_event(AppHandle(app.self.lock()), RunEvent::exit_requested);
  // Makes g_main_loop_run in App::run return, which goes on to the exit event.
  g_main_loop_quit(app.loop);
}

// --- AppBuilder ----------------------------------------------------------------------------------

AppBuilder::AppBuilder() : m_core(std::make_shared<AppCore>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

namespace {

Status start_single_instance(AppCore& app) {
  auto acquired = SingleInstance::acquire(app.config.identifier);
  // Without a safe place for the guard the program still runs, only without one.
  if (!acquired) {
    std::fprintf(stderr, "running without a single-instance guard: %s\n", acquired.error().c_str());
    return success();
  }
  auto guard = std::make_shared<SingleInstance>(std::move(acquired).value());
  // A secondary launch hands its arguments over and ends with _Exit, skipping static destructors.
  if (guard->role() == InstanceRole::secondary) {
    // Whatever the hand-over's outcome, a second launch ends here with code 0, before any window.
    (void)guard->hand_over(current_launch_hand_over(app.arguments));
    std::fflush(stdout);
    std::_Exit(0);
  }
  // The second function is the dispatcher: each hand-over is posted to the main thread, so
  // on_second_instance runs there.
  auto received = guard->receive(
      [&app](LaunchHandOver launch) {
        if (app.on_second_instance)
          app.on_second_instance(AppHandle(app.self.lock()), std::move(launch.arguments),
                                 std::move(launch.working_folder));
      },
      [](std::function<void()> work) { post_to_main_thread(std::move(work)); });
  if (!received) return Error{received.error()};
  // Kept in the core so the guard lives as long as the application.
  app.instance_guard = std::move(guard);
  return success();
}

}  // namespace

AppBuilder& AppBuilder::single_instance(SecondInstanceCallback callback) {
  m_core->on_second_instance = std::move(callback);
  // Registered as a plugin, so the guard starts during build, in its place among the plugins,
  // after config and arguments are set.
  m_plugins.push_back([core = m_core.get()](const AppHandle&) { return start_single_instance(*core); });
  return *this;
}

AppBuilder& AppBuilder::url_opener() {
  m_core->url_opener = true;
  // The flag alone matters; the initialiser only keeps the plugin order.
  m_plugins.push_back([](const AppHandle&) { return success(); });
  return *this;
}

AppBuilder& AppBuilder::plugin(PluginInit initialize) {
  m_plugins.push_back(std::move(initialize));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  m_core->setup = std::move(hook);
  return *this;
}

void AppBuilder::add_state(std::type_index type, std::any record) {
  if (!m_core->states.emplace(type, std::move(record)).second) fail_fast("state record registered twice");
}

Result<App> AppBuilder::build(ShellConfig config) && {
  // Marks the calling thread first, so that on_main_thread and the posting helpers treat the
  // building thread as the main one.
  mark_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};

  std::shared_ptr<AppCore> core = std::move(m_core);
  // A weak self pointer, so code holding only an AppCore& can still make an AppHandle.
  core->self = core;
  core->config = std::move(config);
  core->arguments = command_line_arguments();
  core->loop = g_main_loop_new(nullptr, FALSE);
  create_web_context(*core);

  const AppHandle handle(core);
  // The first failing initialiser stops the build; later plugins are not initialised.
  for (const auto& initialize : m_plugins) {
    if (auto status = initialize(handle); !status) return Error{status.error()};
  }
  return App(core);
}

// --- App -----------------------------------------------------------------------------------------

void App::run(RunEventCallback on_event) {
  m_core->on_event = std::move(on_event);
  // Queued at high priority, so setup and ready run as the first work once the loop starts. setup
  // is moved out so it runs once, and its failure aborts the process.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& core = *static_cast<AppCore*>(data);
        const AppHandle handle(core.self.lock());
        if (core.setup) {
          auto setup = std::move(core.setup);
          if (auto status = setup(handle); !status) fail_fast(status.error());
        }
        core.on_event(handle, RunEvent::ready);
        return G_SOURCE_REMOVE;
      },
      m_core.get(), nullptr);

  g_main_loop_run(m_core->loop);

  m_core->on_event(handle(), RunEvent::exit);
  std::fflush(stdout);
  std::fflush(stderr);
  // The viewer thread and the tasks are not joined: end here, without running static destructors
  // under threads that may still use them.
  std::_Exit(0);
}

}  // namespace tallowmere
