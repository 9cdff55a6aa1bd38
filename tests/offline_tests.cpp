// A document never makes webval connect anywhere: every validator runs with
// the network closed, and what onsgmls could only fetch is a finding that
// says so. WEBVAL_NETWORK=1 lets it fetch, as it did before.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace webval::test {
namespace {

// The text has no place in front, so the tests put "name:line:column:" or a lone ":" before it.
// They compare the whole sentence, so it has to match webval's own wording byte for byte.
const char kOffline[] =
    "E: this DTD or entity is on the network, and webval does not read from the network (WEBVAL_NETWORK=1 lets it)";

// An HTTP server on 127.0.0.1 that counts its connections and answers each
// with `body`; it takes at most 50 and stops by itself after a minute.
class LoopbackServer {
 public:
  // The zeroed address leaves the port at 0, which asks the kernel to pick a free one; getsockname
  // then writes the choice back into `address`. If a step fails, the constructor returns with
  // port_ still 0 and no thread started, which is why the test checks Port() before it relies on
  // the count. The thread starts last because Serve() reads fd_.
  explicit LoopbackServer(std::string body) : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters: the thread polls and accepts on fd_, so it has to end before the descriptor
  // is closed. The join can take one poll interval of 50 ms, or longer while a client is being
  // answered. After a failed constructor there is no thread to join, and fd_ may still be -1.
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop_ && connections_ < 50 && std::chrono::steady_clock::now() < until) {
      // The short timeout brings the loop back to its condition every 50 ms, so stop_ and the time
      // limit are noticed even when nobody connects. Accepting only after poll reports a client
      // keeps accept4 from holding up the shutdown.
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Counted before the request is read, so a client that connects and sends nothing still
      // counts, and a client that has its answer is already in the number.
      ++connections_;
      char request[4096];
      pollfd readable{client, POLLIN, 0};
      // One read is enough because the same answer goes out whatever was asked. The wait of at
      // most 2 seconds keeps a silent client from holding the thread.
      if (::poll(&readable, 1, 2000) > 0) (void)!::read(client, request, sizeof request);
      // There is no Content-Length; in HTTP/1.0 the close after the write marks the end of the
      // body.
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body_;
      (void)!::write(client, answer.data(), answer.size());
      ::close(client);
    }
  }

  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  // Both atomics are shared between the two threads: the test's thread sets stop_ and reads
  // connections_, while Serve() does the reverse.
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A loopback port that nothing listens on.
int ClosedPort() {
  // Binding to port 0 makes the kernel choose a free port, and getsockname tells which. The socket
  // is closed without ever listening, so a connection to that port is refused. `address` is a
  // local copy and stays readable after the close.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The search goes on after the inserted text, so a `to` that contains `from` is not replaced
// again. With "PORT" and "8080", "PORT/a PORT/b" becomes "8080/a 8080/b". `from` must not be
// empty: an empty string is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Case {
  const char* name;
  const char* type;
  const char* page;     // PORT stands for the server's port
  // Chooses the half of the test a case goes through: false ends after comparing the reports with
  // the network closed and open, true goes on to the refused and the successful fetch.
  bool fetches;         // whether onsgmls fetches it once the network is open
};

// The first four name the server as a DTD or as an entity that the page also uses, which onsgmls
// has to read to parse the document. The last three name it only in style sheets, images, a frame
// and CSS urls.
const Case kCases[] = {
    {"dtd.html", "html",
     "<!DOCTYPE HTML PUBLIC \"-//Example//DTD Nothing 1.0//EN\" \"http://127.0.0.1:PORT/nothing.dtd\">\n"
     "<html><head><title>x</title></head><body><p>hi</p></body></html>\n",
     true},
    {"dtd.xhtml", "xhtml",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//Example//DTD Nothing 1.0//EN\" "
     "\"http://127.0.0.1:PORT/nothing.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</title>"
     "</head><body><p>hi</p></body></html>\n",
     true},
    {"parameter-entity.html", "html",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" [\n"
     "<!ENTITY % more SYSTEM \"http://127.0.0.1:PORT/more.ent\"> %more;\n]>\n"
     "<html><head><title>x</title></head><body><p>hi</p></body></html>\n",
     true},
    {"general-entity.html", "html",
     "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" [\n"
     "<!ENTITY text SYSTEM \"http://127.0.0.1:PORT/text.txt\">\n]>\n"
     "<html><head><title>x</title></head><body><p>&text;</p></body></html>\n",
     true},
    {"page5.html", "html",
     "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>"
     "<link rel=\"stylesheet\" href=\"http://127.0.0.1:PORT/a.css\"></head><body>"
     "<img src=\"http://127.0.0.1:PORT/a.png\" alt=\"a\"><iframe src=\"http://127.0.0.1:PORT/\"></iframe>"
     "</body></html>\n",
     false},
    {"page5.xhtml", "xhtml",
     "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"http://127.0.0.1:PORT/a.css\"?>\n<!DOCTYPE html>\n"
     "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head><title>x</title></head><body>"
     "<img src=\"http://127.0.0.1:PORT/a.png\" alt=\"a\"/></body></html>\n",
     false},
    {"import.css", "css", "@import url(http://127.0.0.1:PORT/a.css);\na { background: url(http://127.0.0.1:PORT/b.png) }\n",
     false},
};

// A last line without a newline still counts, and a final newline adds no empty line: "a\nb\n" and
// "a\nb" both give two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Offline, ADocumentThatNamesTheNetworkMakesNoConnection) {
  // The body is a single comment, so it declares nothing when read as a DTD or parameter entity
  // and adds no text when read as a general entity.
  LoopbackServer server("<!-- nothing here -->\n");
  ASSERT_GT(server.Port(), 0);
  const int closed = ClosedPort();
  TempDir pages;
  RunOptions offline;
  offline.cwd = pages.Path();
  offline.timeout_seconds = 100;
  // Copied after the folder and timeout are set, so the two kinds of run differ in the environment
  // setting alone.
  RunOptions open = offline;
  open.env = {"WEBVAL_NETWORK=1"};
  for (const Case& c : kCases) {
    pages.Write(c.name, Replace(c.page, "PORT", std::to_string(server.Port())));
    // The count runs on across all cases, so each case is measured from its own starting value.
    const int before = server.Connections();
    RunResult r = RunProgram({WebvalBinary(), c.type, c.name}, offline);
    EXPECT_EQ(server.Connections(), before) << c.name << " connected";
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    const std::string ours = std::string(c.name) + ":";
    if (!c.fetches) {
      EXPECT_EQ(r.out.find("on the network"), std::string::npos) << c.name << "\n" << r.out;
      // Nothing of theirs changes: what they say with the network open is the same.
      EXPECT_EQ(RunProgram({WebvalBinary(), c.type, c.name}, open).out, r.out) << c.name;
      EXPECT_EQ(server.Connections(), before) << c.name << " connected with the network open";
      continue;
    }
    // The same report as with the network open and nothing listening, but
    // for onsgmls's word about the connection, which is ours.
    pages.Write(c.name, Replace(c.page, "PORT", std::to_string(closed)));
    const std::string refused = RunProgram({WebvalBinary(), c.type, c.name}, open).out;
    const std::string offline_closed = RunProgram({WebvalBinary(), c.type, c.name}, offline).out;
    // The port in the page makes no difference to the offline report. This is what allows r.out,
    // made with the server's port, to be compared below with the refused run, made with the closed
    // one.
    EXPECT_EQ(offline_closed, r.out) << c.name;
    std::vector<std::string> expected;
    int replaced = 0;
    for (const std::string& line : Lines(refused)) {
      // `at` is the colon before "E:", and at + 1 keeps that colon. In "p:1:2:E: error connecting
      // to ..." it is 5, so "p:1:2:" stays and kOffline takes the place of the rest.
      const std::size_t at = line.find(":E: error connecting to \"127.0.0.1\"");
      if (at == std::string::npos) {
        expected.push_back(line);
      } else {
        expected.push_back(line.substr(0, at + 1) + kOffline);
        ++replaced;
      }
    }
    // Exactly one connection failure is expected per page. None would mean that onsgmls tried
    // nothing or words its failure differently.
    EXPECT_EQ(replaced, 1) << c.name << "\n" << refused;
    EXPECT_EQ(Lines(r.out), expected) << c.name;
    // rfind with position 0 can match only at the start, so this asks whether the report begins
    // with the document's name.
    EXPECT_EQ(r.out.rfind(ours, 0), 0u) << c.name << "\n" << r.out;

    // With the network open it is fetched, and the report is onsgmls's own.
    pages.Write(c.name, Replace(c.page, "PORT", std::to_string(server.Port())));
    const int opened = server.Connections();
    RunResult fetched = RunProgram({WebvalBinary(), c.type, c.name}, open);
    // More than, not one more: how many connections a fetch takes is left open.
    EXPECT_GT(server.Connections(), opened) << c.name;
    EXPECT_EQ(fetched.out.find("on the network"), std::string::npos) << c.name << "\n" << fetched.out;
    EXPECT_EQ(fetched.out.find("127.0.0.1"), std::string::npos) << c.name << "\n" << fetched.out;
  }
}

TEST(Offline, ANameNoResolverKnowsIsNeverLookedUp) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir pages;
  pages.Write("name.html",
              "<!DOCTYPE HTML PUBLIC \"-//Example//DTD Nothing 1.0//EN\" \"http://webval-test.invalid/nothing.dtd\">\n"
              "<html><head><title>x</title></head><body><p>hi</p></body></html>\n");
  pages.Write("name.xhtml",
              "<?xml version=\"1.0\"?>\n<!DOCTYPE html SYSTEM \"http://webval-test.invalid/x.dtd\">\n"
              "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>x</title></head><body></body></html>\n");
  RunOptions options;
  options.cwd = pages.Path();
  options.wrapped = false;
  options.timeout_seconds = 100;
  for (const char* doc : {"name.html", "name.xhtml"}) {
    const std::string type = std::string(doc).find(".xhtml") != std::string::npos ? "xhtml" : "html";
    const std::string trace = pages.Path() + "/trace.txt";
    // -f follows the validator that webval starts as a child process. With -qq and signal=none,
    // strace leaves out its notes on exits and signals, which would fail the checks below because
    // they are neither refused calls nor AF_UNIX ones. -o keeps the trace apart from webval's
    // report.
    RunResult r = RunProgram({"/usr/bin/strace", "-f", "-qq", "-e", "trace=network", "-e", "signal=none", "-o", trace,
                              WebvalBinary(), type, doc},
                             options);
    EXPECT_NE(r.out.find(std::string(":") + kOffline), std::string::npos) << doc << "\n" << r.out;
    EXPECT_EQ(r.out.find("webval-test.invalid"), std::string::npos) << doc << "\n" << r.out;
    std::ifstream in(trace);
    int calls = 0;
    for (std::string line; std::getline(in, line);) {
      ++calls;
      // A socket that was refused is no socket; nothing else of the network is touched.
      const bool refused = line.find("= -1 EACCES") != std::string::npos;
      const bool unix_socket = line.find("AF_UNIX") != std::string::npos;
      EXPECT_TRUE(refused || unix_socket) << doc << ": " << line;
      // Stricter than the check above: a connect outside AF_UNIX fails here even when it was
      // refused with EACCES, since no socket should exist to try it on.
      EXPECT_EQ(line.find("connect(") != std::string::npos && !unix_socket, false) << doc << ": " << line;
    }
    // Without this, an empty or unwritten trace would pass, as the loop would have checked
    // nothing.
    EXPECT_GT(calls, 0) << doc << ": the trace saw no attempt at all";
  }
}

// An IPv6 address in a URL, which onsgmls cannot even read (and so gives no
// place for), is the same finding, at the place the document names it.
TEST(Offline, AnIpv6AddressIsTheNetworkFindingWhereTheDocumentNamesIt) {
  TempDir pages;
  pages.Write("dtd6.html", "<!DOCTYPE HTML PUBLIC \"-//Example//DTD X//EN\" \"http://[::1]:9/x.dtd\">\n"
                           "<html><head><title>x</title></head><body></body></html>\n");
  pages.Write("entity6.html", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" [\n"
                              "<!ENTITY t SYSTEM \"http://[::1]/t.txt\">\n]>\n"
                              "<html><head><title>x</title></head><body><p>&t;</p></body></html>\n");
  RunOptions options;
  options.cwd = pages.Path();
  for (const auto& [doc, place] : {std::pair<const char*, const char*>{"dtd6.html", ":1:48:"},
                                   std::pair<const char*, const char*>{"entity6.html", ":2:20:"}}) {
    RunResult r = RunProgram({WebvalBinary(), "html", doc}, options);
    EXPECT_EQ(r.out.rfind(std::string(doc) + place + kOffline, 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("invalid port"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace webval::test
