#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tallowmere {

// Makes a new folder "APP-VERSION-updater-XXXXXX" in parent, the last six characters random letters
// and digits; a name that is taken is never reused, a new one is drawn. Only the owner may enter it.
Result<std::filesystem::path> make_update_folder(const std::filesystem::path& parent,
                                                 const std::string& app_name, const std::string& version);

}  // namespace tallowmere
