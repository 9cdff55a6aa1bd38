// webval-lsp: webval's findings as an editor's diagnostics, over the
// language server protocol on standard input and output.
#include <cstdlib>
#include <string>

#include "bridge/paths.h"
#include "lsp/server.h"
#include "platform/platform.h"

int main() {
  using namespace webval;
  platform::PrepareProcess();
  // The validators sit beside the real file, as they do beside webval.
  const std::string app_dir = DirectoryPart(platform::ExecutablePath(), platform::kDirectorySeparators);
  auto* server = new lsp::Server(app_dir);
  // An editor may end its server with a signal rather than `exit`: the
  // documents' text must not stay behind in the temporary folder.
  platform::EndOnRequest([server] { server->RemoveText(); });
  const int status = server->Run();
  // Checks still running end by themselves; the text they read goes now.
  server->Finish();
  std::_Exit(status);
}
