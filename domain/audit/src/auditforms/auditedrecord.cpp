/*
 * Leads from a table code and a key text, as audit rows store them, to the audited record itself.
 * The code is looked up in S_TABLES, the table found there in the schema dictionary, and the key
 * text is converted to the key field's type; the record can then be opened in its card or
 * described in words. TryGetAuditedRecordTable is the common gate of both uses and admits only
 * tables with a single key field.
 */
#include <memory>

#include "core/casefold.h"
#include "core/strutils.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditforms.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/objectdescription.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"

namespace qel {

namespace {

// The framework attribute a dataset made for a row command from outside a browser carries.
const char* const kRowCommandDataSetAttr = "9F2QQ18WW";

// Both outputs are cleared first, so a failed call leaves no old values. The caption may stay
// empty on success, when the dictionary does not know the table.
bool TryGetTableName(ui::TDravoConnection& connection, const core::Variant& tableCode, std::string& table,
                     std::string& caption) {
  table.clear();
  caption.clear();
  if (tableCode.IsEmptyOrNull()) return false;
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, "S_TABLES", {"Таблица"}, {{"КодТаблицы", tableCode}});
  if (row->IsEmpty()) return false;
  table = core::Trim(row->FieldByName("Таблица").AsString());
  // The directory of tables holds no names: the name is the dictionary's caption of the table.
  dataschema::ITableSpecPtr spec;
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  if (schema && schema->TryGetTableSpec(table, spec)) caption = spec->Caption();
  return !table.empty();
}

// The first letter upper case and the rest lower case; a name of one letter or none only
// lower case.
std::string CaptionCase(const std::string& name) {
  const std::string lower = core::LowerCase(name);
  if (lower.empty()) return lower;
  // The length in bytes of the first UTF-8 character, read from its lead byte. For "ТАБЛИЦА" the
  // lower-case text starts with 0xD1, so two bytes are raised and the result is "Таблица"; cutting
  // after one byte would split the letter.
  std::size_t first = 1;
  const auto lead = static_cast<unsigned char>(lower[0]);
  if (lead >= 0xF0) first = 4;
  else if (lead >= 0xE0) first = 3;
  else if (lead >= 0xC0) first = 2;
  if (first >= lower.size()) return lower;
  return core::UpperCase(lower.substr(0, first)) + lower.substr(first);
}

// The key text as a value of the key's type; false for a text that is no number of a numeric key.
bool TryConvertKey(const std::string& keyValue, const std::string& keyType, core::Variant& key) {
  // The text itself is the key for every type not listed below. After a false return `key` may
  // already hold a value and must not be used.
  key = core::Variant(keyValue);
  if (keyType == "INTEGER" || keyType == "LARGEINT" || keyType == "SMALLINT" || keyType == "WORD" || keyType == "BYTE") {
    try {
      std::size_t used = 0;
      key = core::Variant(static_cast<std::int64_t>(std::stoll(keyValue, &used)));
      // stoll stops at the first character it cannot use: "12a" gives 12 with used = 2 against a
      // size of 3, and is refused. A text with no digits or a number out of range throws and is
      // refused as well.
      if (used != keyValue.size()) return false;
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace

// On failure `table` comes back empty, but `caption` keeps whatever the caller had in it.
bool TryGetAuditObjectTable(ui::TDravoConnection& connection, const core::Variant& tableCode, std::string& table,
                            std::string& caption) {
  std::string name;
  if (!TryGetTableName(connection, tableCode, table, name)) return false;
  caption = CaptionCase(name);
  return true;
}

// One key text can address only a key of one field, so a table with a compound key or none is
// refused. On failure both outputs are empty, which callers may test instead of the result.
bool TryGetAuditedRecordTable(ui::TDravoConnection& connection, const core::Variant& tableCode, std::string& table,
                              std::string& keyField) {
  std::string caption;
  keyField.clear();
  dataschema::ITableSpecPtr spec;
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  // The order matters: TryGetTableName fills `table`, which the dictionary lookup then uses, and
  // `spec` may be read only after that lookup succeeds.
  if (!TryGetTableName(connection, tableCode, table, caption) || !schema || !schema->TryGetTableSpec(table, spec) ||
      spec->RecordIdFieldNames().size() != 1) {
    table.clear();
    return false;
  }
  // From here on the dictionary's spelling of the name replaces the one stored in S_TABLES.
  table = spec->Name();
  keyField = spec->RecordIdFieldNames().front();
  return true;
}

// True means the record was found and the modify command was issued, not that anything was
// changed. False covers an unknown table, a key text of the wrong type and a record that no longer
// exists.
bool OpenAuditedRecord(ui::TDravoConnection& connection, const core::Variant& tableCode, const std::string& keyValue) {
  using namespace stmtree;
  std::string table;
  std::string keyField;
  if (!TryGetAuditedRecordTable(connection, tableCode, table, keyField)) return false;
  // The table and its key come from the dictionary; the key text is a bound value.
  dataschema::ITableSpecPtr spec;
  connection.GetDBSchemaSpec()->TryGetTableSpec(table, spec);
  // Every field of the table is selected, so the card gets the whole record and not just its key.
  std::vector<std::string> fields;
  for (const auto& field : spec->Fields()) fields.push_back(field->Name());
  const std::string keyType = spec->FindField(keyField)->DataType().TypeId();
  core::Variant key;
  if (!TryConvertKey(keyValue, keyType, key)) return false;
  std::unique_ptr<ui::TDataSet> record = ui::CreateDataSet(connection, table);
  record->SetRequest(Cursor()->SetSelect(QuerySelect()
                                             ->ColumnsR("t", fields)
                                             ->From(table, "t")
                                             ->Where(Compare(QRName("t", keyField), coEqual, Parameter("KeyValue")))
                                             ->Params(ParamIn("KeyValue", key, keyType))));
  record->Open();
  if (record->IsEmpty()) return false;
  // Set before the command runs, since the command is given this dataset and no browser stands
  // behind it.
  record->set_Attr(kRowCommandDataSetAttr, core::Variant(true));
  ui::PerformRowCommand(*record, ui::rcModify);
  return true;
}

// Each failure ends in an empty text, so a caller cannot tell a missing record from an unknown
// table.
std::string AuditedRecordDescription(ui::TDravoConnection& connection, const core::Variant& tableCode,
                                     const std::string& keyValue) {
  std::string table;
  std::string keyField;
  if (!TryGetAuditedRecordTable(connection, tableCode, table, keyField)) return {};
  dataschema::ITableSpecPtr spec;
  connection.GetDBSchemaSpec()->TryGetTableSpec(table, spec);
  core::Variant key;
  std::string description;
  if (!TryConvertKey(keyValue, spec->FindField(keyField)->DataType().TypeId(), key) ||
      !ui::TryGetObjectDescription(connection, table, keyField, key, description))
    return {};
  return description;
}

}  // namespace qel
