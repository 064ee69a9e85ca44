#include "qel/objects/addrobjcodes.h"

#include <utility>
#include <vector>

#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "qel/core/addrobjconditions.h"
#include "qel/core/qeldbc.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

using namespace stmtree;

namespace {

struct TPosition {
  const char* CodeField;
  int Level;
};

// The chain's positions in order; the planning structure (11) sits between the settlement
// and the street, and level 8 does not occur.
const TPosition kPositions[kAddrObjCodePositions] = {
    {"REGIONCODE", 1}, {"AUTOCODE", 2},  {"AREACODE", 3},   {"CITYCODE", 4}, {"CTARCODE", 5},
    {"PLACECODE", 6},  {"PLANCODE", 11}, {"STREETCODE", 7}, {"EXTRCODE", 9}, {"SEXTCODE", 10},
};

const char* const kLevelField = "КодУровИер";
const char* const kActualField = "КодАктОбкт";
const char* const kKeyField = "AOID";

IPredicatePtr ActualOnlyCondition() {
  return Compare(QRName(kActualField), coEqual, Value(core::Variant(1), dataschema::kFieldTypeInteger));
}

}  // namespace

TAddrObjCodes::TAddrObjCodes(TCodes codes, int position, TCodeFieldSpecs specs)
    : codes_(std::move(codes)), position_(position), specs_(std::move(specs)) {
  core::Contract(position_ >= 1 && position_ <= kAddrObjCodePositions, "Address-object code position out of range");
}

const char* TAddrObjCodes::CodeFieldName(int position) { return kPositions[position - 1].CodeField; }
int TAddrObjCodes::LevelOfPosition(int position) { return kPositions[position - 1].Level; }

int TAddrObjCodes::GetLevel() const { return LevelOfPosition(position_); }

std::string TAddrObjCodes::ZeroCode(int position) const {
  const dataschema::IFieldSpecPtr& spec = specs_[position - 1];
  return std::string(spec ? static_cast<std::size_t>(spec->Size()) : 0, '0');
}

IConditionsPtr TAddrObjCodes::GetSubordinatesConditions(bool actualOnly) const {
  return BuildConditions(1, actualOnly);
}

IConditionsPtr TAddrObjCodes::BuildConditions(int kind, bool actualOnly) const {
  TPredicateArray conditions;
  if (kind == 0) {
    conditions.push_back(
        Compare(QRName(kLevelField), coEqual, Value(core::Variant(GetLevel()), dataschema::kFieldTypeInteger)));
  } else if (kind == 1) {
    // Nothing lies below the last position.
    if (position_ == kAddrObjCodePositions)
      return And({Compare(Value(core::Variant(0), dataschema::kFieldTypeInteger), coEqual,
                          Value(core::Variant(1), dataschema::kFieldTypeInteger))});
    TColumnExpressionArray levels;
    for (int p = position_ + 1; p <= kAddrObjCodePositions; ++p)
      levels.push_back(Value(core::Variant(LevelOfPosition(p)), dataschema::kFieldTypeInteger));
    conditions.push_back(QRName(kLevelField)->In(levels));
  } else {
    throw EAddrObjCodesError(
        core::Format("Построение запроса по кодам адресного объекта. Неизвестный вид запроса - %d.", {kind}));
  }
  for (int p = 1; p <= position_; ++p)
    conditions.push_back(
        Compare(QRName(CodeFieldName(p)), coEqual, Value(core::Variant(codes_[p - 1]), dataschema::kFieldTypeString)));
  if (actualOnly) conditions.push_back(ActualOnlyCondition());
  return And(conditions);
}

IAddrObjCodesPtr GetAddrObjCodesFromRec(const ui::TDataSet& dataSet) {
  core::Contract(dataSet.Active() && !dataSet.IsEmpty(), "The address-object dataset is closed or empty");
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The address-object dataset has no connection");
  const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*connection->GetDBSchemaSpec(), snADDROBJ);
  TAddrObjCodes::TCodes codes;
  TAddrObjCodes::TCodeFieldSpecs specs;
  for (int p = 1; p <= kAddrObjCodePositions; ++p) {
    codes[p - 1] = dataSet.FieldByName(TAddrObjCodes::CodeFieldName(p)).AsString();
    specs[p - 1] = table->FieldByName(TAddrObjCodes::CodeFieldName(p));
  }
  const std::int64_t level = dataSet.FieldByName(kLevelField).AsInteger();
  for (int p = 1; p <= kAddrObjCodePositions; ++p)
    if (TAddrObjCodes::LevelOfPosition(p) == level)
      return std::make_shared<TAddrObjCodes>(std::move(codes), p, std::move(specs));
  throw EAddrObjCodesError(
      core::Format("Ошибка получения кода адресного объекта: неверный уровень иерархии - %d.", {level}));
}

IAddrObjCodesPtr GetAddrObjCodesByKey(ui::TDravoConnection& connection, const dataschema::TFieldValue& key) {
  std::vector<std::string> fields = {kLevelField};
  for (int p = 1; p <= kAddrObjCodePositions; ++p) fields.emplace_back(TAddrObjCodes::CodeFieldName(p));
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snADDROBJ), fields, {{kKeyField, key.AsVariant()}});
  if (row->IsEmpty())
    throw EAddrObjCodesError(core::Format("Запись адресного объекта не найдена. Идентификатор объекта - \"%s\".",
                                          {key.HasData() ? key.AsVariant().AsString() : std::string()}));
  return GetAddrObjCodesFromRec(*row);
}

void InstallAddrObjCodes(bool install) {
  if (!install) {
    SetAddrObjSubordinatesCondition(nullptr);
    return;
  }
  SetAddrObjSubordinatesCondition(
      [](ui::TDravoConnection& connection, const dataschema::TFieldValue& key, bool actualOnly) -> IPredicatePtr {
        return GetAddrObjCodesByKey(connection, key)->GetSubordinatesConditions(actualOnly);
      });
}

}  // namespace qel
