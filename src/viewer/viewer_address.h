#pragma once

#include <optional>

#include "base/url/url.h"
#include "viewer/open_args.h"

namespace tallowmere {

// True for an address of the local report viewer: scheme "http" and host "127.0.0.1" as written out.
bool is_local_viewer(const Url& url);

// The viewer page address: the viewer's address with "app=1" and the open request's project and report
// appended to its query, the fragment kept last.
Url viewer_url_for(const Url& viewer, const std::optional<OpenArgs>& open);

}  // namespace tallowmere
