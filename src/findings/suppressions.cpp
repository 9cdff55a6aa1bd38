/*
 * Loads accepted finding counts from a JSON file and turns such counts back into JSON text. Input
 * that is too large or not of the expected form is reported through `problem`, with `counts` left
 * empty, while a single bad entry is skipped. A missing file is no problem.
 */
#include "findings/suppressions.h"

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace webval::findings {

namespace {
constexpr std::size_t kLargest = std::size_t{64} << 20;

std::string Parent(const std::string& path) {
  const std::size_t at = path.find_last_of(platform::kDirectorySeparators);
  if (at == std::string::npos) return ".";
  // For "/a.json" the separator itself is kept, giving "/" rather than an empty folder.
  return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}
}  // namespace

Suppressions ReadSuppressions(const std::string& path) {
  Suppressions s;
  s.path = path;
  s.folder = platform::RealPath(Parent(path));
  if (!platform::PathExists(path)) return s;
  // One byte past the limit is asked for, so exactly 64 MiB passes and anything longer shows.
  const std::string text = platform::ReadStartOfRegularFile(path, kLargest + 1);
  if (text.size() > kLargest) {
    s.problem = "larger than 64 MiB";
    return s;
  }
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  // Text that does not parse gives a discarded value, which is no object and so ends in `problem`
  // too.
  const nlohmann::json* files = doc.is_object() && doc.contains("files") ? &doc["files"] : nullptr;
  if (files == nullptr || !files->is_object()) {
    s.problem = "not a suppressions file: {\"version\": 1, \"files\": {FILE: {RULE: COUNT}}}";
    return s;
  }
  for (const auto& [file, rules] : files->items()) {
    if (!rules.is_object()) continue;
    for (const auto& [rule, count] : rules.items())
      if (count.is_number_unsigned() && count.get<std::size_t>() > 0) s.counts[file][rule] = count.get<std::size_t>();
  }
  return s;
}

std::string SuppressionsText(const Suppressions& suppressions) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [file, rules] : suppressions.counts) {
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [rule, count] : rules)
      if (count > 0) counts[rule] = count;
    if (!counts.empty()) files[file] = std::move(counts);
  }
  const nlohmann::ordered_json doc = {{"version", 1}, {"files", std::move(files)}};
  // Bytes that are not UTF-8 are replaced here; the default handler would throw.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace webval::findings
