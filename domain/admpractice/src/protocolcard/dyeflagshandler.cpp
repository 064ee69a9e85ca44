/*
 * Carries the colouring flags between the protocol and the card's virtual fields, with the list
 * from DyeFlags pairing each flag's field and attribute.
 */
#include "protocolcard/dyeflagshandler.h"

#include <memory>
#include <string>

#include "qel/admpractice/admprotocol.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

TVFHDyeFlags::TVFHDyeFlags(ui::tCommonViewEditForm& form, ui::TDataSet& virtualFields)
    : ui::TVirtualFieldsHandler(form), virtualFields_(virtualFields) {}

void TVFHDyeFlags::SetVirtualFields() {
  ui::TDataSet* protocol = GetDataSet();
  if (!protocol) return;
  // Values are set below, so a dataset that is only browsing is switched to editing first.
  if (virtualFields_.State() == ui::dsBrowse) virtualFields_.Edit();
  for (const TDyeFlagInfo& flag : DyeFlags()) {
    std::unique_ptr<ui::TDataSet> rows = GetAdmProtocolDye(*protocol, flag.Flag);
    virtualFields_.FieldByName(flag.Field).set_Value(!rows->IsEmpty());
  }
}

void TVFHDyeFlags::SetFromVirtualFields() {
  ui::TDataSet* protocol = GetDataSet();
  if (!protocol) return;
  // False is handed over as well as true, so a cleared box reaches the save too.
  for (const TDyeFlagInfo& flag : DyeFlags())
    protocol->AddAttr(std::string(flag.Attribute), virtualFields_.FieldByName(flag.Field).AsBoolean());
}

}  // namespace qel
