// A list of house-number modifiers (building, block, structure ...) as a card edits it
// before the modifier rows of its record exist: the variant form that travels on a dataset
// (attribute "H7ORHYIIK", an array of [type, text] arrays) and its text for "Корп.".
//
//   qel::THouseNumberModifiers list = qel::VariantToHouseNumberModifierArray(value);
//   address.FieldByName("Корп.").set_Value(qel::GetCompositeHouseNumberModifier(connection, list));
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

struct THouseNumberModifierRec {
  std::int64_t Type = 0;  // "ТипМодфДом"
  std::string Text;       // "Модификат"
};
using THouseNumberModifiers = std::vector<THouseNumberModifierRec>;

// A value that is no list of [type, text] pairs.
class EHouseNumberModifierListError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EHouseNumberModifierListError"; }
};

// The list of a variant array of [type, text] arrays, in order (Null or Empty: no items);
// anything else raises EHouseNumberModifierListError.
THouseNumberModifiers VariantToHouseNumberModifierArray(const core::Variant& value);
// The variant form of a list (what a card puts on its dataset).
core::Variant HouseNumberModifierArrayToVariant(const THouseNumberModifiers& modifiers);

// The list as one text: for each item the short name ("КорНазв") of its TP_MD_HS type,
// ". " and its text, joined by ", " ("корп. 2, стр. 1"); empty for an empty list.
std::string GetCompositeHouseNumberModifier(ui::TDravoConnection& connection, const THouseNumberModifiers& modifiers);

}  // namespace qel
