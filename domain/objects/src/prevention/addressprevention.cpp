/*
 * Sets up the card of an address prevention record: date checks, a rental housing tick, and limits
 * on the employee and address choices. The tick is no field of the record. It lives in a virtual
 * dataset, is filled from the record's mark row, and goes back either as an attribute on the
 * card's dataset or, when the record itself was not edited, straight into the mark rows as the
 * card closes. InstallAddressPreventionCard registers the validators and the form handlers, and
 * InstallFormHandlers_AddressPrevention then builds the virtual dataset before the handler that
 * depends on it.
 */
#include "qel/objects/addressprevention.h"

#include <string>

#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/objects/addresscard.h"
#include "qel/objects/preventioncards.h"
#include "prevention/preventionutils.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/requeststring.h"

namespace qel {

const char* const kRentalHousingField = "Съемное_жилье";
const char* const SEmployeeWithoutActivityLine =
    "Для выбранного сотрудника не указано поле \"Направление деятельности\"";
const char* const SCheckDateTooEarly = "Дата проверки (%s) не может быть меньше текущей минус 10 дней (%s)";

namespace {

const char* const kAddrPrevKey = "id_PRFADR";
const char* const kAddrPrevCheckDate = "ДатаПровер";
// Attribute name under which the tick travels with the card's dataset; it has to match the name
// the save logic reads.
const char* const kAddrPrevRentalAttr = "CTPII68M6";
const char* const kAddrPrevRentalLink = "VFLink_RentalHousing";
const char* const kAddrPrevActivityLine = "КодПодразд";
const char* const kAddrPrevEmployee = "КодСотрудн";
constexpr int kAddrPrevDaysBack = 10;

// A check made more than ten days ago is not entered as a new one.
class TFVCheckDateIsNotLessThan10DaysOfCurrentDate : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVCheckDateIsNotLessThan10DaysOfCurrentDate"; }

  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    if (field.FieldName() == kAddrPrevCheckDate && !field.IsNull()) {
      // The limit day itself still passes: with today the 20th the limit is the 10th, so a check
      // dated the 10th is accepted and one dated the 9th is refused. An empty date skips this
      // comparison and goes on to the base validator.
      const core::TDateTime limit = core::Today() - kAddrPrevDaysBack;
      const core::TDateTime given = field.AsDateTime();
      if (given < limit)
        throw ui::EAbortValidation(core::Format(SCheckDateTooEarly, {core::DateToStr(given), core::DateToStr(limit)}));
    }
    ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  }
};

// Keeps the rental housing tick in step with the mark rows of the address prevention record. A
// mark is a row, not a value, so ticked means that at least one row with this code exists.
class TVFHRentalHousing : public ui::TVirtualFieldsHandler {
 public:
  TVFHRentalHousing(ui::tCommonViewEditForm& form, ui::TDataSet& fields)
      : ui::TVirtualFieldsHandler(form), fields_(&fields) {
    core::InstallEventHandler(&form, ui::evFormCloseQuery, core::EventMethod(this, &TVFHRentalHousing::OnCloseQuery));
  }
  const char* ClassName() const override { return "TVFHRentalHousing"; }

  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = fields_.Get();
    if (!card || !fields || !fields->Active()) return;
    // The key is tested first because the mark request is built from it; a record without a key
    // shows the tick cleared and no query is run.
    const bool rented = !card->FieldByName(kAddrPrevKey).IsNull() &&
                        !GetAddressPreventionMarkRec(*card, kRentalHousingMark)->IsEmpty();
    // A value can be set only while the dataset is being edited, so a browsing one is switched
    // over; one already in an edit state is left as it is.
    if (fields->State() == ui::dsBrowse) fields->Edit();
    fields->FieldByName(kRentalHousingField).set_Value(rented);
  }

  void SetFromVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = fields_.Get();
    if (!card || !fields || !fields->Active()) return;
    // Only hands the tick over as an attribute and writes no mark row; an empty tick is read
    // through AsBoolean like any other value.
    card->set_Attr(kAddrPrevRentalAttr, core::Variant(fields->FieldByName(kRentalHousingField).AsBoolean()));
  }

 private:
  // A mark changed alone leaves the record unchanged, so no save of the record carries it
  // to the save logic: the card writes it itself once the card is closed with OK.
  void OnCloseQuery(core::TComEvent& event) {
    // Passed on before the data is read, so that a refusal set by another handler in CanClose is
    // seen by the test below.
    core::PassEvent(event);
    auto* query = event.DataAs<ui::TCloseQueryEvent>();
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = fields_.Get();
    if (!query || !query->CanClose || query->ModalResult != ui::mrOk || !card || !fields || !fields->Active()) return;
    // Any state other than browse means the record has its own edit under way, and the tick then
    // travels by the attribute instead. A record without a key has nothing a mark row could refer
    // to.
    if (card->State() != ui::dsBrowse || card->IsEmpty() || card->FieldByName(kAddrPrevKey).IsNull()) return;
    const ui::TField& rented = fields->FieldByName(kRentalHousingField);
    if (rented.IsNull()) return;
    std::unique_ptr<ui::TDataSet> marks = GetAddressPreventionMarkRec(*card, kRentalHousingMark);
    // Clearing the tick deletes every row with this code, duplicates included. Setting it adds a
    // row only if there is none, so closing with an unchanged tick writes nothing.
    if (!rented.AsBoolean()) {
      while (!marks->IsEmpty()) marks->Delete();
    } else if (marks->IsEmpty()) {
      marks->Insert();
      marks->FieldByName(kAddrPrevKey).set_Value(card->FieldByName(kAddrPrevKey).get_Value());
      marks->FieldByName("КодОтметки").set_Value(core::Variant(static_cast<std::int64_t>(kRentalHousingMark)));
      marks->Post();
    }
  }

  core::TSafeRef<ui::TDataSet> fields_;
};

// An employee without an activity line cannot do preventive work.
class TFHPreventionEmployee : public ui::TCommonViewEditFormHandler {
 public:
  TFHPreventionEmployee(ui::tCommonViewEditForm& form, ui::TDBObjectChoice& choice)
      : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(&choice, ui::evChoiceValidateField,
                              core::EventMethod(this, &TFHPreventionEmployee::OnEmployeeChosen));
  }
  const char* ClassName() const override { return "TFHPreventionEmployee"; }

 private:
  void OnEmployeeChosen(core::TComEvent& event) {
    core::PassEvent(event);
    auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
    if (!data || !data->Chosen) return;
    // A chosen row that lacks the field altogether is refused just like one where it is empty.
    const ui::TField* line = data->Chosen->FindField(kAddrPrevActivityLine);
    if (!line || line->IsNull()) throw ui::EAbortValidation(SEmployeeWithoutActivityLine);
  }
};

}  // namespace

// Opens the mark rows of the current record that carry markCode; the result may be empty and
// belongs to the caller. The record needs a key, which both callers in this file test beforehand.
std::unique_ptr<ui::TDataSet> GetAddressPreventionMarkRec(ui::TDataSet& dataSet, int markCode) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The prevention dataset has no connection");
  const std::string request =
      ui::GetSelectStr("КодОтметки", ui::rqtEqual, core::Variant(static_cast<std::int64_t>(markCode)),
                       ui::GetSelectStr(kAddrPrevKey, ui::rqtEqual, dataSet.FieldByName(kAddrPrevKey).get_Value()));
  return ui::SelectByReqStr(*connection, std::string(snPRA_MARK), request);
}

void CreateFieldValidators_AddressPrevention(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TDenyDatesGreaterThanCurrentValidator>(controller, kAddrPrevCheckDate, "");
  ui::CreateValidator<TFVCheckDateIsNotLessThan10DaysOfCurrentDate>(controller);
}

void InstallFormHandlers_AddressPrevention(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  ui::TFieldInfo rented;
  rented.Name = kRentalHousingField;
  rented.TypeId = "BOOLEAN";
  ui::TDataSet& fields = VirtualDataSet(form, kAddrPrevRentalLink, {rented});
  // The handler is filled by hand once, right after it is added, so the tick shows the stored
  // marks when the card opens.
  form.AddHandler(std::make_unique<TVFHRentalHousing>(form, fields))->SetVirtualFields();
  if (auto* employee = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_EmployeeCode"))
    form.AddHandler(std::make_unique<TFHPreventionEmployee>(form, *employee));
  new TFHSubdivByEmployee(form, kAddrPrevEmployee, kAddrPrevActivityLine);
  prevention::ShowRelationsInBrowser(form, "TableBrowser_PersonsByAddress", std::string(snO_ADRESS), std::string(snO_LICO));
  // Narrows the address choice only when the card was opened from a link record that already names
  // a person measure; otherwise it changes nothing.
  AddPersonRestrictionByAddressOrViceVersa(form, "DBEditFrame_Address");
}

void InstallAddressPreventionCard(bool install) {
  if (!install) {
    // The factory is withdrawn by setting null under the same name it was registered with, so the
    // two strings must stay equal.
    SetFieldValidatorsFactory("CreateFieldValidators_AddressPrevention", nullptr);
    return;
  }
  SetFormHandlersInstaller(snPROFADR, &InstallFormHandlers_AddressPrevention);
  SetFieldValidatorsFactory("CreateFieldValidators_AddressPrevention", &CreateFieldValidators_AddressPrevention);
}

}  // namespace qel
