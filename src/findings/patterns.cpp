/*
 * Matches text against "*" wildcards and paths against globs, byte by byte and to the end of both,
 * and words what is wrong with a glob. In WildcardMatches a '*' also covers '/', while in
 * GlobMatches only "**" crosses folders. GlobMatches does not itself call GlobProblem.
 */
#include "findings/patterns.h"

#include <vector>

namespace webval::findings {

bool WildcardMatches(std::string_view pattern, std::string_view text) {
  // The classic two-cursor walk: on a mismatch, the last '*' takes one more
  // character of the text.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // For "a*bc" on "abbc", 'c' fails at the second 'b'; the '*' then takes the first 'b' and
      // "bc" matches the rest.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool GlobMatches(std::string_view glob, std::string_view path) {
  // can[j]: the glob so far matches the first j characters of the path.
  const std::size_t n = path.size();
  std::vector<char> can(n + 1, 0), next(n + 1, 0);
  can[0] = 1;
  for (std::size_t g = 0; g < glob.size();) {
    // After the swap below, `next` still holds an older step's marks, which would count as
    // matches.
    std::fill(next.begin(), next.end(), 0);
    if (glob.compare(g, 2, "**") == 0) {
      // "**/" matches no part or any parts each with its '/'; a final "**"
      // matches the rest.
      const bool slash = g + 2 < glob.size() && glob[g + 2] == '/';
      for (std::size_t j = 0; j <= n; ++j) {
        if (!can[j]) continue;
        if (!slash) {
          for (std::size_t k = j; k <= n; ++k) next[k] = 1;
          break;
        }
        next[j] = 1;
        for (std::size_t k = j; k < n; ++k)
          if (path[k] == '/') next[k + 1] = 1;
      }
      g += slash ? 3 : 2;
    } else if (glob[g] == '*') {
      for (std::size_t j = 0; j <= n; ++j) {
        if (!can[j]) continue;
        next[j] = 1;
        // Stops at a '/', so "*.html" matches "a.html" but not "x/a.html".
        for (std::size_t k = j; k < n && path[k] != '/'; ++k) next[k + 1] = 1;
      }
      ++g;
    } else {
      for (std::size_t j = 0; j < n; ++j)
        if (can[j] && (glob[g] == '?' ? path[j] != '/' : path[j] == glob[g])) next[j + 1] = 1;
      ++g;
    }
    can.swap(next);
  }
  return can[n] != 0;
}

// Empty when the glob is acceptable, else the first fault found.
std::string GlobProblem(std::string_view glob) {
  if (glob.empty()) return "an empty glob";
  if (glob[0] == '/' || glob[0] == '\\' || (glob.size() > 1 && glob[1] == ':'))
    return "a glob is relative to the config's folder, not absolute";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(glob.find('/', start), glob.size());
    const std::string_view part = glob.substr(start, end - start);
    if (part.find("**") != std::string_view::npos && part != "**") return "\"**\" stands for whole folders: \"a/**/b\"";
    if (part == "." || part == "..") return "a glob cannot step through \".\" or \"..\"";
    // Only an empty part before another '/' is refused here; the one after a final '/' passes.
    if (part.empty() && end < glob.size()) return "an empty part (\"//\") in a glob";
    if (end >= glob.size()) break;
    start = end + 1;
  }
  return std::string();
}

}  // namespace webval::findings
