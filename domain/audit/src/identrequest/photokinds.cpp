/*
 * Lets the user tick keys from a reference table and collects them in a set. The general form can
 * start with every key chosen, which the photo kinds dialog uses, and TryGetPhotoTypesCond hands
 * the result to the caller.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qel/audit/identparams.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"

namespace qel {

const char* const SIdentPhotoKindsCaption = "Типы просматриваемых фотографий";

namespace {
constexpr const char* kPhotoKindsTable = "S_LCPHTP";
constexpr const char* kPhotoKindField = "Вид фото";
}  // namespace

TIdentKeyChoiceForm::TIdentKeyChoiceForm(ui::TDravoConnection& connection, const std::string& table,
                                         std::string keyField, const std::string& caption, bool chooseAll)
    : keyField_(std::move(keyField)) {
  Activate(connection, table);
  Caption = caption;
  if (!chooseAll) return;
  ui::TDataSet& rows = *Browser()->DataSet();
  // Rows with a null key can't be chosen and are skipped; the cursor then returns to the first row
  // for display.
  for (rows.First(); !rows.Eof(); rows.Next())
    if (!rows.FieldByName(keyField_).IsNull()) chosen_.insert(rows.FieldByName(keyField_).AsInteger());
  rows.First();
}

void TIdentKeyChoiceForm::Choose(std::int64_t key, bool on) {
  if (on)
    chosen_.insert(key);
  else
    chosen_.erase(key);
}

TFHPhotoTypes::TFHPhotoTypes(ui::TDravoConnection& connection)
    : TIdentKeyChoiceForm(connection, kPhotoKindsTable, kPhotoKindField, SIdentPhotoKindsCaption, true) {}

bool TryGetPhotoTypesCond(ui::TDravoConnection& connection, std::vector<std::int64_t>& kinds) {
  TFHPhotoTypes form(connection);
  // OK with nothing ticked counts as a refusal, and kinds keeps its former contents.
  if (form.ShowModal() != ui::mrOk || form.Chosen().empty()) return false;
  kinds.assign(form.Chosen().begin(), form.Chosen().end());
  return true;
}

}  // namespace qel
