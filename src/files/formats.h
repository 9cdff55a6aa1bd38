// webval-files' reports for programs: one JSON document for the run, or a
// SARIF 2.1.0 log. Both are made from what webval printed for each file, its
// columns turned into characters of the line whichever validator spoke.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bridge/prologue.h"
#include "findings/findings.h"

namespace webval {

using findings::Finding;

struct CheckedFile {
  std::string path;      // as printed in its report
  std::string base;      // the folder named on the command line it was found in; empty for a file named
  int doc_type = 0;
  bool fragment = false;  // its config names it a fragment: checked as an HTML5 page's body
  // The name its report's lines give it when that is not `path`: a file whose
  // name is not UTF-8 or holds a control character is checked as a copy.
  std::string checked_as;
  std::string report;    // what webval printed on standard output
  std::string failure;   // and on standard error: it could not check the file
  bool unreadable = false;
  // The lines of its findings that were not reported: suppressed by its own
  // directives, or by the config or the suppressions file.
  std::string in_source, external;
  // Its findings, once read back (ReadBack), so that the reports need not read them again.
  bool read = false;
  std::vector<Finding> findings;
  std::vector<Finding> suppressed;  // each with its `suppression`
  // Its text as its validator read it (CheckedText), kept while the reports
  // of it are made on the thread that checked it.
  std::string text;
  // That text with its lines found, made once for all its reports (IndexedText).
  std::shared_ptr<const findings::Text> indexed;
  std::vector<std::string> other;
};

// The name the lines of `file`'s report give it.
inline const std::string& ReportName(const CheckedFile& file) { return file.checked_as.empty() ? file.path : file.checked_as; }

// How a checked file was read: as its prologue says, or as an HTML5 page's
// body for a fragment.
Route RouteOf(const CheckedFile& file, std::string_view prologue);

// The text of a checked file as its validator read it, in UTF-8: decoded
// from the encoding it read the file in (one it does not convert, as it is).
std::string CheckedText(const CheckedFile& file);
// The same, with its lines found: the one kept since ReadBack, else made now.
std::shared_ptr<const findings::Text> IndexedText(const CheckedFile& file);

// The findings of one file's report, and the lines of it that name no place.
// `suppressed`, when given: those not reported, each with its `suppression`.
std::vector<Finding> FindingsOf(const CheckedFile& file, std::vector<std::string>& other,
                                std::vector<Finding>* suppressed = nullptr);
// Reads them into `file`, for the reports to come.
void ReadBack(CheckedFile& file);

// One file's part of the JSON document, made where its check ran.
struct JsonPart {
  bool made = false;
  bool unchecked = false;
  std::size_t errors = 0, warnings = 0, infos = 0, suppressed = 0;
  std::string text;  // its entry in "files" or "unchecked"
};
JsonPart JsonOfFile(const CheckedFile& file);
// `parts`, when given, one a file, made by JsonOfFile; else they are made here.
std::string JsonReport(const std::vector<CheckedFile>& files, const std::vector<JsonPart>* parts = nullptr);
// The rules of the files' findings, one a line in the order of their ids:
// the id, how many findings it has, and the first one's message, tab between.
std::string RulesReport(const std::vector<CheckedFile>& files);
// How the SARIF log is made: `root`, the folder its paths are relative to
// (the current one when empty; the repository's in CI); at most
// `max_results` results shown (0: all); `named`, the folders named, for the
// run's automation id.
struct SarifOptions {
  std::string root;
  std::size_t max_results = 0;
  std::vector<std::string> named;
};
// One file's part of the log, made where its check ran: its results (each
// with its level, S for a suppressed one) and the rules they use, as JSON text.
struct SarifPart {
  bool made = false;
  std::vector<std::pair<char, std::string>> results;
  std::vector<std::pair<std::string, std::string>> rules;
};
SarifPart SarifOfFile(const CheckedFile& file, const std::string& current_directory, const SarifOptions& options);
// `parts`, when given, one a file, made by SarifOfFile; else they are made here.
std::string SarifReport(const std::vector<CheckedFile>& files, const std::string& current_directory,
                        const SarifOptions& options = SarifOptions(), const std::vector<SarifPart>* parts = nullptr);

// `text` with each byte that is not UTF-8 as U+FFFD.
std::string ValidUtf8(const std::string& text);

// What a kind of message has in common: its quoted words and numbers stand
// as "…" and N.
std::string MessageKind(const std::string& message);

}  // namespace webval
