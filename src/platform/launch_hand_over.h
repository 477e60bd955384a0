#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

// How the desktop asked for a launch's window to come forward: the startup notification id (X11) and
// the activation token (Wayland) it gave the launch, empty where it gave none. The running instance
// brings its window forward with them on the launch's behalf.
struct LaunchActivation {
  std::string startup_id;        // DESKTOP_STARTUP_ID
  std::string activation_token;  // XDG_ACTIVATION_TOKEN

  bool empty() const { return startup_id.empty() && activation_token.empty(); }
  bool operator==(const LaunchActivation&) const = default;
};

// What a second launch hands to the running instance.
struct LaunchHandOver {
  std::string working_folder;          // empty when it could not be read
  std::vector<std::string> arguments;  // the program path first
  // Travels beside the hand-over message, never in its data (on Linux as a message of its own, sent
  // ahead of it).
  LaunchActivation activation{};

  bool operator==(const LaunchHandOver&) const = default;
};

// The message kinds the running instance understands. The first is what a second launch sends: the
// working folder, then 0x00 before each argument. The second is the older form, text up to its
// first 0x00 with the pieces separated by "|".
inline constexpr std::uint64_t HAND_OVER_KIND = 1543;
inline constexpr std::uint64_t PIPED_HAND_OVER_KIND = 1542;

// A launch's startup notification, sent ahead of its hand-over: the startup id, 0x00, the activation
// token. A running instance that does not know the kind answers it and ignores it.
inline constexpr std::uint64_t LAUNCH_ACTIVATION_KIND = 1544;

// The data bytes of a HAND_OVER_KIND message.
std::string encode_hand_over(const LaunchHandOver& hand_over);

// The data bytes of a LAUNCH_ACTIVATION_KIND message, and what one says (ill-formed UTF-8 replaced).
std::string encode_activation(const LaunchActivation& activation);
LaunchActivation decode_activation(std::string_view data);

// This process's launch as a hand-over: the working folder (empty when it cannot be read), the
// arguments, the program path first, and the startup notification its environment carries, each as
// UTF-8 text with ill-formed bytes replaced.
LaunchHandOver current_launch_hand_over(const std::vector<std::string>& arguments);

// Whether a message of this kind is one of the two above.
bool is_hand_over_kind(std::uint64_t kind);

// Reads a message of either kind; none for any other kind. Ill-formed UTF-8 is replaced by U+FFFD;
// every piece counts, empty ones too, also at the end.
std::optional<LaunchHandOver> decode_hand_over(std::uint64_t kind, std::string_view data);

}  // namespace tallowmere
