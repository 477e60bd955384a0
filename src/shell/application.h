#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/single_instance.h"
#include "shell/builtin_pages.h"
#include "shell/web_view_window.h"

namespace tallowmere {

struct AppCore;
class App;

enum class RunEvent { ready, exit_requested, exit };

// An image of red-green-blue-alpha pixels, rows top to bottom.
struct ShellIcon {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// What the shell needs of the program's configuration.
struct ShellConfig {
  std::string identifier;  // keys the single-instance guard and names the web view's data folder
  std::string name;        // the application name
  std::string version;     // the application version in dotted text form
  nlohmann::json plugins;  // each plugin's settings under its name
  PageProvider pages;
  std::optional<ShellIcon> default_window_icon;
};

// A copyable handle of the running application, usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}

  // A state record registered with the builder, found by its type. Records are registered before the
  // application is built, so the registry never changes once threads run.
  template <class T>
  T& state() const {
    return *std::any_cast<std::shared_ptr<T>>(find_state(typeid(T)));
  }

  // The window with this label, if it is still open.
  std::optional<WebViewWindow> window(std::string_view label) const;

  // Runs a task on a background thread of its own; nothing waits for it.
  void spawn(std::function<void()> task) const;

  // Hands an address to the system's default handler; the outcome is ignored.
  void open_url(const std::string& address) const;

  const std::string& name() const;
  const std::string& version() const;

  // A plugin's settings, found under its name; null when there are none.
  const nlohmann::json& plugin_settings(std::string_view plugin) const;

  // The command line as recorded at start, the program path first.
  const std::vector<std::string>& arguments() const;

  // The shell's clean-up before an exit that bypasses the event loop: closes every window and its
  // web view without raising the exit events. Waits for the main thread when called elsewhere.
  void clean_up_before_exit() const;

  // Builds a web-view window (main thread only).
  Result<WebViewWindow> create_window(WindowSettings settings) const;

 private:
  const std::any& find_state(std::type_index type) const;
  std::shared_ptr<AppCore> m_core;
};

// A second launch's hand-over: its working folder and its arguments, program path first.
using SecondInstanceCallback =
    std::function<void(const AppHandle&, std::vector<std::string> arguments, std::string working_folder)>;
using SetupHook = std::function<Status(const AppHandle&)>;
using RunEventCallback = std::function<void(const AppHandle&, RunEvent)>;
using PluginInit = std::function<Status(const AppHandle&)>;

// Assembles the application: plugins in order, state records by type, the one-shot setup hook.
class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  // Hands every later launch to `callback`, once built, through the guard the caller holds as the
  // running instance. Without one the program runs all the same.
  AppBuilder& single_instance(SecondInstanceCallback callback, std::optional<SingleInstance> guard);
  // Lets the program open addresses with the system's default handler (AppHandle::open_url).
  AppBuilder& url_opener();
  AppBuilder& plugin(PluginInit initialize);

  // Registers a state record by its type; a type registered twice ends the process.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> record) {
    add_state(typeid(T), std::any(std::move(record)));
    return *this;
  }

  AppBuilder& setup(SetupHook hook);

  // Creates the event loop and initialises the plugins in the order they were added.
  Result<App> build(ShellConfig config) &&;

 private:
  void add_state(std::type_index type, std::any record);
  std::shared_ptr<AppCore> m_core;
  std::vector<PluginInit> m_plugins;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : m_core(std::move(core)) {}
  AppHandle handle() const { return AppHandle(m_core); }

  // Runs the event loop: setup first, then the ready event; when the last window has closed, or the
  // system has asked the program to end, the exit event, the shell's clean-up, and the end of the
  // process with code 0. Never returns.
  [[noreturn]] void run(RunEventCallback on_event);

 private:
  std::shared_ptr<AppCore> m_core;
};

}  // namespace tallowmere
