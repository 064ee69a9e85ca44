/*
 * Converts house number modifiers between a variant and a typed list, and prints them as text.
 * Printing takes the short name of each type from a cache kept on the database link, which is
 * filled by one query per type on first need.
 */
#include "qel/core/housenumbermodifierlist.h"

#include <map>
#include <memory>

#include "core/strutils.h"
#include "core/wbase.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kNotAModifierList = "Модификаторы номера дома переданы не списком пар [тип, значение]";

[[noreturn]] void NotAList() { throw EHouseNumberModifierListError(kNotAModifierList); }

// The short names of the modifier types, read once per link and kept (an empty name too)
// as long as the link lives.
class THouseModifierCacheHolder : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TCacheHolder"; }
  std::map<std::int64_t, std::string> ShortNames;
};

const char* const kShortNameCacheAttr = "2WEJJ6I0E";

// The connection must have a link, as it is dereferenced here. The returned reference stays valid
// while the cache lives, because std::map does not move its entries and none is erased. A short
// name changed in the table later is not noticed on the same link.
const std::string& ShortNameOf(ui::TDravoConnection& connection, std::int64_t type) {
  THouseModifierCacheHolder& cache = ui::LinkObject<THouseModifierCacheHolder>(
      *ui::GetDBLink(&connection), kShortNameCacheAttr, [] { return std::make_unique<THouseModifierCacheHolder>(); });
  auto found = cache.ShortNames.find(type);
  if (found != cache.ShortNames.end()) return found->second;
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snTP_MD_HS), {"КорНазв"},
                                                                {{"ТипМодфДом", core::Variant(type)}});
  // A missing row and a Null name both become an empty name, which is cached too, so the query is
  // not repeated.
  const std::string name = row->IsEmpty() || row->Fields(0).IsNull() ? std::string() : core::Trim(row->Fields(0).AsString());
  return cache.ShortNames.emplace(type, name).first->second;
}

}  // namespace

// Accepts [[1, "2"], [3, Null]] and gives {1, "2"} and {3, ""}. An empty or Null value is an empty
// list; another shape throws, and no partial list is returned.
THouseNumberModifiers VariantToHouseNumberModifierArray(const core::Variant& value) {
  THouseNumberModifiers list;
  if (value.IsEmptyOrNull()) return list;
  if (value.Type() != core::VarType::Array) NotAList();
  for (const core::Variant& item : value.AsArray()) {
    if (item.Type() != core::VarType::Array || item.AsArray().size() != 2) NotAList();
    const core::Variant& type = item.AsArray()[0];
    const core::Variant& text = item.AsArray()[1];
    // The type must be stored as an Int: a number given as a string is refused, not converted.
    if (type.Type() != core::VarType::Int || (text.Type() != core::VarType::String && !text.IsEmptyOrNull()))
      NotAList();
    list.push_back({type.AsInt64(), text.IsEmptyOrNull() ? std::string() : text.AsString()});
  }
  return list;
}

// An empty list becomes an empty array, not Null; VariantToHouseNumberModifierArray reads both as
// an empty list.
core::Variant HouseNumberModifierArrayToVariant(const THouseNumberModifiers& modifiers) {
  core::VariantArray items;
  for (const THouseNumberModifierRec& m : modifiers)
    items.push_back(core::Variant(core::VariantArray{core::Variant(m.Type), core::Variant(m.Text)}));
  return core::Variant(std::move(items));
}

// Keeps the order of the list: short names "корп" and "стр" with texts "2" and "1" give "корп. 2,
// стр. 1". A modifier with neither name nor text disappears without leaving a comma.
std::string GetCompositeHouseNumberModifier(ui::TDravoConnection& connection, const THouseNumberModifiers& modifiers) {
  std::vector<std::string> parts;
  for (const THouseNumberModifierRec& m : modifiers) {
    std::string shortName = ShortNameOf(connection, m.Type);
    if (!shortName.empty()) shortName += ".";
    // A type without a short name gives its value alone; empty pieces are left out.
    parts.push_back(core::Join({shortName, m.Text}, " "));
  }
  return core::Join(parts, ", ");
}

}  // namespace qel
