/*
 * Finds a site's JSON config, reads it and checks it into a Config. ConfigFor chooses the file and
 * hands it to ReadConfig, where Reader turns the text into a tree of Values with their places and
 * Checker walks that tree to fill the Config. Reader stops at its first error, while Checker notes
 * a problem and goes on, so a config with a bad entry still applies in its other parts. Problems
 * are written as "path:line:column:E: message", the shape of a finding. PathInConfig then gives a
 * document's path relative to the config's folder, for the globs.
 */
#include "findings/config.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include "findings/patterns.h"
#include "platform/platform.h"

namespace webval::findings {

namespace {

// A config is small; one this large is not one.
constexpr std::size_t kLargestConfig = 1 << 20;
// Bounds the recursion of Read through ReadObject and ReadArray, and so the stack a config can
// take. The outermost value has depth 0: 33 nested lists are read, but a value inside the 33rd
// would have depth 33 and fails.
constexpr int kDeepest = 32;

// A JSON value with the place it starts at (line and column from 1, in characters).
struct Value {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  long line = 0, column = 0;
  bool boolean = false;
  std::string text;  // a string's value; a number's spelling
  std::vector<Value> items;
  // Kept in the file's order, a repeated key included. Checker handles each in turn, so the last
  // valid "level" holds, while a second "ignore" adds to the first.
  std::vector<std::pair<Value, Value>> members;  // key (a String) and value
};

// Reads strict JSON, and says where it is not.
class Reader {
 public:
  // Keeps only a view: the text has to outlive the Reader.
  explicit Reader(std::string_view text) : text_(text) {}

  // The error and its place are set on failure only, and the place is where reading stopped. `out`
  // may then hold part of a tree.
  bool Document(Value& out, std::string& error, long& line, long& column) {
    Space();
    if (!Read(out, 0)) {
      error = error_;
      line = line_;
      column = column_;
      return false;
    }
    Space();
    if (at_ < text_.size()) {
      error = "more after the value";
      line = line_;
      column = column_;
      return false;
    }
    return true;
  }

 private:
  // The first message stays. Returning false lets a caller fail and report in one statement.
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  // The end of the text and a NUL byte in it look the same here, so a caller that must tell them
  // apart compares `at_` with the size.
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  // Reads without a bounds check, so it is called only where a character is known to be left.
  // UTF-8 continuation bytes do not move the column: the two bytes of "é" count as one.
  void Step() {
    const unsigned char c = static_cast<unsigned char>(text_[at_++]);
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }
  void Space() {
    while (at_ < text_.size() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) Step();
  }
  // Stops at the letter that differs, so "trve" is reported at its "v". What follows the word is
  // left to the caller: in "truex" the "x" fails there.
  bool Word(const char* word) {
    for (const char* w = word; *w != '\0'; ++w) {
      if (Peek() != *w) return Fail(std::string("expected ") + word);
      Step();
    }
    return true;
  }

  bool Read(Value& v, int depth) {
    if (depth > kDeepest) return Fail("nested too deeply");
    v.line = line_;
    v.column = column_;
    const char c = Peek();
    if (c == '{') return ReadObject(v, depth);
    if (c == '[') return ReadArray(v, depth);
    if (c == '"') {
      v.kind = Value::String;
      return ReadString(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = Value::Bool;
      v.boolean = c == 't';
      return Word(c == 't' ? "true" : "false");
    }
    // The kind is already Null by default.
    if (c == 'n') return Word("null");
    if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = Value::Number;
      while (at_ < text_.size() && std::string_view("+-.eE0123456789").find(Peek()) != std::string_view::npos) {
        v.text += Peek();
        Step();
      }
      return true;
    }
    return Fail(at_ >= text_.size() ? "the file ends where a value should be" : "expected a value");
  }

  bool ReadObject(Value& v, int depth) {
    v.kind = Value::Object;
    Step();
    Space();
    if (Peek() == '}') {
      Step();
      return true;
    }
    for (;;) {
      Value key, value;
      key.line = line_;
      key.column = column_;
      key.kind = Value::String;
      if (Peek() != '"') return Fail("expected a key in double quotes");
      if (!ReadString(key.text)) return false;
      Space();
      if (Peek() != ':') return Fail("expected \":\" after the key");
      Step();
      Space();
      if (!Read(value, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(value));
      Space();
      // A comma has to be followed by another key, so {"a": 1,} fails on its closing brace.
      if (Peek() == ',') {
        Step();
        Space();
        continue;
      }
      if (Peek() == '}') {
        Step();
        return true;
      }
      return Fail("expected \",\" or \"}\"");
    }
  }

  bool ReadArray(Value& v, int depth) {
    v.kind = Value::Array;
    Step();
    Space();
    if (Peek() == ']') {
      Step();
      return true;
    }
    for (;;) {
      // Read in place. The reference from back() stays good because the recursion adds only to the
      // new item's own lists, never to this one.
      v.items.emplace_back();
      if (!Read(v.items.back(), depth + 1)) return false;
      Space();
      if (Peek() == ',') {
        Step();
        Space();
        continue;
      }
      if (Peek() == ']') {
        Step();
        return true;
      }
      return Fail("expected \",\" or \"]\"");
    }
  }

  bool ReadString(std::string& out) {
    Step();  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) return Fail("a string that does not end");
      const char c = Peek();
      if (c == '"') {
        Step();
        return true;
      }
      // The cast matters where char is signed: bytes of 0x80 and up would be negative there and be
      // taken for control characters. As it is, UTF-8 text is copied byte by byte.
      if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
      if (c != '\\') {
        out += c;
        Step();
        continue;
      }
      Step();
      const char e = Peek();
      if (at_ >= text_.size()) return Fail("a string that does not end");
      Step();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = Peek();
            // Setting bit 0x20 turns "A" to "F" into lower case. Peek's NUL at the end of the text
            // is no digit either, so an escape cut short fails here too.
            const int digit = h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1;
            if (digit < 0) return Fail("a \\u escape takes four hex digits");
            code = code * 16 + static_cast<unsigned>(digit);
            Step();
          }
          // A config's strings are ASCII in practice; one outside the first
          // plane, or half of a pair, is written as U+FFFD.
          if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default:
          return Fail("an unknown escape in a string");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  long line_ = 1, column_ = 1;
  std::string error_;
};

// The folder part of `path`, without its last separator.
std::string Parent(const std::string& path) {
  // "a/b.json" gives "a", "b.json" gives ".", and "/b.json" gives "/". The root is thus its own
  // parent, which ends the search in ConfigFor.
  const std::size_t at = path.find_last_of(platform::kDirectorySeparators);
  if (at == std::string::npos) return ".";
  return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

// Copies a tree of Values into a Config it holds by reference. A value of the wrong kind is
// reported and leaves its setting as it was.
class Checker {
 public:
  explicit Checker(Config& config) : config_(config) {}

  // The place is that of the Value passed: callers give the key when the key is unknown and the
  // value when the value is wrong. The config's path has to be set before this runs.
  void Problem(const Value& at, const std::string& message) {
    config_.problems.push_back(config_.path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                               ":E: " + message);
  }

  // On a bad value `level` is left untouched.
  bool Level(const Value& v, const char* key, char& level) {
    if (v.kind == Value::String && (v.text == "error" || v.text == "warning" || v.text == "info")) {
      level = v.text == "error" ? 'E' : v.text == "warning" ? 'W' : 'I';
      return true;
    }
    Problem(v, std::string("\"") + key + "\" takes \"error\", \"warning\" or \"info\"");
    return false;
  }

  // Appends to `into`. A bad entry is left out and the good ones around it stay.
  void Globs(const Value& v, const char* key, std::vector<std::string>& into) {
    if (v.kind != Value::Array) {
      Problem(v, std::string("\"") + key + "\" takes a list of globs");
      return;
    }
    for (const Value& item : v.items) {
      if (item.kind != Value::String) {
        Problem(item, std::string("\"") + key + "\" takes a list of globs");
        continue;
      }
      const std::string problem = GlobProblem(item.text);
      if (!problem.empty())
        Problem(item, "bad glob \"" + item.text + "\": " + problem);
      else
        into.push_back(item.text);
    }
  }

  void OneFilter(const Value& v) {
    if (v.kind != Value::Object) {
      Problem(v, "a filter is an object: {\"rule\": \"...\"} or {\"message\": \"...\"}");
      return;
    }
    Filter f;
    for (const auto& [key, value] : v.members) {
      if (key.text == "rule" || key.text == "message") {
        // An empty pattern is refused because Adopt takes an empty rule or message as no condition
        // at all.
        if (value.kind != Value::String || value.text.empty())
          Problem(value, "\"" + key.text + "\" takes a pattern in a string");
        else
          (key.text == "rule" ? f.rule : f.message) = value.text;
      } else if (key.text == "files") {
        Globs(value, "files", f.files);
      } else if (key.text == "level") {
        Level(value, "level", f.level);
      } else {
        Problem(key, "unknown key \"" + key.text + "\" in a filter (rule, message, files, level)");
      }
    }
    if (f.rule.empty() && f.message.empty()) Problem(v, "a filter names a \"rule\" or a \"message\"");
    // The order of the file is kept, and it counts: Adopt applies the first filter that matches a
    // finding and looks no further.
    config_.filters.push_back(std::move(f));
  }

  void Top(const Value& v) {
    if (v.kind != Value::Object) {
      Problem(v, "a config is an object: {\"level\": \"warning\", ...}");
      return;
    }
    for (const auto& [key, value] : v.members) {
      if (key.text == "ignore") {
        Globs(value, "ignore", config_.ignore);
      } else if (key.text == "fragments") {
        Globs(value, "fragments", config_.fragments);
      } else if (key.text == "level") {
        Level(value, "level", config_.level);
      } else if (key.text == "filters") {
        if (value.kind != Value::Array) {
          Problem(value, "\"filters\" takes a list of filters");
          continue;
        }
        for (const Value& item : value.items) OneFilter(item);
      } else if (key.text == "reportUnusedDirectives") {
        if (value.kind != Value::Bool)
          Problem(value, "\"reportUnusedDirectives\" takes true or false");
        else
          config_.unused_directives = value.boolean;
      } else {
        Problem(key, "unknown key \"" + key.text + "\" (ignore, level, filters, fragments, reportUnusedDirectives)");
      }
    }
  }

 private:
  Config& config_;
};

}  // namespace

// Any letter but E and W ranks lowest, with I. AtLeast('W', 'E') compares 1 with 2 and is false.
bool AtLeast(char type, char lowest) {
  auto rank = [](char t) { return t == 'E' ? 2 : t == 'W' ? 1 : 0; };
  return rank(type) >= rank(lowest);
}

Config ReadConfig(const std::string& path) {
  Config config;
  config.path = path;
  // The folder comes from the resolved path because PathInConfig compares it with resolved
  // document paths. For a config reached through a symbolic link, globs are thus relative to the
  // folder of the link's target.
  const std::string real = platform::RealPath(path);
  config.folder = Parent(real.empty() ? path : real);
  // One byte over the limit is enough to tell: 1048576 bytes pass, and a longer file shows itself
  // at 1048577 without being read whole.
  std::string text = platform::ReadStartOfRegularFile(path, kLargestConfig + 1);
  // An empty file that exists goes on to Reader, which reports it at 1:1.
  if (text.empty() && !platform::PathExists(path)) {
    config.problems.push_back(path + ":0:0:E: cannot read the config file");
    return config;
  }
  if (text.size() > kLargestConfig) {
    config.problems.push_back(path + ":1:1:E: a config file of more than 1 MiB is not one");
    return config;
  }
  // Reader knows no byte order mark and would reject it as the start of a value.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  Value root;
  std::string error;
  long line = 0, column = 0;
  if (!Reader(text).Document(root, error, line, column)) {
    config.problems.push_back(path + ":" + std::to_string(line) + ":" + std::to_string(column) + ":E: not JSON: " + error);
    return config;
  }
  Checker(config).Top(root);
  return config;
}

Config ConfigFor(const std::string& document, const std::string& named) {
  // The environment comes before `named` and the search, and "none" turns off both. A variable set
  // to nothing counts as unset.
  if (const char* chosen = std::getenv("WEBVAL_CONFIG"); chosen != nullptr && *chosen != '\0') {
    if (std::string_view(chosen) == "none") return Config();
    return ReadConfig(chosen);
  }
  if (!named.empty()) return ReadConfig(named);
  std::string folder = platform::RealPath(document);
  // When the document itself does not resolve, the search starts from its folder.
  folder = folder.empty() ? platform::RealPath(Parent(document)) : Parent(folder);
  // Goes up one folder at a time, and the nearest config wins: those further up are not merged in.
  for (int steps = 0; !folder.empty() && steps < 256; ++steps) {
    const std::string candidate =
        folder + (folder.back() == platform::kPathSeparator ? "" : std::string(1, platform::kPathSeparator)) +
        ".webval.json";
    if (platform::PathExists(candidate)) {
      // Named from the current folder when it is below it, as an editor's
      // list of findings names files.
      std::string here = platform::RealPath(".");
      if (!here.empty() && here.back() != platform::kPathSeparator) here += platform::kPathSeparator;
      // `here` ends in a separator, so "/site/" does not match "/site2/.webval.json". From
      // "/site/", "/site/docs/.webval.json" is named "docs/.webval.json".
      const bool below = !here.empty() && candidate.compare(0, here.size(), here) == 0;
      return ReadConfig(below ? candidate.substr(here.size()) : candidate);
    }
    const std::string up = Parent(folder);
    if (up == folder || up == ".") break;
    folder = up;
  }
  return Config();
}

// Gives an empty string when the document is outside the config's folder or cannot be placed.
// Adopt matches no "files" glob against an empty path.
std::string PathInConfig(const Config& config, const std::string& document) {
  if (config.folder.empty()) return std::string();
  std::string real = platform::RealPath(document);
  if (real.empty()) {
    const std::string parent = platform::RealPath(Parent(document));
    if (parent.empty()) return std::string();
    // A document that does not resolve is placed by its folder's real path and its own last name.
    const std::size_t cut = document.find_last_of(platform::kDirectorySeparators);
    real = parent + platform::kPathSeparator + document.substr(cut == std::string::npos ? 0 : cut + 1);
  }
  std::string base = config.folder;
  // With the separator added, a folder "/site" does not take in "/site2/a.html".
  if (base.back() != platform::kPathSeparator) base += platform::kPathSeparator;
  if (real.compare(0, base.size(), base) != 0) return std::string();
  std::string relative = real.substr(base.size());
  // Makes separators uniform, so that a glob written with "/" also fits Windows paths.
  for (char& c : relative)
    if (c == '\\') c = '/';
  return relative;
}

}  // namespace webval::findings
