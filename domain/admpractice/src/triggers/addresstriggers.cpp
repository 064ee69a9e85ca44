// The address trigger and the registrations of the address and cutting triggers.
#include "qel/admpractice/addresstriggers.h"

#include <memory>
#include <string>

#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/addressrecords.h"
#include "qel/core/admsitecutting.h"
#include "qel/core/qeldbc.h"
#include "triggers/housenumbermodifierrows.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/requeststring.h"
#include "ui/transaction.h"

namespace qel {

// Recomputes the dependent fields of an address whenever its row is inserted or updated, and binds
// four trigger procedures to their application trigger rows. An address in the home state gets its
// building part, administrative site and district worked out; for other states the related fields
// are cleared. Both paths then settle the abstract-address flag, pass the event on and update the
// house number modifier rows, all within one transaction.
const char* const kAttrHouseNumberModifiers = "H7ORHYIIK";
const char* const kAttrAmbiguousAdmSite = "6HERY3GF8";
const char* const kAttrKeepSitesActual = "FFMP32NR0";

namespace {

constexpr std::int64_t kHomeState = 143;

// The fields that tell one house of a street from another.
const char* const kHouseFields[] = {"КодРайона", "КодНасПунк", "ПунктВ_Гор", "КодУлицы",
                                    "N дома",    "ЛитераДома", "Корп."};

bool IsHomeState(const ui::TDataSet& address) {
  // An address without a state counts as foreign, so its fields are cleared too.
  const ui::TField& state = address.FieldByName("КодГос-ва");
  return detail::HasData(state) && state.AsInteger() == kHomeState;
}

// The site of the one cutting row that covers the address; with none or several the site
// is cleared, and several put the ambiguity flag. Nothing happens while the address
// services give no covering rows.
void SetAdmSiteByCutting(ui::TDravoConnection& connection, ui::TDataSet& address, const THouseNumberModifiers* list) {
  // Removed before anything else, so a flag from an earlier run does not survive, even when there
  // is no request to run.
  address.DeleteAttr(kAttrAmbiguousAdmSite);
  stmtree::ICursorSpecificationPtr request = GetAdmSiteCutByAddressRequest(connection, address, list);
  if (!request) return;
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(request);
  rows->Open();
  int count = 0;
  core::Variant site;
  // Two rows are enough to know that the site is ambiguous, so reading stops there however many
  // cover the address.
  for (rows->First(); !rows->Eof() && count < 2; rows->Next(), ++count)
    site = rows->FieldByName("АдмУчасток").get_Value();
  ui::TField& siteField = address.FieldByName("АдмУчасток");
  if (count == 1) {
    siteField.set_Value(site);
    return;
  }
  siteField.Clear();
  if (count > 1) address.set_Attr(kAttrAmbiguousAdmSite, true);
}

// A house-level address is abstract once a flat of the same house is stored.
bool HouseHasStoredFlat(ui::TDravoConnection& connection, ui::TDataSet& address) {
  std::string condition = ui::GetSelectStr("Квартира", ui::rqtNotEqual, core::Variant::Null());
  for (const char* name : kHouseFields) {
    const ui::TField& field = address.FieldByName(name);
    // A missing part is compared with null instead of being skipped, so house 5 without a letter
    // does not pick up the flats of house 5А.
    condition = ui::GetSelectStr(name, ui::rqtEqual, detail::HasData(field) ? field.get_Value() : core::Variant::Null(),
                                 condition);
  }
  return ui::CheckByReqStr(connection, std::string(snO_ADRESS), condition);
}

void SetAbstractAddressFlag(ui::TDravoConnection& connection, ui::TDataSet& address) {
  // No house number means abstract, and a flat means not abstract. With a house but no flat, the
  // flag is set if a stored flat is found; otherwise it keeps its present value.
  ui::TField& flag = address.FieldByName("АбстрАдрес");
  if (!detail::HasData(address.FieldByName("N дома")))
    flag.set_Value(true);
  else if (detail::HasData(address.FieldByName("Квартира")))
    flag.set_Value(false);
  else if (HouseHasStoredFlat(connection, address))
    flag.set_Value(true);
}

}  // namespace

void RegisterAddressTriggers() {
  SetApplicationTriggerProcedure(kAddressTriggerRow, &Trigger_OBJECT_ADDRESS);
  SetApplicationTriggerProcedure(kCuttingModifierRow, &Trigger_MDF_CUTT);
  SetApplicationTriggerProcedure(kCuttingTriggerRow, &Trigger_RIFLING);
  SetApplicationTriggerProcedure(kAllTablesTriggerRow, &Trigger_AllTables);
}

void UnregisterAddressTriggers() {
  // These have to be the same four rows that RegisterAddressTriggers fills, or a procedure would
  // stay bound.
  for (int row : {kAddressTriggerRow, kCuttingModifierRow, kCuttingTriggerRow, kAllTablesTriggerRow})
    SetApplicationTriggerProcedure(row, nullptr);
}

void Trigger_OBJECT_ADDRESS(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  // A deletion returns before the transaction is opened and without passing the event on from
  // here.
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& address = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(address);
  ui::TTransaction transaction(connection);
  THouseNumberModifiers list;
  const bool hasList = ParseHouseNumberModifierAttr(address, list);
  const bool homeState = IsHomeState(address);
  if (!homeState) {
    for (const char* name : {"НаселПункт", "Улица", "КодГрРайон", "АдмУчасток"}) address.FieldByName(name).Clear();
  } else {
    // Has to come before the abstract flag is settled, because the search for stored flats
    // compares "Корп." as well.
    if (hasList) address.FieldByName("Корп.").set_Value(GetCompositeHouseNumberModifier(connection, list));
    SetAdmSiteByCutting(connection, address, hasList ? &list : nullptr);
    SetDistrictByStreetIfNeeded(connection, address);
  }
  SetAbstractAddressFlag(connection, address);
  core::PassEvent(event);
  // The modifier rows are changed after the event has been passed on but before the commit. If a
  // step throws, the commit is not reached.
  ChangeAddressHouseNumberModifiers(address, homeState, hasList, list);
  transaction.Commit();
}

}  // namespace qel
