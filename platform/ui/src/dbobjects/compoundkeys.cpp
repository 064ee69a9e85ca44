/*
 * Finds out whether the record being posted repeats a compound key of its table, either by a query
 * before the write or from the text of a database error after it. Keys are stored under rule names
 * in a cache attached to the database link, and a dataset's table name picks the keys to check. A
 * key's check, checksum and condition each go out as an event with the built-in behaviour as the
 * default action. A duplicate ends as an ECompoundError that carries the table, the condition and
 * the dataset.
 */
#include "ui/compoundkeys.h"

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/connectionspec.h"
#include "dataschema/variant_serializer.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/oraerror.h"
#include "ui/requeststring.h"

namespace ui {

const char* const evCompoundKeyCheck = "2JW8R048B";
const char* const evCompoundKeyChecksum = "5H1S9GKOB";
const char* const evCompoundKeyCondition = "KPWEC1SQ3";
const char* const kAttrCompoundKeyConstraint = "1GC43Q3DR";

namespace {

const char* const kCkCacheAttr = "TDictionaryCache";
const char* const kCkDefaultMessage = "Запись с такими значениями полей %s уже существует в таблице \"%s\"!";
const char* const kCkNoRecordId =
    "Набор данных \"%s\" не содержит полей идентификатора записи таблицы \"%s\": повтор ключа не проверить";

}  // namespace

// ---- ECompoundError ---------------------------------------------------------------------------

ECompoundError::ECompoundError(const std::string& message, std::string tableName, std::string conflictRequest,
                               TDataSet* dataSet)
    : core::EError(message),
      tableName_(std::move(tableName)),
      conflictRequest_(std::move(conflictRequest)),
      dataSet_(dataSet) {}

// ---- the checksum counter ------------------------------------------------------------------------

core::Variant TCompoundKeyChecksum::ValueOf(const TField& field) const {
  // One counter reads either old or new values throughout, so two counters over the same fields
  // give comparable strings.
  return oldValues_ ? field.OldValue() : field.get_Value();
}

void TCompoundKeyChecksum::AddField(const TField& field) {
  // A null test of the field's own kind, so that an empty value and Null count the same.
  const core::Variant value = ValueOf(field);
  const bool empty =
      value.IsEmptyOrNull() || (!field.DataSet().UseStandartNulls() && SFieldIsNull(value, field.DataType()));
  // An empty value becomes a bare N and each entry ends with a semicolon, so the position of a
  // value counts: the pair (empty, x) gives "N;" and then x, while (x, empty) gives x and then
  // "N;".
  value_ += empty ? std::string("N") : dataschema::TVariantSerializer::Serialize(value);
  value_ += ';';
}

void TCompoundKeyChecksum::AddString(const std::string& text) {
  value_ += dataschema::TVariantSerializer::Serialize(core::Variant(text));
  value_ += ';';
}

// ---- TCompoundKey ----------------------------------------------------------------------------------

TCompoundKey::TCompoundKey(std::string tableName, std::vector<TCompoundKeyFieldSpec> fields)
    : tableName_(std::move(tableName)), fields_(std::move(fields)) {
  // Later code relies on these three checks: without fields the condition would be empty and would
  // no longer narrow the search to one key.
  core::Contract(!tableName_.empty(), "Таблица составного ключа не задана");
  core::Contract(!fields_.empty(), "Составной ключ без полей");
  for (const auto& f : fields_) core::Contract(!f.FieldName.empty(), "Поле составного ключа не задано");
}

TCompoundKey::~TCompoundKey() { NotifyDestroying(); }

std::vector<std::string> TCompoundKey::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& f : fields_) names.push_back(f.FieldName);
  return names;
}

std::string TCompoundKey::DefaultMessage() const {
  return core::Format(kCkDefaultMessage, {core::Join(FieldNames(), ", "), tableName_});
}

// DefaultCheck is handed over as the event's default action; the data gives handlers the dataset
// and the key.
void TCompoundKey::Check(TDataSet& dataSet) {
  TCompoundKeyCheckData data{&dataSet, this};
  core::SendEventEx(this, evCompoundKeyCheck, &data, [&](core::TComEvent&) { DefaultCheck(dataSet); });
}

// The result is text built from the values, not a hash, so equal strings mean equal serialized
// values. Handlers of the event add to the same counter as the default action does.
std::string TCompoundKey::Checksum(TDataSet& dataSet, bool oldValues) {
  TCompoundKeyChecksum counter(oldValues);
  TCompoundKeyChecksumData data{&dataSet, this, &counter};
  core::SendEventEx(this, evCompoundKeyChecksum, &data, [&](core::TComEvent&) {
    for (const auto& f : fields_) counter.AddField(dataSet.FieldByName(f.FieldName));
  });
  return counter.Value();
}

// Handlers write their text through the pointer in data, into the same string that the default
// action extends field by field.
std::string TCompoundKey::Condition(TDataSet& dataSet) {
  std::string condition;
  TCompoundKeyConditionData data{&dataSet, this, &condition};
  core::SendEventEx(this, evCompoundKeyCondition, &data, [&](core::TComEvent&) {
    for (const auto& f : fields_) condition += GenerateCompoundKeyFieldCondition(dataSet, f);
  });
  return condition;
}

void TCompoundKey::DefaultCheck(TDataSet& dataSet) {
  const TDataSetState state = dataSet.State();
  if (state != dsInsert && state != dsEdit) return;
  TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением с базой данных");
  // An edit that leaves the key alone needs no query. The comparison uses whole values even for a
  // YearOnly field: moving a date from March to May of one year passes this test and goes on to
  // the query, whose condition still covers the record's own row.
  if (state == dsEdit && Checksum(dataSet, false) == Checksum(dataSet, true)) return;
  std::string condition = Condition(dataSet);
  if (state == dsEdit) {
    // Leave the record itself out: another row differs in at least one record-id field.
    dataschema::IDBSchemaSpecPtr schema = dataschema::ExtractDBSchemaSpec(connection);
    dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*schema, tableName_);
    std::string itself;
    // Old values identify the row, because the database still holds them until the post. One
    // missing id field discards the whole exclusion, since a partial one could not tell the record
    // from its neighbours; the check then fails with an error instead of reporting the record as
    // its own duplicate.
    for (const std::string& name : table->RecordIdFieldNames()) {
      TField* field = dataSet.FindField(name);
      if (!field) {
        itself.clear();
        break;
      }
      itself = GetSelectStr(name, rqtNotEqual, field->OldValue(), itself);
    }
    if (itself.empty()) throw core::EError(core::Format(kCkNoRecordId, {dataSet.GetTableName(), tableName_}));
    // With id fields A=1 and B=2 the search becomes (A<>1 or B<>2) together with the key's
    // condition.
    condition = GetSelectStrList(itself, rqlOr, condition);
  }
  // True means that a row matching the condition was found, which is the duplicate.
  if (!CheckByReqStr(*connection, tableName_, condition)) return;
  throw ECompoundError(message_.empty() ? DefaultMessage() : message_, tableName_, condition, &dataSet);
}

// ---- the cache -----------------------------------------------------------------------------------

void TDictionaryCache::AddStaticRule(const std::string& ruleName, std::unique_ptr<TCompoundKey> key) {
  // The cache takes ownership of the key. Rule names need not be unique: a table with two compound
  // keys has two entries under one name.
  core::Contract(key != nullptr, "Составной ключ не задан");
  core::Contract(!ruleName.empty(), "Имя правила составного ключа не задано");
  rules_.push_back({ruleName, core::FoldCase(ruleName), std::move(key)});
}

std::vector<std::pair<std::string, TCompoundKey*>> TDictionaryCache::AllRules() const {
  std::vector<std::pair<std::string, TCompoundKey*>> all;
  for (const TRule& rule : rules_) all.emplace_back(rule.Name, rule.Key.get());
  return all;
}

// Both sides are folded, so letter case does not matter. The returned pointers belong to the
// cache; an unknown name gives an empty list.
std::vector<TCompoundKey*> TDictionaryCache::Rules(const std::string& ruleName) const {
  const std::string folded = core::FoldCase(ruleName);
  std::vector<TCompoundKey*> keys;
  for (const TRule& rule : rules_)
    if (rule.FoldedName == folded) keys.push_back(rule.Key.get());
  return keys;
}

TDictionaryCache& GetDictionaryCache(TDBLink& link) {
  return LinkObject<TDictionaryCache>(link, kCkCacheAttr, [] { return std::make_unique<TDictionaryCache>(); });
}

// Looks the cache up without creating it, unlike GetDictionaryCache, so null means that no cache
// was set up for this link.
TDictionaryCache* TryGetDictionaryCache(const TDBLink& link) {
  return FindLinkObject<TDictionaryCache>(link, kCkCacheAttr);
}

TDictionaryCache& GetDictionaryCache(TDravoConnection& connection) {
  return GetDictionaryCache(*GetDBLink(&connection));
}

TDictionaryCache* TryGetDictionaryCache(TDravoConnection& connection) {
  TDBLink* link = connection.DBLink();
  return link ? TryGetDictionaryCache(*link) : nullptr;
}

// ---- conditions and the check of a post -------------------------------------------------------------

std::string GenerateCompoundKeyFieldCondition(TDataSet& dataSet, const TCompoundKeyFieldSpec& spec) {
  TField& field = dataSet.FieldByName(spec.FieldName);
  // An empty key field is still part of the condition: it looks for rows where the field is Null
  // too, so two records with the same empty field can count as duplicates.
  if (field.IsNull()) return GetSelectStr(spec.FieldName, rqtEqual, core::Variant::Null());
  if (!spec.YearOnly) return GetSelectStr(spec.FieldName, rqtEqual, field.get_Value());
  // The year becomes a half-open range: a date in 2024 gives >= 01.01.2024 and < 01.01.2025, which
  // keeps any time of day on 31 December inside.
  const int year = core::DecodeDateTime(field.AsDateTime()).year;
  std::string condition =
      GetSelectStr(spec.FieldName, rqtGreaterOrEqual, core::Variant::FromDateTime(core::EncodeDate(year, 1, 1)));
  return GetSelectStr(spec.FieldName, rqtLess, core::Variant::FromDateTime(core::EncodeDate(year + 1, 1, 1)),
                      condition);
}

// Datasets outside insert and edit, without a connection or without a cache pass unchecked. The
// first key that finds a duplicate throws, so the keys after it are not tried.
void CheckKeyDuplicates(TDataSet& dataSet) {
  if (dataSet.State() != dsInsert && dataSet.State() != dsEdit) return;
  TDravoConnection* connection = dataSet.GetDBConnection();
  if (!connection) return;
  TDictionaryCache* cache = TryGetDictionaryCache(*connection);
  if (!cache) return;
  for (TCompoundKey* key : cache->Rules(dataSet.GetTableName())) key->Check(dataSet);
}

TCompoundKey* FindKeyOfViolatedConstraint(TDataSet& dataSet, const std::string& errorText) {
  TDravoConnection* connection = dataSet.GetDBConnection();
  return connection ? FindKeyOfViolatedConstraint(*connection, dataSet.GetTableName(), errorText) : nullptr;
}

TCompoundKey* FindKeyOfViolatedConstraint(TDravoConnection& connection, const std::string& name,
                                          const std::string& errorText) {
  constexpr int kOraUniqueViolated = 1;
  // Other database errors are left to the caller; Oracle reports a violated unique constraint as
  // ORA-00001.
  if (GetOracleErrorCode(errorText) != kOraUniqueViolated) return nullptr;
  TDictionaryCache* cache = TryGetDictionaryCache(connection);
  if (!cache) return nullptr;
  for (TCompoundKey* key : cache->Rules(name)) {
    const core::Variant constraint = key->get_Attr(kAttrCompoundKeyConstraint);
    // A key without a constraint name cannot be recognised in the error text and is passed over.
    if (constraint.Type() != core::VarType::String || constraint.AsString().empty()) continue;
    // The whole name, schema-qualified or not: "(NAX.ADSH9K371)" or "(ADSH9K371)".
    const std::string name = constraint.AsString() + ")";
    // The closing bracket and the character before the name pin both ends: K1 is found in "(S.K1)"
    // but not in "(S.AK1)" or "(S.K12)". A rejected hit moves the search one character on.
    for (size_t at = errorText.find(name); at != std::string::npos; at = errorText.find(name, at + 1))
      if (at > 0 && (errorText[at - 1] == '.' || errorText[at - 1] == '(')) return key;
  }
  return nullptr;
}

// Builds the error for the caller to throw. The conflict request is left empty because the
// database found the duplicate and no condition was generated; the database's own text is attached
// instead.
ECompoundError ViolatedConstraintError(TCompoundKey& key, const std::string& errorText, TDataSet* dataSet) {
  ECompoundError error(key.get_Message().empty() ? key.DefaultMessage() : key.get_Message(), key.TableName(),
                       std::string(), dataSet);
  error.SetConstraintErrorText(errorText);
  return error;
}

}  // namespace ui
