#include "findings/rules.h"

#include <string_view>

#include "bridge/state.h"

namespace webval::findings {

namespace {

constexpr std::size_t kLongestId = 64;

bool Starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The message's first clause: up to its first ". ", ": ", "; " or ", "
// outside quotes. What follows says more about this one case ("Bad value
// “x” for attribute “y”: Expected a digit"); the kind is in front.
std::string_view FirstClause(std::string_view message) {
  char quote = 0;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (quote == 0 && c == '"') {
      quote = '"';
    } else if (quote == '"' && c == '"') {
      quote = 0;
    } else if (message.compare(i, 3, "\xE2\x80\x9C") == 0) {
      quote = quote == 0 ? 'L' : quote;
    } else if (quote == 'L' && message.compare(i, 3, "\xE2\x80\x9D") == 0) {
      quote = 0;
    } else if (quote == 0 && (c == '.' || c == ':' || c == ';' || c == ',') &&
               (i + 1 == message.size() || message[i + 1] == ' ')) {
      return message.substr(0, i);
    }
  }
  return message;
}

// The message's fixed words, joined by '-'.
std::string Words(std::string_view message) {
  message = FirstClause(message);
  std::string id;
  bool gap = false;
  auto skip_quoted = [&](std::size_t& i, std::string_view open, std::string_view close) {
    if (message.compare(i, open.size(), open) != 0) return false;
    const std::size_t end = message.find(close, i + open.size());
    if (end == std::string_view::npos) return false;
    i = end + close.size();
    gap = true;
    return true;
  };
  for (std::size_t i = 0; i < message.size();) {
    if (skip_quoted(i, "\"", "\"") || skip_quoted(i, "\xE2\x80\x9C", "\xE2\x80\x9D") ||
        skip_quoted(i, "\xE2\x80\x98", "\xE2\x80\x99"))
      continue;
    const char c = message[i];
    if (c >= '0' && c <= '9') {
      // A number, with its decimals and its unit or sign ("10px", "2.5%").
      while (i < message.size() && (IsLetterOrDigit(message[i]) || message[i] == '.' || message[i] == '%')) ++i;
      gap = true;
      continue;
    }
    if (IsLetterOrDigit(c)) {
      if (gap && !id.empty()) id += '-';
      gap = false;
      id += static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    } else {
      gap = true;
    }
    ++i;
  }
  if (id.size() > kLongestId) {
    const std::size_t cut = id.rfind('-', kLongestId);
    id.resize(cut == std::string::npos || cut == 0 ? kLongestId : cut);
  }
  return id.empty() ? "message" : id;
}

// A CSS checker's message without the property it is about ("color: bad hex
// color") and without its suggestion.
std::string_view CssKind(std::string_view message) {
  std::size_t name = 0;
  while (name < message.size() && (IsLetterOrDigit(message[name]) || message[name] == '-')) ++name;
  if (name > 0 && message.compare(name, 2, ": ") == 0) message.remove_prefix(name + 2);
  const std::size_t suggestion = message.find("; did you mean");
  return message.substr(0, suggestion);
}

}  // namespace

std::string RuleId(const Route& route, const std::string& message) {
  std::string_view text = message;
  // webval's own words in place of a validator's.
  if (Starts(text, "this DTD or entity is on the network")) return "webval/network-entity";
  if (Starts(text, "this DTD or entity is a file outside the document's project")) return "webval/outside-entity";
  if (Starts(text, "this \"webval-")) return "webval/unused-directive";
  if (route.doc_type == kCss) return "css/" + Words(CssKind(text));
  if (route.html5) {
    constexpr std::string_view kCss = "CSS: ";
    if (Starts(text, kCss)) return "css/" + Words(CssKind(text.substr(kCss.size())));
    return "html5/" + Words(text);
  }
  return "sgml/" + Words(text);
}

}  // namespace webval::findings
