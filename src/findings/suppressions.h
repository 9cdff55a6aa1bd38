// Bulk suppressions: the findings a site has accepted, as counts per file
// and rule in webval-suppressions.json. A file's findings of a rule are
// dropped while there are at most as many as recorded; above that, all of
// them are reported. The file only shrinks unless it is written anew.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace webval::findings {

struct Suppressions {
  std::string path;    // the file
  std::string folder;  // its folder (real path): the files in it are named relative to it
  // File ('/' between its parts) -> rule -> count.
  std::map<std::string, std::map<std::string, std::size_t>> counts;
  std::string problem;  // why the file could not be read; empty when it could, or does not exist
};

// The file at `path`; no counts when it does not exist.
Suppressions ReadSuppressions(const std::string& path);

// The file's text: sorted by file and rule, so that it diffs well in review.
std::string SuppressionsText(const Suppressions& suppressions);

}  // namespace webval::findings
