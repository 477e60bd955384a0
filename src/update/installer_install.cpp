#include "update/installer_install.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/exit_now.h"
#include "base/path_utf8.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/installer_launch.h"
#include "platform/os_error.h"
#include "update/archive_extraction.h"
#include "update/installer_command_line.h"
#include "update/path_text.h"
#include "update/release_file_kind.h"
#include "update/update_folder.h"

namespace tallowmere {
namespace {

struct Installer {
  std::filesystem::path path;
  bool is_package = false;  // a Windows Installer package rather than a program
};

// Deletes the installer file again unless the install got as far as starting it.
class InstallerFileGuard {
 public:
  explicit InstallerFileGuard(std::filesystem::path path) : m_path(std::move(path)) {}
  ~InstallerFileGuard() {
    if (m_armed) remove_now();
  }
  InstallerFileGuard(const InstallerFileGuard&) = delete;
  InstallerFileGuard& operator=(const InstallerFileGuard&) = delete;
  void keep() { m_armed = false; }
  void remove_now() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
    m_armed = false;
  }

 private:
  std::filesystem::path m_path;
  bool m_armed = true;
};

Status write_installer_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  auto file = open_for_writing(path, WriteMode::create_new);
  if (!file) return Error{file.error() + " at path " + quoted_path(path)};
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file->get()) == bytes.size();
  const std::string write_error = written ? std::string() : last_os_error_text();
  const Status closed = close_file(std::move(file).value());
  if (!written || !closed) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return Error{(!written ? write_error : closed.error()) + " at path " + quoted_path(path)};
  }
  return success();
}

// The first file of the folder's listing, in name order, whose extension is exactly "exe" or "msi".
std::optional<Installer> find_installer(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error)) names.push_back(entry.path());
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name.extension() == ".exe") return Installer{name, false};
    if (name.extension() == ".msi") return Installer{name, true};
  }
  return std::nullopt;
}

}  // namespace

Status install_release(const FoundRelease& release, std::span<const std::uint8_t> bytes) {
  const ReleaseFileKind kind = recognise_release_file(bytes);
  if (kind == ReleaseFileKind::unknown) return Error{"invalid updater binary format"};

  const auto temporary = temporary_folder();
  if (!temporary) return Error{temporary.error()};
  const std::string& app = release.fixed.app_name;
  auto folder = make_update_folder(*temporary, app, release.version);
  if (!folder) return Error{folder.error()};

  Installer installer;
  if (kind == ReleaseFileKind::zip_archive) {
    if (Status extracted = extract_zip_archive(bytes, *folder); !extracted) return extracted;
    auto found = find_installer(*folder);
    if (!found) return Error{"binary for the current target not found in the archive"};
    installer = std::move(*found);
  } else {
    installer.is_package = kind == ReleaseFileKind::windows_installer_package;
    installer.path =
        *folder / (app + "-" + release.version + "-installer" + (installer.is_package ? ".msi" : ".exe"));
    if (Status written = write_installer_file(installer.path, bytes); !written) return written;
  }
  InstallerFileGuard guard(installer.path);
  // This build starts the installer itself, so it must be executable by its owner.
  std::error_code error;
  std::filesystem::permissions(installer.path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) return Error{os_error_text(error.value()) + " at path " + quoted_path(installer.path)};

  const auto& settings = release.settings;
  const auto& program_arguments = release.fixed.program_arguments;
  const InstallerCommand command =
      installer.is_package
          ? msi_installer_command(path_to_utf8(installer.path), settings.install_mode, program_arguments,
                                  settings.installer_args, environment_text("SYSTEMROOT"))
          : nsis_installer_command(path_to_utf8(installer.path), settings.install_mode, program_arguments,
                                   settings.installer_args);
  // Refused now, the failure still reaches the page; after the clean-up there is no page to show it.
  if (Status startable = check_installer_start(command.program); !startable) return startable;

  if (release.fixed.before_exit) release.fixed.before_exit();
  const Status started = launch_installer(command.program, command.arguments);
  if (started) {
    guard.keep();
  } else {
    guard.remove_now();
  }
  // The clean-up has closed the windows, so the program ends whether the installer runs or not: a
  // windowless process would keep the viewer and swallow every later launch.
  if (release.fixed.end_process) {
    release.fixed.end_process();
  } else {
    exit_now(0);
  }
  return started;
}

}  // namespace tallowmere
