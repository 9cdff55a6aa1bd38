// Which validator checks which kind of document, and how it is called.
#pragma once

#include <string>
#include <vector>

namespace webval {

// Keywords in table order; a keyword's position (from 1) is its DocType.
extern const char* const DocTypeNames[3];

// The child's argument vector for a document type: program first, every
// element one argument whatever bytes it holds.
std::vector<std::string> ValidatorCommand(int doc_type, const std::string& app_dir,
                                          const std::string& input_file);

// NAME=value entries added to the validator's environment for a document.
// HTML run by onsgmls is read one byte per character unless onsgmls is told
// otherwise, so a UTF-8 page is announced as such; a user who has set either
// setting has decided, and nothing is added then.
std::vector<std::string> ValidatorEnvironment(int doc_type, const std::string& input_file);

}  // namespace webval
