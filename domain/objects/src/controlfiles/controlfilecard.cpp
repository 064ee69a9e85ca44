/*
 * Sets up the card of a control file: when its end fields may be edited and when its cause needs a
 * written description. InstallControlFileCard registers an installer for the form handlers and a
 * named factory for the field validators. One handler ties two of the end fields to the end date,
 * another locks all three once a court decision has ended the file. The validator refuses an empty
 * description if the reference row of the chosen cause demands one.
 */
#include "qel/objects/controlfilecard.h"

#include <memory>
#include <string>
#include <vector>

#include "cardutils/preparedrecordfollower.h"
#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/interaction.h"

namespace qel {

const char* const kControlFileStopLock = "9ZD4FKU6O";
const char* const SControlFileCauseNeedsDescription =
    "При выбранной причине объявления в розыск необходимо заполнить описание причины.";

using namespace stmtree;

namespace {

constexpr const char* kFileKey = "id_KND";
constexpr const char* kStopDate = "ДатаПрекр.";
constexpr const char* kStoppedBy = "Прекратил";
constexpr const char* kStopReason = "ПричинаПрекращ";
constexpr const char* kControlFileCauseField = "КодПричиныКНД";
constexpr const char* kCauseDescription = "Причина";
// The group of court decisions that end a control file without the person's hand.
constexpr int kFileEndingDecisionGroup = 273;

// Whether an appeal of the file has a court decision of the ending group.
bool EndedByCourtDecision(ui::TDravoConnection& connection, const ui::TField& file) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  // The query walks from the appeals of this file (a) through their court records (s) to the
  // decision rows (g), where the group is tested. Only the existence of a row matters, so one is
  // fetched.
  rows->SetRequest(
      Cursor()
          ->SetSelect(
              QuerySelect()
                  ->Column(QRName("g", "РешСуда"))
                  ->From(std::string(snGRSPR041), "g")
                  ->InnerJoin(std::string(snLC_P_SUD), "s")
                  ->On(Compare(QRName("s", "РешСуда"), coEqual, QRName("g", "РешСуда")))
                  ->InnerJoin(std::string(snAPPEAL_SUD), "a")
                  ->On(Compare(QRName("a", "КодСудим."), coEqual, QRName("s", "КодСудим.")))
                  ->Where(And({Compare(QRName("a", kFileKey), coEqual, Value(file.get_Value(), file.DataType())),
                               Compare(QRName("g", "ГруппаЗап"), coEqual,
                                       Value(core::Variant(kFileEndingDecisionGroup), "INTEGER"))})))
          ->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

// The end fields are locked while a court decision ends the file.
class TFHStopFieldsDisable : public TFHPreparedRecordFollower {
 public:
  explicit TFHStopFieldsDisable(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) { Follow(true); }
  const char* ClassName() const override { return "TFHStopFieldsDisable"; }

 protected:
  void Apply() override {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    ui::TField* file = data ? data->FindField(kFileKey) : nullptr;
    if (!file || !connection) return;
    // A null key can match no appeal, so the fields are free and the query is skipped. With a key,
    // a single decision of group 273 makes this false.
    const bool free = ui::SFieldIsNull(*file) || !EndedByCourtDecision(*connection, *file);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*data);
    // Both outcomes are written, so going from an ended file to an open one lifts the lock again.
    // The owner and the lock name keep it apart from locks that others put on the same fields.
    for (const char* field : {kStopDate, kStoppedBy, kStopReason})
      if (data->FindField(field)) controller.SetFieldEnabled(this, kControlFileStopLock, field, free);
  }
};

// A cause of the search that needs a description refuses an empty one.
class TFVSearchCause : public ui::TFieldValidator {
 public:
  using TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVSearchCause"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    TFieldValidator::DoValidateField(field, inserting, onLeave);
    // The rule hangs on the description field, not on the cause: validating any other field ends
    // here, after the base checks.
    if (!core::SameText(field.FieldName(), kCauseDescription) || !ui::SFieldIsNull(field)) return;
    ui::TDataSet& data = field.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    ui::TField* cause = data.FindField(kControlFileCauseField);
    // Without a chosen cause there is no requirement to look up, so the empty description passes.
    if (!connection || !cause || ui::SFieldIsNull(*cause)) return;
    const dataschema::TFieldValue required =
        detail::SelectFirstValue(*connection, snS_KNDCAUSE, "ОбязОснов", kControlFileCauseField, cause->get_Value());
    // A cause for which the lookup yields no data counts as not needing a description.
    if (required.HasData() && required.AsVariant().AsBool())
      throw ui::EAbortValidation(SControlFileCauseNeedsDescription);
  }
};

}  // namespace

void InstallFormHandlers_KND(ui::tCommonViewEditForm& form) {
  // The end date drives the other two fields, so a dataset without it gets no dependency handler.
  // A dependent field that the dataset lacks is simply left out.
  if (ui::TDataSet* data = form.DataSet(); data && data->FindField(kStopDate)) {
    std::vector<ui::TDependentField> dependents;
    for (const char* field : {kStoppedBy, kStopReason})
      if (data->FindField(field)) dependents.push_back({data, field});
    form.AddHandler(std::make_unique<ui::TFHBaseDependentFieldsEnable>(form, *data, kStopDate, std::move(dependents),
                                                                       nullptr, false))
        ->SetEnabled(true);
  }
  // Added even when the end date is absent, because Apply checks for each field itself.
  form.AddHandler(std::make_unique<TFHStopFieldsDisable>(form));
}

void CreateFieldValidators_KND(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVSearchCause>(controller);
}

void InstallControlFileCard(bool install) {
  if (!install) {
    // The null factory replaces the one registered under this same name below, so the two strings
    // must stay identical.
    SetFieldValidatorsFactory("CreateFieldValidators_KND", nullptr);
    return;
  }
  // The row command is dropped because the card gets the same handlers for each command.
  SetFormHandlersInstaller(snKND,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_KND(form); });
  SetFieldValidatorsFactory("CreateFieldValidators_KND", &CreateFieldValidators_KND);
}

}  // namespace qel
