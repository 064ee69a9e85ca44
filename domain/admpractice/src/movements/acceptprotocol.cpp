// Acceptance of a protocol sent by territoriality: the common part (the sent protocol's
// last registration, the open movement to the user's department), register new (the
// protocol card on the protocol, whose save makes the new registration) and the link with
// a protocol the department has registered already (written by the server function).
#include "qel/admpractice/acceptprotocol.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/codevalue.h"
#include "movements/protocoltransferqueries.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"

namespace qel {

const char* const SAcceptNoLastRegistration =
    "Невозможно выполнить команду. Запись адмпротокола находится в некорректном состоянии. Отсутствует ссылка на "
    "последнюю регистрацию. Обратитесь к разработчику.";
const char* const SAcceptNoOpenTransfer =
    "Данный Адмпротокол не может быть принят, т.к. по нему нет передач по территориальности, незарегистрированных в "
    "%s.";
const char* const SAcceptChooseTransfer =
    "По выбранному Адмпротоколу осуществлено несколько передач по территориальности, не зарегистрированных в "
    "%s.\r\nВыберите запись о передаче по территориальности, с которой Вы хотите связать Адмпротокол.\r\nДля этого "
    "установите курсор на нужную запись и нажмите кнопку \"Продолжить\".";
const char* const SAcceptTransferCompleted = "Поступивший Адмпротокол уже зарегистрирован или возвращен";
const char* const SAcceptDuplicatesWarning =
    "В %s после даты передачи по территориальности зарегистрированы Адмнарушения с тем же нарушителем и видом "
    "нарушения.\r\nВы уверены, что хотите зарегистрировать новый адмпротокол, а не связать переданный адмпротокол с "
    "одним из уже зарегистрированных?";
const char* const SAcceptCancelQuestion =
    "Вы действительно хотите отказаться от регистрации адмпротокола, пришедшего по территориальности? \r\nПри "
    "отказе от ввода данные новой регистрации будут удалены.";
const char* const SAcceptDateBeforeSent =
    "Дата регистрации Адмпротокола, принятого по территориальности, не может быть меньше даты регистрации "
    "переданного Адмпротокола.";
const char* const SAcceptSaveTransferCompleted =
    "Поступивший Адмпротокол уже зарегистрирован или возвращен.\r\nНовая регистрация адмпротокола будет отменена.";
const char* const SLinkNoCandidates =
    "В %s не найдены Адмпротоколы, зарегистрированные после передачи по территориальности этого дела об "
    "адмправонарушении.\r\nПроцесс связи поступившего Адмпротокола с уже зарегистрированным будет прекращён.";
const char* const SLinkChooseProtocol =
    "Выберите запись, с которой Вы хотите связать поступивший Адмпротокол.\r\nДля этого установите курсор на нужную "
    "запись и нажмите кнопку \"Продолжить\"";
const char* const SLinkTransferCompleted =
    "Поступивший Адмпротокол уже зарегистрирован или возвращен,\r\nпоэтому связь между выбранным Адмпротоколом и "
    "поступившим не будет проставлена.";
const char* const SLinkBadChosenProtocol =
    "Невозможно выполнить команду. Запись адмпротокола, выбранного для связи находится в некорректном состоянии. "
    "Обратитесь к разработчику.";

namespace {

using namespace stmtree;
using namespace transfer;

// Set while a protocol card closes without questions.
const char* const kAttrCloseWithoutQuestions = "87B7JIOVT";

// Raised for the whole run of a command, dialogs and card included, so other code can ask whether
// an acceptance is under way.
bool transferingStarted = false;

// ---- the common part of both operations

class TAcceptProtocol_Common {
 public:
  virtual ~TAcceptProtocol_Common() = default;

  // StartTransfering stands outside the try on purpose of the flag's meaning: if it refuses
  // because another acceptance is running, that one's flag must not be lowered here. Past this
  // point the flag is lowered on success, on an error and on the EAbort that a cancelled dialog
  // raises.
  void Execute(ui::TDataSet& dataSet) {
    StartTransfering();
    dataSet_ = &dataSet;
    try {
      connection_ = &detail::ConnectionOf(dataSet);
      DoExecute();
    } catch (...) {
      EndTransfering();
      throw;
    }
    EndTransfering();
  }

 protected:
  // Called by Execute once the dataset and the connection are set; the accessors below rely on
  // both.
  virtual void DoExecute() = 0;

  ui::TDravoConnection& Connection() const { return *connection_; }
  // Reads the row on which the browser's dataset stands at the moment of the call.
  core::Variant BrowserProtocolKey() const { return dataSet_->FieldByName(fProtocolKey).get_Value(); }

  // The registration is read on first use and kept, so the later steps of one command work with
  // the same one. A protocol without a last registration ends the command with an error.
  const TRegistration& get_ProtocolRegistration() {
    if (!registration_) {
      registration_ = LastRegistration(Connection(), BrowserProtocolKey());
      if (!registration_) throw core::EError(SAcceptNoLastRegistration);
    }
    return *registration_;
  }

  // Kept after the first call because finding the movement may open a dialog. Without that, the
  // person would be asked again at each later use.
  const TMovement& get_ProtocolTransfer() {
    if (!movement_) movement_ = ChooseOpenMovement();
    return *movement_;
  }

  // The ruling comes from the chosen movement, so the first call can itself bring up the choice of
  // movement.
  core::TDateTime GetPlacementDate() { return PlacementDate(Connection(), get_ProtocolTransfer().Ruling); }

  std::string Get_S_OVD_DepartName() { return DepartName(Connection(), UserDepartment(Connection())); }

 private:
  // Returns the open movement to the user's department. None ends the command with a message, a
  // single one is taken without asking, and several are offered for choice.
  TMovement ChooseOpenMovement() {
    const TRegistration& registration = get_ProtocolRegistration();
    const dataschema::TCodeValue department = UserDepartment(Connection());
    // Another round follows an empty or outdated choice. The movements are read afresh, so one
    // closed in the meantime can drop out and leave a single row that needs no dialog.
    for (;;) {
      std::unique_ptr<ui::TDataSet> open = Connection().CreateDataSet();
      open->SetRequest(OpenMovementsQuery(registration.Key, department));
      open->Open();
      if (open->IsEmpty()) {
        ui::MessageDlg(ui::mtInformation, core::Format(SAcceptNoOpenTransfer, {Get_S_OVD_DepartName()}));
        throw ui::EAbort();
      }
      // Stepping once and testing for the end tells one row from several without counting them.
      open->Next();
      if (open->Eof()) {
        // The step above went past the single row, so the dataset is brought back to it before it
        // is read.
        open->First();
        return MovementOf(*open);
      }
      std::unique_ptr<ui::TDataSet> chosen;
      // Leaving the dialog without a choice gives up the whole command.
      if (!CreateDialogRecordSelector(&Connection(), std::string(snADM_TRANS))
               ->SetHeaderText(core::Format(SAcceptChooseTransfer, {Get_S_OVD_DepartName()}))
               .SetRequest(OpenMovementsQuery(registration.Key, department))
               .Choice(chosen))
        throw ui::EAbort();
      if (!chosen || chosen->IsEmpty()) continue;
      // The movement may have been registered or returned by someone else while the dialog was
      // open, so the chosen row is checked before it is used.
      if (IsProtocolTransferCompleted(*chosen)) {
        ui::MessageDlg(ui::mtInformation, SAcceptTransferCompleted);
        continue;
      }
      return MovementOf(*chosen);
    }
  }

  ui::TDravoConnection* connection_ = nullptr;
  ui::TDataSet* dataSet_ = nullptr;
  std::optional<TRegistration> registration_;
  std::optional<TMovement> movement_;
};

// ---- register new

// Lives on the protocol dataset of register new: prepares the card's dataset and the card,
// asks before the card is given up, and closes it when the save found the movement closed.
class TAcceptProtocol_Handlers : public core::TWBaseClass {
 public:
  TAcceptProtocol_Handlers(ui::TDataSet& protocol, TMovement movement, TRegistration registration)
      : protocol_(&protocol), movement_(std::move(movement)), registration_(std::move(registration)) {
    // The object is made with a bare new, and this ties its end to the protocol dataset.
    core::CloseSelf(this, &protocol);
    core::InstallEventHandler(&protocol, ui::evPrepareRowCommandDataSet,
                              core::EventMethod(this, &TAcceptProtocol_Handlers::OnPrepareDataSet));
    // The card does not exist yet, so its events are caught at application level. The handlers
    // below then pick out their own card by its dataset.
    core::InstallAppEventHandler(ui::evPrepareForm, prepareForm_);
    core::InstallAppEventHandler(ui::evCardPostFailed, postFailed_);
  }
  // The application outlives this object, so its handlers must be taken off here. The form's
  // handler is removed if a form was met and still exists.
  ~TAcceptProtocol_Handlers() override {
    core::RemoveAppEventHandler(ui::evCardPostFailed, postFailed_);
    core::RemoveAppEventHandler(ui::evPrepareForm, prepareForm_);
    if (form_) core::RemoveEventHandler(form_.Get(), ui::evFormCloseQuery, closeQuery_);
  }
  const char* ClassName() const override { return "TAcceptProtocol_Handlers"; }

 private:
  // The handlers are kept as members so that installation and removal use the same values.
  const core::TEventHandler prepareForm_ = core::EventMethod(this, &TAcceptProtocol_Handlers::OnPrepareForm);
  const core::TEventHandler postFailed_ = core::EventMethod(this, &TAcceptProtocol_Handlers::OnPostFailed);
  const core::TEventHandler closeQuery_ = core::EventMethod(this, &TAcceptProtocol_Handlers::OnCloseQuery);

  void OnPrepareDataSet(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
    if (!prepared || !prepared->DataSet) return;
    ui::TDataSet& data = *prepared->DataSet;
    // Remembered to recognise this card in the application-wide events that follow.
    data_ = &data;
    // The attributes travel with the dataset, so code that works on the record later can tell an
    // acceptance from an ordinary edit and knows which movement it belongs to.
    data.AddAttr(kAttrProtocolAccepting, true);
    data.AddAttr(kAttrAcceptedMovement, movement_.Key);
    data.AddAttr(kAttrDepartLockOff, true);
    // Gives the validator the sent registration's date, the earliest day allowed for the new one.
    ui::CreateValidator<TFVAcceptProtocol_RegisterNew>(ui::CreateRecordController(data), registration_.Date);
  }

  // The card is whole (its own handlers made, the dataset in edit state): the new
  // registration's number, date and department.
  void OnPrepareForm(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
    // The event is raised for other cards too; a form on a different dataset is left alone.
    if (!prepared || !prepared->Form || !data_ || prepared->Form->DataSet() != data_.Get()) return;
    form_ = prepared->Form;
    core::InstallEventHandler(form_.Get(), ui::evFormCloseQuery, closeQuery_);
    ui::TDataSet& data = *data_.Get();
    // The assignments below need a dataset in edit state.
    if (data.State() != ui::dsEdit) data.Edit();
    ui::TDravoConnection& connection = detail::ConnectionOf(data);
    const core::Variant today = core::Variant::FromDateTime(core::Today());
    const core::Variant department = UserDepartment(connection).AsVariant();
    data.FieldByName(fRegDate).set_Value(today);
    data.FieldByName(fDepart).set_Value(department);
    // The number follows the highest one found for this date and department: after 41 comes 42.
    // The date and department must therefore be the same values that were written above.
    data.FieldByName(fNumber).set_Value(GetMaxADM_REG_ProtocolNum(connection, today, department) + 1);
  }

  // Asks before the entered registration is thrown away. There is no question when the card closes
  // with OK, when another handler has already refused the closing, or when the dataset is marked
  // to close quietly.
  void OnCloseQuery(core::TComEvent& event) {
    auto* query = event.DataAs<ui::TCloseQueryEvent>();
    ui::TDataSet* data = data_.Get();
    if (query && query->CanClose && query->ModalResult != ui::mrOk && data) {
      const core::Variant quiet = data->get_Attr(kAttrCloseWithoutQuestions);
      // The attribute may be unset, so its type is tested before it is read as a boolean.
      const bool withoutQuestions = quiet.Type() == core::VarType::Boolean && quiet.AsBool();
      if (!withoutQuestions &&
          ui::MessageDlg(ui::mtConfirmation, SAcceptCancelQuestion, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes) {
        // The event is not passed on here, so the handlers further along do not act on a closing
        // that will not happen.
        query->CanClose = false;
        return;
      }
    }
    core::PassEvent(event);
  }

  // Turns one particular save failure into a message and a cancelled card; other failures and
  // other cards go to the next handler.
  void OnPostFailed(core::TComEvent& event) {
    auto* failed = event.DataAs<ui::TCardPostFailedEvent>();
    // The failure is recognised by its exact text, so the message thrown by the save and kMessage
    // must stay the same.
    if (!failed || !failed->Exception || !failed->Form || !data_ || failed->Form->DataSet() != data_.Get() ||
        std::string(failed->Exception->what()) != EProtocolTransferCompleted::kMessage) {
      core::PassEvent(event);
      return;
    }
    ui::MessageDlg(ui::mtInformation, SAcceptSaveTransferCompleted);
    // A cancel result closes the card, as a movement that is already completed cannot be
    // registered by trying again.
    if (form_) form_->ModalResult = ui::mrCancel;
    failed->Handled = true;
    event.Handled = true;
  }

  core::TSafeRef<ui::TDataSet> protocol_;
  // Empty until the dataset has been prepared, and possibly empty again once it is destroyed,
  // hence the tests before use.
  core::TSafeRef<ui::TDataSet> data_;
  core::TSafeRef<ui::tCommonViewEditForm> form_;
  TMovement movement_;
  TRegistration registration_;
};

// Registers a sent protocol anew: it first warns of similar protocols already registered, then
// opens the protocol's card for editing.
class TAcceptProtocol_RegisterNew : public TAcceptProtocol_Common {
 protected:
  void DoExecute() override {
    CheckRegistrations();
    NewProtocol();
  }

 private:
  void CheckRegistrations() {
    const TRegistration& registration = get_ProtocolRegistration();
    const TMovement& movement = get_ProtocolTransfer();
    std::unique_ptr<ui::TDataSet> sent = ui::CreateDataSetSelector(
        Connection(), std::string(snSU_ADM), {fOffender, fOffenceKind}, {{fProtocolKey, registration.Protocol}});
    // Collects the fields by which duplicates are sought. An empty offender or offence kind is
    // left out, as it says nothing about likeness.
    std::vector<std::string> kept;
    if (!sent->IsEmpty())
      for (const char* name : {fOffender, fOffenceKind})
        if (detail::HasData(sent->FieldByName(name))) kept.push_back(name);
    // With neither field filled there is nothing to compare, and the registration goes on without
    // a warning.
    if (kept.empty()) return;
    const ISelectPtr duplicates = DuplicateRegistrationsQuery(Connection(), kept, registration, movement,
                                                              GetPlacementDate(), BrowserProtocolKey());
    std::unique_ptr<ui::TDataSet> found = Connection().CreateDataSet();
    found->SetRequest(Cursor()->SetSelect(duplicates));
    found->Open();
    if (found->IsEmpty()) return;
    std::unique_ptr<ui::TDataSet> chosen;
    // The dialog serves as a confirmation: the row picked in it is not used. Continuing leads to
    // the new registration, and leaving it gives up the command. The duplicates query is wrapped
    // because the dialog lists protocols, not registrations.
    if (!CreateDialogRecordSelector(&Connection(), std::string(snSU_ADM))
             ->SetHeaderText(core::Format(SAcceptDuplicatesWarning, {Get_S_OVD_DepartName()}))
             .SetRequest(ProtocolsWithLastRegistrationIn(DuplicateRegistrationsQuery(
                 Connection(), kept, registration, movement, GetPlacementDate(), BrowserProtocolKey())))
             .Choice(chosen))
      throw ui::EAbort();
  }

  void NewProtocol() {
    const TRegistration& registration = get_ProtocolRegistration();
    std::unique_ptr<ui::TDataSet> protocol = ui::CreateDataSetSelector(Connection(), std::string(snSU_ADM), {},
                                                                       {{fProtocolKey, registration.Protocol}});
    // The attributes have to be on the dataset before the row command runs, so that they are there
    // when the card is made.
    protocol->AddAttr(kPlacementPreparedAttr, true);
    protocol->AddAttr(kAttrDepartLockOff, true);
    protocol->AddAttr(kAttrProtocolAccepting, true);
    // Must exist before the row command, whose preparation events it catches. Created later, it
    // would miss them, and the card would open without the new number, date and department.
    new TAcceptProtocol_Handlers(*protocol, get_ProtocolTransfer(), registration);
    ui::PerformRowCommand(*protocol, ui::rcModify);
  }
};

// ---- link

class TAcceptProtocol_LinkToRegisteredProtocol : public TAcceptProtocol_Common {
 protected:
  // Links the sent protocol to one the department has already registered. The person's choice is
  // checked here, and the link itself is written by a server function.
  void DoExecute() override {
    const TMovement movement = get_ProtocolTransfer();
    const dataschema::TCodeValue department = UserDepartment(Connection());
    // Builds the query anew for each use, once for the probe and once for the dialog.
    auto candidates = [&] {
      return LinkCandidatesQuery(Connection(), department, GetPlacementDate(), movement, BrowserProtocolKey());
    };
    std::unique_ptr<ui::TDataSet> first = Connection().CreateDataSet();
    first->SetRequest(candidates());
    first->Open();
    // The probe comes before the dialog so that an empty list is explained by a message instead of
    // being shown.
    if (first->IsEmpty()) {
      ui::MessageDlg(ui::mtInformation, core::Format(SLinkNoCandidates, {Get_S_OVD_DepartName()}));
      throw ui::EAbort();
    }
    // The probe is no longer needed and is released before the dialog opens.
    first.reset();
    std::unique_ptr<ui::TDataSet> chosen;
    if (!CreateDialogRecordSelector(&Connection(), std::string(snSU_ADM))
             ->SetHeaderText(SLinkChooseProtocol)
             .SetRequest(candidates())
             .Choice(chosen))
      throw ui::EAbort();
    // The dialog can stay open for long, so the movement is read again before anything is written.
    if (IsMovementCompleted(Connection(), movement.Key)) {
      ui::MessageDlg(ui::mtInformation, SLinkTransferCompleted);
      throw ui::EAbort();
    }
    std::unique_ptr<ui::TDataSet> registration =
        ui::CreateDataSetSelector(Connection(), std::string(snADM_REG), {fRegKey},
                                  {{fRegKey, chosen->FieldByName(fLastReg).get_Value()}});
    // The chosen protocol must have a last registration, and that key must lead to exactly one
    // row. Otherwise there is nothing definite to link to.
    if (registration->RecordCount() != 1 || !detail::HasData(chosen->FieldByName(fLastReg)))
      throw core::EError(SLinkBadChosenProtocol);
    try {
      // Sends the movement's key first and the registration's key second.
      Connection().RequestService(kLinkProtocolTransferFunc,
                                  {core::Variant(movement.Key), registration->FieldByName(fRegKey).get_Value()});
    } catch (const core::EWException& e) {
      // Another session closed the movement between the re-read and the write.
      if (std::string(e.what()).find(SLinkTransferCompleted) == std::string::npos) throw;
      // Reached when the error contains the expected text. It is searched for as a part, so words
      // added around it do not hide it; other errors have been rethrown.
      ui::MessageDlg(ui::mtInformation, SLinkTransferCompleted);
      throw ui::EAbort();
    }
  }
};

}  // namespace

bool IsTransferingProtocolStarted() { return transferingStarted; }

void StartTransfering() {
  // A second acceptance cannot start while one is running, for instance from a browser opened
  // during the first.
  core::Contract(!transferingStarted, "Приём адмпротокола, поступившего по территориальности, уже выполняется");
  transferingStarted = true;
}

void EndTransfering() { transferingStarted = false; }

// A fresh object serves each command, so a registration or movement kept from an earlier one is
// not reused.
void RegisterNewProtocol(ui::TDataSet& dataSet) { TAcceptProtocol_RegisterNew().Execute(dataSet); }

void LinkToRegisteredProtocol(ui::TDataSet& dataSet) { TAcceptProtocol_LinkToRegisteredProtocol().Execute(dataSet); }

void TFVAcceptProtocol_RegisterNew::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // Whole days are compared, so a protocol sent at 14:30 may be registered the same day under a
  // date without a time. An empty date passes this test and goes on to the base check.
  if (field.FieldName() == fRegDate && !field.IsNull() &&
      core::DateOf(field.AsDateTime()) < core::DateOf(sentRegistrationDate_))
    throw ui::EAbortValidation(SAcceptDateBeforeSent);
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
