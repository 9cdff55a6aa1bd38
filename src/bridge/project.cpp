/*
 * Finds the folder whose files a document may use, reads the user's limits from the environment,
 * and rewords onsgmls's refusals. ProjectFolder starts from DocumentFolder's resolved path and
 * climbs with Parent, testing each folder with Marks. Nothing is cached, so each call looks at the
 * disk or environment again.
 */
#include "project.h"

#include <cstdlib>

#include "platform/platform.h"

namespace webval {

namespace {

// The folder part of `path`, without its last separator ("" for the root).
std::string Parent(const std::string& path) {
  const std::size_t at = path.find_last_of(platform::kDirectorySeparators);
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

bool Marks(const std::string& folder) {
  const std::string base = folder + platform::kPathSeparator;
  return platform::PathExists(base + ".webval.json") || platform::PathExists(base + ".git");
}

}  // namespace

std::string DocumentFolder(const std::string& document_path) {
  const std::string real = platform::RealPath(document_path);
  // For "/a.html" Parent gives "", which would read as "cannot be resolved", so the root is
  // spelled out.
  if (!real.empty()) return Parent(real).empty() ? std::string(1, platform::kPathSeparator) : Parent(real);
  const std::size_t cut = document_path.find_last_of(platform::kDirectorySeparators);
  if (cut == std::string::npos) return platform::RealPath(".");
  // A cut at 0 means the folder is the root itself; an empty string would be no path to resolve.
  return platform::RealPath(cut == 0 ? document_path.substr(0, 1) : document_path.substr(0, cut));
}

std::string ProjectFolder(const std::string& document_path) {
  std::string own = DocumentFolder(document_path);
  if (own.empty()) return std::string();
  // Inside the loop the root is "", the form Parent gives it, so "/home/a" is tried as "/home/a",
  // "/home", then "".
  if (own.size() == 1 && own[0] == platform::kPathSeparator) own.clear();
  // Up to and including the root, whose folder part is empty here.
  for (std::string folder = own;;) {
    if (Marks(folder.empty() ? std::string(1, platform::kPathSeparator) : folder))
      return folder.empty() ? std::string(1, platform::kPathSeparator) : folder;
    // A folder with no separator left, such as a bare drive "C:", has no parent to try.
    if (folder.empty() || folder.find_first_of(platform::kDirectorySeparators) == std::string::npos) break;
    folder = Parent(folder);
  }
  return own.empty() ? std::string(1, platform::kPathSeparator) : own;
}

bool AnyFilesAllowed() {
  const char* value = std::getenv("WEBVAL_FILES");
  return value != nullptr && std::string(value) == "any";
}

std::uint64_t ValidatorMemory() {
  constexpr std::uint64_t kDefault = 2ULL << 30;
  const char* value = std::getenv("WEBVAL_MEMORY");
  if (value == nullptr || *value == '\0') return kDefault;
  std::uint64_t number = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Up to this bound, number * 10 + 9 still fits in 64 bits.
    if (number > (~0ULL - 9) / 10) return kDefault;
    number = number * 10 + static_cast<std::uint64_t>(*p - '0');
  }
  if (p == value) return kDefault;
  int shift = 0;
  if (*p == 'K' || *p == 'k') shift = 10;
  if (*p == 'M' || *p == 'm') shift = 20;
  if (*p == 'G' || *p == 'g') shift = 30;
  if (shift != 0) ++p;
  // Text after the suffix ("4KB") or a shift that would lose high bits gives the default; "512M"
  // gives 536870912.
  if (*p != '\0' || (shift != 0 && number > (~0ULL >> shift))) return kDefault;
  return number << shift;
}

// Takes the largest unit that divides the size exactly, so nothing is rounded: 1610612736 is "1536
// MiB", not "1.5 GiB".
std::string SizeText(std::uint64_t bytes) {
  if (bytes >= (1ULL << 30) && bytes % (1ULL << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (1ULL << 20) && bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (1ULL << 10) && bytes % (1ULL << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string_view OutsideMessage(std::string_view message) {
  static const char kFinding[] =
      "this DTD or entity is a file outside the document's project, and webval does not read it "
      "(WEBVAL_FILES=any lets it)";
  // An absolute name that may not be opened, or a relative one looked for in
  // the folders onsgmls searches, of which one may not be looked in.
  constexpr std::string_view kOpen = "cannot open \"";
  constexpr std::string_view kFind = "cannot find \"";
  constexpr std::string_view kDenied = "\" (Permission denied)";
  // The strict size test keeps the opening and closing words from overlapping and requires a name
  // between them.
  const bool open = message.size() > kOpen.size() + kDenied.size() && message.substr(0, kOpen.size()) == kOpen &&
                    message.substr(message.size() - kDenied.size()) == kDenied;
  // Here the refusal may stand anywhere, as more folders can follow the one that was denied.
  const bool find = message.substr(0, kFind.size()) == kFind && message.find(kDenied) != std::string_view::npos;
  return open || find ? std::string_view(kFinding) : std::string_view();
}

}  // namespace webval
