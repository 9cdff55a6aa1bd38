// The three process-wide values: set by the argument checks before the
// validator runs, read by the validator run and the report printer.
#pragma once

#include <string>

namespace webval {

enum DocTypeCode { kNoDocType = 0, kXhtml = 1, kHtml = 2, kCss = 3 };

extern std::string AppDir;     // install directory, with its trailing separator
extern int DocType;            // 0 until the keyword is known, then its position
extern std::string InputFile;  // the document path exactly as typed

class CheckCancel;

// One document to check: its type, the install that checks it, its path as
// typed. webval's own run is the three values above; a long-running caller
// (the language server) checks many at once, each with its own.
struct Document {
  int doc_type = kNoDocType;
  std::string app_dir;
  std::string input_file;
  // An HTML5 page's findings also say where what they point at ends,
  // "L:C-L:C" in place of "L:C", where the checker knows it.
  bool ranges = false;
  // The folder whose files the document may have onsgmls read; empty: the
  // project of `input_file` itself (a caller that checks a copy of the
  // document names the original's).
  std::string project;
  // A folder where onsgmls also looks for the DTDs and entities the document
  // names by relative system identifiers: the original's, for a copy.
  std::string search_folder;
  // Seconds a validator may run before it is stopped and the check counts
  // as failed; 0 for no limit.
  int timeout_seconds = 0;
  // Set: another thread may end the check's validator through it.
  CheckCancel* cancel = nullptr;
  // The validator is killed if the thread that checks ends first, and so
  // when the process does, however it ends.
  bool bound = false;
};

}  // namespace webval
