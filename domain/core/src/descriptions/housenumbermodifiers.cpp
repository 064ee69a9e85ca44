/*
 * Makes one text from the modifier rows of an address, looking up the short name of each row's
 * type with a selector of its own, so an address with three modifiers takes four selectors.
 */
#include "descriptions/housenumbermodifiers.h"

#include <memory>
#include <vector>

#include "core/strutils.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kAddressIdField = "КодАдреса";
const char* const kModifierTypeField = "ТипМодфДом";
const char* const kModifierField = "Модификат";
const char* const kShortNameField = "КорНазв";

}  // namespace

std::string GetCompositeHouseNumberModifierForAddress(ui::TDravoConnection& connection,
                                                      const dataschema::TFieldValue& addressId) {
  // An id without data returns here, before a selector is created with an empty key.
  if (!addressId.HasData()) return {};
  std::unique_ptr<ui::TDataSet> modifiers =
      ui::CreateDataSetSelector(connection, std::string(snMDF_ADDR), {kModifierTypeField, kModifierField},
                                {{kAddressIdField, addressId.AsVariant()}});
  std::vector<std::string> parts;
  for (modifiers->First(); !modifiers->Eof(); modifiers->Next()) {
    std::unique_ptr<ui::TDataSet> type =
        ui::CreateDataSetSelector(connection, std::string(snTP_MD_HS), {kShortNameField},
                                  {{kModifierTypeField, modifiers->FieldByName(kModifierTypeField).get_Value()}});
    // A type code with no dictionary row gives an empty short name, but the part is still added: a
    // "Модификат" of 2 then reads ". 2".
    const std::string shortName = type->IsEmpty() ? std::string() : type->Fields(0).AsString();
    parts.push_back(shortName + ". " + modifiers->FieldByName(kModifierField).AsString());
  }
  return core::Join(parts, ", ");
}

}  // namespace qel
