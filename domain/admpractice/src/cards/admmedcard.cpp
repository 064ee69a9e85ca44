/*
 * Keeps a medical-examination card consistent between its act flag, its intoxication flags and the
 * drug-kind rows stored in a separate table. Drug intoxication is not read from the card's own
 * dataset: it lives in a virtual field derived from whether such rows exist. The installer
 * therefore prepares the virtual record first, fills it, and then attaches the validator, the
 * field enabling and the browser handler that read it. On save the validators compare the flags
 * with the rows and refuse, ask, or clean up. A separate row-command checker decides whether
 * examination data may be changed for the offender's category.
 */
#include "qel/admpractice/admmedcard.h"

#include <memory>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/core/virtualfieldsrecord.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace qel {

using namespace stmtree;

const char* const kDrugIntoxicationLink = "VFLink_DrugIntoxication";
const char* const kDrugIntoxicationField = "НаркОпьян";
const char* const kDrugKindsBrowser = "TableBrowser_DrugKinds";
const char* const SMedicalDataOnlyForPerson =
    "Данные медицинского освидетельствования можно ввести только для Лица-нарушителя.";
const char* const SDrugKindRequired = "Укажите вид наркотического опьянения.";
const char* const SDrugKindsWillBeDeleted = "Данные вида наркотического опьянения будут удалены. Продолжить?";
const char* const SActDataWillBeDeleted =
    "Данные акта освидетельствования о состоянии опьянения будут удалены. Продолжить?";
const char* const SActNeedsProtocolAndConsent =
    "Акт медицинского освидетельствования можетбыть составлен только при наличии протокола о направлении на "
    "медицинское освидетельствование и согласия Лица-нарушителя.";

namespace {

const char* const kExaminationKey = "КодМедОсв";
const char* const kActField = "СостАкт";
const char* const kAlcoholField = "АлкОпьян";
const char* const kOtherField = "ИноеОпьян";
// The offender category whose accounting objects are persons.
constexpr int kPersonObjectCategory = 1;

// A null flag counts as unset, so AsBoolean() is not called on null.
bool MedCardIsTrue(const ui::TField& field) { return !field.IsNull() && field.AsBoolean(); }

// A closed dataset or one already destroyed also reads as false, which lets handlers that outlive
// the card ask without checking first.
bool MedCardIsTrue(const core::TSafeRef<ui::TDataSet>& dataSet, const std::string& field) {
  ui::TDataSet* data = dataSet.Get();
  return data && data->Active() && MedCardIsTrue(data->FieldByName(field));
}

// Both answers but OK stop the save and keep the card open with its data.
bool Confirmed(const char* question) {
  return ui::MessageDlg(ui::mtWarning, question, {ui::mrOk, ui::mrCancel}, ui::mrOk) == ui::mrOk;
}

// Used before writing a value: a browsing dataset is switched to editing, and one already in
// another state is left alone so that pending input is kept.
void MedCardEditIfBrowsing(ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsBrowse) dataSet.Edit();
}

}  // namespace

bool HasDrugKinds(ui::TDravoConnection& connection, const core::Variant& examination) {
  // A record without a key cannot have rows yet, so no query is sent for it.
  if (ui::SFieldIsNull(examination, "LARGEINT")) return false;
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()
                       ->SetSelect(QuerySelect()
                                       ->Column(QRName("d", kExaminationKey))
                                       ->From(std::string(snMED_DRUG), "d")
                                       ->Where(Compare(QRName("d", kExaminationKey), coEqual,
                                                       Value(examination, "LARGEINT"))))
                       ->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

void DeleteDrugKinds(ui::TDravoConnection& connection, const core::Variant& examination) {
  ui::TTransaction transaction(connection);
  std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
  command->SetCommand(QueryDeleteFrom(std::string(snMED_DRUG))
                          ->Where(Compare(QRName("", kExaminationKey), coEqual,
                                          Parameter("P", Value(examination, "LARGEINT"))))
                          ->Build());
  command->Execute();
  transaction.Commit();
}

// ---- the virtual field

TVFH_DrugIntoxication::TVFH_DrugIntoxication(ui::tCommonViewEditForm& form, ui::TDataSet& virtualFields)
    : ui::TVirtualFieldsHandler(form), virtualFields_(&virtualFields) {}

bool TVFH_DrugIntoxication::InPrePost() const {
  ui::TDataSetRecordController* controller = GetRecordController();
  return controller && controller->PrePostState() == ui::ppsPosting;
}

void TVFH_DrugIntoxication::SetVirtualFields() {
  ui::TDataSet* card = GetDataSet();
  ui::TDataSet* fields = virtualFields_.Get();
  if (!card || !fields || !fields->Active()) return;
  // During the provisional post the user's own answer is put back instead of being derived.
  // Example: the user ticks drug intoxication on a card without rows; SetFromVirtualFields()
  // stores true in remembered_, and this line restores true, whereas HasDrugKinds() would give
  // false and lose the tick. Outside that post the table decides.
  const bool drugs = InPrePost() ? remembered_
                                 : HasDrugKinds(detail::ConnectionOf(*card), card->FieldByName(kExaminationKey).Value());
  MedCardEditIfBrowsing(*fields);
  fields->FieldByName(kDrugIntoxicationField).set_Value(drugs);
}

void TVFH_DrugIntoxication::SetFromVirtualFields() {
  // Captured only in the provisional post, the one phase in which SetVirtualFields() reads
  // remembered_ back.
  if (InPrePost()) remembered_ = MedCardIsTrue(virtualFields_, kDrugIntoxicationField);
}

// ---- validators

TActFieldsValidator::TActFieldsValidator(ui::TDataSetRecordController& controller, ui::TDataSet& virtualFields)
    : ui::TFieldValidator(controller), virtualFields_(&virtualFields) {}

// Settles three cases. Act and drugs: at least one drug kind must exist. Act without drugs:
// leftover rows are deleted after confirmation. No act: if an intoxication flag is set, the flags
// are cleared together with the rows after confirmation. Cancelling throws EAbort before anything
// is changed, while a broken requirement throws EAbortValidation with its message.
void TActFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  ui::TFieldValidator::DoValidateRecord(dataSet);
  // The validator stays on the dataset's controller after its card has closed; without the
  // card's virtual fields it has nothing to check.
  if (!virtualFields_.Get()) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(dataSet);
  const core::Variant examination = dataSet.FieldByName(kExaminationKey).Value();
  const bool act = MedCardIsTrue(dataSet.FieldByName(kActField));
  const bool drugs = MedCardIsTrue(virtualFields_, kDrugIntoxicationField);
  if (act && drugs) {
    if (!HasDrugKinds(connection, examination)) throw ui::EAbortValidation(SDrugKindRequired);
    return;
  }
  if (act) {
    if (!HasDrugKinds(connection, examination)) return;
    if (!Confirmed(SDrugKindsWillBeDeleted)) throw ui::EAbort();
    DeleteDrugKinds(connection, examination);
    return;
  }
  if (!MedCardIsTrue(dataSet.FieldByName(kAlcoholField)) && !MedCardIsTrue(dataSet.FieldByName(kOtherField)) && !drugs)
    return;
  if (!Confirmed(SActDataWillBeDeleted)) throw ui::EAbort();
  dataSet.FieldByName(kAlcoholField).set_Value(false);
  dataSet.FieldByName(kOtherField).set_Value(false);
  // The virtual flag is reset along with the stored ones; otherwise the card would go on showing
  // drug intoxication after its rows are deleted.
  if (ui::TDataSet* fields = virtualFields_.Get(); fields && fields->Active()) {
    MedCardEditIfBrowsing(*fields);
    fields->FieldByName(kDrugIntoxicationField).set_Value(false);
  }
  DeleteDrugKinds(connection, examination);
}

void TActAndProtocolFlagsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  ui::TFieldValidator::DoValidateRecord(dataSet);
  // A null СостПрот counts as no protocol and blocks the act, while a null Отказ counts as
  // consent. For example, act = true, protocol = true, refusal = null passes; the same with
  // refusal = true is refused.
  if (MedCardIsTrue(dataSet.FieldByName(kActField)) &&
      (!MedCardIsTrue(dataSet.FieldByName("СостПрот")) || MedCardIsTrue(dataSet.FieldByName("Отказ"))))
    throw ui::EAbortValidation(SActNeedsProtocolAndConsent);
}

// ---- the drug-kinds browser

TDrugKindsBrowserEnablingHandler::TDrugKindsBrowserEnablingHandler(ui::TDataSet& card, ui::TTableBrowser& browser,
                                                                   ui::TDataSet& virtualFields)
    : card_(&card), browser_(&browser), virtualFields_(&virtualFields) {
  // Both fields drive the same Update(), since the browser's state depends on the pair; a record
  // change counts as well as an edit.
  const auto update = [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Update(); };
  const auto kinds = ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced});
  new ui::TFHDataSetFieldValueChangeNotifier(*this, card, kActField, kinds, update);
  new ui::TFHDataSetFieldValueChangeNotifier(*this, virtualFields, kDrugIntoxicationField, kinds, update);
  // The installer creates this object with new and does not delete it; the destruction of either
  // dataset does.
  const auto destroying = core::EventMethod(this, &TDrugKindsBrowserEnablingHandler::OnDataSetDestroying);
  core::InstallEventHandler(&card, core::evObjectDestroying, destroying);
  core::InstallEventHandler(&virtualFields, core::evObjectDestroying, destroying);
  // With either dataset still closed, the first update is left to the notifiers.
  if (card.Active() && virtualFields.Active()) Update();
}

TDrugKindsBrowserEnablingHandler::~TDrugKindsBrowserEnablingHandler() {
  const auto destroying = core::EventMethod(this, &TDrugKindsBrowserEnablingHandler::OnDataSetDestroying);
  if (ui::TDataSet* card = card_.Get()) core::RemoveEventHandler(card, core::evObjectDestroying, destroying);
  if (ui::TDataSet* fields = virtualFields_.Get())
    core::RemoveEventHandler(fields, core::evObjectDestroying, destroying);
}

void TDrugKindsBrowserEnablingHandler::Update() {
  if (ui::TTableBrowser* browser = browser_.Get())
    browser->ReadOnly = !(MedCardIsTrue(card_, kActField) && MedCardIsTrue(virtualFields_, kDrugIntoxicationField));
}

void TDrugKindsBrowserEnablingHandler::OnDataSetDestroying(core::TComEvent& event) {
  // The event is passed on first, because no member may be touched after the object has deleted
  // itself.
  core::PassEvent(event);
  delete this;
}

// ---- the row-command checker

void TRCAC_ADM_MED::CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool) {
  // Viewing is allowed without a check. Other commands are tested only when they come from a card
  // open on snSU_ADM; from elsewhere they pass.
  if (command == ui::rcView) return;
  ui::tCommonViewEditForm* card = FindDataChangeFormOf(dataSet);
  ui::TDataSet* protocol = card ? card->DataSet() : nullptr;
  if (!protocol || !core::SameText(protocol->GetTableName(), std::string(snSU_ADM))) return;
  const core::Variant category = protocol->FieldByName("Категория").Value();
  std::unique_ptr<ui::TDataSet> persons = detail::ConnectionOf(*protocol).CreateDataSet();
  // The protocol's category passes if snS_NARADM has a row for it with object category 1, that is,
  // persons. An empty result, including an unknown category, refuses the command.
  persons->SetRequest(
      Cursor()
          ->SetSelect(QuerySelect()
                          ->Column(QRName("n", "Категория"))
                          ->From(std::string(snS_NARADM), "n")
                          ->Where(And({Compare(QRName("n", "Категория"), coEqual, Value(category, "INTEGER")),
                                       Compare(QRName("n", "КатгОбъект"), coEqual,
                                               Value(core::Variant(std::int64_t{kPersonObjectCategory}), "INTEGER"))})))
          ->FetchFirst(1));
  persons->Open();
  if (persons->IsEmpty()) RaiseCheckerAccessDenied(SMedicalDataOnlyForPerson);
}

// ---- installers

TDrugKindsBrowserEnablingHandler* InstallFormHandlers_ADM_MED(ui::tCommonViewEditForm& form) {
  ui::TDataSet& card = *form.DataSet();
  auto* protocolChoice = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmProtocol");
  core::Contract(protocolChoice != nullptr, "На форме нет поля выбора \"DBEditFrame_AdmProtocol\"");
  // A refusal by the handlers further down the chain keeps its type but gets a message that fits
  // this card. The exception is caught by reference and rethrown with a bare throw, so the changed
  // text travels with the same object.
  core::InstallEventHandler(protocolChoice, ui::evChoiceValidateField, core::TEventHandler([](core::TComEvent& event) {
                              try {
                                core::PassEvent(event);
                              } catch (ui::EAbortValidation& refusal) {
                                refusal.SetMessage(SMedicalDataOnlyForPerson);
                                throw;
                              }
                            }));
  ui::TFieldInfo drugs;
  drugs.Name = kDrugIntoxicationField;
  drugs.TypeId = "BOOLEAN";
  // Has to precede the steps below: the handler, the validator, the dependent fields and the
  // browser handler all refer to this dataset. The immediate SetVirtualFields() call gives the
  // flag its value before the others read it.
  ui::TDataSet& virtualFields = PrepareVirtualFieldsRecord(form, kDrugIntoxicationLink, {drugs});
  form.AddHandler(std::make_unique<TVFH_DrugIntoxication>(form, virtualFields))->SetVirtualFields();
  ui::CreateValidator<TActFieldsValidator>(ui::CreateRecordController(card), virtualFields);
  form.AddHandler(std::make_unique<ui::TFHBaseDependentFieldsEnable>(
                      form, card, kActField,
                      std::vector<ui::TDependentField>{
                          {&card, kAlcoholField}, {&card, kOtherField}, {&virtualFields, kDrugIntoxicationField}},
                      ui::LeadingFieldIsTrue, false))
      ->SetEnabled(true);
  auto* browser = form.FindComponentAs<ui::TTableBrowser>(kDrugKindsBrowser);
  core::Contract(browser != nullptr, "На форме нет таблицы \"TableBrowser_DrugKinds\"");
  // The caller must not delete the result: it deletes itself with the first of its datasets.
  return new TDrugKindsBrowserEnablingHandler(card, *browser, virtualFields);
}

// This validator needs no virtual fields, so it can be built from the controller alone, without an
// open card, unlike TActFieldsValidator.
void CreateFieldValidators_ADM_MED(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TActAndProtocolFlagsValidator>(controller);
}

void RegisterAdmMedCard() {
  SetFormHandlersInstaller(snADM_MED,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_ADM_MED(form); });
  SetFieldValidatorsFactory("CreateFieldValidators_ADM_MED", &CreateFieldValidators_ADM_MED);
  RegisterRowCommandCheckerFactory("TRCAC_ADM_MED", [] { return std::make_unique<TRCAC_ADM_MED>(); });
}

}  // namespace qel
