// The three process-wide values: set by the argument checks before the
// validator runs, read by the validator run and the report printer.
#pragma once

#include <string>

namespace webval {

enum DocTypeCode { kNoDocType = 0, kXhtml = 1, kHtml = 2, kCss = 3 };

extern std::string AppDir;     // install directory, with its trailing separator
extern int DocType;            // 0 until the keyword is known, then its position
extern std::string InputFile;  // the document path exactly as typed

}  // namespace webval
