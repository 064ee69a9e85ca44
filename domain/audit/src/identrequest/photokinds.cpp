#include <cstdint>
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

TFHPhotoTypes::TFHPhotoTypes(ui::TDravoConnection& connection) {
  Activate(connection, kPhotoKindsTable);
  Caption = SIdentPhotoKindsCaption;
  ui::TDataSet& kinds = *Browser()->DataSet();
  for (kinds.First(); !kinds.Eof(); kinds.Next())
    if (!kinds.FieldByName(kPhotoKindField).IsNull()) chosen_.insert(kinds.FieldByName(kPhotoKindField).AsInteger());
  kinds.First();
}

void TFHPhotoTypes::Choose(std::int64_t kind, bool on) {
  if (on)
    chosen_.insert(kind);
  else
    chosen_.erase(kind);
}

bool TryGetPhotoTypesCond(ui::TDravoConnection& connection, std::vector<std::int64_t>& kinds) {
  TFHPhotoTypes form(connection);
  if (form.ShowModal() != ui::mrOk || form.Chosen().empty()) return false;
  kinds.assign(form.Chosen().begin(), form.Chosen().end());
  return true;
}

}  // namespace qel
