/*
 * Converts the schema enums to and from their text names, gives the spec interfaces their fallback
 * lists and provides lookups by name. The lookups come in two kinds: the Find functions answer a
 * missing name with a null pointer, while FieldByName and GetTableSpecByName throw core::EError.
 * Callers that pass names straight on, such as the DDL generators, rely on the throwing kind.
 */
#include "dataschema/schemaspec.h"

#include <set>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"

namespace dataschema {

// The return after the switch serves a value outside the enumerators, which a cast can produce.
std::string FullTextEngineName(TFullTextEngine engine) {
  switch (engine) {
    case TFullTextEngine::None: return "none";
    case TFullTextEngine::OracleText: return "oracle_text";
    case TFullTextEngine::SqliteFts: return "sqlite_fts";
  }
  return "none";
}

TFullTextEngine FullTextEngineFromName(std::string_view name) {
  // Names are matched through FullTextEngineName, so each spelling is written once. A new engine
  // has to be added to this list as well as to the switch, or its own name would be refused.
  for (TFullTextEngine e : {TFullTextEngine::None, TFullTextEngine::OracleText, TFullTextEngine::SqliteFts}) {
    if (core::SameTextLatin(name, FullTextEngineName(e))) return e;
  }
  throw core::EConvertError(core::Format("Неизвестный способ полнотекстового поиска \"%s\"", {std::string(name)}));
}

std::string DeleteActionName(TDeleteAction action) {
  switch (action) {
    case TDeleteAction::NoAction: return "no_action";
    case TDeleteAction::Cascade: return "cascade";
    case TDeleteAction::SetNull: return "set_null";
  }
  return "no_action";
}

TDeleteAction DeleteActionFromName(std::string_view name) {
  // As with the engines, an action missing from this list cannot be read back even if
  // DeleteActionName can write it.
  for (TDeleteAction a : {TDeleteAction::NoAction, TDeleteAction::Cascade, TDeleteAction::SetNull}) {
    if (core::SameTextLatin(name, DeleteActionName(a))) return a;
  }
  throw core::EConvertError(core::Format("Неизвестное действие при удалении \"%s\"", {std::string(name)}));
}

// Anything but Year gives an empty string, and IndexFunctionFromName does not accept that back, so
// a caller must treat "no function" separately.
std::string IndexFunctionName(TIndexFunction function) { return function == TIndexFunction::Year ? "year" : ""; }

TIndexFunction IndexFunctionFromName(std::string_view name) {
  if (core::SameTextLatin(name, "year")) return TIndexFunction::Year;
  throw core::EConvertError(core::Format("Неизвестная функция индекса \"%s\"", {std::string(name)}));
}

// Valid indexes run from 0 to FieldCount() - 1. A wrong one raises EContractFailed, marking a
// mistake in the calling code, unlike the EError for an unknown name.
const IFieldSpecPtr& ITableSpec::Field(int index) const {
  if (index < 0 || index >= FieldCount())
    throw core::EContractFailed(core::Format("Индекс поля %d вне таблицы %s", {index, Name()}));
  return Fields()[index];
}

IFieldSpecPtr ITableSpec::FieldByName(std::string_view name) const {
  IFieldSpecPtr field = FindField(name);
  if (!field) throw core::EError(core::Format("Поле \"%s\" не найдено в таблице \"%s\"", {std::string(name), Name()}));
  return field;
}

const std::vector<TIndexSpec>& ITableSpec::Indexes() const {
  // Static, because the function returns a reference that must outlive the call.
  static const std::vector<TIndexSpec> none;
  return none;
}

const std::vector<TSequenceSpec>& IDBSchemaSpec::Sequences() const {
  static const std::vector<TSequenceSpec> none;
  return none;
}

const std::vector<std::string>& IDBSchemaSpec::UsedAdditions() const {
  static const std::vector<std::string> none;
  return none;
}

// The pointer leads into the list returned by Indexes(), so it must not be kept longer than that
// list. With repeated names the first one wins.
const TIndexSpec* ITableSpec::FindIndex(std::string_view name) const {
  for (const TIndexSpec& k : Indexes()) {
    if (core::SameText(k.Name, name)) return &k;
  }
  return nullptr;
}

const TSequenceSpec* IDBSchemaSpec::FindSequence(std::string_view name) const {
  for (const TSequenceSpec& s : Sequences()) {
    if (core::SameText(s.Name, name)) return &s;
  }
  return nullptr;
}

// Only name.Table takes part in the search; whatever else the qualified name holds is ignored.
ITableSpecPtr GetTableSpecByName(const IDBSchemaSpec& schema, const TQualifiedTableName& name) {
  ITableSpecPtr table;
  if (!schema.TryGetTableSpec(name.Table, table))
    throw core::EError(core::Format("Таблица \"%s\" не найдена в описании базы данных", {name.Table}));
  return table;
}

ITableSpecPtr GetTableSpecByName(const IDBSchemaSpec& schema, std::string_view name) {
  return GetTableSpecByName(schema, StringToQualifiedTableName(name));
}

IFieldSpecPtr GetFieldSpecByTableNameAndFieldName(const IDBSchemaSpec& schema, std::string_view table,
                                                  std::string_view field) {
  return GetTableSpecByName(schema, table)->FieldByName(field);
}

// With forAsterisk, fields that serve as another field's phonetic or code companion are left out.
// If NAME names NAME_SND as its companion, the result has NAME but not NAME_SND.
IFieldSpecArray GetTableFieldSpecs(const ITableSpec& table, bool forAsterisk) {
  if (!forAsterisk) return table.Fields();
  // Collected in a pass of its own, since a companion may stand before the field that names it.
  // Both sides are case-folded, so a difference in letter case does not let a companion through.
  std::set<std::string> companions;
  for (const IFieldSpecPtr& f : table.Fields()) {
    if (!f->PhoneticCompanion().empty()) companions.insert(core::FoldCase(f->PhoneticCompanion()));
    if (!f->CodeCompanion().empty()) companions.insert(core::FoldCase(f->CodeCompanion()));
  }
  IFieldSpecArray out;
  for (const IFieldSpecPtr& f : table.Fields()) {
    if (!companions.count(core::FoldCase(f->Name()))) out.push_back(f);
  }
  return out;
}

// The order is that of the record id, which may differ from the order of the table's fields.
IFieldSpecArray GetRecordIdFieldSpecs(const ITableSpec& table) {
  IFieldSpecArray out;
  for (const std::string& name : table.RecordIdFieldNames()) out.push_back(table.FieldByName(name));
  return out;
}

TFullTextEngine GetFullTextEngine(const IDBSchemaSpec& schema) { return schema.FullTextEngine(); }

}  // namespace dataschema
