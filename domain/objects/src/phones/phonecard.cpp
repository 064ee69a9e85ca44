/*
 * Helps fill in the town and number on a phone card. TFHTown reacts to an edit of the town and
 * puts its dialling code before a number that lacks it; TFHEmptyFIASTown asks for the federal town
 * id when only the local code is present. The second keeps two flags, one for a hint that is due
 * and one for a card already on screen, so that the hint appears whichever comes first. The
 * installers add both to the form, set up the choice of towns and register all this for the phone
 * object.
 */
#include "qel/objects/phonecard.h"

#include <algorithm>
#include <memory>
#include <string>

#include "cardutils/preparedrecordfollower.h"
#include "core/casefold.h"
#include "core/events.h"
#include "core/saferef.h"
#include "core/strutils.h"
#include "qel/core/addressrecords.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/addrobjchoice.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const kPhoneTownFrame = "DBEditFrame_Town";
const char* const SPhoneTownCodeAdded = "В номер телефона добавлен межрегиональный код.";
const char* const SPhoneFIASTownNeeded = "Укажите населённый пункт по классификатору ФИАС.";

namespace {

constexpr const char* kPhoneCardNumberField = "N телефона";
constexpr const char* kTownField = "КодНасПунк";
constexpr const char* kFIASTownField = "AOID";
constexpr std::uint32_t kFIASTownHintMs = 300;
// Length of code and subscriber number together; TFHTown adds a code only if the result has
// exactly this many characters.
constexpr std::size_t kNationalNumberLength = 10;

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class TFHTown : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHTown(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    // A dataset without the town field gets no notifier, and the handler then does nothing.
    if (ui::TDataSet* data = form.DataSet(); data && data->FindField("КодНасПунк"))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, "КодНасПунк", ui::FieldChangeKinds({ui::fvcEdited}),
          [](ui::TField& town, const core::Variant&, ui::TFieldValueChangeKind) { OnTown(town); });
  }
  const char* ClassName() const override { return "TFHTown"; }

 private:
  static void OnTown(ui::TField& town) {
    ui::TDataSet& data = town.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    ui::TField* number = data.FindField(kPhoneCardNumberField);
    if (!connection || !number || ui::SFieldIsNull(town)) return;
    const dataschema::TFieldValue code =
        detail::SelectFirstValue(*connection, snSO_NASPN, "ТелефКод", "КодНасПунк", town.get_Value());
    // A town without a dialling code, or an unknown one, leaves the number as it is.
    if (!code.HasData()) return;
    // A code written with a hyphen or a blank inside is no plain prefix.
    const std::string prefix = core::Trim(code.AsVariant().AsString());
    if (!AllDigits(prefix)) return;
    const std::string national = prefix + number->AsString();
    // The total length shows whether the code is missing. Code 495 and 1234567 make 3 + 7 = 10, so
    // the number becomes 4951234567. When the town is edited again, 3 + 10 = 13 and nothing is
    // added twice. Separators count too: 123-45-67 gives 12 and stays as typed.
    if (core::Utf8Length(national) != kNationalNumberLength) return;
    number->set_Value(core::Variant(national));
    ui::HintMessage(kPhoneTownFrame, SPhoneTownCodeAdded, 0, true, 300);
  }
};

// A town known only by its local code asks for its federal one: on every record and on the
// record controller's field event for the federal id. The hint waits for the card to show.
class TFHEmptyFIASTown : public TFHPreparedRecordFollower {
 public:
  explicit TFHEmptyFIASTown(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    ui::TDataSet* data = GetDataSet();
    // Both town fields are needed to tell that one is missing; without them nothing is subscribed,
    // and the safe reference to the controller stays empty.
    if (!data || !data->FindField(kTownField) || !data->FindField(kFIASTownField)) return;
    core::InstallEventHandler(&form, ui::evFormShow, core::EventMethod(this, &TFHEmptyFIASTown::OnShow));
    controller_ = core::TSafeRef<ui::TDataSetRecordController>(&ui::CreateRecordController(*data));
    core::InstallEventHandler(controller_.Get(), ui::evRecordControllerField,
                              core::EventMethod(this, &TFHEmptyFIASTown::OnFieldEvent));
    Follow(true);
  }
  // The record controller outlives the card.
  ~TFHEmptyFIASTown() override {
    // The subscription must be taken back here, or the controller would later call a handler that
    // no longer exists. The reference is empty if the constructor returned early or the controller
    // has gone before.
    if (ui::TDataSetRecordController* controller = controller_.Get())
      core::RemoveEventHandler(controller, ui::evRecordControllerField,
                               core::EventMethod(this, &TFHEmptyFIASTown::OnFieldEvent));
  }
  const char* ClassName() const override { return "TFHEmptyFIASTown"; }

 protected:
  void Apply() override {
    ui::TDataSet* data = GetDataSet();
    if (!data || !data->Active()) return;
    // Worked out anew for each record, so a hint still waiting for an earlier record is dropped
    // when the new one has its federal id or has no town at all.
    pending_ = ui::SFieldIsNull(data->FieldByName(kFIASTownField)) && !ui::SFieldIsNull(data->FieldByName(kTownField));
    // Before the form is shown the flag merely waits; OnShow then brings up the hint.
    if (shown_) ShowPending();
  }

 private:
  void OnShow(core::TComEvent& event) {
    core::PassEvent(event);
    shown_ = true;
    ShowPending();
  }
  void OnFieldEvent(core::TComEvent& event) {
    core::PassEvent(event);
    const auto* data = event.DataAs<ui::TRecordControllerFieldEvent>();
    // Events for other fields are ignored. Once the federal id is filled, Apply drops the request;
    // if it is emptied while the local code remains, the hint comes again.
    if (data && data->Field && core::SameText(data->Field->FieldName(), kFIASTownField)) Apply();
  }
  void ShowPending() {
    if (!pending_) return;
    // Reset before the message, so each run of Apply leads to one hint at most.
    pending_ = false;
    ui::HintMessage(kPhoneTownFrame, SPhoneFIASTownNeeded, 0, true, kFIASTownHintMs);
  }

  core::TSafeRef<ui::TDataSetRecordController> controller_;
  bool shown_ = false;
  bool pending_ = false;
};

}  // namespace

void InstallFormHandlers_Phone(ui::tCommonViewEditForm& form) {
  // The form takes ownership of both handlers through the unique pointers; they must not be freed
  // elsewhere.
  form.AddHandler(std::make_unique<TFHTown>(form));
  form.AddHandler(std::make_unique<TFHEmptyFIASTown>(form));
  // The town is chosen among the federal settlements of the region the project serves.
  if (ui::TDravoConnection* connection = form.DataSet() ? form.DataSet()->GetDBConnection() : nullptr)
    SetTownByConfigRFSubjectRequests(*connection, form.Root(), {kPhoneTownFrame});
  // Installed even when the form has no connection; only the limit to the served region above
  // depends on one.
  InstallChoiceHandler_FIASTown(form.Root(), kPhoneTownFrame);
}

void InstallPhoneCard() {
  // The row command is dropped, so the card gets the same handlers whether it is opened for
  // viewing or for editing.
  SetFormHandlersInstaller("OBJECT_PHONE",
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Phone(form); });
}

}  // namespace qel
