// Which validator checks which kind of document, and how it is called.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace webval {

// Keywords in table order; a keyword's position (from 1) is its DocType.
extern const char* const DocTypeNames[3];

// The child's argument vector for a document type: program first, every
// element one argument whatever bytes it holds.
// An HTML5 document (`html5`) of either markup type goes to the HTML5
// checker instead of onsgmls; `ranges`: with the ends of its findings.
// `search`: a folder onsgmls also looks in for the files a document names by
// a relative system identifier (for a copy of a document, the original's).
std::vector<std::string> ValidatorCommand(int doc_type, const std::string& app_dir,
                                          const std::string& input_file, bool html5 = false,
                                          bool ranges = false, const std::string& search = std::string());

// What the checker of a document of `doc_type` is asked to do, on its
// command line and of its warm server alike: "css", "html", "xhtml", or
// for an HTML5 page with `ranges`, "html-ranges" or "xhtml-ranges".
std::string CheckName(int doc_type, bool ranges);

// The archives whose classes a warm checker for the document type runs (for
// its key), and the command that starts one: `java` as found, listening at
// `socket`, ending after `idle_seconds` without a request. Empty for a type
// that has no warm checker.
std::vector<std::string> WarmArchives(int doc_type, const std::string& app_dir, bool html5);
std::vector<std::string> WarmServerCommand(int doc_type, const std::string& app_dir, bool html5,
                                           const std::string& java, const std::string& socket,
                                           const std::string& idle_seconds);

// What onsgmls, run by `argv` on a document of the project `project`, is held
// to: its memory, and unless the user lets documents name any file, the files
// it reads (the install's DTDs and catalogs, the project's files, the document
// itself). It is told a name of its own that no document can guess, so that
// every line it begins is known from one that a document's text began.
platform::ChildLimits OnsgmlsLimits(const std::vector<std::string>& argv, const std::string& app_dir,
                                    const std::string& input_file, const std::string& project);

// NAME=value entries added to the validator's environment for a document.
// HTML run by onsgmls is read one byte per character unless onsgmls is told
// otherwise, so a UTF-8 page is announced as such; a user who has set any of
// onsgmls's encoding settings has decided, and nothing is added then.
// `prologue` is the start of the document (ReadPrologue).
std::vector<std::string> ValidatorEnvironment(int doc_type, std::string_view prologue);

// NAME=value entries added to a Java checker's environment, one-shot or warm.
// In a locale that spells nothing but ASCII (C, POSIX, or one that is not
// installed, as in many containers and CI runners) the Java runtime can
// neither open a document named with other bytes nor print its name; it
// runs in C.UTF-8 then, where that is installed. Any other locale is left
// as it is: it is the one the user's names are written in.
const std::vector<std::string>& JavaEnvironment();

// Whether the user lets validators read from the network: WEBVAL_NETWORK=1.
// Without it a validator never connects anywhere, whatever a document names.
bool NetworkAllowed();

// What a validator may reach: onsgmls needs no socket at all (and so makes no
// name lookup, not even through a local daemon); Java's checkers, whose warm
// servers listen on local sockets, nothing but those.
platform::Network ValidatorNetwork(bool java);

// With the network closed, onsgmls's own words for a DTD or entity it could
// not fetch (a host not found, a socket it may not make, a build without URL
// support), which the user should read as what they are: the document names
// something on the network. `message` is what follows "E: "; returns the
// finding to print in its place, or an empty view when it is another message.
std::string_view OfflineMessage(std::string_view message);

}  // namespace webval
