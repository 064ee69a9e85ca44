#include "qel/objects/assignmentcard.h"

#include <memory>

#include "core/casefold.h"
#include "core/datetime.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/interaction.h"

namespace qel {

const char* const SAssignmentDeadlineAfterVerification =
    "Дата, до которой должно быть выполнено поручение не должна превышать срок окончания проверки.";

namespace {

constexpr const char* kVerificationField = "КодПроврСб";
constexpr const char* kAssignedByField = "КемПоруч.";
constexpr const char* kDeadlineField = "Дата До";

// The verifier of the verification becomes who assigned, unless someone is named already.
class TFHWhoCommissionedPreset : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHWhoCommissionedPreset(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* data = form.DataSet();
    if (!data || !data->FindField(kVerificationField)) return;
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, kVerificationField, ui::FieldChangeKinds({ui::fvcEdited}),
        [](ui::TField& verification, const core::Variant&, ui::TFieldValueChangeKind) { Preset(verification); });
    if (data->State() == ui::dsEdit || data->State() == ui::dsInsert) Preset(data->FieldByName(kVerificationField));
  }
  const char* ClassName() const override { return "TFHWhoCommissionedPreset"; }

 private:
  static void Preset(ui::TField& verification) {
    ui::TDataSet& data = verification.DataSet();
    ui::TField* assignedBy = data.FindField(kAssignedByField);
    ui::TDravoConnection* connection = data.GetDBConnection();
    if (!assignedBy || !connection || ui::SFieldIsNull(verification) || !ui::SFieldIsNull(*assignedBy)) return;
    const dataschema::TFieldValue verifier =
        detail::SelectFirstValue(*connection, snSB_VERIF, "Проверяет", kVerificationField, verification.get_Value());
    if (verifier.HasData()) assignedBy->set_Value(verifier.AsVariant());
  }
};

// A deadline later than the verification's is asked about when the person leaves the field.
class TFVDeadline : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVDeadline"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    TFieldValidator::DoValidateField(field, inserting, onLeave);
    if (!onLeave || !core::SameText(field.FieldName(), kDeadlineField) || ui::SFieldIsNull(field)) return;
    ui::TDataSet& data = field.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    ui::TField* verification = data.FindField(kVerificationField);
    if (!connection || !verification) return;
    const dataschema::TFieldValue until =
        detail::SelectFirstValue(*connection, snSB_VERIF, "ПроверьДо", kVerificationField, verification->get_Value());
    if (!until.HasData() ||
        !(core::DateOf(until.AsVariant().AsDateTime()) < core::DateOf(field.get_Value().AsDateTime())))
      return;
    if (ui::MessageDlg(ui::mtWarning, SAssignmentDeadlineAfterVerification, {ui::mrOk, ui::mrCancel}) != ui::mrOk)
      throw ui::EAbortValidation("");
  }
};

}  // namespace

void InstallFormHandlers_SV_ASSIG(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHWhoCommissionedPreset>(form));
}

void CreateFieldValidators_SV_ASSIG(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVDeadline>(controller);
  ui::CreateValidator<TFVDateRelationToCurrentDate>(controller, "ДатаПоруч", "поручения", cdtmLessEqual, false);
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller, std::vector<TDateTimeFieldsRec>{{"ДатаПоруч", "поручения"}, {kDeadlineField, "исполнения поручения"}},
      false, false);
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{"ДатаПоруч", "ВремяПоруч", "поручения"},
                                      {"ДатаИсполн", "ВремяИспол", "исполнения"}},
      false, false);
}

void InstallAssignmentCard(bool install) {
  if (!install) {
    SetFieldValidatorsFactory("CreateFieldValidators_SV_ASSIG", nullptr);
    return;
  }
  SetFormHandlersInstaller(snSV_ASSIG,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_SV_ASSIG(form); });
  SetFieldValidatorsFactory("CreateFieldValidators_SV_ASSIG", &CreateFieldValidators_SV_ASSIG);
}

}  // namespace qel
