/*
 * Recognises local viewer addresses and builds the viewer page address by appending form-encoded
 * pairs to the existing query.
 */
#include "viewer/viewer_address.h"

#include <string>
#include <utility>
#include <vector>

namespace tallowmere {

bool is_local_viewer(const Url& url) {
  if (url.scheme() != "http") return false;
  const auto host = url.host();
  return host && *host == "127.0.0.1";
}

Url viewer_url_for(const Url& viewer, const std::optional<OpenArgs>& open) {
  Url page = viewer;
  const auto fragment = viewer.fragment();
  std::string query(page.query().value_or(std::string_view()));

  std::vector<std::pair<std::string, std::string>> pairs{{"app", "1"}};
  if (open) {
    pairs.emplace_back("project", open->project);
    if (!open->report.empty()) pairs.emplace_back("report", open->report);
  }
  // An existing query, even one ending in "&", is kept as it stands; the pairs follow it.
  for (const auto& pair : pairs) {
    if (!query.empty()) query += '&';
    // Each pair is encoded on its own, so the "&" between pairs is added here.
    query += form_urlencode_pairs({pair});
  }
  // The fragment was saved before this point and is set again after the new query.
  page.set_fragment(std::nullopt);
  page.set_query(query);
  if (fragment) page.set_fragment(*fragment);
  return page;
}

}  // namespace tallowmere
