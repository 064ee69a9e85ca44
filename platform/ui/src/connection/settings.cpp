/*
 * Reads and writes values of the settings table, one row per key, with text and binary data in
 * separate fields. Reads go through SettingRow, which keeps a missing row apart from a row whose
 * value is null. A write looks for the row first and then updates or inserts it.
 */
#include "ui/settings.h"

#include "dataschema/fieldtypes.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/sqlobject.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/selector.h"
#include "ui/transaction.h"

namespace ui {

const char* const kSettingsTable = "SETTINGS";
const char* const kSettingsKeyField = "КлючНастр";
const char* const kSettingsTextField = "ЗначТекст";
const char* const kSettingsBlobField = "BinData";

namespace {

// The key's row, or nullptr when there is none.
std::unique_ptr<TDataSet> SettingRow(TDravoConnection& connection, const std::string& key, const char* field) {
  auto dataSet = CreateDataSetSelector(connection, kSettingsTable, {field}, {{kSettingsKeyField, key}});
  if (dataSet->IsEmpty()) return nullptr;
  return dataSet;
}

}  // namespace

bool TryReadSettingText(TDravoConnection& connection, const std::string& key, std::string& value) {
  auto row = SettingRow(connection, key, kSettingsTextField);
  if (!row) return false;
  const TField& field = row->Fields(0);
  // A null field still counts as found: the value becomes empty and the result is true.
  value = field.IsNull() ? std::string() : field.AsString();
  return true;
}

bool TryReadSettingBlob(TDravoConnection& connection, const std::string& key, core::Bytes& value) {
  auto row = SettingRow(connection, key, kSettingsBlobField);
  if (!row) return false;
  const TField& field = row->Fields(0);
  value = field.get_Value().IsEmptyOrNull() ? core::Bytes() : field.AsBytes();
  return true;
}

// The default stands in only for a missing row. A key whose stored text is null gives an empty
// string, not the default.
std::string ReadSettingText(TDravoConnection& connection, const std::string& key, const std::string& defaultValue) {
  std::string value;
  return TryReadSettingText(connection, key, value) ? value : defaultValue;
}

void WriteSettingText(TDravoConnection& connection, const std::string& key, const std::string& value) {
  using namespace stmtree;
  core::Variant text(value);
  // Empty text is written as the connection represents it: a real null under standard nulls,
  // otherwise the empty value of the string type.
  if (value.empty())
    text = connection.get_UseStandartNulls() ? core::Variant::Null()
                                             : dataschema::EmptyValueOfFieldType(dataschema::kFieldTypeString);
  // The lookup and the write share one transaction, committed only after the command has run.
  TTransaction transaction(connection);
  std::string old;
  std::unique_ptr<TSqlObject> statement;
  // Only the presence of the row matters here; the old text is not used.
  if (TryReadSettingText(connection, key, old)) {
    statement = QueryUpdate(kSettingsTable)
                    ->SetR(kSettingsTextField, Parameter("VALUE", Value(text, dataschema::kFieldTypeString)))
                    ->Where(Compare(QRName(kSettingsKeyField), coEqual,
                                    Parameter("KEY", Value(key, dataschema::kFieldTypeString))))
                    ->Build();
  } else {
    statement = QueryInsertInto(kSettingsTable)
                    ->FieldR(kSettingsKeyField)
                    ->Value(Value(key, dataschema::kFieldTypeString))
                    ->FieldR(kSettingsTextField)
                    ->Value(Value(text, dataschema::kFieldTypeString))
                    ->Build();
  }
  std::unique_ptr<ISQLCommand> command = connection.CreateSQLCommand();
  command->SetCommand(std::move(statement));
  command->Execute();
  transaction.Commit();
}

}  // namespace ui
