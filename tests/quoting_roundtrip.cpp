// Windows only: command lines built by our quoting, split again by the real
// CommandLineToArgvW, give back every argument unchanged.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/quoting.h"

namespace {

// Converts in two calls: the first only measures, the second fills a string of that size. The
// length is passed explicitly, so no terminator is counted, and an empty argument measures 0 and
// gives an empty string.
std::wstring Wide(const std::string& text) {
  int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

int main() {
  const std::vector<std::vector<std::string>> cases = {
      {R"(C:\Program Files\webval\opensp\onsgmls)", "-s", "-c", R"(C:\Program Files\webval\dtds\sgml.soc)",
       "--", R"(..\docs\my page.html)"},
      {"java", "-jar", R"(C:\web val\css.zip)", ""},
      {"prog", R"(trailing\)", R"(two\\)", R"(C:\dir with blank\)"},
      {"prog", R"(say "hi")", R"(a\"b)", R"(\")", R"(")", R"("")"},
      {"prog", "tab\there", "  lead and trail  ", R"(\\server\share\file)"},
      {"prog", "%PATH% ^& | < > ( ) ; ,", "'single'"},
  };
  int passed = 0, failed = 0;
  for (const auto& argv : cases) {
    std::string line = webval::platform::JoinQuoted(argv, webval::platform::QuoteWindowsArgument);
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(Wide(line).c_str(), &count);
    bool same = split != nullptr && count == static_cast<int>(argv.size());
    // Element 0 is counted but not compared, because CommandLineToArgvW splits the program name by
    // rules of its own. The count check before the loop keeps argv from being read past its end.
    for (int i = 1; same && i < count; ++i) same = Wide(argv[static_cast<std::size_t>(i)]) == split[i];
    // The pointers and the strings they point to are one block, so a single LocalFree releases
    // them all.
    if (split != nullptr) ::LocalFree(split);
    if (same) {
      ++passed;
    } else {
      ++failed;
      std::printf("FAILED: %s\n", line.c_str());
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
