// webval-files --report FILE.html: one page for people, made to be read in a
// browser without a script or the network: a summary, the most frequent
// messages, and each file's findings beside the source lines they are about.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "files/formats.h"

namespace webval {

// One file's part of the page, made where its check ran: its counts, the
// kinds of its messages, and its section (empty for a file with nothing to show).
struct ReportPart {
  bool made = false;
  bool unchecked = false;
  std::size_t index = 0;  // from 1, in the run's order: its section's anchor
  std::string path;
  std::size_t e = 0, w = 0, i = 0, in_source = 0, external = 0;
  std::map<std::string, std::pair<std::size_t, char>> kinds;  // kind -> count, type
  std::string section;
};
ReportPart ReportOfFile(const CheckedFile& file, std::size_t index);

// The page. Everything that comes from the documents (paths, source lines,
// messages) is escaped: it is text, never markup. `parts`, when given, one a
// file, made by ReportOfFile; else they are made here.
std::string SiteReport(const std::vector<CheckedFile>& files, const std::vector<ReportPart>* parts = nullptr);

// `text` as HTML text: the five special characters as references, a byte
// that is not UTF-8 as U+FFFD.
std::string HtmlText(const std::string& text);

}  // namespace webval
