/*
 * Fills in the chief's name and rank on the project parameters record when an employee is chosen.
 * The constructor sets the rules of the three fields and registers a notifier; an edit of the
 * chief then looks up the employee and the rank and writes both texts to the record. The handler
 * is made with new, has no outside owner and deletes itself on the dialog's destroying event.
 */
#include "context/enterqelconfigrecord.h"

#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const kChiefEmployeeParam = "СотрНачРОВД";
const char* const kChiefNameParam = "НачРОВД";
const char* const kChiefRankParam = "ЗваниеНач.";

namespace {

const char* const kChiefRequiredReason = "DKIF1QC75";
const char* const kChiefNameDisabledReason = "IXUDCDFPD";
const char* const kChiefRankDisabledReason = "BHZP4BHDT";

bool NamesChief(const ui::TField& field) { return !field.IsNull() && field.AsInteger() != 0; }

std::string ConfigRecordText(const dataschema::TFieldValue& value) {
  return value.HasData() ? value.AsVariant().AsString() : std::string();
}

}  // namespace

TEnterQelConfigRecordHandler::TEnterQelConfigRecordHandler(ui::TForm& dialog, ui::TDataSet& dataSet,
                                                           ui::TEditFrame& chiefEdit)
    : dialog_(&dialog), dataSet_(&dataSet), chiefEdit_(&chiefEdit) {
  core::InstallEventHandler(dialog_, core::evObjectDestroying,
                            core::EventMethod(this, &TEnterQelConfigRecordHandler::OnDialogDestroying));
  ui::TDataSetRecordController& controller = ui::CreateRecordController(dataSet);
  const ui::TField* chief = dataSet.FindField(kChiefEmployeeParam);
  // A data set without the field counts as one that names no chief.
  controller.SetFieldRequiredByAlg(this, kChiefRequiredReason, kChiefEmployeeParam, chief && NamesChief(*chief));
  controller.SetFieldEnabled(this, kChiefNameDisabledReason, kChiefNameParam, false);
  controller.SetFieldEnabled(this, kChiefRankDisabledReason, kChiefRankParam, false);
  // The notifier lives as long as this handler.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, dataSet, kChiefEmployeeParam, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnChiefChanged(field); });
}

TEnterQelConfigRecordHandler::~TEnterQelConfigRecordHandler() {
  // A null dialog_ means the dialog is already being destroyed, so there is nothing to unhook.
  if (!dialog_) return;
  core::RemoveEventHandler(dialog_, core::evObjectDestroying,
                           core::EventMethod(this, &TEnterQelConfigRecordHandler::OnDialogDestroying));
}

void TEnterQelConfigRecordHandler::OnChiefChanged(ui::TField& field) {
  ui::TDataSet* dataSet = dataSet_.Get();
  // The fields can be written only while the record is being edited or inserted.
  if (!dataSet || (dataSet->State() != ui::dsEdit && dataSet->State() != ui::dsInsert) || !NamesChief(field)) return;
  ui::TDravoConnection* connection = dataSet->GetDBConnection();
  if (!connection) return;
  // The employee, and the name of the rank when there is one (a left join).
  const std::vector<dataschema::TFieldValue> employee =
      detail::SelectFirstRow(*connection, snSO_OPER, {"ФИО опера", "Имя", "Отчество", "КодЗвания"}, "КодСотрудн",
                             core::Variant(field.AsInteger()));
  // The index follows the field list above: 0 to 2 are the parts of the name, 3 is the rank's
  // code.
  const dataschema::TFieldValue rank =
      detail::SelectFirstValue(*connection, snS_ZVAN, "Название", "КодЗвания", employee[3].AsVariant());
  std::string name;
  for (int i = 0; i < 3; ++i) {
    const std::string part = ConfigRecordText(employee[i]);
    if (part.empty()) continue;
    // The blank goes only between parts that have text: "A", "" and "C" give "A C".
    name += (name.empty() ? "" : " ") + part;
  }
  if (ui::TField* chiefName = dataSet->FindField(kChiefNameParam)) chiefName->set_Value(core::Variant(name));
  if (ui::TField* chiefRank = dataSet->FindField(kChiefRankParam))
    chiefRank->set_Value(core::Variant(ConfigRecordText(rank)));
}

void TEnterQelConfigRecordHandler::OnDialogDestroying(core::TComEvent&) {
  // Nulled first, so that the destructor leaves the dialog alone. No member may be touched after
  // the delete.
  dialog_ = nullptr;
  delete this;
}

}  // namespace qel
