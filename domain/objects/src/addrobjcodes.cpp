/*
 * Describes the place of an address object in the ADDROBJ hierarchy by its ten code parts and the
 * position of its own level among them. From these it derives the parent object and builds the
 * conditions that select the object itself, its subordinates or its ancestors, either as a request
 * string or as a predicate. The codes are read from a dataset record, or looked up by key, which
 * goes through the same reading. InstallAddrObjCodes hands the subordinates condition to the core
 * code as a callback.
 */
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
#include "ui/requeststring.h"
#include "ui/selector.h"

namespace qel {

using namespace stmtree;

namespace {

// Position and level are different numbers: the position is the place in the array counted from 1,
// the level is the value stored in "КодУровИер". PLANCODE is position 7 with level 11, and
// STREETCODE is position 8 with level 7.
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
const char* const kAddrObjCodeKeyField = "AOID";

IPredicatePtr ActualOnlyCondition() {
  return Compare(QRName(kActualField), coEqual, Value(core::Variant(1), dataschema::kFieldTypeInteger));
}

}  // namespace

TAddrObjCodes::TAddrObjCodes(TCodes codes, int position, TCodeFieldSpecs specs)
    : codes_(std::move(codes)), position_(position), specs_(std::move(specs)) {
  core::Contract(position_ >= 1 && position_ <= kAddrObjCodePositions, "Address-object code position out of range");
}

// Positions count from 1 and are not checked here, so the caller must keep them between 1 and
// kAddrObjCodePositions.
const char* TAddrObjCodes::CodeFieldName(int position) { return kPositions[position - 1].CodeField; }
int TAddrObjCodes::LevelOfPosition(int position) { return kPositions[position - 1].Level; }

int TAddrObjCodes::GetLevel() const { return LevelOfPosition(position_); }

// An unused code part is written as zeros over the full width of its field, so a field of size 3
// gives "000". Without a field spec the result is an empty string.
std::string TAddrObjCodes::ZeroCode(int position) const {
  const dataschema::IFieldSpecPtr& spec = specs_[position - 1];
  return std::string(spec ? static_cast<std::size_t>(spec->Size()) : 0, '0');
}

// Looks upward for the nearest part that is in use, skipping levels the object does not have. A
// street directly under a region, with zeros in all parts between, gets position 1. The result 0
// means there is no parent.
int TAddrObjCodes::ParentPosition() const {
  for (int p = position_ - 1; p >= 1; --p)
    if (codes_[p - 1] != ZeroCode(p)) return p;
  return 0;
}

bool TAddrObjCodes::HasParent() const { return ParentPosition() != 0; }

// Only the object's own part has to be zeroed, because ParentPosition has just found the parts
// between it and the parent to be zero. When there is no parent, the function returns false and
// leaves the output argument alone.
bool TAddrObjCodes::GetParent(IAddrObjCodesPtr& parent) const {
  const int p = ParentPosition();
  if (p == 0) return false;
  TCodes codes = codes_;
  codes[position_ - 1] = ZeroCode(position_);
  parent = std::make_shared<TAddrObjCodes>(std::move(codes), p, specs_);
  return true;
}

void TAddrObjCodes::Clone(IAddrObjCodesPtr& copy) const { copy = std::make_shared<TAddrObjCodes>(codes_, position_, specs_); }

std::string TAddrObjCodes::GetSelfSelectStr(bool actualOnly) const { return BuildSelectStr(0, actualOnly); }
std::string TAddrObjCodes::GetSubordinatesSelectStr(bool actualOnly) const { return BuildSelectStr(1, actualOnly); }

std::string TAddrObjCodes::GetAncestorsSelectStr(bool actualOnly) const {
  std::string ancestors;
  IAddrObjCodesPtr current;
  Clone(current);
  IAddrObjCodesPtr parent;
  // The walk ends because each parent has a lower position than its child, and position 1 has no
  // parent.
  while (current->GetParent(parent)) {
    // The ancestors are collected without the condition on actual rows. That condition is added
    // once, around the finished OR list, so that it applies to every ancestor alike.
    ancestors += parent->GetSelfSelectStr(false);
    current = parent;
  }
  if (ancestors.empty()) return ui::GetSelectStr(kAddrObjCodeKeyField, ui::rqtEqual, core::Variant(std::string()));
  std::string result = ui::GetSelectStrList(ancestors, ui::rqlOr);
  if (!actualOnly) return result;
  return ui::GetSelectStrList(ui::GetSelectStr(kActualField, ui::rqtEqual, core::Variant(1), result), ui::rqlAnd);
}

IConditionsPtr TAddrObjCodes::GetSelfConditions(bool actualOnly) const { return BuildConditions(0, actualOnly); }

// The predicate form is not supported for ancestors and calling it breaks the contract; use
// GetAncestorsSelectStr.
IConditionsPtr TAddrObjCodes::GetAncestorsConditions(bool) const {
  core::Contract(false, "The ancestors of an address object are given only as a request string");
  return nullptr;
}

IConditionsPtr TAddrObjCodes::GetSubordinatesConditions(bool actualOnly) const {
  return BuildConditions(1, actualOnly);
}

// Kind 0 selects the object itself and kind 1 what lies below it; other kinds raise
// EAddrObjCodesError. Each GetSelectStr call receives the conditions collected so far and adds its
// own to them, and the final list joins them with AND. BuildConditions follows the same rules for
// predicates, so the two have to be changed together.
std::string TAddrObjCodes::BuildSelectStr(int kind, bool actualOnly) const {
  std::string conditions;
  if (kind == 0) {
    conditions = ui::GetSelectStr(kLevelField, ui::rqtEqual, core::Variant(GetLevel()));
  } else if (kind == 1) {
    // Nothing lies below the last position: a key no row has.
    if (position_ == kAddrObjCodePositions)
      return ui::GetSelectStr(kAddrObjCodeKeyField, ui::rqtEqual, core::Variant(std::string()));
    std::string levels;
    // The levels of all later positions are allowed. For a settlement at position 6 these are 11,
    // 7, 9 and 10, which is why the list goes by position and not by a comparison of level
    // numbers.
    for (int p = position_ + 1; p <= kAddrObjCodePositions; ++p)
      levels = ui::GetSelectStr(kLevelField, ui::rqtEqual, core::Variant(LevelOfPosition(p)), levels);
    conditions = ui::GetSelectStrList(levels, ui::rqlOr);
  } else {
    throw EAddrObjCodesError(
        core::Format("Построение запроса по кодам адресного объекта. Неизвестный вид запроса - %d.", {kind}));
  }
  // Only the parts down to the object's own position are compared. Those below stay open, which
  // lets subordinates match; for the object itself the level condition keeps them out.
  for (int p = 1; p <= position_; ++p)
    conditions = ui::GetSelectStr(CodeFieldName(p), ui::rqtEqual, core::Variant(codes_[p - 1]), conditions);
  if (actualOnly) conditions = ui::GetSelectStr(kActualField, ui::rqtEqual, core::Variant(1), conditions);
  return ui::GetSelectStrList(conditions, ui::rqlAnd);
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
    // The same levels as in the request string, here as one IN list.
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

// The record must have the level field and all ten code fields. The field specs come from the
// schema's ADDROBJ table and not from the dataset, since ZeroCode needs the widths declared there.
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
  // The stored level is turned into a position by search. A level missing from kPositions, such as
  // 8, falls out of the loop and raises the error below.
  for (int p = 1; p <= kAddrObjCodePositions; ++p)
    if (TAddrObjCodes::LevelOfPosition(p) == level)
      return std::make_shared<TAddrObjCodes>(std::move(codes), p, std::move(specs));
  throw EAddrObjCodesError(
      core::Format("Ошибка получения кода адресного объекта: неверный уровень иерархии - %d.", {level}));
}

// Reads just the level and the code parts of the row. A key that is not found raises
// EAddrObjCodesError, so callers that can go on without the object must catch it.
IAddrObjCodesPtr GetAddrObjCodesByKey(ui::TDravoConnection& connection, const dataschema::TFieldValue& key) {
  std::vector<std::string> fields = {kLevelField};
  for (int p = 1; p <= kAddrObjCodePositions; ++p) fields.emplace_back(TAddrObjCodes::CodeFieldName(p));
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snADDROBJ), fields, {{kAddrObjCodeKeyField, key.AsVariant()}});
  if (row->IsEmpty())
    throw EAddrObjCodesError(core::Format("Запись адресного объекта не найдена. Идентификатор объекта - \"%s\".",
                                          {key.HasData() ? key.AsVariant().AsString() : std::string()}));
  return GetAddrObjCodesFromRec(*row);
}

// Goes by the PARENTGUID link and not by the code parts, so no level or codes have to be read
// first. One fetched row is enough for the answer, and an empty key gives false without a query.
bool HasAddressObjectActualSubordinates(ui::TDravoConnection& connection, const dataschema::TFieldValue& key) {
  if (!key.HasData()) return false;
  ISelectPtr select =
      QuerySelect()
          ->Column(Value(core::Variant(1), dataschema::kFieldTypeInteger))
          ->From(std::string(snADDROBJ), "CHIEF")
          ->InnerJoin(std::string(snADDROBJ), "SUBORD")
          ->On(Compare(QRName("SUBORD", "PARENTGUID"), coEqual, QRName("CHIEF", "AOGUID")))
          ->Where(And({Compare(QRName("CHIEF", kAddrObjCodeKeyField), coEqual, Parameter("AOID", Value(key))),
                       Compare(QRName("SUBORD", kActualField), coEqual,
                               Value(core::Variant(1), dataschema::kFieldTypeInteger))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

// The connection is required even for a null field, because the contract is checked before the
// value.
bool HasAddressObjectActualSubordinates(const ui::TField& field) {
  ui::TDravoConnection* connection = field.DataSet().GetDBConnection();
  core::Contract(connection != nullptr, "The address-object field has no connection");
  if (field.IsNull()) return false;
  return HasAddressObjectActualSubordinates(*connection, dataschema::TFieldValue("STRING", field.get_Value()));
}

// Passing false takes the callback away again. The callback looks the object up on each call, so
// an unknown key raises EAddrObjCodesError from inside it.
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
