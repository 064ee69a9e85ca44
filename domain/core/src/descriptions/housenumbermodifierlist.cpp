#include "qel/core/housenumbermodifierlist.h"

#include <memory>

#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kNotAModifierList = "Модификаторы номера дома переданы не списком пар [тип, значение]";

[[noreturn]] void NotAList() { throw EHouseNumberModifierListError(kNotAModifierList); }

}  // namespace

THouseNumberModifiers VariantToHouseNumberModifierArray(const core::Variant& value) {
  THouseNumberModifiers list;
  if (value.IsEmptyOrNull()) return list;
  if (value.Type() != core::VarType::Array) NotAList();
  for (const core::Variant& item : value.AsArray()) {
    if (item.Type() != core::VarType::Array || item.AsArray().size() != 2) NotAList();
    const core::Variant& type = item.AsArray()[0];
    const core::Variant& text = item.AsArray()[1];
    if (type.Type() != core::VarType::Int || (text.Type() != core::VarType::String && !text.IsEmptyOrNull()))
      NotAList();
    list.push_back({type.AsInt64(), text.IsEmptyOrNull() ? std::string() : text.AsString()});
  }
  return list;
}

core::Variant HouseNumberModifierArrayToVariant(const THouseNumberModifiers& modifiers) {
  core::VariantArray items;
  for (const THouseNumberModifierRec& m : modifiers)
    items.push_back(core::Variant(core::VariantArray{core::Variant(m.Type), core::Variant(m.Text)}));
  return core::Variant(std::move(items));
}

std::string GetCompositeHouseNumberModifier(ui::TDravoConnection& connection, const THouseNumberModifiers& modifiers) {
  std::vector<std::string> parts;
  for (const THouseNumberModifierRec& m : modifiers) {
    std::unique_ptr<ui::TDataSet> type = ui::CreateDataSetSelector(connection, std::string(snTP_MD_HS), {"КорНазв"},
                                                                   {{"ТипМодфДом", core::Variant(m.Type)}});
    const std::string shortName = type->IsEmpty() ? std::string() : type->Fields(0).AsString();
    parts.push_back(shortName + ". " + m.Text);
  }
  return core::Join(parts, ", ");
}

}  // namespace qel
