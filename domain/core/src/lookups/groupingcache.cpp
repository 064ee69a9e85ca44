/*
 * Answers whether a value or a decision code belongs to a numbered group of a reference table, and
 * remembers the answers so that repeated questions need no query. The IsInGroup overloads narrow
 * down to the one taking a TFieldValue, which asks a TGroupingCache; IsDecisionInGroup asks a
 * TDecisionInGroupCache, which keeps one list cache per group. Both caches are tied to the
 * connection's database link under their attribute names.
 */
#include "qel/core/groupingcache.h"

#include <memory>

#include "dataschema/codevalue.h"
#include "dataschema/connectionspec.h"
#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kGroupingCacheAttr = "CGKDQ4I0W";
const char* const kDecisionInGroupCacheAttr = "J7J6XDS2N";
const char* const kGroupColumn = "ГруппаЗап";
const char* const kDocGroupColumn = "КодГрупДок";
const char* const kDecisionCodeField = "КодРешения";

ui::TDravoConnection& GroupingConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных не связан с соединением");
  return *connection;
}

// The cache key of a grouped value: a code (bytes) by its hex, any other value by its text.
std::string CacheKey(const core::Variant& value) {
  // The prefix keeps a code's hex apart from a text value made of the same characters.
  if (value.Type() == core::VarType::Bytes) return "code:" + dataschema::TCodeValue::FromVariant(value).AsHex();
  return value.AsString();
}

}  // namespace

bool TGroupingCache::IsInGroup(const dataschema::TFieldValue& value, int group, const std::string& groupTable,
                               const std::string& codeField) {
  auto& codes = tables_[groupTable];
  const std::string key = CacheKey(value.AsVariant());
  auto found = codes.find(key);
  if (found == codes.end()) {
    // Only snGR_DOC has its group read from КодГрупДок; for any other table the column is taken to
    // be ГруппаЗап.
    const char* groupColumn = core::SameText(groupTable, snGR_DOC) ? kDocGroupColumn : kGroupColumn;
    std::set<int> groups;
    std::unique_ptr<ui::TDataSet> rows =
        ui::CreateDataSetSelector(connection_, groupTable, {groupColumn}, {{codeField, value.AsVariant()}});
    // All groups of the value are read at once, so after a first question about group 5 a question
    // about group 7 needs no query. A value in no group leaves an empty set, which is remembered
    // too.
    for (rows->First(); !rows->Eof(); rows->Next()) groups.insert(static_cast<int>(rows->Fields(0).AsInteger()));
    found = codes.emplace(key, std::move(groups)).first;
  }
  return found->second.count(group) > 0;
}

// Unlike TGroupingCache, this stores one yes or no per decision code for the fixed group_, and a
// no is stored as well.
bool TDecisionIsInListCache::IsInList(std::int64_t decisionCode) {
  auto found = answers_.find(decisionCode);
  if (found == answers_.end()) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
        connection_, std::string(snGR_RESH), {kDecisionCodeField},
        {{kDecisionCodeField, core::Variant(decisionCode)}, {kGroupColumn, core::Variant(group_)}});
    found = answers_.emplace(decisionCode, !rows->IsEmpty()).first;
  }
  return found->second;
}

TDecisionInGroupCache::~TDecisionInGroupCache() = default;

TDecisionIsInListCache& TDecisionInGroupCache::ListCache(int group) {
  // operator[] leaves a null slot for a new group, which the check below fills; if construction
  // throws, the slot stays null and the next call tries again.
  auto& cache = groups_[group];
  if (!cache) cache = std::make_unique<TDecisionIsInListCache>(connection_, group);
  return *cache;
}

bool IsInGroup(ui::TDravoConnection& connection, const dataschema::TFieldValue& value, int group,
               const std::string& groupTable, const std::string& codeField) {
  auto& cache = ui::LinkObject<TGroupingCache>(*ui::GetDBLink(&connection), kGroupingCacheAttr,
                                               [&] { return std::make_unique<TGroupingCache>(connection); });
  return cache.IsInGroup(value, group, groupTable, codeField);
}

bool IsInGroup(ui::TDravoConnection& connection, const core::Variant& value, int group, const std::string& groupTable,
               const std::string& codeField) {
  // A bare Variant does not tell the field type, so the type of codeField is taken from the schema
  // of groupTable.
  const dataschema::ITableSpecPtr table =
      dataschema::GetTableSpecByName(*dataschema::ExtractDBSchemaSpec(&connection), groupTable);
  return IsInGroup(connection, dataschema::TFieldValue(table->FieldByName(codeField)->TypeId(), value), group,
                   groupTable, codeField);
}

bool IsInGroup(const ui::TField& field, int group, const std::string& groupTable, const std::string& codeField) {
  // An empty codeField means the grouping table calls the code by the field's own name.
  return IsInGroup(GroupingConnectionOf(field.DataSet()), dataschema::TFieldValue(field.DataType(), field.get_Value()),
                   group, groupTable, codeField.empty() ? field.FieldName() : codeField);
}

bool IsDecisionInGroup(ui::TDravoConnection& connection, std::int64_t decisionCode, int group) {
  auto& cache = ui::LinkObject<TDecisionInGroupCache>(*ui::GetDBLink(&connection), kDecisionInGroupCacheAttr, [&] {
    return std::make_unique<TDecisionInGroupCache>(connection);
  });
  return cache.ListCache(group).IsInList(decisionCode);
}

bool IsDecisionInGroup(const ui::TDataSet& dataSet, int group) {
  return IsDecisionInGroup(GroupingConnectionOf(dataSet), dataSet.FieldByName(kDecisionCodeField).AsInteger(), group);
}

}  // namespace qel
