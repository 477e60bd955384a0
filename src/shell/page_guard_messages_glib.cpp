#include "shell/page_guard_messages_glib.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace tallowmere {

namespace {

constexpr std::array<const char*, 4> MESSAGE_NAMES = {
    "tallowmere-page-guard-ready",
    "tallowmere-page-guard-refused",
    "tallowmere-page-guard-stopped",
    "tallowmere-page-guard-input",
};

// In the order of InputPlace.
constexpr std::array<std::string_view, 3> INPUT_PLACES = {"page", "page-frame", "outside"};

}  // namespace

std::optional<EncodedPageGuardMessage> encode_page_guard_message(const PageGuardMessage& message) {
  const char* name = MESSAGE_NAMES[static_cast<std::size_t>(message.kind)];
  switch (message.kind) {
    case PageGuardMessageKind::ready:
      return EncodedPageGuardMessage{name, nullptr};
    case PageGuardMessageKind::input:
      return EncodedPageGuardMessage{
          name, g_variant_new_string(INPUT_PLACES[static_cast<std::size_t>(message.place)].data())};
    case PageGuardMessageKind::refused:
    case PageGuardMessageKind::stopped:
      // A GVariant string must be UTF-8; anything else would arrive empty, if at all.
      if (!g_utf8_validate(message.address.data(), static_cast<gssize>(message.address.size()), nullptr))
        return std::nullopt;
      return EncodedPageGuardMessage{name, g_variant_new_string(message.address.c_str())};
  }
  return std::nullopt;
}

std::optional<PageGuardMessage> decode_page_guard_message(const char* name, GVariant* parameters) {
  for (std::size_t index = 0; index < MESSAGE_NAMES.size(); ++index) {
    if (g_strcmp0(name, MESSAGE_NAMES[index]) != 0) continue;
    const auto kind = static_cast<PageGuardMessageKind>(index);
    if (kind == PageGuardMessageKind::ready) return PageGuardMessage(kind);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
      return std::nullopt;
    const std::string_view text = g_variant_get_string(parameters, nullptr);
    if (kind != PageGuardMessageKind::input) return PageGuardMessage(kind, std::string(text));
    for (std::size_t place = 0; place < INPUT_PLACES.size(); ++place) {
      if (text == INPUT_PLACES[place]) return PageGuardMessage(static_cast<InputPlace>(place));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tallowmere
