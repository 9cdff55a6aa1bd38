// Which validator checks which kind of document, and how it is called.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace webval {

// Keywords in table order; a keyword's position (from 1) is its DocType.
extern const char* const DocTypeNames[3];

// The child's argument vector for a document type: program first, every
// element one argument whatever bytes it holds.
// An HTML5 document (`html5`) of either markup type goes to the HTML5
// checker instead of onsgmls.
std::vector<std::string> ValidatorCommand(int doc_type, const std::string& app_dir,
                                          const std::string& input_file, bool html5 = false);

// The archives whose classes a warm checker for the document type runs (for
// its key), and the command that starts one: `java` as found, listening at
// `socket`, ending after `idle_seconds` without a request. Empty for a type
// that has no warm checker.
std::vector<std::string> WarmArchives(int doc_type, const std::string& app_dir, bool html5);
std::vector<std::string> WarmServerCommand(int doc_type, const std::string& app_dir, bool html5,
                                           const std::string& java, const std::string& socket,
                                           const std::string& idle_seconds);

// NAME=value entries added to the validator's environment for a document.
// HTML run by onsgmls is read one byte per character unless onsgmls is told
// otherwise, so a UTF-8 page is announced as such; a user who has set any of
// onsgmls's encoding settings has decided, and nothing is added then.
// `prologue` is the start of the document (ReadPrologue).
std::vector<std::string> ValidatorEnvironment(int doc_type, std::string_view prologue);

}  // namespace webval
