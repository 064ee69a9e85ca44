/*
 * Puts a button on the person card that sends the person to a report function held in a slot. The
 * button shows only on a record that is not being edited and while a storage code exists. A click
 * checks slot and code again, reads the person by key into a dataset of its own and passes that on
 * with a title.
 */
#include "core/format.h"
#include "qel/objects/personcard.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

const char* const SPersonCheck = "Проверить лицо";

namespace {

constexpr const char* kPersonCheckTitle = "%s: Проверить лица\\Отчеты";

}  // namespace

TPersonCardSlots& PersonCardSlots() {
  // Allocated once and not freed, so the slots stay usable while other static objects are
  // destroyed at exit.
  static auto* slots = new TPersonCardSlots;
  return *slots;
}

TFHPersonCheckButton::TFHPersonCheckButton(ui::tCommonViewEditForm& card) : TFHBottomButton(card, SPersonCheck) {}

core::Variant TFHPersonCheckButton::StorageCode() const {
  ui::TDravoConnection* connection = GetConnection();
  if (!connection) return core::Variant::Null();
  return TAbstractDeskMenuStorageIdHolder::GetStorageId<TPersonCheckReportHolder>(*connection);
}

void TFHPersonCheckButton::UpdateButtonState() {
  ui::TDataSet* data = GetDataSet();
  Button().Visible = data && data->Active() && !data->IsEmpty() && data->State() != ui::dsEdit &&
                     data->State() != ui::dsInsert && !StorageCode().IsEmptyOrNull();
}

void TFHPersonCheckButton::DoClick() {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection || !PersonCardSlots().BkgRWFReportExecution) return;
  const core::Variant storage = StorageCode();
  if (storage.IsEmptyOrNull()) return;
  // The report works on this separate row from the person table, not on the card's dataset and its
  // position.
  std::unique_ptr<ui::TDataSet> person =
      ui::CreateDataSetSelector(*connection, "O_LICO", {}, {{"КодЛица", data->FieldByName("КодЛица").get_Value()}});
  dataschema::ITableSpecPtr spec = data->GetTableSpec();
  // Without a table specification the plain table name takes the place of the caption.
  const std::string title = core::Format(kPersonCheckTitle, {spec ? spec->Caption() : ui::GetTableName(*data)});
  PersonCardSlots().BkgRWFReportExecution(*connection, *person, storage, title);
}

}  // namespace qel
