// webval's report for a document, read back into findings: what each says,
// where, its notes, and the one edit it names, if it names one. One form for
// every program that reads reports back: the language server makes
// diagnostics of them at its edge, webval-files its reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/prologue.h"
#include "findings/text.h"

namespace webval::findings {

struct Note {
  Range range;
  long line = 0, column = 0;  // as for Finding
  std::string message;
};

struct Finding {
  char type = 'E';  // E, W or I
  // What it is about, in the units the caller counts in.
  Range range;
  // The validator's place: its line from 1, and its column from 1 in
  // characters of that line; 0 when it named none.
  long line = 0, column = 0;
  // Where what it is about ends, when the validator says (the Nu checker
  // does): the line, and the column after its last character; 0 otherwise.
  long end_line = 0, end_column = 0;
  std::string message;
  // Its rule's id (RuleId), where the caller asks for one.
  std::string rule;
  // For a finding not reported: "inSource" when a directive in the document
  // suppressed it, "external" when a config or a suppressions file did.
  std::string suppression;
  std::vector<Note> notes;
  // "did you mean": the text to write in place of `fix`, when the finding
  // says exactly that; empty otherwise.
  std::string replacement;
  Range fix;
};

// The findings of `report`, whose lines name the document `path`, placed in
// `text` (what was checked) with columns counted in `columns`. Lines that
// name no place in it are left in `other`, as they are.
std::vector<Finding> ReadFindings(std::string_view report, const std::string& path, const Text& text,
                                  Columns columns, Encoding encoding, std::vector<std::string>& other);

// How the validator of `route` counts its columns in the UTF-8 text of the
// document whose bytes start with `prologue`, decoded as that validator reads
// them (ValidatorCharset): the Java checkers in UTF-16 units; onsgmls in
// bytes for XML, characters for HTML, which it reads one byte to a character
// unless told that a page is UTF-8.
Columns ValidatorColumns(const Route& route, std::string_view prologue);

// What a finding at byte `offset` points at: a tag from its '<', a quoted
// value, the word around or just before it; one character where there is
// none of these, nothing at the end of a line.
Range TokenAt(const Text& text, std::size_t offset, Encoding encoding);

}  // namespace webval::findings
