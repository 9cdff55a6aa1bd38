// A report as a site that has adopted webval sees it: its config's filters
// and lowest level, and the document's own directives
// (<!-- webval-disable-next-line rule --> and the like) applied to webval's
// lines. The same for webval, webval-files and the language server.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "bridge/prologue.h"
#include "findings/config.h"
#include "findings/text.h"

namespace webval::findings {

struct Adoption {
  std::string kept;       // the lines to report, in order, each at the level reported
  std::string in_source;  // findings (with their notes) that a directive suppressed
  std::string external;   // findings (with their notes) that the config dropped
};

// `report`: webval's lines for a document, which name it `path`; `route`:
// how it was checked; `text`: its text as its validator read it (UTF-8),
// whose comments hold its directives; `columns`: how that validator counts
// columns, for the place of a directive that suppressed nothing; `file`: the
// document's path relative to the config's folder, for the config's globs.
Adoption Adopt(std::string_view report, const std::string& path, const Route& route, std::string_view text,
               Columns columns, const Config& config, const std::string& file);

// Whether `text` may hold a directive: a quick look before a full one.
bool MayHoldDirectives(std::string_view text);

// How many findings of each rule `report` holds (notes aside).
std::map<std::string, std::size_t> RuleCounts(std::string_view report, const std::string& path, const Route& route);

// `report` without the findings of the rules in `rules`, which are added,
// with their notes, to `dropped`.
std::string WithoutRules(std::string_view report, const std::string& path, const Route& route,
                         const std::set<std::string>& rules, std::string& dropped);

}  // namespace webval::findings
