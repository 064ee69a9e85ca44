/*
 * Rules for employee fields on cards: the subdivision is taken from the chosen employee, the
 * choice is narrowed to employees not dismissed, and an employee without a post is refused. The
 * handlers hang on field, frame and record events and read the employee table through the
 * dataset's own connection. NotDischargedEmployeesSelect gives the one definition of "not
 * dismissed", shared by the stored request and by the choice restriction.
 */
#include "qel/core/employeefields.h"

#include "cardfields/cardfieldkit.h"
#include "core/clock.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/qeldbc.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/storedrequests.h"

namespace qel {

using namespace stmtree;

namespace {
const char* const kEmployeeKey = "КодСотрудн";
const char* const kDismissalDate = "ДатаУвольн";
}  // namespace

// An employee counts as not dismissed when the dismissal date is null or later than today. With
// today at 10 May, a date of 10 May shuts the employee out and 11 May still lets the employee in.
// The date is fixed when the select is built, so a select kept past midnight goes on comparing
// with the old day.
stmtree::ISelectPtr NotDischargedEmployeesSelect() {
  const std::string today = "TODAY";
  return QuerySelect()
      ->Column(QRName("o", kEmployeeKey))
      ->From(std::string(snSO_OPER), "o")
      ->Where(Or(TPredicateArray{IsNull(QRName("o", kDismissalDate)),
                                 Compare(QRName("o", kDismissalDate), coGreat,
                                         Parameter(today, Value(core::Variant(core::Today()), "DATE"), ptInput))}));
}

void RegisterNotDischargedEmployeesRequest(bool install) {
  if (!install) {
    ui::UnregisterStoredRequest(kNotDischargedEmployeesRequest);
    return;
  }
  // A repeated installation leaves the existing registration alone. The request is built inside
  // the lambda, so today's date is taken when the lambda runs and not at registration.
  if (ui::IsStoredRequestRegistered(kNotDischargedEmployeesRequest)) return;
  ui::RegisterStoredRequest(kNotDischargedEmployeesRequest, std::string(snSO_OPER), {{"Сегодня", "DATE", "TODAY"}},
                            [] { return Cursor()->SetSelect(NotDischargedEmployeesSelect()); });
}

// ---- subdivision by employee

TFHSubdivByEmployee::TFHSubdivByEmployee(ui::TForm& form, ui::TDataSourceComponent& dataSource,
                                         const std::string& employeeFieldName, const std::string& subdivisionFieldName)
    : form_(&form), dataSource_(&dataSource), subdivisionFieldName_(subdivisionFieldName) {
  core::CloseSelf(this, &form);
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, dataSource, employeeFieldName, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { Apply(field); });
  // A new record can have its employee filled in before the notifier exists, and no edit would
  // then be reported, so the subdivision is worked out here.
  ui::TDataSet* data = dataSource.DataSet();
  if (data && data->State() == ui::dsInsert)
    if (ui::TField* employee = data->FindField(employeeFieldName)) Apply(*employee);
}

// The form must have a main data source, because it is dereferenced before the other constructor
// runs.
TFHSubdivByEmployee::TFHSubdivByEmployee(ui::tCommonViewEditForm& form, const std::string& employeeFieldName,
                                         const std::string& subdivisionFieldName)
    : TFHSubdivByEmployee(form, *form.MainDataSource(), employeeFieldName, subdivisionFieldName) {}

void TFHSubdivByEmployee::Apply(ui::TField& employee) {
  ui::TDataSet& data = employee.DataSet();
  ui::TField& subdivision = data.FieldByName(subdivisionFieldName_);
  if (!detail::FieldHasData(employee)) return;
  // A record being entered takes the subdivision of the employee even over a value already there.
  // A stored record under edit takes it only into an empty field, so changing the employee there
  // does not replace a subdivision already set.
  if (!detail::IsRecordBeingEntered(data) && !(data.State() == ui::dsEdit && !detail::FieldHasData(subdivision)))
    return;
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!connection) return;
  bool found = false;
  const core::Variant value =
      detail::LookupValue(*connection, snSO_OPER, "КодПодразд", kEmployeeKey, employee.get_Value(), found);
  // An employee missing from the table leaves the subdivision as it was. Only found is tested, so
  // an empty value from a found row is written too.
  if (found) subdivision.set_Value(value);
}

// ---- employees not dismissed

TFHNotDischargedEmployee::TFHNotDischargedEmployee(ui::TDBObjectChoiceController& controller)
    : controller_(&controller) {
  core::CloseSelf(this, &controller);
  // A frame makes its controller anew at each reset, so the reset usually reaches the
  // handler of the new controller as its creation.
  if (ui::TDBEditFrame* frame = controller.Frame())
    core::InstallEventHandler(frame, ui::evEditFrameResetControl,
                              core::EventMethod(this, &TFHNotDischargedEmployee::OnFrameReset));
  // The first setup goes through the reset handler with an event that has an empty Id, by which
  // OnFrameReset knows there is nothing to pass on.
  core::TComEvent none;
  OnFrameReset(none);
}

void TFHNotDischargedEmployee::OnFrameReset(core::TComEvent& event) {
  ui::TDBEditFrame* frame = controller_->Frame();
  ui::TDataSet* data = frame ? ui::EditFrameDataSet(*frame) : nullptr;
  if (!data || !data->Active()) return;
  if (!event.Id.empty()) core::PassEvent(event);
  // The handler is taken off the previous record controller before it is put on the current one.
  // If both are the same object, it would otherwise be installed twice.
  if (core::TWBaseClass* old = recordController_.Get())
    core::RemoveEventHandler(old, ui::evPrepareRecord,
                             core::EventMethod(this, &TFHNotDischargedEmployee::OnPrepareRecord));
  recordController_ = ui::GetRecordController(data);
  if (core::TWBaseClass* records = recordController_.Get())
    core::InstallEventHandler(records, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHNotDischargedEmployee::OnPrepareRecord));
  // A reset may have dropped the request from the choice, so it is set again even when the
  // restriction has not changed.
  Check(true);
}

void TFHNotDischargedEmployee::OnPrepareRecord(core::TComEvent& event) {
  core::PassEvent(event);
  Check(false);
}

// Decides whether the choice shows only employees not dismissed, and sets the request only when
// that decision changes, on the first run, or when forced.
void TFHNotDischargedEmployee::Check(bool forced) {
  ui::TDBObjectChoice* choice = controller_->Choice();
  ui::TDBEditFrame* frame = controller_->Frame();
  ui::TDataSet* data = frame ? ui::EditFrameDataSet(*frame) : nullptr;
  if (!choice || !data || !data->Active()) return;
  bool restrict = true;
  // A new record is always restricted. Any other record is restricted only if its old value was
  // empty: a card saved with an employee who has since been dismissed must still find that
  // employee in the choice.
  if (data->State() != ui::dsInsert) {
    ui::TField& field = data->FieldByName(frame->FieldName);
    restrict = !detail::ValueHasData(field, field.OldValue());
  }
  // checked_ marks that a request has been set at least once. Without it the first run could be
  // skipped when restrict happens to equal the starting value of restricted_.
  if (restrict == restricted_ && !forced && checked_) return;
  checked_ = true;
  restricted_ = restrict;
  const std::string key = choice->KeyField.empty() ? std::string(kEmployeeKey) : choice->KeyField;
  // Both cases use the same request name, so the null passed for an unrestricted record takes the
  // place of the earlier restriction.
  choice->SetRequest(kNotDischargedRequestName,
                     restrict ? QRName(ui::kLayoutTableAlias, key)->In(NotDischargedEmployeesSelect()) : nullptr);
}

// ---- employee post required

TFHEnsureOperPostSet::TFHEnsureOperPostSet(ui::tCommonViewEditForm& form, const std::string& editFrameName)
    : ui::TCommonViewEditFormHandler(form) {
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(editFrameName);
  core::ContractFmt(choice != nullptr, "На форме нет поля выбора \"%s\"", {editFrameName});
  frame_ = choice;
  core::InstallEventHandler(choice, ui::evChoiceValidateField,
                            core::EventMethod(this, &TFHEnsureOperPostSet::OnValidateChoice));
}

// The choice can go before this handler does, so the event handler is removed only while the frame
// is still there.
TFHEnsureOperPostSet::~TFHEnsureOperPostSet() {
  if (ui::TDBEditFrame* frame = frame_.Get())
    core::RemoveEventHandler(frame, ui::evChoiceValidateField,
                             core::EventMethod(this, &TFHEnsureOperPostSet::OnValidateChoice));
}

void TFHEnsureOperPostSet::OnValidateChoice(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
  ui::TDataSet* chosen = data->Chosen;
  if (!chosen) return;
  core::Variant post;
  // A post column in the chosen rows settles the matter, even when it is empty. The employee table
  // is asked only when the choice does not carry that column.
  if (ui::TField* field = chosen->FindField("КодДолжн.")) {
    if (detail::FieldHasData(*field)) post = field->get_Value();
  } else if (ui::TDravoConnection* connection = chosen->GetDBConnection()) {
    const std::string key = data->Choice && !data->Choice->KeyField.empty() ? data->Choice->KeyField : kEmployeeKey;
    bool found = false;
    post = detail::LookupValue(*connection, snSO_OPER, "КодДолжн.", kEmployeeKey, chosen->FieldByName(key).get_Value(),
                               found);
  }
  // An employee not found in the table and a dataset without a connection both leave post empty,
  // so they abort the validation as well.
  if (post.IsEmptyOrNull()) throw ui::EAbortValidation(kEmployeeWithoutPost);
}

}  // namespace qel
