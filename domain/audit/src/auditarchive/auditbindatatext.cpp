/*
 * Supplies SQLite with the functions that turn an audit event's binary data into text. The two
 * working names are registered by a connection initializer, while the archive names, which end in
 * an archive number, come from a provider on demand. The provider and the engine's recognizer both
 * ask IsAuditBinDataTextFunction, so they accept the same names.
 */
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "appserver/exprpolicy.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "dataschema/sqlitedb.h"
#include "qel/audit/auditarchive.h"

namespace qel {

const char* const kAuditBinDataTextProc = "GetTextFromBinDataAudit$PROC";
const char* const kAuditBinDataTextFunc = "GetTextFromBinDataAudit$FUNC";
const char* const kAuditArchiveBinDataTextProc = "GetTxtFromBinAud$PROC";
const char* const kAuditArchiveBinDataTextFunc = "GetTxtFromBinAud$FUNC";

namespace {

bool AbtStartsWithNoCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && core::SameTextLatin(text.substr(0, head.size()), head);
}

// The archive function of a name: the archive number in the form the translator writes.
bool AbtIsArchiveFunction(std::string_view name, std::string_view head) {
  if (!AbtStartsWithNoCase(name, head)) return false;
  const std::string digits(name.substr(head.size()));
  try {
    // Writing the number back admits one spelling per archive: "007" passes, while "7" and "0007"
    // both come back as "007" and fail.
    return AuditArchiveNumberText(ParseAuditArchiveNumber(digits)) == digits;
  } catch (const core::EError&) {
    return false;
  }
}

// The text of an audit event's binary data: its bytes as UTF-8 text; NULL stays NULL.
void AbtBinDataText(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  // The blob is fetched before its size, since fetching may convert the value and change its byte
  // count.
  const void* data = sqlite3_value_blob(argv[0]);
  const int size = sqlite3_value_bytes(argv[0]);
  // SQLite gives a null pointer for an empty blob, and passing it on would make the result NULL;
  // "" keeps the result an empty text. SQLITE_TRANSIENT makes SQLite copy the bytes, which belong
  // to the argument.
  sqlite3_result_text(ctx, data ? static_cast<const char*>(data) : "", size, SQLITE_TRANSIENT);
}

bool AbtRegister(sqlite3* db, const std::string& name) {
  // The same one-argument implementation serves every name; the archive number matters only in the
  // name.
  return sqlite3_create_function_v2(db, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, AbtBinDataText,
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
}

void AbtRegisterWorkingFunctions(sqlite3* db) {
  AbtRegister(db, kAuditBinDataTextProc);
  AbtRegister(db, kAuditBinDataTextFunc);
}

// An archive's functions are registered on a connection when a statement first names them.
bool AbtProvideFunction(sqlite3* db, const std::string& name) {
  // The name is checked first, so a foreign function name registers nothing and gives false.
  return IsAuditBinDataTextFunction(name) && AbtRegister(db, name);
}

bool AbtRecognize(std::string_view word) { return IsAuditBinDataTextFunction(word); }

}  // namespace

bool IsAuditBinDataTextFunction(std::string_view name) {
  return core::SameTextLatin(name, kAuditBinDataTextProc) || core::SameTextLatin(name, kAuditBinDataTextFunc) ||
         AbtIsArchiveFunction(name, kAuditArchiveBinDataTextProc) ||
         AbtIsArchiveFunction(name, kAuditArchiveBinDataTextFunc);
}

void InstallAuditBinDataTextFunctions(bool install) {
  if (install) {
    dataschema::AddSqliteConnectionInitializer(&AbtRegisterWorkingFunctions);
    dataschema::AddSqliteFunctionProvider(&AbtProvideFunction);
    appserver::AddEngineFunctionRecognizer(&AbtRecognize);
  } else {
    // Undone in reverse order: the names stop being recognized before their provider is removed.
    appserver::RemoveEngineFunctionRecognizer(&AbtRecognize);
    dataschema::RemoveSqliteFunctionProvider(&AbtProvideFunction);
    dataschema::RemoveSqliteConnectionInitializer(&AbtRegisterWorkingFunctions);
  }
}

}  // namespace qel
