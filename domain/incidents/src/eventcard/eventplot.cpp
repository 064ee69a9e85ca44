/*
 * Shows and saves the event's plot, which is stored in a table apart from the event, through a
 * one-field virtual dataset. SetVirtualFields reads the stored text into that dataset, and
 * SetFromVirtualFields hands the edited text to the event's dataset as an attribute for the
 * trigger to store. For a copied event, an application-wide watch notes the source's code so that
 * the copy starts with the source's plot. Flags set around the post mark when input ends, and a
 * validator keeps the separator character out of the text.
 */
#include "qel/incidents/eventplot.h"

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "qel/core/triggerattributes.h"
#include "qel/core/virtualfieldsrecord.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/recorddouble.h"

namespace qel {

const char* const SPlotRequired = "Необходимо заполнить фабулу события.";
const char* const SPlotHoldsSeparator =
    "Фабула События не должна содержать символ \"|\".\r\nУдалите символ \"|\" из поля Фабулы.";

namespace {

// A copied event's source event.
const char* const kAttrCopiedEvent = "qel.incidents.CopiedEvent";

// Remembers on a copied event the event it was copied from, for the copy's card.
void OnEventRecordDoubled(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* doubled = event.DataAs<ui::TRecordDoubleEvent>();
  if (!doubled || !doubled->Source || !doubled->DataSet) return;
  const std::string table = doubled->DataSet->GetTableName();
  // The table may appear under either name, and case does not matter; copies of records from other
  // tables are ignored.
  if (!core::SameText(table, "OBJECT_EVENT") && !core::SameText(table, snO_SOBIT)) return;
  const ui::TField* source = doubled->Source->FindField("КодСобытия");
  if (source && !ui::SFieldIsNull(*source)) doubled->DataSet->set_Attr(kAttrCopiedEvent, source->get_Value());
}

}  // namespace

// One call both adds and removes the watch, depending on install. Without it no source code is
// noted and a copied event opens with no plot taken from its source.
void InstallEventCopyWatch(bool install) {
  core::SetupAppEventHandler(ui::evRecordDoubleExcludedFields, core::ProcToEventHandler(&OnEventRecordDoubled),
                             install);
}

ui::TDataSet& PreparePlotVirtualFields(ui::tCommonViewEditForm& form) {
  ui::TFieldInfo plot;
  plot.Name = kPlotField;
  plot.TypeId = "MEMO";
  return PrepareVirtualFieldsRecord(form, kPlotLink, {plot});
}

TVFH_Plot::TVFH_Plot(ui::tCommonViewEditForm& form, ui::TDataSet& plot) : ui::TVirtualFieldsHandler(form), plot_(&plot) {
  if (ui::TDataSet* dataSet = GetDataSet()) {
    core::InstallEventHandler(dataSet, ui::evDataSetBeforePost, core::EventMethod(this, &TVFH_Plot::OnBeforePost));
    core::InstallEventHandler(dataSet, ui::evDataSetAfterPost, core::EventMethod(this, &TVFH_Plot::OnAfterPost));
  }
}

TVFH_Plot::~TVFH_Plot() {
  if (ui::TDataSet* dataSet = GetDataSet()) {
    core::RemoveEventHandler(dataSet, ui::evDataSetAfterPost, core::EventMethod(this, &TVFH_Plot::OnAfterPost));
    core::RemoveEventHandler(dataSet, ui::evDataSetBeforePost, core::EventMethod(this, &TVFH_Plot::OnBeforePost));
  }
}

void TVFH_Plot::SetVirtualFields() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSet* plot = plot_.Get();
  if (!dataSet || !plot || !dataSet->Active()) return;
  core::Variant key = dataSet->FieldByName("КодСобытия").get_Value();
  // A copy shows the plot of the event it was copied from.
  if (dataSet->State() == ui::dsInsert && dataSet->HasAttr(kAttrCopiedEvent)) {
    // The attribute is removed once it is read, so it serves a single load; later loads go by the
    // record's own code.
    key = dataSet->get_Attr(kAttrCopiedEvent);
    dataSet->DeleteAttr(kAttrCopiedEvent);
  }
  // The text stays null when there is no connection, key or stored plot, and the write below then
  // clears what the previous record left in the field.
  core::Variant text = core::Variant::Null();
  if (ui::TDravoConnection* connection = GetConnection(); connection && !key.IsEmptyOrNull()) {
    const dataschema::TFieldValue stored =
        detail::SelectFirstValue(*connection, snOB_D_FAB, kPlotField, "КодОбъекта", key);
    if (!stored.AsVariant().IsEmptyOrNull()) text = stored.AsVariant();
  }
  // The virtual dataset has to be in an editing state before its field is written.
  if (plot->State() != ui::dsInsert && plot->State() != ui::dsEdit) plot->Edit();
  plot->FieldByName(kPlotField).set_Value(text);
  // Kept as the baseline: SetFromVirtualFields compares against it to tell whether the plot was
  // edited. If "A" was loaded and the field now holds "B", the event is forced to save.
  loadedText_ = text;
}

void TVFH_Plot::SetFromVirtualFields() {
  ui::TDataSet* dataSet = GetDataSet();
  ui::TDataSet* plot = plot_.Get();
  if (!dataSet || !plot) return;
  const core::Variant text = plot->FieldByName(kPlotField).get_Value();
  // An emptied plot is handed over as an empty string, so the attribute is set to a text even when
  // the field is null.
  dataSet->set_Attr(kAttrEventPlotText, text.IsEmptyOrNull() ? core::Variant(std::string()) : text);
  // A plot edited alone changes no field of the event: its save must still be written, so
  // that the trigger stores the plot.
  if (dataSet->State() == ui::dsEdit && text.AsString() != loadedText_.AsString()) dataSet->ForceModified();
}

void TVFH_Plot::OnBeforePost(core::TComEvent& event) {
  ui::TDataSet* dataSet = GetDataSet();
  const ui::TDataSetRecordController* controller = GetRecordController();
  // Set before the event is passed on, so that handlers further along the chain already see it. It
  // applies to existing records whose controller has reached the posted stage, not to inserts.
  if (dataSet && controller && dataSet->State() == ui::dsEdit && controller->PrePostState() == ui::ppsPosted)
    dataSet->set_Attr(kAttrEventPlotInputEnds, core::Variant(true));
  core::PassEvent(event);
}

void TVFH_Plot::OnAfterPost(core::TComEvent& event) {
  core::PassEvent(event);
  // Lowers the flag after the post, so a later save does not inherit it.
  if (ui::TDataSet* dataSet = GetDataSet()) dataSet->set_Attr(kAttrEventPlotInputEnds, core::Variant(false));
}

void TFVEventPlot::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // The test covers memo fields alone: "a|b" in a memo aborts validation with the message, while
  // other field types go straight to the base check.
  if (field.DataType() == "MEMO" && field.AsString().find('|') != std::string::npos)
    throw ui::EAbortValidation(SPlotHoldsSeparator);
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
