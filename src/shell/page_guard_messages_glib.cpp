#include "shell/page_guard_messages_glib.h"

#include <array>
#include <cstddef>

namespace tallowmere {

namespace {

constexpr std::array<const char*, 3> MESSAGE_NAMES = {
    "tallowmere-page-guard-ready",
    "tallowmere-page-guard-refused",
    "tallowmere-page-guard-stopped",
};

}  // namespace

EncodedPageGuardMessage encode_page_guard_message(const PageGuardMessage& message) {
  const char* name = MESSAGE_NAMES[static_cast<std::size_t>(message.kind)];
  if (message.kind == PageGuardMessageKind::ready) return {name, nullptr};
  return {name, g_variant_new_string(message.address.c_str())};
}

std::optional<PageGuardMessage> decode_page_guard_message(const char* name, GVariant* parameters) {
  for (std::size_t index = 0; index < MESSAGE_NAMES.size(); ++index) {
    if (g_strcmp0(name, MESSAGE_NAMES[index]) != 0) continue;
    const auto kind = static_cast<PageGuardMessageKind>(index);
    if (kind == PageGuardMessageKind::ready) return PageGuardMessage{kind, {}};
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
      return std::nullopt;
    return PageGuardMessage{kind, g_variant_get_string(parameters, nullptr)};
  }
  return std::nullopt;
}

}  // namespace tallowmere
