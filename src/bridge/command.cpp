#include "command.h"

#include <cstdlib>
#include <random>

#include "platform/platform.h"
#include "project.h"
#include "prologue.h"
#include "state.h"

namespace webval {

const char* const DocTypeNames[3] = {"xhtml", "html", "css"};

namespace {

// Relative install paths are kept with '\'; the host's own separator goes in.
std::string InstallPath(const std::string& app_dir, const char* relative) {
  std::string path = app_dir;
  for (const char* c = relative; *c != '\0'; ++c)
    path += *c == '\\' ? platform::kPathSeparator : *c;
  return path;
}

std::vector<std::string> Onsgmls(const std::string& app_dir, const char* catalog,
                                 const std::string& input_file, const std::string& search) {
  std::vector<std::string> argv = {InstallPath(app_dir, "opensp\\onsgmls"), "-s", "-c", InstallPath(app_dir, catalog)};
  if (!search.empty()) {
    argv.push_back("-D");
    argv.push_back(search);
  }
  // "--" keeps a document named like an option from being read as one.
  argv.push_back("--");
  argv.push_back(input_file);
  return argv;
}

}  // namespace

std::string CheckName(int doc_type, bool ranges) {
  if (doc_type == kCss) return "css";
  return std::string(doc_type == kXhtml ? "xhtml" : "html") + (ranges ? "-ranges" : "");
}

std::vector<std::string> ValidatorCommand(int doc_type, const std::string& app_dir,
                                          const std::string& input_file, bool html5, bool ranges,
                                          const std::string& search) {
  if (html5 && (doc_type == kXhtml || doc_type == kHtml)) {
    // The markup type picks the parser: HTML, or XML for XHTML5.
    return {"java", "-jar", InstallPath(app_dir, "html5.zip"), CheckName(doc_type, ranges), input_file};
  }
  switch (doc_type) {
    case kXhtml:
      return Onsgmls(app_dir, "dtds\\xml.soc", input_file, search);
    case kHtml:
      return Onsgmls(app_dir, "dtds\\sgml.soc", input_file, search);
    case kCss:
      return {"java", "-jar", InstallPath(app_dir, "css.zip"), input_file};
    default:
      return {};
  }
}

std::vector<std::string> WarmArchives(int doc_type, const std::string& app_dir, bool html5) {
  if (html5 && (doc_type == kXhtml || doc_type == kHtml))
    return {InstallPath(app_dir, "html5.zip"), InstallPath(app_dir, "vnu.jar"), InstallPath(app_dir, "css.zip")};
  if (doc_type == kCss) return {InstallPath(app_dir, "css.zip")};
  return {};
}

std::vector<std::string> WarmServerCommand(int doc_type, const std::string& app_dir, bool html5,
                                           const std::string& java, const std::string& socket,
                                           const std::string& idle_seconds) {
  const bool markup = html5 && (doc_type == kXhtml || doc_type == kHtml);
  if (!markup && doc_type != kCss) return {};
  // A runtime sized for a long life: no safepoint each second, no look for
  // idle monitors four times a second, no performance file; the heap gives
  // back what a burst of documents took once the server has collected it,
  // and the C heap is trimmed every five minutes (a trim costs milliseconds).
  // The CSS checker's small heap has the serial collector, which has no
  // threads to wake. The HTML5 checker runs a check on each core, and large
  // pages fill its young generation many times a second: its collector works
  // in parallel and sizes the heap for throughput (no more than 2 % of the
  // time collecting), with a young generation half the heap. While it works
  // its heap keeps room to spare and is not cut back between checks (cut to
  // 30 % free, it shrank and regrew every second of a burst, and its
  // collections took 40 % of the time); the server collects it with an idle
  // server's bounds once the burst is over. Its regions hold a large page's
  // text without a humongous allocation, each of which started a concurrent
  // cycle. It starts large, so that its first check, while the language
  // profiles and the schema are read beside it, is paused by no collection
  // (seven took 40 ms of a 128 MB heap's first check), and may shrink to
  // little once idle. Its service thread would wake every
  // second to ask whether a periodic collection is due, and sample the young
  // generation three times a second: once a day and once a minute keep an
  // idle server as quiet as the serial collector. A document that needs more heap than
  // this is told to run one-shot, with the runtime's default. The HTML
  // parser's tokenizer is one method larger than the runtime compiles by
  // default: interpreted, it reads a large page's text (a style sheet, a
  // script) three times slower. Its code comes from the quick compiler alone:
  // the checker's assertions, which every element goes through, are one
  // method too large for that compiler's profiling form, so with both
  // compilers they ran interpreted until the optimizing one was done with
  // them, which took seconds and was thrown away and done again as pages
  // took new branches. A burst from no server took three times as long. The
  // quick compiler inlines more than by default, which makes a check of one
  // large page at a time a tenth faster, and its code keeps the room for
  // code that the runtime reserves for both compilers.
  std::vector<std::string> command = {java,
                                      "-XX:+IgnoreUnrecognizedVMOptions",
                                      "-XX:-UsePerfData",
                                      "-XX:+UnlockDiagnosticVMOptions",
                                      "-XX:GuaranteedSafepointInterval=0",
                                      "-XX:AsyncDeflationInterval=60000"};
  const std::vector<std::string> heap =
      markup ? std::vector<std::string>{"-XX:+UseG1GC", "-XX:MaxGCPauseMillis=1000", "-XX:GCTimeRatio=49",
                                        "-XX:+UnlockExperimentalVMOptions", "-XX:G1NewSizePercent=50",
                                        "-XX:G1ConcRefinementServiceIntervalMillis=60000",
                                        "-XX:G1PeriodicGCInterval=86400000", "-XX:G1HeapRegionSize=4m",
                                        "-XX:InitialHeapSize=768m", "-XX:MinHeapSize=16m", "-Xmx2g", "-XX:MinHeapFreeRatio=40",
                                        "-XX:MaxHeapFreeRatio=70", "-XX:-DontCompileHugeMethods",
                                        "-XX:TieredStopAtLevel=1", "-XX:C1MaxInlineSize=100",
                                        "-XX:C1MaxTrivialSize=12", "-XX:C1InlineStackLimit=10",
                                        "-XX:C1MaxInlineLevel=15", "-XX:ReservedCodeCacheSize=240m"}
             : std::vector<std::string>{"-XX:+UseSerialGC", "-Xmn16m", "-Xms24m", "-Xmx512m",
                                        "-XX:MinHeapFreeRatio=10", "-XX:MaxHeapFreeRatio=30"};
  command.insert(command.end(), heap.begin(), heap.end());
  for (const char* flag : {"-XX:-ShrinkHeapInSteps", "-XX:TrimNativeHeapInterval=300000", "-cp"})
    command.push_back(flag);
  command.push_back(InstallPath(app_dir, markup ? "html5.zip" : "css.zip"));
  command.push_back(markup ? "webval.html5.Serve" : "webval.css.Serve");
  command.push_back(socket);
  command.push_back(idle_seconds);
  return command;
}

const std::vector<std::string>& JavaEnvironment() {
  static const std::vector<std::string> environment = [] {
    const std::string codeset = platform::EnvironmentCodeset();
    const bool ascii = codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
    // UTF-8 too, so that a UTF-8 locale the runtime cannot load still reads
    // paths as UTF-8, and every program of the user meets the same server.
    if ((!ascii && codeset != "UTF-8") || !platform::LocaleInstalled("C.UTF-8")) return std::vector<std::string>();
    return std::vector<std::string>{"LC_ALL=C.UTF-8"};
  }();
  return environment;
}

bool NetworkAllowed() {
  const char* value = std::getenv("WEBVAL_NETWORK");
  return value != nullptr && std::string_view(value) == "1";
}

platform::Network ValidatorNetwork(bool java) {
  if (NetworkAllowed()) return platform::Network::Open;
  return java ? platform::Network::LocalOnly : platform::Network::Closed;
}

std::string_view OfflineMessage(std::string_view message) {
  static const char kFinding[] =
      "this DTD or entity is on the network, and webval does not read from the network "
      "(WEBVAL_NETWORK=1 lets it)";
  auto starts = [&](std::string_view prefix) { return message.substr(0, prefix.size()) == prefix; };
  auto ends = [&](std::string_view suffix) {
    return message.size() >= suffix.size() && message.substr(message.size() - suffix.size()) == suffix;
  };
  const bool lookup = (starts("host \"") && ends("\" not found")) || starts("could not resolve host \"") ||
                      starts("no address record for host name \"");
  const bool socket = starts("cannot create socket (") || starts("could not initialize Windows Sockets (");
  const bool unsupported = message == "URL not supported by this version";
  return lookup || socket || unsupported ? std::string_view(kFinding) : std::string_view();
}

platform::ChildLimits OnsgmlsLimits(const std::vector<std::string>& argv, const std::string& app_dir,
                                    const std::string& input_file, const std::string& project) {
  platform::ChildLimits limits;
  limits.memory_bytes = ValidatorMemory();
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  limits.shown_name = "onsgmls-";
  for (int i = 0; i < 4; ++i) {
    const unsigned bits = random();
    for (int shift = 0; shift < 32; shift += 4) limits.shown_name += kHex[(bits >> shift) & 15];
  }
  if (AnyFilesAllowed()) return limits;
  limits.confine_files = true;
  const std::string own = project.empty() ? ProjectFolder(input_file) : project;
  for (const std::string& path : {own, platform::RealPath(input_file), platform::RealPath(InstallPath(app_dir, "dtds")),
                                  platform::RealPath(argv[0])})
    if (!path.empty()) limits.readable.push_back(path);
  return limits;
}

std::vector<std::string> ValidatorEnvironment(int doc_type, std::string_view prologue) {
  if (doc_type != kHtml) return {};
  for (const char* own : {"SP_BCTF", "SP_ENCODING", "SP_CHARSET_FIXED"})
    if (std::getenv(own) != nullptr) return {};
  if (!IsUtf8Document(prologue)) return {};
  // UTF-8 as the transformation of the document's own character set, not as a
  // fixed character set: fixed, onsgmls's 16-bit internal set rejects every
  // reference beyond it ("&#x1F600;") in a valid page.
  return {"SP_BCTF=utf-8"};
}

}  // namespace webval
