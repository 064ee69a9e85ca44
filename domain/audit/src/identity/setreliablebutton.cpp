// The card button "Установить Достоверность" of persons and documents: certify the record
// as it stands, or (for a dubious record another checker locks against change) let the
// user edit it once and have the post certify it. A host program that offers
// certification installs it; the system's own programs do not.
#include <algorithm>
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/buttonspanel.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"

namespace qel {

const char* const kSetReliableButtonsFrame = "{287CF3A0-68A5-4ADD-AED3-54DC109A9EF7}";
// The first slot takes CertifiedWord and the second the regional body's name. The first stands in
// the middle of a sentence, so its words must be in the genitive.
const char* const SEditAndCertifyQuestion =
    "Внимание!!!\nРедактируя запись, вы соглашаетесь с тем, что данные будут автоматически удостоверены. Факт "
    "удостоверения записи будет зафиксирован за вами. В дальнейшем редактирование %s возможно будет после снятия "
    "достоверности администратором %s. Редактируем и удостоверяем запись?";

namespace {

const char* CertifiedWord(const ui::TDataSet& data) {
  return core::SameText(data.GetTableName(), "OBJECT_PERSON") ? "установочных данных" : "записи";
}

// Finds a component by name and type. A missing component and one of another class both end as a
// null cast and fail the same check, which names the component.
template <class C>
C& FrameComponent(ui::TComponent& frame, const char* name) {
  auto* found = dynamic_cast<C*>(frame.FindComponent(name));
  core::Contract(found != nullptr, std::string("В кадре кнопки достоверности нет компонента ") + name);
  return *found;
}

// Whether only the user-rights checker would let the record be modified.
bool UserRightsAloneAllowModify(ui::TDataSet& data) {
  // A refusal arrives as an exception, so it is turned into false here. Exceptions other than
  // EError pass on to the caller and are not taken for a refusal.
  try {
    ui::TRowCommandUserRightAccessChecker().CheckAccess(data, ui::rcModify, true);
    return true;
  } catch (const core::EError&) {
    return false;
  }
}

// Lives with one card and is either idle or armed. Arm opens the record for one edit and marks its
// dataset, the post trigger certifies the marked record, and OnAfterPost disarms and reports the
// new assessment. Moving to another record or destroying the handler disarms it as well, so one
// consent covers one record.
class TFHSetReliable_Button : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHSetReliable_Button(ui::tCommonViewEditForm& card)
      : ui::TCommonViewEditFormHandler(card),
        frame_(&TButtonsPanel::GetButtonsPanel(card).AddFromResource(kSetReliableButtonsFrame)),
        setReliable_(&FrameComponent<ui::TActionComponent>(*frame_, "Action_SetReliable")),
        editAndSet_(&FrameComponent<ui::TActionComponent>(*frame_, "Action_EditAndSetReliable")),
        button_(&FrameComponent<ui::TWActionsButton>(*frame_, "Button_SetReliable")) {
    // Both actions share OnUpdate, because UpdateState computes the state of the two together.
    core::InstallEventHandler(setReliable_, ui::evActionUpdate, core::EventMethod(this, &TFHSetReliable_Button::OnUpdate));
    core::InstallEventHandler(editAndSet_, ui::evActionUpdate, core::EventMethod(this, &TFHSetReliable_Button::OnUpdate));
    core::InstallEventHandler(setReliable_, ui::evActionExecute,
                              core::EventMethod(this, &TFHSetReliable_Button::OnSetReliable));
    core::InstallEventHandler(editAndSet_, ui::evActionExecute,
                              core::EventMethod(this, &TFHSetReliable_Button::OnEditAndSetReliable));
    // Without a record controller there is no notice of a record change to listen to, and the
    // button is then refreshed by the action updates.
    if (ui::TDataSetRecordController* controller = GetRecordController())
      core::InstallEventHandler(controller, ui::evPrepareRecord,
                                core::EventMethod(this, &TFHSetReliable_Button::OnPrepareRecord));
    UpdateState();
  }
  // The checkers handler is installed on the application and points at this object. Left in place
  // it would be called after the card is gone.
  ~TFHSetReliable_Button() override { Disarm(); }
  const char* ClassName() const override { return "TFHSetReliable_Button"; }

 private:
  // A record being inserted is excluded, since it is not stored yet and has nothing to certify.
  bool HasCurrentRecord() const {
    ui::TDataSet* data = GetDataSet();
    return data && data->Active() && !data->IsEmpty() && !data->Eof() && data->State() != ui::dsInsert;
  }

  void UpdateState() {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    bool certify = false;
    bool editAndCertify = false;
    if (HasCurrentRecord() && connection) {
      const TRecordAssessment assessment = GetRecordAssessment(*connection, *data);
      // Certifying as it stands is offered for an unknown or dubious record; a record that is
      // already reliable gets neither action.
      certify = assessment == ra_Unknown || assessment == ra_Dubious;
      // Four conditions: the record is dubious, the form is not a view form, modification is
      // refused at present, and the user-rights checker alone would permit it. Together they mean
      // that a checker other than user rights blocks the edit. If modification were already
      // allowed, or the user lacked the right, this action would not be offered.
      editAndCertify = assessment == ra_Dubious && dynamic_cast<ui::tViewForm*>(&Form()) == nullptr &&
                       !ui::CheckRowCommandAccess(*data, ui::rcModify) && UserRightsAloneAllowModify(*data);
    }
    setReliable_->Enabled = certify;
    editAndSet_->Enabled = editAndCertify;
    // The button is hidden when neither action applies, so an empty button is not left on the
    // card.
    button_->Visible = certify || editAndCertify;
  }

  void OnUpdate(core::TComEvent& event) {
    UpdateState();
    event.Handled = true;
  }

  void ChangedTo(TRecordAssessment assessment) {
    // The event carries a pointer to this local byte, which is gone once SendEvent returns. A
    // receiver has to copy the value, not keep the pointer.
    std::uint8_t value = assessment;
    core::SendEvent(&Form(), evRecordAssessmentChanged, &value);
  }

  void OnSetReliable(core::TComEvent& event) {
    event.Handled = true;
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!data || !connection) return;
    // Taken before the call because SetRecordReliable's outcome is judged here by comparing the
    // assessment before and after. An unchanged assessment sends no event.
    const TRecordAssessment before = GetRecordAssessment(*connection, *data);
    SetRecordReliable(*connection, *data, /*silent=*/false);
    // A question answered No leaves the record as it was.
    if (GetRecordAssessment(*connection, *data) != before) ChangedTo(ra_Reliable);
    UpdateState();
  }

  void OnEditAndSetReliable(core::TComEvent& event) {
    event.Handled = true;
    ui::TDataSet* data = GetDataSet();
    if (!data) return;
    const std::string question = core::Format(SEditAndCertifyQuestion, {CertifiedWord(*data), detail::RegionalBodyName()});
    // An answer other than Yes stops before Arm, so nothing needs undoing.
    if (ui::MessageDlg(ui::mtWarning, question, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes) return;
    Arm(*data);
  }

  // Opens one edit: the attribute tells the post trigger to certify, the checkers handler lifts
  // the refusals, and the controller is made writable. Disarm removes the attribute and both
  // handlers again.
  void Arm(ui::TDataSet& data) {
    data.AddAttr(kAttrCertifyOnPost, true);
    // Kept in a member so that Disarm can remove the handler with the same value that was
    // installed.
    checkersHandler_ = core::EventMethod(this, &TFHSetReliable_Button::OnCollectCheckers);
    core::InstallAppEventHandler(ui::evGetRowCommandAccessCheckers, checkersHandler_);
    if (ui::TDataSetRecordController* controller = GetRecordController()) {
      controller->SetRecordReadOnly(false);
      controller->SetChangeEnabled(true);
    }
    // The dataset can move to another row while the card is open. Remembering the object's id ties
    // the permission to this record and not to the dataset.
    armedObject_ = detail::ObjectIdOf(data);
    armedData_ = &data;
    armed_ = true;
    core::InstallEventHandler(&data, ui::evDataSetAfterPost, core::EventMethod(this, &TFHSetReliable_Button::OnAfterPost));
  }

  // Called from the destructor, after a post and on a change of record, so it must bear repeated
  // calls: the flag makes a second one do nothing. It is cleared first, which also covers a call
  // made while the handlers are being removed.
  void Disarm() {
    if (!armed_) return;
    armed_ = false;
    // The dataset may have been destroyed before the card. Its attribute and handler are then
    // skipped, while the application handler below is still removed.
    if (ui::TDataSet* data = armedData_.Get()) {
      data->DeleteAttr(kAttrCertifyOnPost);
      core::RemoveEventHandler(data, ui::evDataSetAfterPost, core::EventMethod(this, &TFHSetReliable_Button::OnAfterPost));
    }
    core::RemoveAppEventHandler(ui::evGetRowCommandAccessCheckers, checkersHandler_);
    armedData_ = nullptr;
    armedObject_ = core::Variant();
  }

  // True when the dataset's current row is the object that was armed. A closed or empty dataset
  // and an empty id on either side give false, so two empty ids never count as a match.
  bool OnArmedRecord() const {
    ui::TDataSet* data = armedData_.Get();
    if (!data || !data->Active() || data->IsEmpty() || armedObject_.IsEmptyOrNull()) return false;
    const core::Variant current = data->FieldByName(detail::kObjectIdField).get_Value();
    return !current.IsEmptyOrNull() && current == armedObject_;
  }

  // After the others: the armed record keeps only the user-rights checker, so the edit
  // the other checkers would refuse goes ahead.
  void OnCollectCheckers(core::TComEvent& event) {
    // The other handlers add their checkers first. Filtering before them would leave in the list
    // whatever they add later.
    core::PassEvent(event);
    auto* collect = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>();
    // The handler hears requests for the application's other datasets too. Those, and other rows
    // of this dataset, keep their full list of checkers.
    if (!collect || !collect->Checkers || collect->DataSet != armedData_.Get() || !OnArmedRecord()) return;
    ui::TRowCommandAccessCheckerList& checkers = *collect->Checkers;
    // A list of a user-rights checker and two others shrinks to the first one. User rights are
    // still enforced, so arming gives nobody a right they lack.
    checkers.erase(std::remove_if(checkers.begin(), checkers.end(),
                                  [](const std::unique_ptr<ui::TRowCommandAccessChecker>& checker) {
                                    return dynamic_cast<ui::TRowCommandUserRightAccessChecker*>(checker.get()) ==
                                           nullptr;
                                  }),
                   checkers.end());
  }

  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    // Computed before Disarm, which clears the object id that OnArmedRecord compares with.
    const bool posted = armed_ && OnArmedRecord();
    Disarm();
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    // The assessment is read again instead of assumed, because the certification was done by the
    // trigger and not here.
    if (posted && data && connection) ChangedTo(GetRecordAssessment(*connection, *data));
    UpdateState();
  }

  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    // Leaving the armed record ends the permission. Otherwise the attribute would stay on the
    // dataset and the next record posted could be certified without the user's consent.
    if (armed_ && !OnArmedRecord()) Disarm();
    UpdateState();
  }

  ui::TComponent* frame_;
  ui::TActionComponent* setReliable_;
  ui::TActionComponent* editAndSet_;
  ui::TWActionsButton* button_;
  core::TEventHandler checkersHandler_;
  // Becomes empty when the dataset is destroyed, which lets Disarm and OnArmedRecord notice this
  // instead of using a dead pointer.
  core::TSafeRef<ui::TDataSet> armedData_;
  bool armed_ = false;
  core::Variant armedObject_;
};

bool IsPersonOrDocumentCard(const ui::TDataSet* data) {
  return data && (core::SameText(data->GetTableName(), "OBJECT_PERSON") ||
                  core::SameText(data->GetTableName(), "OBJECT_DOCUMENT"));
}

// Adds one button handler to a card whose dataset is a person or a document, after the other
// listeners have prepared the form. The form receives the handler as a unique_ptr and so owns it.
void OnPrepareFormForReliableButton(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
  if (!prepared || !prepared->Form || !IsPersonOrDocumentCard(prepared->Form->DataSet())) return;
  prepared->Form->AddHandler(std::make_unique<TFHSetReliable_Button>(*prepared->Form));
}

// One static handler serves both installing and removing, so the removal refers to the same
// handler that was installed.
core::TEventHandler& ReliableButtonHandler() {
  static core::TEventHandler handler(&OnPrepareFormForReliableButton);
  return handler;
}

}  // namespace

void InstallSetReliableButtons(bool install) {
  // The count is kept between calls, so several callers can ask for the buttons independently.
  static int installs = 0;
  detail::SetupCountedAppHandler(installs, ui::evPrepareForm, ReliableButtonHandler(), install);
}

}  // namespace qel
