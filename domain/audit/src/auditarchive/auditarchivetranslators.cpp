#include <cstdio>
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditarchive.h"
#include "sqlmodel/columns.h"

namespace qel {

const char* const kMainAuditGroupAttr = "{66E4D5BC-F5B9-40C6-880A-45B053E256D0}";
const char* const kAuditArchiveContext = "G12M3W4TCBVN2GP55S";

namespace {

std::string ArchiveNumberText(int archive) {
  char text[16];
  std::snprintf(text, sizeof(text), "%03d", archive);
  return text;
}

// Replaces every occurrence of from (without regard to Latin case) by to.
bool ReplaceAllNoCase(std::string& text, const std::string& from, const std::string& to) {
  bool changed = false;
  const std::string upperFrom = core::UpperCaseLatin(from);
  std::size_t at = 0;
  while (true) {
    const std::string upper = core::UpperCaseLatin(text);
    const std::size_t found = upper.find(upperFrom, at);
    if (found == std::string::npos) return changed;
    text.replace(found, from.size(), to);
    at = found + to.size();
    changed = true;
  }
}

bool TranslateFunctions(stmtree::TSqlObject& node, const std::string& number) {
  bool changed = false;
  if (auto* expression = stmtree::SqlCast<stmtree::TExpression>(&node)) {
    std::string text = expression->get_Expr();
    bool own = ReplaceAllNoCase(text, "GetTextFromBinDataAudit$PROC", "GetTxtFromBinAud$PROC" + number);
    own = ReplaceAllNoCase(text, "GetTextFromBinDataAudit$FUNC", "GetTxtFromBinAud$FUNC" + number) || own;
    if (own) {
      const bool pure = expression->get_IsPureSql();
      expression->set_Expr(text);
      expression->set_IsPureSql(pure);
      changed = true;
    }
  }
  for (stmtree::TSqlObject* child : node.get_SubItems()) changed = TranslateFunctions(*child, number) || changed;
  return changed;
}

}  // namespace

bool IsTableInMainAuditGroup(const dataschema::ITableSpec& table) { return table.HasAttribute(kMainAuditGroupAttr); }

int ParseAuditArchiveNumber(const std::string& contextValue) {
  // The value arrives from the client and becomes part of table names.
  const bool digits = !contextValue.empty() && contextValue.size() <= 6 &&
                      contextValue.find_first_not_of("0123456789") == std::string::npos;
  const int number = digits ? std::stoi(contextValue) : 0;
  if (number < 1 || number > kMaxAuditArchiveNumber)
    throw core::EError(core::Format("Некорректный номер архива аудита \"%s\"", {contextValue}));
  return number;
}

std::string AuditArchiveTableName(int archive, const std::string& table) {
  return "AUDIT$" + ArchiveNumberText(archive) + table;
}

std::string TAuditArchiveSqlQueryTableNameTranslator::TranslateTableName(const std::string& tableName,
                                                                         const std::string& contextValue,
                                                                         const dataschema::IDBSchemaSpec* schema) {
  dataschema::ITableSpecPtr table;
  if (!schema || !schema->TryGetTableSpec(tableName, table) || !table || !IsTableInMainAuditGroup(*table))
    return tableName;
  return AuditArchiveTableName(ParseAuditArchiveNumber(contextValue), table->Name());
}

bool TAuditBindataFunctionNameTranslator::Translate(stmtree::TSqlObject& query, const std::string& contextValue,
                                                    const dataschema::IDBSchemaSpec*) {
  return TranslateFunctions(query, ArchiveNumberText(ParseAuditArchiveNumber(contextValue)));
}

void InstallAuditArchiveTranslators(bool install) {
  InstallAuditArchiveContext(install);
  if (!install) {
    ui::UnRegisterTranslators(kAuditArchiveContext);
    return;
  }
  ui::RegisterTranslators(kAuditArchiveContext,
                          {[] { return std::make_unique<TAuditArchiveSqlQueryTableNameTranslator>(); },
                           [] { return std::make_unique<TAuditBindataFunctionNameTranslator>(); }});
}

}  // namespace qel
