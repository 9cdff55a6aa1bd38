// A site's config, .webval.json: what webval-files skips, the lowest level
// reported, filters of findings, and pages that are fragments. Found from the
// checked file's folder upward; one that cannot be read as it stands is a
// list of findings on the config file itself, never silently left out.
#pragma once

#include <string>
#include <vector>

namespace webval::findings {

struct Filter {
  std::string rule;     // a rule id, "*" wildcards; empty: any
  std::string message;  // the whole message, "*" wildcards; empty: any
  std::vector<std::string> files;  // globs; empty: every file
  char level = 0;       // E, W or I to report it at; 0: drop it
};

struct Config {
  std::string path;    // the file read; empty when there is none
  std::string folder;  // its folder (real path), which its globs are relative to
  std::vector<std::string> ignore;
  std::vector<std::string> fragments;
  char level = 'I';    // the lowest level reported: E, W or I
  std::vector<Filter> filters;
  bool unused_directives = true;  // a directive that suppressed nothing is a warning
  // "PATH:LINE:COL:E: message" for each fault in the file; a config with
  // any is not used.
  std::vector<std::string> problems;
};

// The config at `path`, read and checked.
Config ReadConfig(const std::string& path);

// The config for `document` (as a path that exists, or will): WEBVAL_CONFIG
// names a file, or "none" for no config at all; else `named` (a command
// line's or an editor's setting) if it is not empty; else the nearest
// .webval.json in the document's folder or one above it. An empty Config
// when there is none.
Config ConfigFor(const std::string& document, const std::string& named = std::string());

// `document`'s path relative to the config's folder, with '/' between its
// parts, for its globs; empty when it is not inside that folder.
std::string PathInConfig(const Config& config, const std::string& document);

// Whether the level letter `type` (E, W, I) is at least `lowest`.
bool AtLeast(char type, char lowest);

}  // namespace webval::findings
