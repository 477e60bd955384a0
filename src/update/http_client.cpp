/*
 * Builds the User-Agent token from a fixed name and the build's version macro.
 */
#include "update/http_client.h"

namespace tallowmere {

std::string updater_user_agent() {
  return std::string("tallowmere-updater/") + TALLOWMERE_UPDATER_VERSION;
}

}  // namespace tallowmere
