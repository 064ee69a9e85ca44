/*
 * Redirects queries from main audit group tables to the tables of one archive. The translators,
 * registered under the archive context, put the archive number carried as the context value into
 * table names and into function names inside expressions. On the server side the resolver takes
 * such a table name apart again and answers with the working table's spec. Both directions build
 * the name with AuditArchiveTableName, so a change of its format must keep them in step.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "appserver/sqltranslation.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditarchive.h"
#include "qel/core/enginereads.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/columns.h"

namespace qel {

const char* const kMainAuditGroupAttr = "{66E4D5BC-F5B9-40C6-880A-45B053E256D0}";
// The name under which the translators are registered and under which a dataset carries its
// archive number, so both sides must use this same constant.
const char* const kAuditArchiveContext = "G12M3W4TCBVN2GP55S";

namespace {

// Replaces every occurrence of from (without regard to Latin case) by to.
bool ReplaceAllNoCase(std::string& text, const std::string& from, const std::string& to) {
  bool changed = false;
  const std::string upperFrom = core::UpperCaseLatin(from);
  std::size_t at = 0;
  while (true) {
    // Recomputed on each pass because the text has changed. The position found in this copy is
    // used in text itself, which relies on UpperCaseLatin keeping the byte length.
    const std::string upper = core::UpperCaseLatin(text);
    const std::size_t found = upper.find(upperFrom, at);
    if (found == std::string::npos) return changed;
    text.replace(found, from.size(), to);
    // The search goes on behind the inserted text, so a replacement is never searched again.
    at = found + to.size();
    changed = true;
  }
}

// Rewrites the node and then its whole subtree: with number "007", GetTextFromBinDataAudit$PROC
// becomes GetTxtFromBinAud$PROC007. The new name does not contain the old one, so a second run
// changes nothing.
bool TranslateFunctions(stmtree::TSqlObject& node, const std::string& number) {
  bool changed = false;
  if (auto* expression = stmtree::SqlCast<stmtree::TExpression>(&node)) {
    std::string text = expression->get_Expr();
    bool own = ReplaceAllNoCase(text, kAuditBinDataTextProc, kAuditArchiveBinDataTextProc + number);
    // The call stands to the left of || so that it runs even when the first replacement has
    // already succeeded; the loop over the children below does the same.
    own = ReplaceAllNoCase(text, kAuditBinDataTextFunc, kAuditArchiveBinDataTextFunc + number) || own;
    if (own) {
      // The flag is saved before set_Expr and written back after it, so the node keeps it whatever
      // set_Expr does to it.
      const bool pure = expression->get_IsPureSql();
      expression->set_Expr(text);
      expression->set_IsPureSql(pure);
      changed = true;
    }
  }
  for (stmtree::TSqlObject* child : node.get_SubItems()) changed = TranslateFunctions(*child, number) || changed;
  return changed;
}

// Whether ARCH_AUD lists the archive, read on the session's own connection.
bool ArchiveListed(appserver::IEngine& engine, appserver::IEngineSession& db, int archive) {
  using namespace stmtree;
  dataschema::ITableSpecPtr spec;
  // A dictionary without the archive table lists no archives.
  if (!engine.Dictionary().TryGetTableSpec(kAuditArchivesTable, spec)) return false;
  ISelectPtr select = QuerySelect();
  select->Column(QRName("a", "ID_АрхАуд"));
  select->From(spec->Name(), "a");
  // The number travels as a parameter typed like the column it is compared with.
  select->Params(ParamIn("ARCHIVE", core::Variant(archive), spec->FieldByName("ID_АрхАуд")->TypeId()));
  select->Where(Compare(QRName("a", "ID_АрхАуд"), coEqual, Parameter("ARCHIVE")));
  return !detail::ReadEngineRows(engine, db, Cursor()->SetSelect(select)).empty();
}

// The server's side of the redirection: "AUDIT$" + the archive number as the translator
// writes it + a table of the main audit group stands for that table, when ARCH_AUD lists
// the archive. Anything else (another spelling of the number, a table outside the group,
// an unlisted archive) stands for nothing and stays an unknown table.
dataschema::ITableSpecPtr ResolveAuditArchiveTable(const std::string& name, const dataschema::IDBSchemaSpec& dictionary,
                                                   appserver::IEngine* engine, appserver::IEngineSession* db) {
  static const std::string prefix = "AUDIT$";
  if (name.compare(0, prefix.size(), prefix) != 0) return nullptr;
  // In "AUDIT$012AUDIT_EV" the prefix takes 6 characters and tableAt is 9, which gives archive
  // "012" and table "AUDIT_EV". The next line refuses a name with no digits or with nothing after
  // them.
  const std::size_t tableAt = name.find_first_not_of("0123456789", prefix.size());
  if (tableAt == std::string::npos || tableAt == prefix.size()) return nullptr;
  int archive = 0;
  try {
    archive = ParseAuditArchiveNumber(name.substr(prefix.size(), tableAt - prefix.size()));
  } catch (const core::EError&) {
    // A number out of range is no error here; the name is simply not an archive table.
    return nullptr;
  }
  dataschema::ITableSpecPtr table;
  // The name is rebuilt and compared exactly: "AUDIT$12AUDIT_EV" would come back as
  // "AUDIT$012AUDIT_EV" and is refused, as is a table part spelled otherwise than in the
  // dictionary.
  if (!dictionary.TryGetTableSpec(name.substr(tableAt), table) || !table || !IsTableInMainAuditGroup(*table) ||
      AuditArchiveTableName(archive, table->Name()) != name)
    return nullptr;
  // Without both an engine and a session there is nothing to read the list with, and the name
  // alone decides.
  if (engine && db && !ArchiveListed(*engine, *db, archive)) return nullptr;
  return table;
}

}  // namespace

const char* const kAuditArchivesTable = "ARCH_AUD";

// The presence of the attribute is enough; its value is not read.
bool IsTableInMainAuditGroup(const dataschema::ITableSpec& table) { return table.HasAttribute(kMainAuditGroupAttr); }

int ParseAuditArchiveNumber(const std::string& contextValue) {
  // The value arrives from the client and becomes part of table names.
  const bool digits = !contextValue.empty() && contextValue.size() <= 6 &&
                      contextValue.find_first_not_of("0123456789") == std::string::npos;
  // At most six digits reach stoi, so it cannot overflow an int. Malformed text becomes 0 and
  // fails the same range test as a real 0, while leading zeros are accepted: "007" gives 7.
  const int number = digits ? std::stoi(contextValue) : 0;
  if (number < 1 || number > kMaxAuditArchiveNumber)
    throw core::EError(core::Format("Некорректный номер архива аудита \"%s\"", {contextValue}));
  return number;
}

std::string AuditArchiveNumberText(int archive) {
  char text[16];
  // The width is a minimum: 7 gives "007", and a number of more than three digits would not be
  // cut.
  std::snprintf(text, sizeof(text), "%03d", archive);
  return text;
}

std::string AuditArchiveTableName(int archive, const std::string& table) {
  return "AUDIT$" + AuditArchiveNumberText(archive) + table;
}

std::string TAuditArchiveSqlQueryTableNameTranslator::TranslateTableName(const std::string& tableName,
                                                                         const std::string& contextValue,
                                                                         const dataschema::IDBSchemaSpec* schema) {
  dataschema::ITableSpecPtr table;
  // A table outside the group returns before the context value is parsed, so a bad archive number
  // raises an error only for a table that would be redirected.
  if (!schema || !schema->TryGetTableSpec(tableName, table) || !table || !IsTableInMainAuditGroup(*table))
    return tableName;
  // Uses the dictionary's spelling of the name, not the query's, because the resolver compares
  // with that spelling.
  return AuditArchiveTableName(ParseAuditArchiveNumber(contextValue), table->Name());
}

bool TAuditBindataFunctionNameTranslator::Translate(stmtree::TSqlObject& query, const std::string& contextValue,
                                                    const dataschema::IDBSchemaSpec*) {
  // The number is parsed before the walk, so a bad one raises an error before the query is
  // touched, even if it calls none of these functions.
  return TranslateFunctions(query, AuditArchiveNumberText(ParseAuditArchiveNumber(contextValue)));
}

void InstallAuditArchiveTranslators(bool install) {
  InstallAuditArchiveContext(install);
  InstallSelectAuditPeriod(install);
  InstallAuditBinDataTextFunctions(install);
  // Uninstalling puts an empty resolver in place of this one.
  appserver::SetStandInTableResolver(install ? appserver::TStandInTableResolver(&ResolveAuditArchiveTable)
                                             : appserver::TStandInTableResolver());
  if (!install) {
    ui::UnRegisterTranslators(kAuditArchiveContext);
    return;
  }
  ui::RegisterTranslators(kAuditArchiveContext,
                          {[] { return std::make_unique<TAuditArchiveSqlQueryTableNameTranslator>(); },
                           [] { return std::make_unique<TAuditBindataFunctionNameTranslator>(); }});
}

}  // namespace qel
