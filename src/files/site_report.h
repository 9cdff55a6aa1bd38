// webval-files --report FILE.html: one page for people, made to be read in a
// browser without a script or the network: a summary, the most frequent
// messages, and each file's findings beside the source lines they are about.
#pragma once

#include <string>
#include <vector>

#include "files/formats.h"

namespace webval {

// The page. Everything that comes from the documents (paths, source lines,
// messages) is escaped: it is text, never markup.
std::string SiteReport(const std::vector<CheckedFile>& files);

// `text` as HTML text: the five special characters as references, a byte
// that is not UTF-8 as U+FFFD.
std::string HtmlText(const std::string& text);

}  // namespace webval
