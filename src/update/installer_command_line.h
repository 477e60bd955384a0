#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "update/updater_settings.h"

namespace tallowmere {

// The program to start and its arguments, each as the installer's parameter text carries it (program
// arguments already quoted or escaped). The Windows layer joins them into one parameter text
// (windows_parameter_text); the Linux layer hands them over one by one.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> arguments;
};

// Encloses an argument in double quotes when it is empty or holds a space, a tab or a solidus, with
// backslashes and double quotes escaped so a Windows program splits it back into the same argument.
std::string quote_installer_argument(const std::string& argument);

// Escapes one program argument for the LAUNCHAPPARGS property of the Windows Installer.
std::string escape_launch_argument(const std::string& argument);

// The NSIS installer started with the mode's switches, relaunch with the program's arguments (the
// program path, first in program_arguments, left out), then the extra installer arguments.
InstallerCommand nsis_installer_command(const std::string& installer_path, InstallMode mode,
                                        std::span<const std::string> program_arguments,
                                        std::span<const std::string> installer_args);

// The system's installer program for a Windows Installer package. system_root is the SYSTEMROOT
// variable when it is set and valid Unicode.
InstallerCommand msi_installer_command(const std::string& package_path, InstallMode mode,
                                       std::span<const std::string> program_arguments,
                                       std::span<const std::string> installer_args,
                                       const std::optional<std::string>& system_root);

}  // namespace tallowmere
