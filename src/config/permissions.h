#pragma once

#include <map>
#include <string>
#include <vector>

namespace tallowmere {

// Our window shell offers pages no command channel at all (no message handler, no exposed object),
// so there is nothing to describe and nothing to grant: both records stay empty, and a page can only
// navigate.
struct PermissionCatalogue {
  std::map<std::string, std::vector<std::string>> manifests;
};

struct PermissionGrants {
  std::map<std::string, std::vector<std::string>> allowed_commands;
  std::map<std::string, std::vector<std::string>> denied_commands;
};

}  // namespace tallowmere
