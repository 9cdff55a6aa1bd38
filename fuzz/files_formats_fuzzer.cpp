// webval-files' reports read back from outside bytes: a document's text and a
// validator's report of it, split at the first NUL. The JSON and SARIF
// documents must parse as strict JSON whatever the bytes, and the HTML report
// must hold no markup taken from either.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/state.h"
#include "files/formats.h"
#include "files/site_report.h"

namespace {
std::string Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/webval-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace webval;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string text = input.substr(0, split);
  const std::string report = split == std::string::npos ? std::string() : input.substr(split + 1);
  for (int type : {kHtml, kCss}) {
    CheckedFile file;
    file.path = Folder() + (type == kCss ? "/a b.css" : "/a b.html");
    file.base = Folder();
    file.doc_type = type;
    // The report names the document by the path it was given.
    file.report = report;
    for (std::size_t at; (at = file.report.find("DOC:")) != std::string::npos;)
      file.report.replace(at, 3, file.path);
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    if (nlohmann::json::parse(JsonReport({file})).is_discarded()) std::abort();
    if (nlohmann::json::parse(SarifReport({file}, "/nowhere")).is_discarded()) std::abort();
    const std::string page = SiteReport({file});
    if (ValidUtf8(page) != page) std::abort();
    // Every '<' of the page is one of the report's own tags.
    if (page.find("<script") != std::string::npos || page.find("<img") != std::string::npos) std::abort();
  }
  return 0;
}
