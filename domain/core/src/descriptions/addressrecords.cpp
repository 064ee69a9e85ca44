/*
 * Fills the dependent fields of an address record and narrows town choices to the configured
 * subject. SetDistrictByStreetIfNeeded works out the town district from the street with two
 * installable callbacks, and Address_SetOldAddrObj translates the address objects into the older
 * dictionary codes. The second reads the district field that the first may write, so when both are
 * used the district has to be set first.
 */
#include "qel/core/addressrecords.h"

#include <utility>

#include "core/exceptions.h"
#include "core/strutils.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/projparams.h"
#include "qel/core/addrobjconditions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbmsspec.h"
#include "qel/core/selectfirst.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/field.h"

namespace qel {

const char* const kSubjectTownsRequestName = "EWHPBEXJW";

namespace {

constexpr int kAddressRecordHomeCountry = 143;
const char* const kAddressRecordSubjectParam = "Субъект";

// A function-local static is built on first use, so a setter may run during the static
// initialization of another unit. The slot has no lock, so it should be set before other threads
// read it.
TDistrictCodeByStreetLookup& DistrictLookup() {
  static TDistrictCodeByStreetLookup slot;
  return slot;
}
TTrimOKATO& TrimSlot() {
  static TTrimOKATO slot;
  return slot;
}

// "ОКАТО" of the ADDROBJ row of the address object; Null when there is none.
core::Variant AddrObjOKATO(ui::TDravoConnection& connection, const core::Variant& aoid) {
  if (aoid.IsEmptyOrNull()) return core::Variant::Null();
  return detail::SelectFirstValue(connection, snADDROBJ, "ОКАТО", "AOID", aoid).AsVariant();
}

bool IsNullOrZero(const core::Variant& value) { return value.IsEmptyOrNull() || value.AsInt64() == 0; }

// Whether "КодУлицы" may take the old street code although that code is Null or 0: it is
// Null, names no SO_UL row, or names one bound to a federal object.
bool StreetCodeReplaceable(ui::TDravoConnection& connection, const ui::TField& streetCode) {
  if (streetCode.IsNull()) return true;
  // The flag tells a missing street row from a row whose AOID is empty; row[0] is read only when a
  // row was found.
  bool found = false;
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, snSO_UL, {"AOID"}, "КодУлицы", streetCode.get_Value(), &found);
  return !found || !core::Trim(row[0].HasData() ? row[0].AsVariant().AsString() : std::string()).empty();
}

}  // namespace

void SetDistrictCodeByStreetLookup(TDistrictCodeByStreetLookup lookup) { DistrictLookup() = std::move(lookup); }
void SetTrimOKATO(TTrimOKATO trim) { TrimSlot() = std::move(trim); }

// Does nothing unless both callbacks are installed and the street has an OKATO that is still
// non-empty after trimming.
void SetDistrictByStreetIfNeeded(ui::TDravoConnection& connection, ui::TDataSet& dataSet) {
  if (!DistrictLookup() || !TrimSlot()) return;
  const core::Variant street = dataSet.FieldByName("Улица").get_Value();
  const core::Variant streetOKATO = AddrObjOKATO(connection, street);
  if (streetOKATO.IsEmptyOrNull() || TrimSlot()(streetOKATO.AsString()).empty()) return;
  const core::Variant townOKATO = AddrObjOKATO(connection, dataSet.FieldByName("НаселПункт").get_Value());
  // Equal codes mean that the street adds nothing to what the town says, so the district is left
  // alone. A town without an OKATO does not stop the lookup. The full codes are compared, not the
  // trimmed ones.
  if (!townOKATO.IsEmptyOrNull() && townOKATO.AsString() == streetOKATO.AsString()) return;
  core::Variant district;
  // The field is written only if the lookup succeeds, so a failed one keeps the district already
  // entered.
  if (DistrictLookup()(connection, street, district)) dataSet.FieldByName("КодГрРайон").set_Value(district);
}

// Applies only to addresses with the home country's code; a Null or foreign country leaves the
// record unchanged.
void Address_SetOldAddrObj(ui::TDataSet& dataSet) {
  const ui::TField& country = dataSet.FieldByName("КодГос-ва");
  if (country.IsNull() || country.AsInteger() != kAddressRecordHomeCountry) return;
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The address dataset has no connection");
  const ui::TField& streetField = dataSet.FieldByName("Улица");
  const ui::TField& districtField = dataSet.FieldByName("КодГрРайон");
  const ui::TField& settlementField = dataSet.FieldByName("НаселПункт");
  // An absent street is passed on as an empty string and an absent district as 0, not as Null.
  const core::Variant street = streetField.IsNull() ? core::Variant(std::string()) : streetField.get_Value();
  const core::Variant district = districtField.IsNull() ? core::Variant(0) : districtField.get_Value();
  const TOldAddrObjCodes old =
      GetOldAddrObjCodesByFIASAddrObjCodes(*connection, settlementField.get_Value(), district, street);
  // With a settlement the four codes are overwritten together, even by Null results, so that they
  // stay consistent with each other. Without one they keep their values.
  if (!settlementField.IsNull()) {
    dataSet.FieldByName("ПунктВ_Гор").set_Value(old.TownPartCode);
    dataSet.FieldByName("КодНасПунк").set_Value(old.TownCode);
    dataSet.FieldByName("КодРайона").set_Value(old.DistrictCode);
    dataSet.FieldByName("КодОбласти").set_Value(old.RegionCode);
  }
  ui::TField& streetCode = dataSet.FieldByName("КодУлицы");
  // A real new code is stored at once, and the street query runs only for a Null or 0 result. In
  // that case a stored code survives if its SO_UL row has no AOID, since the address objects
  // cannot express such a street; a code bound to an AOID is cleared as outdated.
  if (!IsNullOrZero(old.StreetCode) || StreetCodeReplaceable(*connection, streetCode))
    streetCode.set_Value(old.StreetCode);
}

void SetTownByConfigRFSubjectRequests(ui::TDravoConnection& connection, ui::TComponent& component,
                                      const std::vector<std::string>& choiceNames) {
  const std::shared_ptr<dataschema::TProjParameter> subject =
      dataschema::FindPublicProjParam(kAddressRecordSubjectParam);
  if (!subject) return;
  const dataschema::TFieldValue value(subject->TypeName(), subject->get_Value());
  // A parameter declared but never set holds its empty (blank) text: no subject.
  if (!value.HasData() || core::Trim(subject->get_Value().AsString()).empty()) return;
  // One condition is built and shared by the choices found below. Components that carry a listed
  // name but are not a TDBObjectChoice are skipped.
  const stmtree::IPredicatePtr condition = GetAddrObjSubordinatesCondition(connection, value, false);
  for (ui::TComponent* found : ui::FindComponentsByNames(&component, choiceNames, true))
    if (auto* choice = dynamic_cast<ui::TDBObjectChoice*>(found))
      choice->SetRequest(kSubjectTownsRequestName, condition);
}

}  // namespace qel
