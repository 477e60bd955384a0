// What every platform's shell shares: the state registry, the builder and the order of its plugins,
// the run of the event loop around setup and exit, and the last-window rule.
#include <algorithm>
#include <future>

#include "base/exit_now.h"
#include "base/fail_fast.h"
#include "platform/command_line.h"
#include "platform/thread.h"
#include "shell/app_core.h"
#include "shell/callback_guard.h"
#include "shell/main_thread.h"

namespace tallowmere {

// --- AppHandle -----------------------------------------------------------------------------------

const std::any& AppHandle::find_state(std::type_index type) const {
  const auto found = m_core->states.find(type);
  if (found == m_core->states.end()) fail_fast("state record looked up before it was registered");
  return found->second;
}

std::optional<WebViewWindow> AppHandle::window(std::string_view label) const {
  std::lock_guard lock(m_core->windows_mutex);
  for (const auto& window : m_core->windows) {
    if (window->settings.label == label && window->open) return WebViewWindow(window);
  }
  return std::nullopt;
}

void AppHandle::spawn(std::function<void()> task) const {
  start_detached_thread(std::move(task));
}

void AppHandle::open_url(const std::string& address) const {
  if (!m_core->url_opener) return;
  run_on_main_thread([address] { open_with_default_handler(address); });
}

const std::string& AppHandle::name() const {
  return m_core->config.name;
}

const std::string& AppHandle::version() const {
  return m_core->config.version;
}

const nlohmann::json& AppHandle::plugin_settings(std::string_view plugin) const {
  static const nlohmann::json none;
  const auto found = m_core->config.plugins.find(plugin);
  return found != m_core->config.plugins.end() ? *found : none;
}

const std::vector<std::string>& AppHandle::arguments() const {
  return m_core->arguments;
}

void AppHandle::clean_up_before_exit() const {
  auto clean_up = [core = m_core] {
    core->cleaning_up = true;
    std::vector<std::shared_ptr<WindowCore>> windows;
    {
      std::lock_guard lock(core->windows_mutex);
      windows = core->windows;
    }
    for (const auto& window : windows) {
      if (window->native) close_native_window(*window->native);
    }
  };
  if (on_main_thread()) {
    clean_up();
    return;
  }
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
  auto window = std::make_shared<WindowCore>();
  window->app = m_core;
  window->self = window;
  window->settings = std::move(settings);
  auto native = create_native_window(*m_core, *window);
  if (!native) return Error{native.error()};
  window->native = std::move(native).value();
  window->open = true;
  {
    std::lock_guard lock(m_core->windows_mutex);
    m_core->windows.push_back(window);
  }
  return WebViewWindow(window);
}

namespace {

// A hand-over waits while a window's page is on its way, so that a flood of launches asks the web engine
// for one page at a time, the latest; never longer than this, so that a page that never comes (or a
// navigation the engine drops without a word) does not keep launches out.
constexpr std::chrono::milliseconds HAND_OVER_HOLD_LIMIT{1'000};

bool navigation_pending(AppCore& app) {
  std::lock_guard lock(app.windows_mutex);
  return std::any_of(app.windows.begin(), app.windows.end(),
                     [](const auto& window) { return window->navigation_pending; });
}

void release_held_hand_over(AppCore& app) {
  if (auto take = std::exchange(app.held_hand_over, nullptr)) take();
}

// On the main thread: `take` hands the receiver's waiting hand-over to the program, now or once the
// page is no longer on its way. Launches that come meanwhile replace the waiting one.
void take_hand_over_when_settled(AppCore& app, std::function<void()> take) {
  if (!navigation_pending(app)) {
    take();
    return;
  }
  app.held_hand_over = std::move(take);
  post_to_main_thread_after(HAND_OVER_HOLD_LIMIT, [&app, hold = ++app.hand_over_holds] {
    if (hold == app.hand_over_holds) release_held_hand_over(app);
  });
}

}  // namespace

void window_navigation_settled(WindowCore& window) {
  window.navigation_pending = false;
  const auto app = window.app.lock();
  if (!app || !app->held_hand_over || navigation_pending(*app)) return;
  // Not from within the engine's own signal: the hand-over may navigate again.
  post_to_main_thread([app] {
    if (!navigation_pending(*app)) release_held_hand_over(*app);
  });
}

void window_destroyed(WindowCore& window) {
  window.open = false;
  window.native.reset();
  const auto app = window.app.lock();
  if (!app) return;
  bool last = false;
  {
    std::lock_guard lock(app->windows_mutex);
    std::erase_if(app->windows, [&](const auto& open) { return open.get() == &window; });
    last = app->windows.empty();
  }
  if (!last || app->cleaning_up) return;
  // The exit request carries no code and the program never prevents it: the loop ends with 0.
  if (app->on_event) app->on_event(AppHandle(app), RunEvent::exit_requested);
  quit_event_loop(*app->toolkit);
}

// --- AppBuilder ----------------------------------------------------------------------------------

AppBuilder::AppBuilder() : m_core(std::make_shared<AppCore>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

namespace {

Status start_single_instance(AppCore& app, std::optional<SingleInstance> guard) {
  if (!guard) return success();
  auto receiving = guard->receive(
      [&app](LaunchHandOver launch) {
        if (!app.on_second_instance) return;
        // A window brought forward meanwhile comes forward on the launch's behalf.
        app.launch_activation = &launch.activation;
        run_guarded("second launch", [&] {
          app.on_second_instance(AppHandle(app.self.lock()), std::move(launch.arguments),
                                 std::move(launch.working_folder));
        });
        app.launch_activation = nullptr;
      },
      [&app](std::function<void()> take) {
        post_to_main_thread(
            [&app, take = std::move(take)]() mutable { take_hand_over_when_settled(app, std::move(take)); });
      });
  if (!receiving) return receiving;
  app.instance_guard = std::move(guard);
  return success();
}

}  // namespace

AppBuilder& AppBuilder::single_instance(SecondInstanceCallback callback,
                                        std::optional<SingleInstance> guard) {
  m_core->on_second_instance = std::move(callback);
  // Plugins are copyable callables; the guard is not.
  auto taken = std::make_shared<std::optional<SingleInstance>>(std::move(guard));
  m_plugins.push_back([core = m_core.get(), taken](const AppHandle&) {
    return start_single_instance(*core, std::move(*taken));
  });
  return *this;
}

AppBuilder& AppBuilder::url_opener() {
  m_core->url_opener = true;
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
  mark_main_thread();
  std::shared_ptr<AppCore> core = std::move(m_core);
  core->self = core;
  core->config = std::move(config);
  core->arguments = command_line_arguments();
  auto toolkit = start_toolkit(*core);
  if (!toolkit) return Error{toolkit.error()};
  core->toolkit = std::move(toolkit).value();

  const AppHandle handle(core);
  for (const auto& initialize : m_plugins) {
    if (auto status = initialize(handle); !status) return Error{status.error()};
  }
  return App(core);
}

// --- App -----------------------------------------------------------------------------------------

void App::run(RunEventCallback on_event) {
  m_core->on_event = std::move(on_event);
  // Asked by the system to end, the program leaves as after its last window: through the exit event.
  quit_event_loop_on_end_request(*m_core->toolkit);
  run_event_loop(*m_core->toolkit, [core = m_core] {
    const AppHandle handle(core);
    if (core->setup) {
      auto setup = std::move(core->setup);
      const Status status = run_guarded("setup", [&] { return setup(handle); });
      if (!status) fail_fast(status.error());
    }
    run_guarded("ready event", [&] { core->on_event(handle, RunEvent::ready); });
  });

  m_core->on_event(handle(), RunEvent::exit);
  // The viewer thread and the tasks are not joined.
  exit_now(0);
}

}  // namespace tallowmere
