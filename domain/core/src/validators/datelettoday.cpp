/*
 * Attaches a not-later-than-today validator to the fields whose specification carries the
 * kDateLeTodayMark attribute, each time the application reports a new record controller.
 * Installing registers the handler for that event and removing withdraws it; controllers created
 * before installation are not visited.
 */
#include "qel/core/datelettoday.h"

#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "qel/core/datefieldchecks.h"
#include "ui/dataset.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

void OnRecordControllerCreated(void*, core::TComEvent& event) {
  auto* controller = event.DataAs<ui::TDataSetRecordController>();
  if (!controller) return;
  const dataschema::ITableSpecPtr table = controller->DataSet().GetTableSpec();
  if (!table) return;
  for (const dataschema::IFieldSpecPtr& field : table->Fields())
    if (field->HasAttribute(kDateLeTodayMark))
      ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(*controller, field->Name(), "");
}

const core::TEventHandler& DateLetTodayHandler() {
  // The static local gives installation and removal the same handler object.
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnRecordControllerCreated);
  return handler;
}

}  // namespace

void InstallDateLeTodayValidator(bool install) {
  if (install)
    core::InstallAppEventHandler(ui::evRecordControllerCreated, DateLetTodayHandler());
  else
    core::RemoveAppEventHandler(ui::evRecordControllerCreated, DateLetTodayHandler());
}

}  // namespace qel
