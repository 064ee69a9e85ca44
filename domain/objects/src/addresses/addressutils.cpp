/*
 * Answers questions about how streets, towns and districts belong together by querying the address
 * object table and the district table, and splits house number texts. The lookups write their
 * result to an output parameter, set to Null first, and report by the return value whether the
 * answer is definite. GetTownByStreetCodes climbs the parents of an object and asks
 * IsAddressObjectTown about each one until it finds a town. The hand-built selects run through
 * OpenCursor, which can cap the number of rows.
 */
#include "qel/objects/addressutils.h"

#include <charconv>
#include <memory>

#include "core/strutils.h"
#include "dataschema/fieldtypes.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr int kAddressUtilTownLevelGroup = 220;
constexpr int kRegionLevel = 1;
constexpr int kDistrictLevel = 3;
// Type codes accepted as towns outside the level group: 3 goes with level 1 and 1014 with level 3.
// IsAddressObjectTown relies on this pairing.
constexpr std::int64_t kRegionTownType = 3;
constexpr std::int64_t kDistrictTownType = 1014;

IValueConstPtr IntValue(std::int64_t value) { return Value(core::Variant(value), dataschema::kFieldTypeInteger); }

IParamStaticPtr AOIDParam(const std::string& name, const core::Variant& aoid) {
  return Parameter(name, Value(aoid, dataschema::kFieldTypeString));
}

// Returns an open dataset owned by the caller. A fetchFirst of 0 or less leaves the result
// unlimited.
std::unique_ptr<ui::TDataSet> OpenCursor(ui::TDravoConnection& connection, ISelectPtr select, int fetchFirst) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  ICursorSpecificationPtr cursor = Cursor()->SetSelect(select);
  if (fetchFirst > 0) cursor->FetchFirst(fetchFirst);
  rows->SetRequest(cursor);
  rows->Open();
  return rows;
}

// The text of a key as stored (blank texts are the empty value of the text type).
std::string KeyText(const core::Variant& value) {
  return value.IsEmptyOrNull() ? std::string() : core::Trim(value.AsString());
}

}  // namespace

// Succeeds when exactly one district row shares the street's ОКАТО. With no match, several matches
// or an empty code it returns false and districtCode stays Null.
bool GetDistrictCodeByStreetAOID(ui::TDravoConnection& connection, const core::Variant& streetAOID,
                                 core::Variant& districtCode) {
  districtCode = core::Variant::Null();
  if (streetAOID.IsEmptyOrNull()) return false;
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("D", "КодГрРайон"))
                          ->From(std::string(snS_DISTR), "D")
                          ->InnerJoin(std::string(snADDROBJ), "A")
                          ->On(Compare(QRName("A", "ОКАТО"), coEqual, QRName("D", "ОКАТО")))
                          ->Where(And({Compare(QRName("A", "AOID"), coEqual, AOIDParam("STREET", streetAOID)),
                                       Not(IsNull(QRName("A", "ОКАТО")))}));
  // Two rows are enough to tell a unique district from an ambiguous one, so the rest need not be
  // fetched.
  std::unique_ptr<ui::TDataSet> rows = OpenCursor(connection, select, 2);
  int count = 0;
  core::Variant found;
  for (rows->First(); !rows->Eof(); rows->Next(), ++count)
    found = rows->Fields(0).IsNull() ? core::Variant::Null() : rows->Fields(0).get_Value();
  if (count != 1 || found.IsEmptyOrNull()) return false;
  districtCode = found;
  return true;
}

// Cuts the text after its leading digits: "12А" gives "12" and "А", while "А5" gives an empty
// number and the whole text as the letter. Both outputs are filled even when the result is false,
// and spaces are not trimmed. True means the number lies between 1 and kMaxHouseNumber.
bool SplitHouseNumberAndLetter(const std::string& text, std::string& number, std::string& letter) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  number = text.substr(0, digits);
  letter = text.substr(digits);
  std::int64_t value = 0;
  // An empty or overflowing digit run makes from_chars report an error; the value is then 0 and
  // fails the range check.
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) value = 0;
  return value >= 1 && value <= kMaxHouseNumber;
}

// Membership of the level in the town group settles the matter without reading the object. Levels
// 1 and 3 are decided by the object's type code, and other levels are not towns.
bool IsAddressObjectTown(ui::TDravoConnection& connection, const IAddrObjCodesPtr& codes) {
  if (!codes) return false;
  const int level = codes->GetLevel();
  if (IsInGroup(connection, core::Variant(level), kAddressUtilTownLevelGroup, std::string(snGR_LV_AD), "КодУровИер"))
    return true;
  if (level != kRegionLevel && level != kDistrictLevel) return false;
  std::unique_ptr<ui::TDataSet> rows =
      ui::SelectByReqStr(connection, std::string(snADDROBJ), codes->GetSelfSelectStr(true), {"КодТипАдр"});
  int count = 0;
  std::int64_t type = 0;
  // Stops after a second row, because the type is trusted for a single row and two already rule
  // that out.
  for (rows->First(); !rows->Eof() && count < 2; rows->Next(), ++count) type = rows->Fields(0).AsInteger();
  return count == 1 && type == (level == kRegionLevel ? kRegionTownType : kDistrictTownType);
}

// The return value tells whether a real town was found, not whether townAOID is filled. With
// useParentIfNoTown, the direct parent's key can be returned together with false, so callers must
// check both.
bool GetTownByStreetCodes(ui::TDravoConnection& connection, const IAddrObjCodesPtr& codes, bool useParentIfNoTown,
                          core::Variant& townAOID) {
  townAOID = core::Variant::Null();
  if (!codes) return false;
  IAddrObjCodesPtr chosen;
  IAddrObjCodesPtr current;
  codes->Clone(current);
  IAddrObjCodesPtr parent;
  while (current->GetParent(parent)) {
    if (IsAddressObjectTown(connection, parent)) {
      chosen = parent;
      break;
    }
    current = parent;
  }
  const bool townFound = chosen != nullptr;
  // Without a town, chosen is still null here; the GetParent call inside the condition fills it
  // with the direct parent, and the method leaves if there is none.
  if (!townFound && (!useParentIfNoTown || !codes->GetParent(chosen))) return false;
  std::unique_ptr<ui::TDataSet> rows =
      ui::SelectByReqStr(connection, std::string(snADDROBJ), chosen->GetSelfSelectStr(true), {"AOID"});
  if (rows->IsEmpty()) return false;
  rows->First();
  townAOID = rows->Fields(0).get_Value();
  return townFound;
}

bool IsDistrictMatchTown(ui::TDravoConnection& connection, const core::Variant& townAOID,
                         const core::Variant& districtCode) {
  // Rejected before the key comparison, so that a missing district code cannot count as a match
  // for an address without a settlement.
  if (districtCode.IsEmptyOrNull()) return false;
  bool found = false;
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, snS_DISTR, {"AOID"}, "КодГрРайон", districtCode, &found);
  if (!found) return false;
  // Null-aware: a district without a town matches only an address without a settlement.
  return KeyText(row[0].AsVariant()) == KeyText(townAOID);
}

// True when the town is the street's parent, or its grandparent if the parent has level 3 or 5.
// The left join keeps a street whose parent has no parent of its own, so the first alternative can
// still match.
bool IsStreetMatchTown(ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The address dataset has no connection");
  const ui::TField& street = dataSet.FieldByName("Улица");
  const ui::TField& town = dataSet.FieldByName("НаселПункт");
  if (street.IsNull() || town.IsNull()) return false;
  // S the street, P its parent (any version), G the parent's parent.
  ISelectPtr select =
      QuerySelect()
          ->Column(IntValue(1))
          ->From(std::string(snADDROBJ), "S")
          ->InnerJoin(std::string(snADDROBJ), "P")
          ->On(Compare(QRName("P", "AOGUID"), coEqual, QRName("S", "PARENTGUID")))
          ->LeftJoin(std::string(snADDROBJ), "G")
          ->On(Compare(QRName("G", "AOGUID"), coEqual, QRName("P", "PARENTGUID")))
          ->Where(And({Compare(QRName("S", "AOID"), coEqual, AOIDParam("STREET", street.get_Value())),
                       Or({Compare(QRName("P", "AOID"), coEqual, AOIDParam("TOWN", town.get_Value())),
                           And({QRName("P", "КодУровИер")->In({IntValue(3), IntValue(5)}),
                                Compare(QRName("G", "AOID"), coEqual, AOIDParam("TOWN2", town.get_Value()))})})}));
  // The select yields a constant, so one row is proof enough.
  return !OpenCursor(*connection, select, 1)->IsEmpty();
}

}  // namespace qel
