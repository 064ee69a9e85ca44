/*
 * Brings the stored modifier rows of one record into line with a list of modifiers, rewriting as
 * few rows as it can. ParseHouseNumberModifierAttr reads the list from a dataset attribute, and
 * ChangeHouseNumberModifiers compares it with what StoredModifiers reads from the table. Each
 * edit, delete and append then goes through its own small dataset, opened for that one row.
 * ChangeAddressHouseNumberModifiers adds the address rule in front of that.
 */
#include "triggers/housenumbermodifierrows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel/admpractice/addresstriggers.h"
#include "qel/core/qeldbc.h"
#include "triggers/triggerkit.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kTypeField = "ТипМодфДом";
const char* const kTextField = "Модификат";
const char* const kOrderField = "Порядок";

struct TStoredModifier {
  core::Variant Order;
  std::int64_t Type = 0;
  std::string Text;
};

std::vector<TStoredModifier> StoredModifiers(ui::TDravoConnection& connection, std::string_view table,
                                             const char* keyField, const core::Variant& key) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, std::string(table), {kOrderField, kTypeField, kTextField}, {{keyField, key}});
  std::vector<TStoredModifier> stored;
  for (rows->First(); !rows->Eof(); rows->Next())
    stored.push_back({rows->FieldByName(kOrderField).get_Value(), rows->FieldByName(kTypeField).AsInteger(),
                      rows->FieldByName(kTextField).AsString()});
  // The rows are put in order here by the integer value of the order field, since the comparison
  // with the list goes by position.
  std::stable_sort(stored.begin(), stored.end(), [](const TStoredModifier& a, const TStoredModifier& b) {
    return a.Order.AsInt64() < b.Order.AsInt64();
  });
  return stored;
}

}  // namespace

bool ParseHouseNumberModifierAttr(const ui::TDataSet& dataSet, THouseNumberModifiers& modifiers) {
  modifiers.clear();
  if (!dataSet.HasAttr(kAttrHouseNumberModifiers)) return false;
  const core::Variant value = dataSet.get_Attr(kAttrHouseNumberModifiers);
  // An attribute that is present but empty or null counts as absent.
  if (value.IsEmptyOrNull()) return false;
  modifiers = VariantToHouseNumberModifierArray(value);
  return true;
}

void ChangeHouseNumberModifiers(ui::TDataSet& dataSet, std::string_view table, const char* keyField,
                                const THouseNumberModifiers& modifiers) {
  ui::TDravoConnection& connection = detail::ConnectionOf(dataSet);
  const core::Variant key = dataSet.FieldByName(keyField).get_Value();
  // Example: stored types 5, 7, 9 at orders 1, 2, 3 and a wanted list 5, 9 give kept = 1; orders 3
  // and 2 are deleted, then 9 is appended with order 2. An empty list keeps nothing, so all stored
  // rows go.
  const std::vector<TStoredModifier> stored = StoredModifiers(connection, table, keyField, key);
  auto openRow = [&](const core::Variant& order) {
    return detail::OpenRows(connection, table, {{keyField, key}, {kOrderField, order}});
  };
  // The rows that stand at their place with their type stay; the first one that does not
  // ends them.
  std::size_t kept = 0;
  while (kept < modifiers.size() && kept < stored.size() && stored[kept].Type == modifiers[kept].Type &&
         stored[kept].Order.AsInt64() == static_cast<std::int64_t>(kept + 1)) {
    // A row that differs in text only is edited in place; one with equal text is not written at
    // all.
    if (stored[kept].Text != modifiers[kept].Text) {
      std::unique_ptr<ui::TDataSet> row = openRow(stored[kept].Order);
      row->Edit();
      row->FieldByName(kTextField).set_Value(modifiers[kept].Text);
      row->Post();
    }
    ++kept;
  }
  // i runs one above the index, so the unsigned counter can stop at kept, even when that is 0.
  for (std::size_t i = stored.size(); i > kept; --i) {
    std::unique_ptr<ui::TDataSet> row = openRow(stored[i - 1].Order);
    if (!row->IsEmpty()) row->Delete();
  }
  for (std::size_t i = kept; i < modifiers.size(); ++i) {
    // The dataset is needed only to append to, so it is opened with a null key instead of the
    // record's own.
    std::unique_ptr<ui::TDataSet> row = detail::OpenRows(connection, table, {{keyField, core::Variant::Null()}});
    row->Append();
    row->FieldByName(keyField).set_Value(key);
    row->FieldByName(kTypeField).set_Value(modifiers[i].Type);
    row->FieldByName(kTextField).set_Value(modifiers[i].Text);
    row->FieldByName(kOrderField).set_Value(static_cast<std::int64_t>(i + 1));
    row->Post();
  }
}

void ChangeAddressHouseNumberModifiers(ui::TDataSet& address, bool homeState, bool hasList,
                                       const THouseNumberModifiers& modifiers) {
  if (!homeState) {
    ChangeHouseNumberModifiers(address, snMDF_ADDR, "КодАдреса", {});
    return;
  }
  if (hasList) ChangeHouseNumberModifiers(address, snMDF_ADDR, "КодАдреса", modifiers);
}

}  // namespace qel
