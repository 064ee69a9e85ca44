// Return of a protocol sent by territoriality: the receiving department fills the return
// fields of the open movement on its card. The card's save goes to the server function,
// which writes the movement only while it is still open and goes to the user's department.
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "movements/protocoltransferqueries.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/rowcommandaccesscheckers.h"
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

const char* const SReturnNoOpenTransfer =
    "По данному Адмпротоколу нет передач по территориальности, незарегистрированных в \"%s\", которые могли бы быть "
    "возвращены.";
const char* const SReturnChooseTransfer =
    "По выбранному Адмпротоколу осуществлено несколько передач по территориальности, не зарегистрированных в "
    "%s.\r\nВыберите запись о передаче по территориальности, по которой Вы хотите оформить возврат.\r\nДля этого "
    "установите курсор на нужную запись и нажмите кнопку \"Продолжить\".";
// Serves as a signal as well as a message: the server throws this text for a completed movement
// and TReturnCardSave searches the error for it. Both sides must be built with the same wording,
// or the card treats the case as an ordinary error and stays open.
const char* const SReturnTransferCompleted = "Выбранная запись о передаче материалов уже зарегистрирована или возвращена";
const char* const SReturnDateBeforeTransfer = "Дата возврата не может быть меньше даты передачи по территориальности.";

namespace {

using namespace transfer;

// The reason under which the return card closes and requires its fields.
const char* const kReturnCardReason = "ReturnProtocol";
// MarkReturnFields goes by this list, so a name added here becomes both editable and required. The
// server call in Save lists its fields separately.
const char* const kReturnFields[] = {fReturnDate, fOutgoingNumber, fReason};

bool IsReturnField(const std::string& name) {
  for (const char* field : kReturnFields)
    if (name == field) return true;
  return false;
}

// Only the three return fields are open, and all three are required.
void MarkReturnFields(ui::TDataSet& data) {
  // Walks the fields the dataset has at the moment, which is why it is run again after each
  // opening.
  ui::TDataSetRecordController& controller = ui::CreateRecordController(data);
  for (int i = 0; i < data.FieldCount(); ++i) {
    const std::string name = data.Fields(i).FieldName();
    if (IsReturnField(name))
      controller.SetFieldRequiredByAlg(nullptr, kReturnCardReason, name, true);
    else
      controller.SetFieldEnabled(nullptr, kReturnCardReason, name, false);
  }
}

// The movement card's save, sent to the server function instead of the dataset's own
// write: the record is checked here as a post would check it, then the server writes the
// return while the movement is still open.
class TReturnCardSave : public ui::TCommonViewEditFormHandler {
 public:
  explicit TReturnCardSave(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(&form, ui::evFormCloseQuery, core::EventMethod(this, &TReturnCardSave::OnCloseQuery));
  }
  const char* ClassName() const override { return "TReturnCardSave"; }

 private:
  void OnCloseQuery(core::TComEvent& event) {
    auto* query = event.DataAs<ui::TCloseQueryEvent>();
    ui::TDataSet* data = GetDataSet();
    // Takes over just for a card closed with OK, open for editing and with its record in edit
    // state. Cancel, a read-only card or a record not being edited goes straight to the usual
    // closing.
    const bool saving = query && query->CanClose && query->ModalResult == ui::mrOk && data && Form().CanEdit() &&
                        data->State() == ui::dsEdit;
    // After a failed save the event is not passed on: CanClose is already false and the later
    // handlers must not go on closing.
    if (saving && !Save(*data, *query)) return;
    core::PassEvent(event);
  }

  // False when the card stays open.
  bool Save(ui::TDataSet& data, ui::TCloseQueryEvent& query) {
    try {
      // Runs before the request so that field errors show up without a call to the server. A
      // validation error is shown as a warning, a plain abort closes nothing and shows nothing
      // further, and other errors are shown as errors; in each case the entered values remain.
      ui::CreateRecordController(data).ValidateRecord();
    } catch (const ui::EAbortValidation& e) {
      query.CanClose = false;
      ui::MessageDlg(ui::mtWarning, e.what());
      return false;
    } catch (const ui::EAbort&) {
      query.CanClose = false;
      return false;
    } catch (const core::EWException& e) {
      query.CanClose = false;
      ui::MessageDlg(ui::mtError, e.what());
      return false;
    }
    try {
      // The order must match ReturnProtocolTransfer, which reads the arguments by position:
      // movement, date, number, reason.
      GetConnection()->RequestService(
          kReturnProtocolTransferFunc,
          {data.FieldByName(fMovementKey).get_Value(), data.FieldByName(fReturnDate).get_Value(),
           data.FieldByName(fOutgoingNumber).get_Value(), data.FieldByName(fReason).get_Value()});
    } catch (const core::EWException& e) {
      // Searches for the text instead of comparing the whole message, so words added around it on
      // the way from the server do no harm. Any other error leaves the card open with the user's
      // input.
      if (std::string(e.what()).find(SReturnTransferCompleted) == std::string::npos) {
        query.CanClose = false;
        ui::MessageDlg(ui::mtError, e.what());
        return false;
      }
      // Accepted or returned by another session meanwhile: nothing is left to save.
      ui::MessageDlg(ui::mtInformation, SReturnTransferCompleted);
      // Leaves the edit state, so that closing does not post the stale values, and the card ends
      // as cancelled because this session stored nothing.
      data.Cancel();
      query.ModalResult = ui::mrCancel;
      return true;
    }
    // The server wrote the row; the card's own post has nothing left to do.
    const std::string recId = data.GetRecId();
    data.Cancel();
    data.SyncByRecID(recId);
    return true;
  }
};

// Lives on the movement dataset of one return.
class TReturnProtocol_Handlers : public core::TWBaseClass {
 public:
  // The dataset's event reaches this object through the movement, but form preparation is
  // announced to the whole application, so that handler has to be taken off again in the
  // destructor.
  explicit TReturnProtocol_Handlers(ui::TDataSet& movement) {
    core::CloseSelf(this, &movement);
    core::InstallEventHandler(&movement, ui::evPrepareRowCommandDataSet,
                              core::EventMethod(this, &TReturnProtocol_Handlers::OnPrepareDataSet));
    core::InstallAppEventHandler(ui::evPrepareForm, prepareForm_);
  }
  ~TReturnProtocol_Handlers() override { core::RemoveAppEventHandler(ui::evPrepareForm, prepareForm_); }
  const char* ClassName() const override { return "TReturnProtocol_Handlers"; }

 private:
  // Held as one value so that the destructor removes exactly the handler the constructor
  // installed.
  const core::TEventHandler prepareForm_ = core::EventMethod(this, &TReturnProtocol_Handlers::OnPrepareForm);

  void OnPrepareDataSet(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
    if (!prepared || !prepared->DataSet) return;
    ui::TDataSet& data = *prepared->DataSet;
    // Remembered here because OnPrepareForm later recognises the card's form by this dataset.
    data_ = &data;
    data.AddAttr(kPlacementPreparedAttr, true);
    core::InstallEventHandler(&data, ui::evDataSetAfterOpen,
                              core::EventMethod(this, &TReturnProtocol_Handlers::OnAfterOpen));
    // A dataset that is already open has passed its after-open event, so it is marked at once; one
    // opened later is marked by the handler installed above.
    if (data.Active()) MarkReturnFields(data);
    ui::CreateValidator<TFVReturnProtocol_ReturnDate>(ui::CreateRecordController(data));
  }

  void OnAfterOpen(core::TComEvent& event) {
    core::PassEvent(event);
    if (ui::TDataSet* data = data_.Get()) MarkReturnFields(*data);
  }

  void OnPrepareForm(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
    // The event comes for every form the application prepares. Without the dataset comparison,
    // unrelated cards would get the return's save.
    if (!prepared || !prepared->Form || !data_ || prepared->Form->DataSet() != data_.Get()) return;
    prepared->Form->AddHandler(std::make_unique<TReturnCardSave>(*prepared->Form));
  }

  core::TSafeRef<ui::TDataSet> data_;
};

}  // namespace

// Finds the one open movement to return, from the protocol's last registration to the user's
// department, and opens its card for editing. None ends with a message, one is taken directly, and
// several are offered for choice. Each early exit throws EAbort after the user has been told or
// has declined to choose.
void ReturnProtocol(ui::TDataSet& dataSet) {
  std::unique_ptr<ui::TDataSet> protocol = GetProtocolRec(dataSet);
  ui::TDravoConnection& connection = detail::ConnectionOf(dataSet);
  const dataschema::TCodeValue department = UserDepartment(connection);
  const std::string departName = GetDepartNameByCode(connection, department.AsVariant());
  const ui::TField& lastReg = protocol->FieldByName(fLastReg);
  // A protocol without a last registration is looked up under key 0 and goes through the same
  // query and the same empty check.
  const std::int64_t registration = detail::HasData(lastReg) ? lastReg.AsInteger() : 0;

  std::unique_ptr<ui::TDataSet> open = connection.CreateDataSet();
  open->SetRequest(OpenMovementsQuery(registration, department));
  open->Open();
  if (open->IsEmpty()) {
    ui::MessageDlg(ui::mtInformation, core::Format(SReturnNoOpenTransfer, {departName}));
    throw ui::EAbort();
  }
  // Read before Next, which leaves the first row. With one open movement this key is used; with
  // two or more the user's choice replaces it.
  std::int64_t movementKey = open->FieldByName(fMovementKey).AsInteger();
  open->Next();
  const bool several = !open->Eof();
  open.reset();
  if (several) {
    std::unique_ptr<ui::TDataSet> chosen;
    if (!CreateDialogRecordSelector(&connection, std::string(snADM_TRANS))
             ->SetHeaderText(core::Format(SReturnChooseTransfer, {departName}))
             .SetRequest(OpenMovementsQuery(registration, department))
             .Choice(chosen))
      throw ui::EAbort();
    core::Contract(chosen && !chosen->IsEmpty(), "Не выбрана запись о передаче по территориальности");
    // Tested again because another session may have accepted or returned the movement while the
    // dialog was open.
    if (IsProtocolTransferCompleted(*chosen)) {
      ui::MessageDlg(ui::mtInformation, SReturnTransferCompleted);
      throw ui::EAbort();
    }
    movementKey = chosen->FieldByName(fMovementKey).AsInteger();
  }

  // Read anew by key, so a movement found directly and one chosen in the dialog continue in the
  // same way.
  std::unique_ptr<ui::TDataSet> movement =
      ui::CreateDataSetSelector(connection, std::string(snADM_TRANS), {}, {{fMovementKey, movementKey}});
  movement->AddAttr(kAttrReturnMovement, true);
  // Has to exist before the row command runs, since it acts on the dataset and form events which
  // that command raises. Its lifetime is tied to the movement dataset, so no pointer is kept here.
  new TReturnProtocol_Handlers(*movement);
  ui::PerformRowCommand(*movement, ui::rcModify);
}

void TFVReturnProtocol_ReturnDate::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == fReturnDate && detail::HasData(field)) {
    ui::TDataSet& movement = field.DataSet();
    const core::TDateTime transfer =
        PlacementDate(detail::ConnectionOf(movement), movement.FieldByName(fRuling).get_Value());
    // Whole days are compared: with a ruling of 14 May 15:00, a return on 14 May passes and one on
    // 13 May is refused. An empty return date is skipped, as the required mark covers it. The
    // server can refuse with the same message.
    if (core::DateOf(field.AsDateTime()) < core::DateOf(transfer)) throw ui::EAbortValidation(SReturnDateBeforeTransfer);
  }
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
