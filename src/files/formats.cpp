#include "files/formats.h"

#include <cstdint>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "bridge/charset.h"
#include "bridge/prologue.h"
#include "bridge/state.h"
#include "findings/findings.h"
#include "findings/rules.h"
#include "findings/text.h"
#include "platform/platform.h"

namespace webval {

using json = nlohmann::ordered_json;

namespace {

// The largest file whose text is read to turn its columns into characters.
constexpr std::size_t kMostText = std::size_t{1} << 31;

const char* TypeName(int doc_type) { return doc_type == kCss ? "css" : doc_type == kXhtml ? "xhtml" : "html"; }
const char* Level(char type) { return type == 'E' ? "error" : type == 'W' ? "warning" : "info"; }

// The length of the well-formed UTF-8 sequence at `at`, 0 when none is there.
std::size_t SequenceAt(const std::string& s, std::size_t at) {
  const std::size_t n = Utf8SequenceAt(s, at);
  return at + n <= s.size() ? n : 0;
}

bool IsUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = SequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A path in JSON: its text (any byte that is not UTF-8 as U+FFFD), and its
// bytes in hex beside it when that text is not all of it.
void PutPath(json& into, const std::string& path) {
  into["path"] = path;
  if (!IsUtf8(path)) into["pathBytes"] = Hex(path);
}

std::string Dump(const json& document) {
  return document.dump(2, ' ', false, json::error_handler_t::replace) + platform::kLineBreak;
}

// A URI reference for a path: every byte but the unreserved ones and the
// separators percent-encoded.
std::string UriPath(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (c == '\\' && platform::kPathSeparator == '\\') {
      out += '/';
    } else if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

bool IsAbsolute(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return platform::kPathSeparator == '\\' && path.size() > 1 && path[1] == ':';
}

std::string FileUri(const std::string& absolute) {
  std::string p = UriPath(absolute);
  if (p.empty() || p[0] != '/') p = "/" + p;
  return "file://" + p;
}

std::string WithSlash(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != platform::kPathSeparator)) path += '/';
  return path;
}

json Region(long line, long column) {
  json region = {{"startLine", line}};
  if (column > 0) region["startColumn"] = column;
  return region;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace

std::string ValidUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = SequenceAt(text, i);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

std::string MessageKind(const std::string& message) {
  std::string kind;
  for (std::size_t i = 0; i < message.size();) {
    const char c = message[i];
    // Quoted in ASCII or in curly quotation marks (U+201C ... U+201D).
    if (c == '"') {
      const std::size_t end = message.find('"', i + 1);
      if (end != std::string::npos) {
        kind += "\"…\"";
        i = end + 1;
        continue;
      }
    }
    if (message.compare(i, 3, "\xe2\x80\x9c") == 0) {
      const std::size_t end = message.find("\xe2\x80\x9d", i + 3);
      if (end != std::string::npos) {
        kind += "“…”";
        i = end + 3;
        continue;
      }
    }
    if (c >= '0' && c <= '9') {
      while (i < message.size() && ((message[i] >= '0' && message[i] <= '9') || message[i] == '.')) ++i;
      kind += 'N';
      continue;
    }
    kind += c;
    ++i;
  }
  return kind;
}

Route RouteOf(const CheckedFile& file, std::string_view prologue) {
  return file.fragment ? Route{file.doc_type, true} : ChooseRoute(file.doc_type, prologue);
}

std::string CheckedText(const CheckedFile& file) {
  const std::string bytes = platform::ReadStartOfRegularFile(file.path, kMostText);
  const std::string_view prologue = std::string_view(bytes).substr(0, kPrologueBytes);
  return DecodedText(bytes, ValidatorCharset(RouteOf(file, prologue), prologue));
}

std::vector<Finding> FindingsOf(const CheckedFile& file, std::vector<std::string>& other,
                                std::vector<Finding>* suppressed) {
  if (file.unreadable || !file.failure.empty()) return {};
  const std::string prologue = platform::ReadStartOfRegularFile(file.path, kPrologueBytes);
  const Route route = RouteOf(file, prologue);
  // The text as the validator read it, whose characters its columns count.
  const findings::Text text(CheckedText(file));
  const findings::Columns columns = findings::ValidatorColumns(route, prologue);
  std::vector<Finding> found =
      findings::ReadFindings(file.report, file.path, text, columns, findings::Encoding::Utf32, other);
  for (Finding& f : found) f.rule = findings::RuleId(route, f.message);
  if (suppressed != nullptr) {
    suppressed->clear();
    for (const auto& [lines, kind] : {std::pair<const std::string*, const char*>{&file.in_source, "inSource"},
                                      std::pair<const std::string*, const char*>{&file.external, "external"}}) {
      std::vector<std::string> unplaced;
      for (Finding& f : findings::ReadFindings(*lines, file.path, text, columns, findings::Encoding::Utf32, unplaced)) {
        f.rule = findings::RuleId(route, f.message);
        f.suppression = kind;
        suppressed->push_back(std::move(f));
      }
    }
  }
  return found;
}

void ReadBack(CheckedFile& file) {
  file.findings = FindingsOf(file, file.other, &file.suppressed);
  file.read = true;
}

std::string RulesReport(const std::vector<CheckedFile>& files) {
  std::map<std::string, std::pair<std::size_t, std::string>> rules;
  for (const CheckedFile& file : files) {
    std::vector<std::string> other;
    for (const Finding& f : file.read ? file.findings : FindingsOf(file, other)) {
      auto& rule = rules[f.rule];
      if (rule.first++ == 0) rule.second = ValidUtf8(f.message);
    }
  }
  std::string out;
  for (const auto& [id, rule] : rules)
    out += id + "\t" + std::to_string(rule.first) + "\t" + rule.second + platform::kLineBreak;
  return out;
}

std::string JsonReport(const std::vector<CheckedFile>& files) {
  struct {
    std::size_t files = 0, errors = 0, warnings = 0, infos = 0, suppressed = 0;
  } summary;
  json checked = json::array();
  json unchecked = json::array();
  for (const CheckedFile& file : files) {
    if (file.unreadable || !file.failure.empty()) {
      json entry;
      PutPath(entry, file.path);
      entry["type"] = TypeName(file.doc_type);
      entry["reason"] = file.unreadable ? std::string("cannot open the file") : FirstLine(file.failure);
      unchecked.push_back(std::move(entry));
      continue;
    }
    ++summary.files;
    std::vector<std::string> other = file.other;
    json findings = json::array();
    for (const Finding& f : file.read ? file.findings : FindingsOf(file, other)) {
      (f.type == 'E' ? summary.errors : f.type == 'W' ? summary.warnings : summary.infos)++;
      json notes = json::array();
      for (const findings::Note& n : f.notes) notes.push_back({{"line", n.line}, {"column", n.column}, {"message", n.message}});
      findings.push_back({{"type", Level(f.type)},
                          {"rule", f.rule},
                          {"line", f.line},
                          {"column", f.column},
                          {"message", f.message},
                          {"notes", std::move(notes)}});
    }
    json entry;
    PutPath(entry, file.path);
    entry["type"] = TypeName(file.doc_type);
    entry["findings"] = std::move(findings);
    // What its directives, the config or the suppressions file kept from the report.
    std::vector<Finding> suppressed;
    if (!file.read) FindingsOf(file, other, &suppressed);
    const std::size_t n_suppressed = (file.read ? file.suppressed : suppressed).size();
    entry["suppressed"] = n_suppressed;
    summary.suppressed += n_suppressed;
    entry["other"] = other;
    checked.push_back(std::move(entry));
  }
  json document = {{"tool", "webval"},
                   {"version", WEBVAL_VERSION},
                   {"files", std::move(checked)},
                   {"unchecked", std::move(unchecked)},
                   {"summary",
                    {{"files", summary.files},
                     {"errors", summary.errors},
                     {"warnings", summary.warnings},
                     {"infos", summary.infos},
                     {"suppressed", summary.suppressed},
                     {"unchecked", files.size() - summary.files}}}};
  return Dump(document);
}

std::string SarifReport(const std::vector<CheckedFile>& files, const std::string& current_directory) {
  json rules = json::array();
  std::map<std::string, std::size_t> rule_of;  // kind -> index
  std::map<std::string, std::string> base_of;  // named folder -> its base id
  json bases = json::object();
  const std::string cwd = WithSlash(current_directory);
  bases["CWD"] = {{"uri", FileUri(cwd)}};
  auto location = [&](const CheckedFile& file) {
    json artifact;
    if (!file.base.empty()) {
      auto found = base_of.find(file.base);
      if (found == base_of.end()) {
        const std::string id = "FOLDER" + std::to_string(base_of.size() + 1);
        const std::string folder = WithSlash(IsAbsolute(file.base) ? file.base : cwd + file.base);
        bases[id] = {{"uri", FileUri(folder)}};
        found = base_of.emplace(file.base, id).first;
      }
      const std::string prefix = WithSlash(file.base);
      artifact = {{"uri", UriPath(file.path.substr(file.path.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : 0))},
                  {"uriBaseId", found->second}};
    } else if (IsAbsolute(file.path)) {
      artifact = {{"uri", FileUri(file.path)}};
    } else {
      artifact = {{"uri", UriPath(file.path)}, {"uriBaseId", "CWD"}};
    }
    return artifact;
  };
  json results = json::array();
  json notifications = json::array();
  for (const CheckedFile& file : files) {
    const json artifact = location(file);
    if (file.unreadable || !file.failure.empty()) {
      notifications.push_back(
          {{"level", "error"},
           {"message", {{"text", "cannot check " + file.path + ": " +
                                     (file.unreadable ? std::string("cannot open the file") : FirstLine(file.failure))}}},
           {"locations", json::array({{{"physicalLocation", {{"artifactLocation", artifact}}}}})}});
      continue;
    }
    std::vector<std::string> other;
    std::vector<Finding> suppressed;
    const std::vector<Finding> reported = file.read ? file.findings : FindingsOf(file, other, &suppressed);
    // A suppressed result stays in the log, marked so, as code scanning expects.
    std::vector<const Finding*> all;
    for (const Finding& f : reported) all.push_back(&f);
    for (const Finding& f : file.read ? file.suppressed : suppressed) all.push_back(&f);
    for (const Finding* each : all) {
      const Finding& f = *each;
      auto rule = rule_of.find(f.rule);
      if (rule == rule_of.end()) {
        rules.push_back({{"id", f.rule},
                         {"shortDescription", {{"text", MessageKind(f.message)}}},
                         {"defaultConfiguration", {{"level", f.type == 'E' ? "error" : f.type == 'W' ? "warning" : "note"}}}});
        rule = rule_of.emplace(f.rule, rules.size() - 1).first;
      }
      json physical = {{"artifactLocation", artifact}};
      if (f.line > 0) physical["region"] = Region(f.line, f.column);
      json result = {{"ruleId", rules[rule->second]["id"]},
                     {"ruleIndex", rule->second},
                     {"level", f.type == 'E' ? "error" : f.type == 'W' ? "warning" : "note"},
                     {"message", {{"text", f.message}}},
                     {"locations", json::array({{{"physicalLocation", physical}}})}};
      if (!f.notes.empty()) {
        json related = json::array();
        int id = 0;
        for (const findings::Note& n : f.notes) {
          json where = {{"artifactLocation", artifact}};
          if (n.line > 0) where["region"] = Region(n.line, n.column);
          related.push_back({{"id", id++}, {"message", {{"text", n.message}}}, {"physicalLocation", where}});
        }
        result["relatedLocations"] = std::move(related);
      }
      if (!f.suppression.empty()) result["suppressions"] = json::array({{{"kind", f.suppression}}});
      results.push_back(std::move(result));
    }
  }
  json driver = {{"name", "webval"}, {"version", WEBVAL_VERSION}, {"semanticVersion", WEBVAL_VERSION},
                 {"rules", std::move(rules)}};
  json invocation = {{"executionSuccessful", notifications.empty()}};
  if (!notifications.empty()) invocation["toolExecutionNotifications"] = std::move(notifications);
  json run = {{"tool", {{"driver", std::move(driver)}}},
              {"originalUriBaseIds", std::move(bases)},
              {"columnKind", "unicodeCodePoints"},
              {"invocations", json::array({std::move(invocation)})},
              {"results", std::move(results)}};
  json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
              {"version", "2.1.0"},
              {"runs", json::array({std::move(run)})}};
  return Dump(log);
}

}  // namespace webval
