/*
 * Fills a site field on a card from the address in another field, and locks it while the address
 * determines it. A notifier reports both edits of the address and replacement of the record; each
 * time the site is looked up and the field enabled or disabled by the result. The site is written
 * only after an edit, so moving between records does not change them.
 */
#include "qel/core/admsitebyaddress.h"

#include "cardfields/cardfieldkit.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"

namespace qel {

bool TryFoundAdmSiteByAddress(ui::TDravoConnection& connection, const ui::TField& addressField, core::Variant& site) {
  site = core::Variant::Null();
  if (!detail::FieldHasData(addressField)) return false;
  bool found = false;
  const core::Variant value =
      detail::LookupValue(connection, snO_ADRESS, "АдмУчасток", "КодАдреса", addressField.get_Value(), found);
  // A stored site of 0 counts as none, just like Null or a missing address row, and leaves the
  // output Null.
  if (!found || value.IsEmptyOrNull() || value.AsInt64() == 0) return false;
  site = value;
  return true;
}

TFHAdmSiteByAddress::TFHAdmSiteByAddress(ui::tCommonViewEditForm& form, const std::string& addressFieldName,
                                         const std::string& siteFieldName, std::string reason)
    : ui::TCommonViewEditFormHandler(form), siteFieldName_(siteFieldName), reason_(std::move(reason)) {
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *form.MainDataSource(), addressFieldName, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) {
        OnAddressChange(field, kind == ui::fvcEdited);
      });
}

void TFHAdmSiteByAddress::OnAddressChange(ui::TField& address, bool edited) {
  ui::TDravoConnection* connection = address.DataSet().GetDBConnection();
  ui::TDataSetRecordController* controller = ui::GetRecordController(&address.DataSet());
  if (!connection) return;
  core::Variant site;
  const bool found = TryFoundAdmSiteByAddress(*connection, address, site);
  // With no site found the field is opened for entry by hand and this handler leaves its value as
  // it is.
  if (controller) controller->SetFieldEnabled(&Form(), reason_, siteFieldName_, !found);
  if (found && edited) address.DataSet().FieldByName(siteFieldName_).set_Value(site);
}

}  // namespace qel
