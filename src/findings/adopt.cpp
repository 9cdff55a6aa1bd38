#include "findings/adopt.h"

#include <vector>

#include "bridge/state.h"
#include "findings/patterns.h"
#include "findings/rules.h"
#include "platform/platform.h"

namespace webval::findings {

namespace {

struct Directive {
  enum Kind { NextLine, Disable, Enable } kind = NextLine;
  std::string name;  // as written: "webval-disable-next-line"
  std::vector<std::string> rules;  // empty: every rule
  long line = 0, end_line = 0, column = 0;  // where the comment starts and the line it ends on
  long until = 0;  // a Disable's end: the line of the Enable that closes it; 0: the end
  bool used = false;
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The directive a comment's body holds, if it holds one.
bool ReadDirective(std::string_view body, Directive& d) {
  std::size_t at = 0;
  while (at < body.size() && IsSpace(body[at])) ++at;
  body.remove_prefix(at);
  static const std::pair<const char*, Directive::Kind> kNames[] = {
      {"webval-disable-next-line", Directive::NextLine},
      {"webval-disable", Directive::Disable},
      {"webval-enable", Directive::Enable}};
  for (const auto& [name, kind] : kNames) {
    const std::string_view word = name;
    if (body.substr(0, word.size()) != word || (body.size() > word.size() && !IsSpace(body[word.size()])))
      continue;
    d.kind = kind;
    d.name = name;
    std::string_view rest = body.substr(word.size());
    for (std::size_t i = 0; i < rest.size();) {
      while (i < rest.size() && (IsSpace(rest[i]) || rest[i] == ',')) ++i;
      std::size_t end = i;
      while (end < rest.size() && !IsSpace(rest[end]) && rest[end] != ',') ++end;
      const std::string_view rule = rest.substr(i, end - i);
      // What follows "--" says why, as in other linters.
      if (rule == "--") break;
      if (!rule.empty()) d.rules.emplace_back(rule);
      i = end;
    }
    return true;
  }
  return false;
}

// Counts a line's text up to a place in the validator's units.
long UnitsBefore(std::string_view line, Columns columns) {
  long units = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (columns == Columns::Bytes) {
      ++units;
    } else if ((c & 0xC0) != 0x80) {
      units += columns == Columns::Utf16 && c >= 0xF0 ? 2 : 1;
    }
  }
  return units;
}

bool StartsNoCase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    if (c != word[i]) return false;
  }
  return true;
}

// The directives of a document: in its <!-- --> comments, and in the /* */
// comments of a style sheet or of a page's <style> elements.
std::vector<Directive> Directives(std::string_view text, bool css, Columns columns) {
  std::vector<Directive> found;
  long line = 1;
  std::size_t line_start = 0;
  std::size_t counted = 0;  // line breaks counted up to here
  auto place = [&](std::size_t at, long& l, long& c) {
    for (; counted < at; ++counted)
      if (text[counted] == '\n') {
        ++line;
        line_start = counted + 1;
      }
    l = line;
    c = UnitsBefore(text.substr(line_start, at - line_start), columns) + 1;
  };
  auto comment = [&](std::size_t open, std::size_t body, std::size_t close) {
    Directive d;
    if (!ReadDirective(text.substr(body, close - body), d)) return;
    place(open, d.line, d.column);
    long end_column = 0;
    place(close, d.end_line, end_column);
    found.push_back(std::move(d));
  };
  bool in_style = css;
  for (std::size_t i = 0; i < text.size();) {
    if (!css && text.compare(i, 4, "<!--") == 0) {
      const std::size_t close = text.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      comment(i, i + 4, close);
      i = close + 3;
    } else if (in_style && text.compare(i, 2, "/*") == 0) {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;
      comment(i, i + 2, close);
      i = close + 2;
    } else if (in_style && (text[i] == '"' || text[i] == '\'')) {
      // A string holds no comment.
      const std::size_t close = text.find_first_of(std::string(1, text[i]) + "\n", i + 1);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else if (!css && text[i] == '<' && StartsNoCase(text, i + 1, "style") && i + 6 < text.size() &&
               (IsSpace(text[i + 6]) || text[i + 6] == '>')) {
      in_style = true;
      i += 6;
    } else if (!css && in_style && text.compare(i, 2, "</") == 0 && StartsNoCase(text, i + 2, "style")) {
      in_style = false;
      i += 7;
    } else {
      ++i;
    }
  }
  // Each disable runs to the first enable after it that names no rule or one of its rules.
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (found[k].kind != Directive::Disable) continue;
    for (std::size_t e = k + 1; e < found.size() && found[k].until == 0; ++e) {
      if (found[e].kind != Directive::Enable) continue;
      bool closes = found[e].rules.empty();
      for (const std::string& r : found[e].rules)
        for (const std::string& mine : found[k].rules) closes = closes || r == mine;
      if (closes) found[k].until = found[e].line;
    }
  }
  return found;
}

bool Names(const Directive& d, const std::string& rule) {
  if (d.rules.empty()) return true;
  for (const std::string& pattern : d.rules)
    if (WildcardMatches(pattern, rule)) return true;
  return false;
}

// One line of a report that names a place: where its type letter is (0 for
// a note) and where its message starts.
bool ReadLine(std::string_view line, std::size_t prefix, long& number, std::size_t& type_at, std::size_t& message_at) {
  std::size_t i = prefix;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - from < 9) ++i;
    return i > from;
  };
  const std::size_t first = i;
  if (!digits()) return false;
  number = std::stol(std::string(line.substr(first, i - first)));
  if (i >= line.size() || line[i] != ':') return false;
  ++i;
  if (!digits()) return false;
  if (i < line.size() && line[i] == '-') {
    ++i;
    if (!digits() || i >= line.size() || line[i] != ':') return false;
    ++i;
    if (!digits()) return false;
  }
  if (i >= line.size() || line[i] != ':') return false;
  ++i;
  if (line.size() - i >= 3 && (line[i] == 'E' || line[i] == 'W' || line[i] == 'I') && line[i + 1] == ':' &&
      line[i + 2] == ' ') {
    type_at = i;
    message_at = i + 3;
    return true;
  }
  if (i < line.size() && line[i] == ' ') {
    type_at = 0;
    message_at = i + 1;
    return true;
  }
  return false;
}

// One line of a report, as the walker below gives it.
struct ReportLine {
  std::string_view whole;    // with its line break
  std::string_view line;     // without it
  bool placed = false;       // it names a place in the document
  long number = 0;           // its line there
  std::size_t type_at = 0;   // where its type letter is; 0 for a note
  std::size_t message_at = 0;
};

// Calls `each` with every line of `report`, whose places name `path`.
template <typename Each>
void ForEachReportLine(std::string_view report, const std::string& path, Each each) {
  const std::string prefix = path + ":";
  for (std::size_t at = 0; at < report.size();) {
    std::size_t end = report.find('\n', at);
    end = end == std::string_view::npos ? report.size() : end + 1;
    ReportLine l;
    l.whole = report.substr(at, end - at);
    l.line = l.whole;
    at = end;
    while (!l.line.empty() && (l.line.back() == '\n' || l.line.back() == '\r')) l.line.remove_suffix(1);
    l.placed = l.line.substr(0, prefix.size()) == prefix &&
               ReadLine(l.line, prefix.size(), l.number, l.type_at, l.message_at);
    each(l);
  }
}

}  // namespace

std::map<std::string, std::size_t> RuleCounts(std::string_view report, const std::string& path, const Route& route) {
  std::map<std::string, std::size_t> counts;
  ForEachReportLine(report, path, [&](const ReportLine& l) {
    if (l.placed && l.type_at != 0) ++counts[RuleId(route, std::string(l.line.substr(l.message_at)))];
  });
  return counts;
}

std::string WithoutRules(std::string_view report, const std::string& path, const Route& route,
                         const std::set<std::string>& rules, std::string& dropped) {
  std::string kept;
  std::string* into = &kept;  // where the last finding went: its notes follow it
  ForEachReportLine(report, path, [&](const ReportLine& l) {
    if (!l.placed)
      into = &kept;
    else if (l.type_at != 0)
      into = rules.count(RuleId(route, std::string(l.line.substr(l.message_at)))) ? &dropped : &kept;
    *into += l.whole;
  });
  return kept;
}

bool MayHoldDirectives(std::string_view text) {
  return text.find("webval-disable") != std::string_view::npos || text.find("webval-enable") != std::string_view::npos;
}

Adoption Adopt(std::string_view report, const std::string& path, const Route& route, std::string_view text,
               Columns columns, const Config& config, const std::string& file) {
  std::vector<Directive> directives =
      MayHoldDirectives(text) ? Directives(text, route.doc_type == kCss, columns) : std::vector<Directive>();
  Adoption out;
  const std::string prefix = path + ":";
  std::string* into = &out.kept;  // where the last finding went: its notes follow it
  // The level a finding is reported at, or 0 when the config drops it.
  auto judged = [&](char type, const std::string& message, const std::string& rule) -> char {
    for (const Filter& f : config.filters) {
      if (!f.rule.empty() && !WildcardMatches(f.rule, rule)) continue;
      if (!f.message.empty() && !WildcardMatches(f.message, message)) continue;
      if (!f.files.empty()) {
        bool in = false;
        for (const std::string& glob : f.files) in = in || (!file.empty() && GlobMatches(glob, file));
        if (!in) continue;
      }
      if (f.level == 0) return 0;
      type = f.level;
      break;
    }
    return AtLeast(type, config.level) ? type : 0;
  };
  ForEachReportLine(report, path, [&](const ReportLine& l) {
    if (!l.placed) {
      out.kept += l.whole;
      into = &out.kept;
      return;
    }
    if (l.type_at == 0) {  // a note goes where its finding went
      *into += l.whole;
      return;
    }
    const std::string message(l.line.substr(l.message_at));
    const std::string rule = RuleId(route, message);
    bool silenced = false;
    for (Directive& d : directives) {
      const bool covers = d.kind == Directive::NextLine ? l.number == d.end_line + 1
                          : d.kind == Directive::Disable ? l.number >= d.line && (d.until == 0 || l.number < d.until)
                                                         : false;
      if (covers && Names(d, rule)) {
        d.used = true;
        silenced = true;
      }
    }
    if (silenced) {
      out.in_source += l.whole;
      into = &out.in_source;
      return;
    }
    const char type = judged(l.line[l.type_at], message, rule);
    if (type == 0) {
      out.external += l.whole;
      into = &out.external;
      return;
    }
    std::string kept(l.whole);
    kept[l.type_at] = type;
    out.kept += kept;
    into = &out.kept;
  });
  if (config.unused_directives) {
    for (const Directive& d : directives) {
      if (d.kind == Directive::Enable || d.used) continue;
      const std::string message = "this \"" + d.name + "\" directive suppressed nothing";
      const char type = judged('W', message, RuleId(route, message));
      if (type == 0) continue;
      out.kept += prefix + std::to_string(d.line) + ":" + std::to_string(d.column) + ":" + type + ": " + message;
      out.kept += platform::kLineBreak;
    }
  }
  return out;
}

}  // namespace webval::findings
