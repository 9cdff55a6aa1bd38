// Turning an argument vector into one command-line string, by the rules of
// the two kinds of host. Pure text work, so both are built and tested everywhere.
#pragma once

#include <string>
#include <vector>

namespace webval::platform {

// One word as a POSIX shell reads it back unchanged: left bare when it holds
// only harmless bytes, otherwise in single quotes.
std::string QuoteShellWord(const std::string& word);

// One argument as CommandLineToArgvW and the C runtime split it back: always
// in double quotes, backslashes doubled only before a quote or at the end.
std::string QuoteWindowsArgument(const std::string& argument);

// Quotes each element with `quote` and joins them with single blanks.
std::string JoinQuoted(const std::vector<std::string>& argv,
                       std::string (*quote)(const std::string&));

}  // namespace webval::platform
