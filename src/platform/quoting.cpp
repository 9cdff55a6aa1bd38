/*
 * Builds a command line from separate arguments: JoinQuoted runs the quoting function it is given
 * over each element, so one loop serves both the POSIX and the Windows rules.
 */
#include "quoting.h"

#include <cstring>

namespace webval::platform {

std::string QuoteShellWord(const std::string& word) {
  static const char kSafe[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@%+=:,./_-";
  bool bare = !word.empty();
  for (char c : word) {
    // strchr also matches the terminator of kSafe, so a zero byte needs its own test.
    if (c == '\0' || std::strchr(kSafe, c) == nullptr) {
      bare = false;
      break;
    }
  }
  if (bare) return word;
  std::string quoted = "'";
  for (char c : word) {
    // Single quotes cannot nest, so it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string QuoteWindowsArgument(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      // Held back until the next byte is known: one before a quote becomes 1 * 2 + 1 = 3.
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows: double the run that stands before it.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string JoinQuoted(const std::vector<std::string>& argv,
                       std::string (*quote)(const std::string&)) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    line += quote(argv[i]);
  }
  return line;
}

}  // namespace webval::platform
