// The two kinds of pattern a config holds: globs of files and wildcards of
// rule ids and messages. Matched without regular expressions and without
// recursion, in time bounded by the pattern's length times the text's.
#pragma once

#include <string>
#include <string_view>

namespace webval::findings {

// Whether `path` ('/' between its parts; relative to the config's folder)
// matches `glob`: "**" any number of whole parts (none too), "*" any text
// within a part, "?" one character within a part; anything else itself.
bool GlobMatches(std::string_view glob, std::string_view path);

// Why `glob` is not one a config may hold: empty, absolute, with "**" that is
// not a whole part ("a**"), or with "." or ".." parts; empty when it is good.
std::string GlobProblem(std::string_view glob);

// Whether `text` matches `pattern`, whole: "*" any text, anything else itself.
bool WildcardMatches(std::string_view pattern, std::string_view text);

}  // namespace webval::findings
