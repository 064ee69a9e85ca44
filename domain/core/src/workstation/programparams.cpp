/*
 * Keeps named text parameters in a local SQLite table and offers them as a source of project
 * parameters. GetProgramParamProvider gives each thread its own provider, and a shared generation
 * number tells a thread when the one it holds is out of date. The source registered by
 * InstallWorkstationProjParamSource converts values to and from text and reads and writes them
 * through the calling thread's provider.
 */
#include "qel/core/programparams.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/localdb.h"
#include "dataschema/projparams.h"
#include "workstation/localsql.h"

namespace qel {

const char* const kParamsTable = "PARAMS";
const char* const kParamsKey = "Key";
const char* const kParamsStrValue = "StrValue";
const char* const kParamsBinValue = "BinValue";
const char* const kParamsModified = "Modified";
const char* const kCurrentUserParamPrefix = "CU.";
const char* const kWorkstationProjParamSource = "STATION";

namespace {

const char* const kCreateParamsScript =
    "CREATE TABLE IF NOT EXISTS \"$PARAMS$\" (\r\n"
    "\"$KEY$\" VARCHAR(250) NOT NULL,\r\n"
    "\"$STR_VALUE$\" VARCHAR(250),\r\n"
    "\"$BIN_VALUE$\" BLOB,\r\n"
    "\"$MODIFIED$\" BOOLEAN);\r\n"
    "CREATE UNIQUE INDEX IF NOT EXISTS \"IDX_PARAMS\" ON \"$PARAMS$\" (\"$KEY$\");";

std::string ProgramParamReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Starts at 1 while a thread's record starts at 0. Raising it makes the providers of other threads
// stale without touching their thread-local data.
std::atomic<std::uint64_t> g_generation{1};

struct TThreadProvider {
  std::uint64_t Generation = 0;
  std::shared_ptr<TProgramParamProvider> Provider;
};
thread_local TThreadProvider t_provider;

}  // namespace

TProgramParamProvider::TProgramParamProvider() : db_(dataschema::ConnectToSQlite()) {
  std::string script = kCreateParamsScript;
  script = ProgramParamReplaceAll(script, "$PARAMS$", kParamsTable);
  script = ProgramParamReplaceAll(script, "$KEY$", kParamsKey);
  script = ProgramParamReplaceAll(script, "$STR_VALUE$", kParamsStrValue);
  script = ProgramParamReplaceAll(script, "$BIN_VALUE$", kParamsBinValue);
  script = ProgramParamReplaceAll(script, "$MODIFIED$", kParamsModified);
  dataschema::ExecSql(db_.get(), script);
}

TProgramParamProvider::~TProgramParamProvider() { NotifyDestroying(); }

bool TProgramParamProvider::TryGetParam(const std::string& key, core::Variant& value) {
  detail::TLocalStatement select(
      db_.get(), core::Format("SELECT %s FROM %s WHERE %s=:value", {kParamsStrValue, kParamsTable, kParamsKey}));
  select.Bind(":value", key);
  // A missing row, a NULL and an empty string give false and leave value untouched, so a row
  // cleared by DeleteParam reads as absent.
  if (!select.Step() || select.IsNull(0)) return false;
  const std::string text = select.Text(0);
  if (text.empty()) return false;
  value = core::Variant(text);
  return true;
}

void TProgramParamProvider::SetParam(const std::string& key, const core::Variant& value) {
  const std::string text = value.AsString();
  detail::TLocalStatement update(db_.get(), core::Format("UPDATE %s SET %s = :value, %s = 1 WHERE %s = :key",
                                                         {kParamsTable, kParamsStrValue, kParamsModified, kParamsKey}));
  update.Bind(":value", text);
  update.Bind(":key", key);
  update.Step();
  // SQLite counts matched rows even when the text is unchanged, so saving the same value again
  // stops here. Zero means the key has no row yet. The count must be read before another statement
  // changes data on this connection.
  if (sqlite3_changes(db_.get()) > 0) return;
  detail::TLocalStatement insert(db_.get(), core::Format("INSERT INTO %s(%s, %s, %s) values (:key, :value, 1)",
                                                         {kParamsTable, kParamsKey, kParamsStrValue, kParamsModified}));
  insert.Bind(":key", key);
  insert.Bind(":value", text);
  insert.Step();
}

// Keeps the row with NULL values and Modified set, so the deletion stays recorded and a later
// SetParam updates that row. An unknown key matches nothing and creates no row.
void TProgramParamProvider::DeleteParam(const std::string& key) {
  detail::TLocalStatement update(
      db_.get(), core::Format("UPDATE %s SET %s = NULL, %s = NULL, %s = 1 WHERE %s = :key",
                              {kParamsTable, kParamsStrValue, kParamsBinValue, kParamsModified, kParamsKey}));
  update.Bind(":key", key);
  update.Step();
}

std::shared_ptr<TProgramParamProvider> GetProgramParamProvider() {
  // Read before the provider is built: if a release happens meanwhile, the older number is stored
  // and the next call builds again.
  const std::uint64_t generation = g_generation.load();
  if (!t_provider.Provider || t_provider.Generation != generation) {
    t_provider.Provider.reset();
    t_provider.Provider = std::make_shared<TProgramParamProvider>();
    t_provider.Generation = generation;
  }
  return t_provider.Provider;
}

// Other threads drop their provider at their next GetProgramParamProvider call. A shared_ptr still
// held elsewhere keeps its provider alive.
void ReleaseProgramParamProviders() {
  ++g_generation;
  t_provider.Provider.reset();
}

namespace {

class TWorkstationProjParamSource : public dataschema::IProjParamSource {
 public:
  bool TryReadValue(const dataschema::TProjParameter& param, core::Variant& value) override {
    core::Variant text;
    if (!GetProgramParamProvider()->TryGetParam(param.Key(), text)) return false;
    value = dataschema::ProjParamValueFromText(param, text.AsString());
    return true;
  }
  void WriteValue(const dataschema::TProjParameter& param, const core::Variant& value) override {
    GetProgramParamProvider()->SetParam(param.Key(), dataschema::ProjParamValueToText(param, value));
  }
};

std::mutex g_sourceMutex;
// Installs not yet undone, guarded by g_sourceMutex. After two installs the first uninstall goes
// from 2 to 1 and keeps the source, the second reaches 0 and unregisters it; an uninstall at 0
// does nothing.
int g_sourceCount = 0;

}  // namespace

void InstallWorkstationProjParamSource(bool install) {
  std::lock_guard lock(g_sourceMutex);
  if (install) {
    if (g_sourceCount++ == 0)
      dataschema::RegisterProjParamSource(kWorkstationProjParamSource, std::make_shared<TWorkstationProjParamSource>());
  } else if (g_sourceCount > 0 && --g_sourceCount == 0) {
    dataschema::UnregisterProjParamSource(kWorkstationProjParamSource);
  }
}

}  // namespace qel
