#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

// What a second launch hands to the running instance.
struct LaunchHandOver {
  std::string working_folder;          // empty when it could not be read
  std::vector<std::string> arguments;  // the program path first

  bool operator==(const LaunchHandOver&) const = default;
};

// The message kinds the running instance understands. The first is what a second launch sends: the
// working folder, then 0x00 before each argument. The second is the older form, text up to its
// first 0x00 with the pieces separated by "|".
inline constexpr std::uint64_t HAND_OVER_KIND = 1543;
inline constexpr std::uint64_t PIPED_HAND_OVER_KIND = 1542;

// The data bytes of a HAND_OVER_KIND message.
std::string encode_hand_over(const LaunchHandOver& hand_over);

// This process's launch as a hand-over: the working folder (empty when it cannot be read) and the
// arguments, the program path first, each as UTF-8 text with ill-formed bytes replaced.
LaunchHandOver current_launch_hand_over(const std::vector<std::string>& arguments);

// Whether a message of this kind is one of the two above.
bool is_hand_over_kind(std::uint64_t kind);

// Reads a message of either kind; none for any other kind. Ill-formed UTF-8 is replaced by U+FFFD;
// every piece counts, empty ones too, also at the end.
std::optional<LaunchHandOver> decode_hand_over(std::uint64_t kind, std::string_view data);

}  // namespace tallowmere
