#include "viewer/open_args.h"

#include <algorithm>
#include <string_view>

namespace tallowmere {
namespace {

constexpr std::string_view OPEN_OPTION = "--open";

bool begins_with_two_hyphens(std::string_view argument) {
  return argument.starts_with("--");
}

}  // namespace

std::optional<OpenArgs> parse_open_args(const std::vector<std::string>& arguments) {
  // The program path is scanned too, like every other element.
  const auto option = std::find(arguments.begin(), arguments.end(), OPEN_OPTION);
  if (option == arguments.end()) return std::nullopt;

  // Only the first "--open" counts; a bad project candidate ends the search.
  const auto project = option + 1;
  if (project == arguments.end() || project->empty() || begins_with_two_hyphens(*project)) {
    return std::nullopt;
  }

  OpenArgs request{*project, {}};
  const auto report = project + 1;
  if (report != arguments.end() && !begins_with_two_hyphens(*report)) request.report = *report;
  return request;
}

}  // namespace tallowmere
