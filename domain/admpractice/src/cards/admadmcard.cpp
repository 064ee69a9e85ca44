/*
 * Lets a card choose the protocol drawn up because an earlier, source protocol was not executed,
 * and keeps that choice in line with the source. The base handler watches an edit frame for its
 * object choice, hooks three of the choice's events and holds the source's category, offender,
 * punishment and date of offence. On the ADM_ADM card the derived handler loads these values
 * whenever the source changes and narrows the choice by them; another card gets the base handler
 * through the slots and pushes the values in itself. Registration fills the command checker, the
 * card installer and the slots that the protocol card calls.
 */
#include "qel/admpractice/admadmcard.h"

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/schemaspec.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/admpractice/criminalrespchecks.h"
#include "qel/core/editframewatch.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/rowcommandcheckers.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/requeststring.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

// The restriction is set on the choice under this name and removed by the same name, so SetRequest
// and ClearRequest must both use it.
const char* const kNewAdmProtocolRequest = "2WEODLV3X";
const char* const kNoCopyInChoiceAttr = "79HOCCMYL";

// The next four messages come from the ellipsis click and say what the source lacks; the two after
// them reject a protocol already picked.
const char* const SSourceAdmProtocolFirst = "Сначала необходимо указать исходный адмпротокол.";
const char* const SSourceWithoutOffenderAndCategory =
    "Выбор или ввод адмпротокола невозможен, т. к. в исходном адмпротоколе не указаны нарушитель и категория "
    "нарушителя.";
const char* const SSourceWithoutOffender =
    "Выбор или ввод адмпротокола невозможен, т. к. в исходном адмпротоколе не указан нарушитель.";
const char* const SSourceWithoutCategory =
    "Выбор или ввод адмпротокола невозможен, т. к. в исходном адмпротоколе не указана категория нарушителя.";
const char* const SChosenOffenceEarlier =
    "Адмпротокол не может быть выбран: дата совершения нарушения в нём меньше даты совершения нарушения в исходном "
    "адмпротоколе.";
const char* const SChosenUsedByAnotherNonExecution =
    "Адмпротокол не может быть выбран: он составлен по другому невыполненному постановлению.";

namespace {

const char* const kNewAdmProtocolFrame = "DBEditFrame_NewAdmProtocol";
// The kind of offence of a protocol for non-execution, by the source's punishment.
constexpr int kPunishmentFine = 1;
constexpr int kPunishmentArrestFine = 6;
// Dotted decimal levels, not stored codes: CodeFromDecimalLevels converts them before they go into
// a field.
const char* const kViolationForFine = "56.25.02";
const char* const kViolationForPunishment6 = "56.25.01";

// Guards the typed reads below: AsInt64 and AsDateTime are reached only for values that pass this
// test.
bool IsFilled(const core::Variant& value) { return !value.IsNull() && !value.IsEmpty(); }

}  // namespace

// ---- the base

TFHAdmAdm_NewAdmProtocol::TFHAdmAdm_NewAdmProtocol(ui::tCommonViewEditForm& form, const std::string& editFrameName)
    : ui::TCommonViewEditFormHandler(form) {
  auto* frame = form.FindComponentAs<ui::TDBEditFrame>(editFrameName);
  // The frame is a precondition of the card's layout: without it the contract fails during
  // construction, as nothing below can work.
  core::ContractFmt(frame != nullptr, "На форме нет поля ввода \"%s\"", {editFrameName});
  frame_ = frame;
  // The choice is not looked up here. It arrives through this callback, which also runs when the
  // frame swaps its control, so hooks move from the old control to the new one.
  watcher_ = new THDBEditFrameControlWatcher(
      *this, *frame, [this](ui::TComponent* now, ui::TComponent* before) { OnDBObjectChoiceChange(now, before); });
}

TFHAdmAdm_NewAdmProtocol::~TFHAdmAdm_NewAdmProtocol() {
  // The watcher reports no control a last time as it ends: let it end while this handler
  // is still whole.
  ending_ = true;
  // The last report comes back into OnDBObjectChoiceChange, which unhooks the control and empties
  // choice_.
  delete watcher_.Get();
  // Does nothing when the last report has already emptied choice_, since Attach returns on null;
  // otherwise it takes the hooks off a control that may outlive this handler.
  Attach(choice_.Get(), false);
}

// Installs or removes the three hooks as one set. An event added to one branch must be added to
// the other, or a control would keep calling a handler that is gone.
void TFHAdmAdm_NewAdmProtocol::Attach(ui::TDBObjectChoice* choice, bool on) {
  if (!choice) return;
  const auto ellipsis = core::EventMethod(this, &TFHAdmAdm_NewAdmProtocol::OnEllipsisClick);
  const auto prepare = core::EventMethod(this, &TFHAdmAdm_NewAdmProtocol::OnPrepareChoiceBrowser);
  const auto validate = core::EventMethod(this, &TFHAdmAdm_NewAdmProtocol::OnValidateChosen);
  if (on) {
    core::InstallEventHandler(choice, ui::evChoiceEllipsisClick, ellipsis);
    core::InstallEventHandler(choice, ui::evChoicePrepareChoiceBrowser, prepare);
    core::InstallEventHandler(choice, ui::evChoiceValidateField, validate);
  } else {
    core::RemoveEventHandler(choice, ui::evChoiceEllipsisClick, ellipsis);
    core::RemoveEventHandler(choice, ui::evChoicePrepareChoiceBrowser, prepare);
    core::RemoveEventHandler(choice, ui::evChoiceValidateField, validate);
  }
}

// Moves the hooks and the restriction from the old control to the new one. The old control is
// cleaned while choice_ still names it, because ClearRequest works through the current choice. A
// control that is not an object choice leaves choice_ empty and gets no hooks.
void TFHAdmAdm_NewAdmProtocol::OnDBObjectChoiceChange(ui::TComponent* newControl, ui::TComponent* previousControl) {
  if (auto* previous = dynamic_cast<ui::TDBObjectChoice*>(previousControl)) {
    Attach(previous, false);
    // ending_ is set only in the destructor, when a derived part is already destroyed and its
    // ClearRequest could no longer run.
    if (!ending_) ClearRequest();
  }
  if (ending_) {
    choice_ = nullptr;
    return;
  }
  auto* choice = dynamic_cast<ui::TDBObjectChoice*>(newControl);
  choice_ = choice;
  if (!choice) return;
  Attach(choice, true);
  // The source may have been loaded before this control appeared, so the restriction is applied
  // from the values kept.
  SetRequest();
}

// Takes the source's row, or null when there is no source. Values are copied out, so the caller
// may free the row afterwards. The three flags keep "no source" apart from "a source without
// category or offender", which the ellipsis click reports differently.
void TFHAdmAdm_NewAdmProtocol::UpdateRequest(const ui::TDataSet* row) {
  known_ = row != nullptr;
  category_ = row ? row->FieldByName("Категория").Value() : core::Variant::Null();
  offender_ = row ? row->FieldByName("КодОбъекта").Value() : core::Variant::Null();
  hasCategory_ = row && detail::HasData(row->FieldByName("Категория"));
  hasOffender_ = row && detail::HasData(row->FieldByName("КодОбъекта"));
  SetRequest();
}

// Checks the source before passing the event on, so a throw stops the click before later handlers
// see it. Both values are required here, though SetRequest is content with one. The test for both
// missing must come first: a source with neither would otherwise be reported as lacking the
// offender only.
void TFHAdmAdm_NewAdmProtocol::OnEllipsisClick(core::TComEvent& event) {
  if (!known_) throw core::EError(SSourceAdmProtocolFirst);
  if (!hasCategory_ && !hasOffender_) throw core::EError(SSourceWithoutOffenderAndCategory);
  if (!hasOffender_) throw core::EError(SSourceWithoutOffender);
  if (!hasCategory_) throw core::EError(SSourceWithoutCategory);
  core::PassEvent(event);
}

void TFHAdmAdm_NewAdmProtocol::OnPrepareChoiceBrowser(core::TComEvent& event) {
  // Passed on first, so that the browser and its dataset are read after the other handlers have
  // prepared them.
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  ui::TDataSet* browserData = data && data->Browser ? data->Browser->DataSet() : nullptr;
  if (!browserData) return;
  const char* violation = nullptr;
  // Punishment 1 gives 56.25.02 and punishment 6 gives 56.25.01; any other or an empty one leaves
  // violation null and adds no preset.
  if (IsFilled(punishment_)) {
    const std::int64_t punishment = punishment_.AsInt64();
    if (punishment == kPunishmentFine) violation = kViolationForFine;
    if (punishment == kPunishmentArrestFine) violation = kViolationForPunishment6;
  }
  if (violation)
    ui::CreateRecordController(*browserData)
        .AddPreset({"ВидНаруш.", CodeFromDecimalLevels(violation).AsVariant(), ui::fpkIfEmpty});
  // Set whatever the punishment is, unlike the preset above.
  browserData->AddAttr(kNoCopyInChoiceAttr, true);
}

void TFHAdmAdm_NewAdmProtocol::OnValidateChosen(core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TChoiceValidateFieldEvent>();
  if (!data || !data->Chosen) return;
  ui::TDataSet& chosen = *data->Chosen;
  // Without both dates of offence there is nothing to compare.
  const ui::TField& chosenDate = chosen.FieldByName("ДатаСоверш");
  // Only an earlier offence is refused; equal values pass. The values are compared whole, not cut
  // to the day: with a source of 10 May, a chosen 9 May aborts and 10 May passes.
  if (IsFilled(commitDate_) && detail::HasData(chosenDate) && commitDate_.AsDateTime() > chosenDate.AsDateTime())
    throw ui::EAbortValidation(SChosenOffenceEarlier);
  const core::Variant protocol = chosen.FieldByName("КодАдмНар.").Value();
  // The row being edited may keep the protocol it already names.
  ui::TDataSet* card = GetDataSet();
  std::unique_ptr<ui::TDataSet> uses = detail::ConnectionOf(chosen).CreateDataSet();
  // Looks for ADM_ADM rows that already name the chosen protocol as their new one; one such row is
  // enough to refuse it.
  IPredicatePtr used = Compare(QRName("a", "НовАдмпрот"), coEqual, Value(protocol, "LARGEINT"));
  // Only an edited ADM_ADM record has a stored row to leave out. On a new record, or on a card of
  // another table, every row found counts.
  if (card && card->State() == ui::dsEdit && core::SameText(card->GetTableName(), std::string(snADM_ADM))) {
    const ui::TField& source = card->FieldByName("КодАдмНар.");
    const ui::TField& target = card->FieldByName("НовАдмпрот");
    // The old values are used because the database still holds them, whatever was typed since. If
    // the stored row is source 10, target 20, then choosing 20 again skips that row, while a row
    // with source 11, target 20 still blocks it.
    if (detail::HasData(source, source.OldValue()) && detail::HasData(target, target.OldValue()))
      used = And({used, Not(And({Compare(QRName("a", "КодАдмНар."), coEqual, Value(source.OldValue(), "LARGEINT")),
                                 Compare(QRName("a", "НовАдмпрот"), coEqual, Value(target.OldValue(), "LARGEINT"))}))});
  }
  uses->SetRequest(
      Cursor()
          ->SetSelect(QuerySelect()->Column(QRName("a", "НовАдмпрот"))->From(std::string(snADM_ADM), "a")->Where(used))
          ->FetchFirst(1));
  uses->Open();
  if (!uses->IsEmpty()) throw ui::EAbortValidation(SChosenUsedByAnotherNonExecution);
}

// ---- on the ADM_ADM card

TFHNewAdmProtocol::TFHNewAdmProtocol(ui::tCommonViewEditForm& form)
    : TFHAdmAdm_NewAdmProtocol(form, kNewAdmProtocolFrame) {
  ui::TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // A replaced record counts as well as an edit, since moving to another row changes the source
  // without anyone typing.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *dataSet, "КодАдмНар.", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { LoadSource(field.Value()); });
  // A dataset that is already open has its current record in place before the notifier exists, so
  // that record's source is loaded here.
  if (dataSet->Active()) LoadSource(dataSet->FieldByName("КодАдмНар.").Value());
}

// Reads the source protocol and hands its four values to the base. An empty key and a key with no
// row end the same way: row is null and all the values are cleared, so nothing of the former
// source remains.
void TFHNewAdmProtocol::LoadSource(const core::Variant& protocol) {
  std::unique_ptr<ui::TDataSet> row;
  if (IsFilled(protocol)) {
    row = detail::ConnectionOf(*GetDataSet()).CreateDataSet();
    row->SetRequest(
        Cursor()->SetSelect(QuerySelect()
                                ->Column(QRName("s", "Категория"))
                                ->Column(QRName("s", "КодОбъекта"))
                                ->Column(QRName("s", "Наказание"))
                                ->Column(QRName("s", "ДатаСоверш"))
                                ->From(std::string(snSU_ADM), "s")
                                ->Where(Compare(QRName("s", "КодАдмНар."), coEqual, Value(protocol, "LARGEINT")))));
    row->Open();
    if (row->IsEmpty()) row.reset();
  }
  // Also reapplies the restriction, as UpdateRequest ends in SetRequest. The row has to live until
  // all three updates have read it.
  UpdateRequest(row.get());
  UpdatePunishment(row ? row->FieldByName("Наказание").Value() : core::Variant::Null());
  UpdateCommitDate(row ? row->FieldByName("ДатаСоверш").Value() : core::Variant::Null());
}

// Limits the choice to protocols with the source's category and offender. One of them is enough to
// build a restriction; with neither, or with no source, it is removed. Without a control nothing
// is done, and the base calls again when one appears.
void TFHNewAdmProtocol::SetRequest() {
  ui::TDBObjectChoice* choice = Choice();
  if (!choice) return;
  if (!SourceKnown() || (!SourceHasCategory() && !SourceHasOffender())) {
    choice->RemoveRequest(kNewAdmProtocolRequest);
    return;
  }
  std::string conditions;
  // Each call is given the text built so far, so the offender is added to the category and does
  // not replace it.
  if (SourceHasCategory()) conditions = ui::GetSelectStr("Категория", ui::rqtEqual, SourceCategory(), conditions);
  if (SourceHasOffender()) conditions = ui::GetSelectStr("КодОбъекта", ui::rqtEqual, SourceOffender(), conditions);
  const dataschema::ITableSpecPtr protocols =
      dataschema::GetTableSpecByName(*detail::ConnectionOf(*GetDataSet()).GetDBSchemaSpec(), snSU_ADM);
  choice->SetRequest(kNewAdmProtocolRequest,
                     ui::RequestStringToPredicate(conditions, *protocols, ui::kLayoutTableAlias, "NAP"));
}

void TFHNewAdmProtocol::ClearRequest() {
  if (ui::TDBObjectChoice* choice = Choice()) choice->RemoveRequest(kNewAdmProtocolRequest);
}

// ---- the row-command checker

void TRCAC_ADM_ADM::CheckAccess(ui::TDataSet&, ui::TRowCommand command, bool) {
  // Copying is the only command refused, with an empty reason text.
  if (command == ui::rcCopy) RaiseCheckerAccessDenied("");
}

void InstallFormHandlers_ADM_ADM(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHNewAdmProtocol>(form));
}

namespace {

// The protocol card's punishment choice: when and how to ask come from the card.
class TObjChHPunishmentByCalls : public TObjChHAdmProtocolForCriminalResp_Base {
 public:
  // The calls are kept for the handler's whole life, so whatever they capture must live as long.
  TObjChHPunishmentByCalls(ui::TDBObjectChoice& choice, std::function<bool()> isCheckNeeded,
                           std::function<std::string(const std::string&)> makeQuestion)
      : TObjChHAdmProtocolForCriminalResp_Base(choice),
        isCheckNeeded_(std::move(isCheckNeeded)),
        makeQuestion_(std::move(makeQuestion)) {}
  // Differs from the C++ class name, so a lookup by name has to use this text.
  const char* ClassName() const override { return "TObjChHPunishmentForCriminalResp"; }

 protected:
  // Without a call no check is made, and without a question maker the bare reason serves as the
  // question.
  bool IsCheckNeeded() override { return isCheckNeeded_ && isCheckNeeded_(); }
  std::string GetQuestion(const std::string& reason) override { return makeQuestion_ ? makeQuestion_(reason) : reason; }

 private:
  std::function<bool()> isCheckNeeded_;
  std::function<std::string(const std::string&)> makeQuestion_;
};

}  // namespace

void RegisterAdmAdmCard() {
  RegisterRowCommandCheckerFactory("TRCAC_ADM_ADM", [] { return std::make_unique<TRCAC_ADM_ADM>(); });
  SetFormHandlersInstaller(snADM_ADM,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_ADM_ADM(form); });
  TAdmProtocolCardSlots& slots = AdmProtocolCardSlots();
  // The card owns the handler, while the returned calls hold a plain pointer to it, so they must
  // not be used after the card is gone. The caller has to feed all three, because this handler
  // loads no source itself.
  slots.NonExecutionChoice = [](ui::tCommonViewEditForm& card, const std::string& editFrameName) {
    auto* handler = card.AddHandler(std::make_unique<TFHAdmAdm_NewAdmProtocol>(card, editFrameName));
    return TNonExecutionChoiceCalls{[handler](ui::TDataSet* protocol) { handler->UpdateRequest(protocol); },
                                    [handler](const core::Variant& value) { handler->UpdatePunishment(value); },
                                    [handler](const core::Variant& value) { handler->UpdateCommitDate(value); }};
  };
  slots.PunishmentForCriminalRespChoice = [](ui::TDBObjectChoice& choice, std::function<bool()> isCheckNeeded,
                                             std::function<std::string(const std::string&)> makeQuestion) {
    new TObjChHPunishmentByCalls(choice, std::move(isCheckNeeded), std::move(makeQuestion));
  };
  slots.IsAdmProtocolUsedForCriminalResp = [](ui::TDataSet& protocol) {
    return IsAdmProtocolUsedForCriminalResp(protocol);
  };
}

// Empties the checker factory and the three slots, so that no call into this code stays behind in
// them.
void UnregisterAdmAdmCard() {
  RegisterRowCommandCheckerFactory("TRCAC_ADM_ADM", nullptr);
  TAdmProtocolCardSlots& slots = AdmProtocolCardSlots();
  slots.NonExecutionChoice = nullptr;
  slots.PunishmentForCriminalRespChoice = nullptr;
  slots.IsAdmProtocolUsedForCriminalResp = nullptr;
}

}  // namespace qel
