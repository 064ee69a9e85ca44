/*
 * Drives the card of rulings on an administrative protocol (ADM_DIR). Notifiers on the ruling's
 * kind, destination department and author enable or fill other fields while the record is edited.
 * Before a new ruling of certain kinds is posted the user must confirm; a refusal is thrown as an
 * exception, and the same handler picks it up from the failed-post event to close the card. The
 * validators are registered apart from the card handlers and check the ruling's date and the
 * destination department, using the same test of the kind that enables the department field.
 */
#include "qel/admpractice/admdircard.h"

#include <cmath>

#include "core/events.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/groupingcache.h"
#include "qel/core/objectnames.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/interaction.h"
#include "ui/layout.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

const char* const kDestDepartFrame = "DBEditFrame_DepartDestCode";
const char* const kDestDepartRequest = "GB0SZK3WG";

const char* const STransferConfirmation =
    "После передачи по территориальности запись Адмпротокола будет запрещена для редактирования в Вашем ОП.";
const char* const SRulingBeforeProtocolDrawnUp =
    "Дата вынесения определения не может быть меньше даты составления адмпротокола.";
const char* const SRulingAfterProtocolDecision =
    "Дата вынесения определения не может быть больше даты принятия постановления по адмпротоколу.";
// The placeholder takes the latest ruling date found for the protocol, which is the earliest date
// the user may enter.
const char* const SLaterRulingOfCase =
    "По данному делу об адмправонарушении есть данные о вынесении определения с более поздней датой. Вы можете "
    "вынести определение с датой не меньше %s.";
const char* const SDestDepartRequired = "При передаче по территориальности необходимо указать ОП, куда передано.";

namespace {

const char* const kDirCardKindField = "Определен.";
const char* const kDestNameField = "КудаНаправ";
const char* const kDestDepartField = "КодОМКуда";
const char* const kRulingDateField = "ДатаОпред.";
// New rulings of these kinds make the protocol read-only for the sending department.
constexpr int kConfirmedKinds[] = {11, 144, 145};

bool DirCardIsFilled(const core::Variant& value) { return !value.IsEmptyOrNull(); }
// Drops the time of day, so a ruling at 09:00 is not taken as earlier than a protocol drawn up at
// 14:00 that day: 45000.375 and 45000.58 both become 45000.
core::TDateTime DayOf(core::TDateTime value) { return std::floor(value); }

// ApplyKind and TFVDestDepartCode both ask this, so the department is required for the very kinds
// that enable it. An empty kind is false without a query.
bool IsTransferKind(ui::TDravoConnection& connection, const core::Variant& kind) {
  return DirCardIsFilled(kind) &&
         IsInGroup(connection, kind, kGroupTransferRulings, std::string(snGRSPR043), "Наказание");
}

// Reads the flag "ПоказПримч" of the kind from its reference table. An empty kind or an empty flag
// counts as false, and AsBool is reached only for a filled flag.
bool ShowsDestName(ui::TDravoConnection& connection, const core::Variant& kind) {
  if (!DirCardIsFilled(kind)) return false;
  const core::Variant shown =
      detail::SelectFirstValue(connection, snSPR043, "ПоказПримч", "Наказание", kind).AsVariant();
  return DirCardIsFilled(shown) && shown.AsBool();
}

}  // namespace

// ---- destination fields

TFHDestDepartment::TFHDestDepartment(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Record replacement matters here because the enabled state belongs to the current record and
  // has to be worked out again for each.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, kDirCardKindField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { ApplyKind(field.Value()); });
  // Only edits count here: reacting to a replaced record would overwrite its stored destination
  // name while the user merely browses.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, kDestDepartField, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        // Clearing the department leaves the destination name as it stands, and so does a code
        // with no row below.
        if (!detail::HasData(field)) return;
        bool found = false;
        const auto row = detail::SelectFirstRow(detail::ConnectionOf(*GetDataSet()), snS_OVD, {"ОтдМилиции"}, "КодОМ",
                                                field.Value(), &found);
        if (found) GetDataSet()->FieldByName(kDestNameField).set_Value(row[0].AsVariant());
      });
  // The notifier reports later changes only, so the record already open is handled here.
  if (dataSet->Active()) ApplyKind(dataSet->FieldByName(kDirCardKindField).Value());
}

// Sets the two fields independently: a kind may enable the name, the department, both or neither.
// An empty kind disables both, since both tests return false for it.
void TFHDestDepartment::ApplyKind(const core::Variant& kind) {
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!controller) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(*GetDataSet());
  controller->SetFieldEnabled(this, ClassName(), kDestNameField, ShowsDestName(connection, kind));
  controller->SetFieldEnabled(this, ClassName(), kDestDepartField, IsTransferKind(connection, kind));
}

// ---- the employee who made the ruling

TFHSetGavePlacementByPlacementGivenBy::TFHSetGavePlacementByPlacementGivenBy(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // Only an edit refills the abbreviated name, so opening a record keeps the text stored in it.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, "ВынесОпр", ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        // The name lookup is a slot that may be unfilled; then the abbreviated name is left
        // untouched.
        const auto& fio = AdmProtocolCardSlots().GetFIOByOper;
        if (!fio) return;
        std::string name;
        fio(detail::ConnectionOf(*GetDataSet()), field.Value(), name);
        ui::TField& abbreviated = GetDataSet()->FieldByName("ОпрПринял");
        // An employee without a name clears the field, or the previous employee's name would stay
        // beside the new one.
        if (name.empty())
          abbreviated.Clear();
        else
          abbreviated.set_Value(AbbreviateFIO(name));
      });
}

// ---- the transfer confirmation

TFHAdmProtocol_Confirmation::TFHAdmProtocol_Confirmation(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  if (ui::TDataSet* dataSet = GetDataSet())
    core::InstallEventHandler(dataSet, ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHAdmProtocol_Confirmation::OnBeforePost));
  // This event is raised for the whole application, not for one card, which is why OnPostFailed
  // has to check whose failure it is.
  core::InstallAppEventHandler(ui::evCardPostFailed,
                               core::EventMethod(this, &TFHAdmProtocol_Confirmation::OnPostFailed));
}

TFHAdmProtocol_Confirmation::~TFHAdmProtocol_Confirmation() {
  // The application outlives the card, so without this removal a later failed post would call a
  // destroyed handler.
  core::RemoveAppEventHandler(ui::evCardPostFailed,
                              core::EventMethod(this, &TFHAdmProtocol_Confirmation::OnPostFailed));
}

void TFHAdmProtocol_Confirmation::OnBeforePost(core::TComEvent& event) {
  // The other handlers go first: if one of them throws, the post fails before the user is asked
  // anything.
  core::PassEvent(event);
  ui::TDataSet* dataSet = GetDataSet();
  // Only a new ruling is confirmed; changes to an existing one are posted without the question.
  if (!dataSet || dataSet->State() != ui::dsInsert) return;
  const ui::TField& kind = dataSet->FieldByName(kDirCardKindField);
  if (!detail::HasData(kind)) return;
  bool confirmed = false;
  for (int code : kConfirmedKinds) confirmed = confirmed || kind.AsInteger() == code;
  if (!confirmed) return;
  // Any answer but OK cancels. The exception stops the post and carries this handler, so that
  // OnPostFailed can recognise its own refusal.
  if (ui::MessageDlg(ui::mtConfirmation, STransferConfirmation, {ui::mrOk, ui::mrCancel}, ui::mrCancel) != ui::mrOk)
    throw EConfirmationCancel(this);
}

// Turns the user's refusal into a cancelled card. With two such cards open both handlers get the
// event, so the exception's type, its handler and the form must all match; otherwise the event is
// passed on unchanged.
void TFHAdmProtocol_Confirmation::OnPostFailed(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCardPostFailedEvent>();
  const auto* cancel = data ? dynamic_cast<const EConfirmationCancel*>(data->Exception) : nullptr;
  if (!cancel || cancel->Handler() != this || data->Form != &Form()) {
    core::PassEvent(event);
    return;
  }
  // The card closes as cancelled, and the event is marked handled and not passed on, since a
  // refusal is no error to report.
  Form().ModalResult = ui::mrCancel;
  event.Handled = true;
}

// ---- validators

void TFVPlacementDateAndAdmProtocolDates::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  // The validator may be called for another field, so it picks out the ruling date by name; an
  // empty date has nothing to compare.
  if (field.FieldName() != kRulingDateField || !detail::HasData(field)) return;
  ui::TDataSet& dataSet = Controller().DataSet();
  const ui::TField& protocol = dataSet.FieldByName("КодАдмНар.");
  if (!detail::HasData(protocol)) return;
  bool found = false;
  const auto dates = detail::SelectFirstRow(detail::ConnectionOf(dataSet), snSU_ADM, {"ДатаСостав", "ДатаРешен"},
                                            "КодАдмНар.", protocol.Value(), &found);
  // Without the protocol's row there are no limits to check, and the date is accepted.
  if (!found) return;
  const core::TDateTime ruling = DayOf(field.AsDateTime());
  const core::Variant& drawnUp = dates[0].AsVariant();
  const core::Variant& decided = dates[1].AsVariant();
  // Both limits include their own day, and an empty one is skipped. For a protocol drawn up on 3
  // March and decided on 10 March, rulings from 3 to 10 March pass, while 2 and 11 March abort.
  if (DirCardIsFilled(drawnUp) && ruling < DayOf(drawnUp.AsDateTime()))
    throw ui::EAbortValidation(SRulingBeforeProtocolDrawnUp);
  if (DirCardIsFilled(decided) && ruling > DayOf(decided.AsDateTime()))
    throw ui::EAbortValidation(SRulingAfterProtocolDecision);
}

// Refuses a ruling dated before another ruling on the same protocol. It checks the record as a
// whole, because it needs the protocol and the date together.
void TFVPlacementDateSequence::DoValidateRecord(ui::TDataSet& dataSet) {
  ui::TFieldValidator::DoValidateRecord(dataSet);
  if (!detail::IsDataSetInInputMode(dataSet)) return;
  const ui::TField& protocol = dataSet.FieldByName("КодАдмНар.");
  const ui::TField& date = dataSet.FieldByName(kRulingDateField);
  if (!detail::HasData(protocol) || !detail::HasData(date)) return;
  // The comparison is strict, so several rulings may share one date.
  std::vector<IPredicatePtr> conditions = {
      Compare(QRName("d", "КодАдмНар."), coEqual, Value(protocol.Value(), "LARGEINT")),
      Compare(QRName("d", kRulingDateField), coGreat, Value(date.Value(), "DATE"))};
  const ui::TField& id = dataSet.FieldByName("id_ADMDIR");
  // Leaves out the record's own stored row. When a ruling stored as 10 May is moved to 5 May, that
  // row would otherwise count as a later ruling and block the change. A record without an id yet
  // has no row to leave out.
  if (detail::HasData(id))
    conditions.push_back(Compare(QRName("d", "id_ADMDIR"), coNotEqual, Value(id.Value(), "LARGEINT")));
  std::unique_ptr<ui::TDataSet> later = detail::ConnectionOf(dataSet).CreateDataSet();
  // Descending order with one row gives the latest date, not just any later one: with rulings of
  // 12 and 20 May, a new one of 10 May is refused with 20 May in the message.
  later->SetRequest(Cursor()
                        ->SetSelect(QuerySelect()
                                        ->Column(QRName("d", kRulingDateField))
                                        ->From(std::string(snADM_DIR), "d")
                                        ->Where(And(conditions)))
                        ->OrderBy(OrderItem(QRName("d", kRulingDateField), odDesc))
                        ->FetchFirst(1));
  later->Open();
  if (later->IsEmpty()) return;
  throw ui::EAbortValidation(core::Format(SLaterRulingOfCase, {core::DateToStr(later->Fields(0).AsDateTime())}));
}

void TFVDestDepartCode::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  // Acts on the empty field, unlike the date validator: a filled department needs no check.
  if (field.FieldName() != kDestDepartField || detail::HasData(field)) return;
  ui::TDataSet& dataSet = Controller().DataSet();
  if (IsTransferKind(detail::ConnectionOf(dataSet), dataSet.FieldByName(kDirCardKindField).Value()))
    throw ui::EAbortValidation(SDestDepartRequired);
}

// ---- installers

TFHAdmProtocol_Confirmation* InstallFormHandlers_ADM_DIR(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHDestDepartment>(form));
  form.AddHandler(std::make_unique<TFHSetGavePlacementByPlacementGivenBy>(form));
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(kDestDepartFrame);
  // The department choice is a required part of the card's layout; the contract fails before the
  // restriction below would use a null pointer.
  core::ContractFmt(choice != nullptr, "На форме нет поля выбора \"%s\"", {std::string(kDestDepartFrame)});
  // Only departments that are territorial organs themselves, the rule of the stored request
  // of territorial organs, written over the choice's own table.
  choice->SetRequest(kDestDepartRequest, Compare(QRName(ui::kLayoutTableAlias, "КодОМ"), coEqual,
                                                 QRName(ui::kLayoutTableAlias, "Терр.орган")));
  // The card owns the handler; the returned pointer is for a caller that needs it and is valid
  // only while the card lives. The registered installer ignores it.
  return form.AddHandler(std::make_unique<TFHAdmProtocol_Confirmation>(form));
}

// Works on the record controller alone and needs no card. The date is checked against the
// protocol, then in its sequence with the sending of documents, then against the protocol's other
// rulings.
void CreateFieldValidators_ADM_DIR(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TFVPlacementDateAndAdmProtocolDates>(controller);
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller,
      std::vector<TDateTimeFieldsRec>{{kRulingDateField, "вынесения определения"},
                                      {"ДатаНаправ", "направления документов"}},
      false, false);
  ui::CreateValidator<TFVPlacementDateSequence>(controller);
  ui::CreateValidator<TFVDestDepartCode>(controller);
}

void RegisterAdmDirCard() {
  SetFormHandlersInstaller(snADM_DIR,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_ADM_DIR(form); });
  // Registered under a name, apart from the card installer, so the two are found and run
  // separately.
  SetFieldValidatorsFactory("CreateFieldValidators_ADM_DIR", &CreateFieldValidators_ADM_DIR);
}

}  // namespace qel
