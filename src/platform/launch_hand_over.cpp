/*
 * Builds and reads the messages a second launch sends to the running instance. A hand-over is the
 * working folder followed by each argument after a 0x00, and an activation is the startup id, a
 * 0x00, then the token. current_launch_hand_over gathers this process's own values as UTF-8, and
 * decode_hand_over reads both the 0x00 form and the older "|" form through the same split helper.
 */
#include "platform/launch_hand_over.h"

#include <filesystem>
#include <system_error>

#include "base/path_utf8.h"
#include "base/utf8.h"
#include "platform/environment.h"

namespace tallowmere {
namespace {

// Every separator starts a new piece, so "a|" gives "a" and "", and empty text gives one empty
// piece; the result is never empty, which decode_hand_over relies on.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (true) {
    const auto end = text.find(separator);
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

// An empty folder with no arguments encodes as empty data, which decodes back to the same
// hand-over: one empty piece, taken as the folder.
std::string encode_hand_over(const LaunchHandOver& hand_over) {
  std::string data = hand_over.working_folder;
  for (const auto& argument : hand_over.arguments) {
    data.push_back('\0');
    data.append(argument);
  }
  return data;
}

std::string encode_activation(const LaunchActivation& activation) {
  return activation.startup_id + '\0' + activation.activation_token;
}

LaunchActivation decode_activation(std::string_view data) {
  // Data without a 0x00 is all startup id with an empty token: "id" gives {"id", ""}.
  const auto end = data.find('\0');
  LaunchActivation activation{replace_invalid_utf8(data.substr(0, end)), {}};
  if (end != std::string_view::npos) activation.activation_token = replace_invalid_utf8(data.substr(end + 1));
  return activation;
}

LaunchHandOver current_launch_hand_over(const std::vector<std::string>& arguments) {
  LaunchHandOver launch;
  std::error_code error;
  const auto working_folder = std::filesystem::current_path(error);
  // A working folder that cannot be read is left empty rather than failing the launch.
  if (!error) launch.working_folder = replace_invalid_utf8(path_to_utf8(working_folder));
  launch.arguments.reserve(arguments.size());
  for (const auto& argument : arguments)
    launch.arguments.push_back(replace_invalid_utf8(argument));
  launch.activation = {environment_text("DESKTOP_STARTUP_ID").value_or(""),
                       environment_text("XDG_ACTIVATION_TOKEN").value_or("")};
  return launch;
}

bool is_hand_over_kind(std::uint64_t kind) {
  return kind == HAND_OVER_KIND || kind == PIPED_HAND_OVER_KIND;
}

std::optional<LaunchHandOver> decode_hand_over(std::uint64_t kind, std::string_view data) {
  if (!is_hand_over_kind(kind)) return std::nullopt;
  char separator = '\0';
  if (kind == PIPED_HAND_OVER_KIND) {
    // In the older form, anything after the first 0x00 is dropped before splitting.
    data = data.substr(0, data.find('\0'));
    separator = '|';
  }
  // Replacement never yields the separators, so decoding before splitting splits the same pieces.
  std::vector<std::string> pieces = split(replace_invalid_utf8(data), separator);
  // front() always exists because split yields at least one piece; for example, kind 1542 with
  // "/home|prog|a" gives folder "/home" and arguments "prog", "a".
  LaunchHandOver hand_over{std::move(pieces.front()), {}};
  hand_over.arguments.assign(std::make_move_iterator(pieces.begin() + 1),
                             std::make_move_iterator(pieces.end()));
  return hand_over;
}

}  // namespace tallowmere
