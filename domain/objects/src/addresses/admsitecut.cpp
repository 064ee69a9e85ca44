/*
 * Builds textual select conditions that find cutting elements: those covering an address, and
 * those that conflict with a given cutting element. A condition grows by passing the text so far
 * as the prior argument, and finished parts are wrapped into AND or OR lists. Both builders narrow
 * by object, number range, side, letter and modifiers, then widen the result to elements on
 * related objects. Modifiers come from the caller or are read from the dataset's own rows by
 * OwnModifiers. A last function collects messages in a dataset attribute.
 */
#include "qel/objects/admsitecut.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "qel/objects/addrobjcodes.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"
#include "ui/selector.h"

namespace qel {

const char* const kAttrAdmSiteRecordInFormChanged = "4GFBEU78K_informrecchanged";

namespace {

const char* const kObjectAddressName = "OBJECT_ADDRESS";
const char* const kSiteCutCuttingKey = "id_RIFLING";
const char* const kAOID = "AOID";
const char* const kSiteCutFrom = "N дома с";
const char* const kSiteCutTo = "N дома по";
const char* const kSiteCutSide = "ПризнЧетн.";
const char* const kHouseLetter = "ЛитераДома";
const char* const kSiteCutWithAttributes = "СКорпусами";
const char* const kModifierType = "ТипМодфДом";
const char* const kModifierText = "Модификат";

// Stored side codes by parity: house 16 looks for side 2 and house 15 for side 3, and in both
// cases side 0 is accepted as well.
constexpr std::int64_t kSiteCutEvenSide = 2;
constexpr std::int64_t kSiteCutOddSide = 3;
// "No range" and "both sides" as the cutting rows store them.
constexpr std::int64_t kNone = 0;

enum class TCutTable { Cutting, Address };

// Tells the two supported kinds of dataset apart by table name, ignoring case. The kind decides
// which key and which modifier table OwnModifiers reads.
TCutTable SiteCutTableOf(const ui::TDataSet& dataSet) {
  const std::string name = dataSet.GetTableName();
  if (core::SameText(name, snRIFLING)) return TCutTable::Cutting;
  core::Contract(core::SameText(name, snO_ADRESS) || core::SameText(name, kObjectAddressName),
                 "The cutting conditions take a cutting element or an address");
  return TCutTable::Address;
}

ui::TDravoConnection& SiteCutConnectionOf(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The dataset has no connection");
  return *connection;
}

// A field's value, Null when it is empty (a blank text, 0, ...): an empty letter and a
// missing one are the same letter.
core::Variant DataOf(const ui::TField& field) { return field.IsNull() ? core::Variant::Null() : field.get_Value(); }

// A text compared null-aware: Null for an empty or blank text.
core::Variant TextOrNull(const std::string& text) {
  return core::Trim(text).empty() ? core::Variant::Null() : core::Variant(text);
}

// Adds one equality test after prior and returns the joined text, which is why calls can be nested
// or concatenated before a list wraps them.
std::string Equal(const char* field, const core::Variant& value, const std::string& prior = {}) {
  return ui::GetSelectStr(field, ui::rqtEqual, value, prior);
}
std::string AndList(const std::string& items, const std::string& prior = {}) {
  return ui::GetSelectStrList(items, ui::rqlAnd, prior);
}
std::string OrList(const std::string& items, const std::string& prior = {}) {
  return ui::GetSelectStrList(items, ui::rqlOr, prior);
}
std::string NoKey() { return Equal(kAOID, core::Variant(std::string())); }

// "N дома с" = 0, "N дома по" = 0, "ПризнЧетн." = 0: an element on its whole object.
std::string WholeObject(const std::string& prior = {}) {
  std::string s = Equal(kSiteCutFrom, kNone, prior);
  s = Equal(kSiteCutTo, kNone, s);
  return Equal(kSiteCutSide, kNone, s);
}

THouseNumberModifiers OwnModifiers(ui::TDataSet& dataSet) {
  const bool cutting = SiteCutTableOf(dataSet) == TCutTable::Cutting;
  const char* ownerKey = cutting ? kSiteCutCuttingKey : "КодАдреса";
  const ui::TField& key = dataSet.FieldByName(ownerKey);
  THouseNumberModifiers list;
  // A record without a key has no stored modifiers to look up, so the list stays empty.
  if (key.get_Value().IsEmptyOrNull()) return list;
  std::unique_ptr<ui::TDataSet> rows =
      ui::CreateDataSetSelector(SiteCutConnectionOf(dataSet), std::string(cutting ? snMDF_CUTT : snMDF_ADDR),
                                {"Порядок", kModifierType, kModifierText}, {{ownerKey, key.get_Value()}});
  std::vector<std::pair<std::int64_t, THouseNumberModifierRec>> ordered;
  for (rows->First(); !rows->Eof(); rows->Next())
    ordered.push_back({rows->Fields(0).AsInteger(), {rows->Fields(1).AsInteger(), rows->Fields(2).AsString()}});
  // Sorts by Порядок after loading; rows with equal order numbers keep the order in which they
  // were read.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& item : ordered) list.push_back(std::move(item.second));
  return list;
}

// The element's modifier rows (MDF_CUTT) are exactly the list, in any order.
std::string ModifierCondition(const THouseNumberModifiers& modifiers) {
  // An empty list asks for elements with no linked modifier row, so an element that has modifiers
  // does not match a house without them.
  if (modifiers.empty())
    return ui::GetSelectStrNoLinked(kSiteCutCuttingKey, std::string(snMDF_CUTT), kSiteCutCuttingKey);
  std::string result;
  std::string anyOf;
  for (const THouseNumberModifierRec& m : modifiers) {
    // Type and text are wrapped together so that one linked row must satisfy both; type from one
    // row and text from another is no match.
    const std::string test = AndList(Equal(kModifierText, TextOrNull(m.Text), Equal(kModifierType, m.Type)));
    result = ui::GetSelectStrTransfer(kSiteCutCuttingKey, std::string(snMDF_CUTT), kSiteCutCuttingKey, test, result);
    anyOf += test;
  }
  // No linked row that matches none of the list.
  const std::string stray = ui::GetSelectStrTransfer(kSiteCutCuttingKey, std::string(snMDF_CUTT), kSiteCutCuttingKey,
                                                     ui::GetSelectStrList(anyOf, ui::rqlOr, {}, true));
  // Two demands are joined: a linked row exists for each listed modifier, and no linked row falls
  // outside the list. For the list {A, B}, an element with A alone fails the first demand, and one
  // with A, B and C fails the second.
  return ui::GetSelectStrList(stray, ui::rqlAnd, result, true);
}

// The keys of every version of every ancestor of the object (read now).
std::string AncestorKeys(ui::TDravoConnection& connection, const IAddrObjCodesPtr& codes) {
  std::unique_ptr<ui::TDataSet> rows =
      ui::SelectByReqStr(connection, std::string(snADDROBJ), codes->GetAncestorsSelectStr(false), {kAOID});
  std::string keys;
  for (rows->First(); !rows->Eof(); rows->Next()) keys = Equal(kAOID, rows->Fields(0).get_Value(), keys);
  // Without ancestor rows the text would be empty, so NoKey stands in for an OR list that has no
  // items.
  return keys.empty() ? NoKey() : OrList(keys);
}

IAddrObjCodesPtr CodesOf(ui::TDravoConnection& connection, const core::Variant& aoid) {
  return GetAddrObjCodesByKey(connection, dataschema::TFieldValue("STRING", aoid));
}

}  // namespace

std::string GetSelectStr_AdmSiteCutByAddress(ui::TDataSet& dataSet) {
  return GetSelectStr_AdmSiteCutByAddress(dataSet, OwnModifiers(dataSet));
}

std::string GetSelectStr_AdmSiteCutByAddress(ui::TDataSet& dataSet, const THouseNumberModifiers& modifiers) {
  // Called for its contract check; the result is not needed, since cutting elements and addresses
  // are handled alike from here on.
  SiteCutTableOf(dataSet);
  ui::TDravoConnection& connection = SiteCutConnectionOf(dataSet);
  // The street is the more precise object, so the settlement is used when no street is given.
  core::Variant object = DataOf(dataSet.FieldByName("Улица"));
  if (object.IsNull()) object = DataOf(dataSet.FieldByName("НаселПункт"));
  // Without a federal object nothing of the cutting can cover the address.
  if (object.IsNull()) return NoKey();
  std::string base = Equal(kAOID, object);
  const ui::TField& house = dataSet.FieldByName("N дома");
  if (!house.IsNull()) {
    const core::Variant number = house.get_Value();
    const std::string inRange = AndList(ui::GetSelectStr(kSiteCutTo, ui::rqtGreaterOrEqual, number,
                                                         ui::GetSelectStr(kSiteCutFrom, ui::rqtLessOrEqual, number)));
    // An element without a range stores 0 and 0, which the range test would reject: for house 15,
    // "N дома по" = 0 is not at least 15. It therefore needs its own alternative. A range of 10 to
    // 20 passes the first one.
    base = OrList(inRange + AndList(Equal(kSiteCutTo, kNone, Equal(kSiteCutFrom, kNone))), base);
    const std::int64_t side = house.AsInteger() % 2 != 0 ? kSiteCutOddSide : kSiteCutEvenSide;
    base = OrList(Equal(kSiteCutSide, side) + Equal(kSiteCutSide, kNone), base);
    const std::string sameHouse =
        AndList(Equal(kHouseLetter, DataOf(dataSet.FieldByName(kHouseLetter))) + ModifierCondition(modifiers));
    // An element marked СКорпусами covers the number whatever its letter and modifiers; otherwise
    // both must agree with the house.
    base = OrList(sameHouse + Equal(kSiteCutWithAttributes, true), base);
  } else {
    // Without a house number a partial element cannot be tied to the address, so the element must
    // cover the whole object.
    base = WholeObject(base);
  }
  const IAddrObjCodesPtr codes = CodesOf(connection, object);
  if (!codes->HasParent()) return base;
  // An element on an ancestor reaches down to this address if it has no range and no side; a house
  // range on a settlement, for instance, does not apply to its streets.
  const std::string above = AndList(WholeObject(AncestorKeys(connection, codes)));
  return OrList(AndList(base) + above);
}

std::string CreateContradictSelectStrForCuttingElement(ui::TDataSet& dataSet) {
  return CreateContradictSelectStrForCuttingElement(dataSet, OwnModifiers(dataSet));
}

std::string CreateContradictSelectStrForCuttingElement(ui::TDataSet& dataSet, const THouseNumberModifiers& modifiers) {
  core::Contract(SiteCutTableOf(dataSet) == TCutTable::Cutting, "The contradiction condition takes a cutting element");
  ui::TDravoConnection& connection = SiteCutConnectionOf(dataSet);
  const core::Variant object = DataOf(dataSet.FieldByName(kAOID));
  const core::Variant side = DataOf(dataSet.FieldByName(kSiteCutSide));
  const core::Variant from = DataOf(dataSet.FieldByName(kSiteCutFrom));
  core::Variant to = DataOf(dataSet.FieldByName(kSiteCutTo));
  // A range with just a start means a single house, so from 15 with no end is treated as 15 to 15.
  if (to.IsNull()) to = from;
  std::string base = Equal(kAOID, object);
  // An element with no side covers both sides and can conflict with either, so no side test is
  // added for it.
  if (!side.IsNull()) base = OrList(Equal(kSiteCutSide, kNone) + Equal(kSiteCutSide, side), base);
  if (!from.IsNull()) {
    // Two ranges overlap when each starts no later than the other ends: 10 to 20 conflicts with 18
    // to 30, because 30 >= 10 and 18 <= 20, but not with 22 to 30.
    const std::string overlap = AndList(ui::GetSelectStr(kSiteCutTo, ui::rqtGreaterOrEqual, from,
                                                         ui::GetSelectStr(kSiteCutFrom, ui::rqtLessOrEqual, to)));
    base = OrList(Equal(kSiteCutFrom, kNone) + overlap, base);
  }
  // An element with СКорпусами set takes in any letter and modifier, so it needs no narrowing.
  // Without the flag it conflicts with flagged elements and with unflagged ones of the same letter
  // and modifiers.
  if (!dataSet.FieldByName(kSiteCutWithAttributes).AsBoolean()) {
    const std::string sameHouse =
        AndList(Equal(kSiteCutWithAttributes, false) + Equal(kHouseLetter, DataOf(dataSet.FieldByName(kHouseLetter))) +
                ModifierCondition(modifiers));
    base = OrList(Equal(kSiteCutWithAttributes, true) + sameHouse, base);
  }
  // The hierarchy can't be followed without an object, so the condition stays limited to elements
  // that have no object either.
  if (object.IsNull()) return base;
  const IAddrObjCodesPtr codes = CodesOf(connection, object);
  std::string extras;
  // Ancestors enter as a nested condition here, unlike in AncestorKeys, which reads their keys
  // while the text is being built.
  if (codes->HasParent())
    extras = AndList(WholeObject(
        ui::GetSelectStrTransfer(kAOID, std::string(snADDROBJ), kAOID, codes->GetAncestorsSelectStr(false))));
  // An element on a whole object also covers everything below it, so elements on subordinate
  // objects conflict whatever their range or side. With a range or a side set, subordinates are
  // left out.
  if (from.IsNull() && side.IsNull())
    extras = ui::GetSelectStrTransfer(kAOID, std::string(snADDROBJ), kAOID, codes->GetSubordinatesSelectStr(false),
                                      extras);
  if (extras.empty()) return base;
  return OrList(AndList(base) + extras);
}

// Appends to the messages already held instead of replacing them. A "$" goes before each text, so
// adding "A" and then "B" leaves "$A$B", and a reader must expect the leading separator.
void AddAdmSiteRecordInFormChangedMessage(ui::TDataSet& dataSet, const std::string& text) {
  const core::Variant current = dataSet.HasAttr(kAttrAdmSiteRecordInFormChanged)
                                    ? dataSet.get_Attr(kAttrAdmSiteRecordInFormChanged)
                                    : core::Variant();
  const std::string collected = current.IsEmptyOrNull() ? std::string() : current.AsString();
  dataSet.set_Attr(kAttrAdmSiteRecordInFormChanged, collected + "$" + text);
}

}  // namespace qel
