/*
 * Brings the bridge and the layers under it up and down by a reference count, and adds the
 * statement text to database exceptions as they are logged. The first Initialize does the work and
 * the last matching Finalize undoes it, both under one mutex. In between, the installed log hook
 * enriches an exception and passes it to the hook that was there before.
 */
#include "appserverbridge/init.h"

#include <mutex>

#include "appserver/init.h"
#include "appserverbridge/consts.h"
#include "appserverbridge/embeddedserver.h"
#include "appserverbridge/engine_sql_translation.h"
#include "service/serverevents.h"
#include "connection/javadataset.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/log.h"
#include "core/strutils.h"
#include "middleware/init.h"
#include "mwhost/errors.h"
#include "sqlmodel/init.h"

namespace apsbridge {

namespace {

std::mutex g_initMutex;
int g_initCount = 0;
core::TExceptionLogHook g_previousHook = nullptr;

void StatementContextHook(const std::exception& e) {
  if (g_previousHook == nullptr) return;
  if (const auto* server = dynamic_cast<const mwhost::EServerDBException*>(&e)) {
    // Context is added only when there is a statement to show and the exception is still flagged
    // for logging.
    if (!server->StatementText().empty() && server->GetExceptionFlag(core::kExceptionFlagNeedLog))
      // The flags and context are bookkeeping on an exception that is never created const.
      const_cast<mwhost::EServerDBException*>(server)->AddContext(
          core::Format("Исключение произошло при выполнении:\r\n%s", {WrapStatementText(server->StatementText())}));
  }
  g_previousHook(e);
}

// Width counts characters, not bytes, so a multibyte letter is not split. At width 10, "SELECT A
// FROM T" breaks at the last space within reach and gives "SELECT A" and "FROM T".
void WrapLine(const std::string& line, std::size_t width, std::vector<std::string>& out) {
  std::string rest = line;
  while (core::Utf8Length(rest) > width) {
    const std::size_t cut = core::Utf8Offset(rest, width);
    std::size_t space = rest.rfind(' ', cut);
    // Without a usable space the line is cut at the width itself. A space at position 0 counts as
    // none, as breaking there would produce an empty line.
    if (space == std::string::npos || space == 0) {
      out.push_back(rest.substr(0, cut));
      rest = rest.substr(cut);
    } else {
      out.push_back(rest.substr(0, space));
      rest = rest.substr(space + 1);
    }
  }
  out.push_back(rest);
}

}  // namespace

std::string WrapStatementText(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string normalised;
  // Drops a carriage return only before a line feed, so both kinds of line ending split alike and
  // a lone one stays in the text.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) normalised += text[i];
  for (const std::string& line : core::Split(normalised, "\n")) WrapLine(line, width, lines);
  return core::Join(lines, "\r\n");
}

void Initialize() {
  std::lock_guard lock(g_initMutex);
  // Later calls only raise the count, and each needs its own Finalize.
  if (g_initCount++ > 0) return;
  stmtree::Initialize();
  mw::Initialize();
  appserver::Initialize();
  // The server reads query trees only through this registry, so it stands without the
  // SQL layer; in this process the bridge lends it ours.
  SetupEngineSqlTranslation(true);
  SetupServerEventHandlers(true);
  SetupEmbeddedServerFactory(true);
  SetupJavaSchemaSpecHandler(true);
  g_previousHook = core::SetExceptionLogHook(&StatementContextHook);
}

void Finalize() {
  std::lock_guard lock(g_initMutex);
  // A surplus call at zero does nothing, so the count cannot go negative.
  if (g_initCount == 0 || --g_initCount > 0) return;
  // The previous hook returns before the layers are torn down; those then go in the reverse of
  // their start order.
  core::SetExceptionLogHook(g_previousHook);
  g_previousHook = nullptr;
  GLOBAL_ServiceJarFileName.clear();
  SetupEmbeddedServerFactory(false);
  SetupServerEventHandlers(false);
  SetupJavaSchemaSpecHandler(false);
  SetupEngineSqlTranslation(false);
  appserver::Finalize();
  mw::Finalize();
  stmtree::Finalize();
}

}  // namespace apsbridge
