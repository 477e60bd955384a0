/*
 * Builds the program path and argument list that start an update installer: an NSIS program
 * directly, or a Windows Installer package through msiexec.exe. Program arguments, minus the
 * program path, are passed on for the relaunch after installing. For NSIS they are quoted one by
 * one; for a package they are escaped into one LAUNCHAPPARGS property. The caller's extra
 * installer arguments are appended unchanged.
 */
#include "update/installer_command_line.h"

#include "platform/windows_command_line.h"

namespace tallowmere {
namespace {

bool contains_any(const std::string& text, const char* characters) {
  return text.find_first_of(characters) != std::string::npos;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains from (a
  // quote becomes four quotes) is not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::span<const std::string> after_program_path(std::span<const std::string> program_arguments) {
  // Drops the first element, the program path; an empty list stays empty.
  return program_arguments.empty() ? program_arguments : program_arguments.subspan(1);
}

}  // namespace

std::string quote_installer_argument(const std::string& argument) {
  return quote_windows_argument(argument, " \t/");
}

std::string escape_launch_argument(const std::string& argument) {
  // An empty argument becomes four double quotes rather than vanishing from the joined text.
  if (argument.empty()) return "\"\"\"\"";
  // Only a space or a double quote forces escaping; a tab or a backslash passes through as it
  // stands.
  if (!contains_any(argument, " \"")) return argument;
  std::string escaped = argument;
  replace_all(escaped, "\"", "\"\"\"\"");
  const std::size_t equals = escaped.find('=');
  // An option with a value keeps its name bare and wraps only the value: -x=a b becomes -x=""a
  // b"", while a plain a b becomes ""a b"" on the next line.
  if (escaped.starts_with("-") && equals != std::string::npos) {
    return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

InstallerCommand nsis_installer_command(const std::string& installer_path, InstallMode mode,
                                        std::span<const std::string> program_arguments,
                                        std::span<const std::string> installer_args) {
  InstallerCommand command{installer_path, {}};
  switch (mode) {
    case InstallMode::passive:
      // The mode picks only the leading switches; /ARGS stays last among them so the program
      // arguments follow it.
      command.arguments = {"/P", "/UPDATE", "/R", "/ARGS"};
      break;
    case InstallMode::quiet:
      command.arguments = {"/S", "/UPDATE", "/R", "/ARGS"};
      break;
    case InstallMode::basic_ui:
      command.arguments = {"/UPDATE", "/ARGS"};
      break;
  }
  for (const std::string& argument : after_program_path(program_arguments)) {
    command.arguments.push_back(quote_installer_argument(argument));
  }
  command.arguments.insert(command.arguments.end(), installer_args.begin(), installer_args.end());
  return command;
}

InstallerCommand msi_installer_command(const std::string& package_path, InstallMode mode,
                                       std::span<const std::string> program_arguments,
                                       std::span<const std::string> installer_args,
                                       const std::optional<std::string>& system_root) {
  InstallerCommand command;
  command.program = system_root ? *system_root + "\\System32\\msiexec.exe" : "msiexec.exe";
  // The temporary folder may hold a space; the package path must still reach the installer as one
  // argument, so it gets the plain Windows quoting.
  command.arguments.push_back(quote_windows_argument(package_path, " \t\""));
  const char* mode_argument = mode == InstallMode::quiet      ? "/quiet"
                              : mode == InstallMode::basic_ui ? "/qb+"
                                                              : "/passive";
  // Inserted at the front after the package path was pushed, giving /i, package, mode,
  // /promptrestart, extra arguments, AUTOLAUNCHAPP, LAUNCHAPPARGS.
  command.arguments.insert(command.arguments.begin(), "/i");
  command.arguments.push_back(mode_argument);
  command.arguments.push_back("/promptrestart");
  command.arguments.insert(command.arguments.end(), installer_args.begin(), installer_args.end());
  command.arguments.push_back("AUTOLAUNCHAPP=True");
  std::string launch_arguments;
  for (const std::string& argument : after_program_path(program_arguments)) {
    // Escaped arguments are joined with single spaces, and the whole list is then wrapped in one
    // pair of quotes.
    if (!launch_arguments.empty()) launch_arguments += ' ';
    launch_arguments += escape_launch_argument(argument);
  }
  command.arguments.push_back("LAUNCHAPPARGS=\"" + launch_arguments + "\"");
  return command;
}

}  // namespace tallowmere
