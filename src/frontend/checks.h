// The argument checks and the usage line.
#pragma once

#include <string>
#include <vector>

namespace webval {

// True when `args` (without the program name) are a known keyword and a
// readable document; records DocType and InputFile. Prints a message for each
// argument that is wrong. Throws WriteFailure if a message cannot be written.
bool CheckParams(const std::vector<std::string>& args);

// Each may set `ok` to false, never to true.
void CheckDocType(const std::string& keyword, bool& ok);
void CheckInputFile(const std::string& path, bool& ok);

// "Usage: <executable file name> <xhtml|html|css> <input file>".
void ShowUsage(const std::string& executable_name);

}  // namespace webval
