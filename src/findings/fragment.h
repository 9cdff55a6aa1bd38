// HTML5 fragments and template partials, which a config names: each is
// checked as the body of a minimal page, and its findings are moved back to
// its own lines, the page's own dropped.
#pragma once

#include <string>
#include <string_view>

#include "findings/config.h"

namespace webval::findings {

// Whether the config names `file` (relative to its folder) as a fragment.
bool IsFragment(const Config& config, const std::string& file);

// The page a fragment is checked as: a first line of its own (doctype,
// html, head with a title, body), the fragment from the second, and the
// page's end on a line after it.
std::string FragmentPage(std::string_view fragment);

// The fragment's report from that of its page, which names the page
// `page_path`: each line of it names `path` instead, one line up; findings
// on the page's own lines, with their notes, are dropped.
std::string FragmentReport(std::string_view report, const std::string& page_path, const std::string& path,
                           std::string_view fragment);

}  // namespace webval::findings
