#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallowmere {

// A launch's request to open one project and, optionally, one of its reports.
struct OpenArgs {
  std::string project;  // never empty, never begins with "--"
  std::string report;   // empty when no report was named

  bool operator==(const OpenArgs&) const = default;
};

// Finds "--open PROJECT [REPORT]" in a command line whose first element is the program path.
std::optional<OpenArgs> parse_open_args(const std::vector<std::string>& arguments);

}  // namespace tallowmere
