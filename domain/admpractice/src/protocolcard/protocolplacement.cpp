// A ruling on the protocol ("Вынести определение"): the ruling card opened for a new ADM_DIR
// row fixed to the protocol.
#include <memory>
#include <string>

#include "core/events.h"
#include "protocolcard/protocolcardparts.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/qeldbc.h"
#include "triggers/triggerkit.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"

namespace qel {

namespace {

// Opens the card for a new ADM_DIR row whose "КодАдмНар." is fixed to the protocol's value, and
// binds this to an action on the protocol card. The action first posts a pending edit or insert,
// then GivePlacement checks that the protocol may still be edited and runs a short-lived helper.
// The helper issues an insert command on its own ADM_DIR selector, and its event handler presets
// the dataset prepared for that command, so the handler has to be installed before the command
// runs.
class TGivePlacement : public core::TWBaseClass {
 public:
  explicit TGivePlacement(ui::TDataSet& protocol)
      : protocol_(protocol),
        rulings_(ui::CreateDataSetSelector(detail::ConnectionOf(protocol), std::string(snADM_DIR), {},
                                           {{"id_ADMDIR", core::Variant::Null()}})) {
    rulings_->AddAttr(kPlacementDataSetAttr, core::Variant(true));
    core::InstallEventHandler(rulings_.get(), ui::evPrepareRowCommandDataSet,
                              core::EventMethod(this, &TGivePlacement::OnPrepare));
  }
  const char* ClassName() const override { return "TGivePlacement"; }

  void Run() { ui::PerformRowCommand(*rulings_, ui::rcInsert); }

 private:
  void OnPrepare(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepare = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
    if (!prepare || !prepare->DataSet) return;
    prepare->DataSet->AddAttr(kPlacementPreparedAttr, core::Variant(true));
    // The code is read from the protocol while the command is being prepared, not when the helper
    // is built.
    ui::CreateRecordController(*prepare->DataSet)
        .AddPreset({"КодАдмНар.", protocol_.FieldByName("КодАдмНар.").get_Value(), ui::fpkFixed, false, true});
  }
  // Not owned; the protocol has to outlive the run, because OnPrepare reads from it.
  ui::TDataSet& protocol_;
  std::unique_ptr<ui::TDataSet> rulings_;
};

}  // namespace

void GivePlacement(ui::TDataSet& protocol) {
  if (!IsProtocolEditEnabled(protocol)) throw ui::EAbort(kProtocolTransferredText);
  // The temporary lives to the end of this statement, so its selector and event handler exist only
  // while Run is executing.
  TGivePlacement(protocol).Run();
}

namespace protocolcard {

namespace {

class TFHGivePlacement : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHGivePlacement(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    auto& action = Require<ui::TActionComponent>(card, "Action_GivePlacement");
    core::InstallEventHandler(&action, ui::evActionUpdate, core::EventMethod(this, &TFHGivePlacement::OnUpdate));
    core::InstallEventHandler(&action, ui::evActionExecute, core::EventMethod(this, &TFHGivePlacement::OnExecute));
  }
  const char* ClassName() const override { return "TFHGivePlacement"; }

 private:
  void OnUpdate(core::TComEvent& event) {
    auto* data = event.DataAs<ui::TActionEvent>();
    ui::TDataSetRecordController* controller = GetRecordController();
    // A record controller decides when there is one; without it the action is open unless the form
    // is read-only.
    if (data && data->Action) data->Action->Enabled = controller ? controller->CanChangeRecord() : !Form().ReadOnly();
    event.Handled = true;
  }
  void OnExecute(core::TComEvent& event) {
    event.Handled = true;
    ui::TDataSet& data = *GetDataSet();
    // The protocol is stored before the ruling opens, so the ruling takes its code from a posted
    // row. When the controller's Post returns false, no ruling is started.
    if (data.State() == ui::dsEdit || data.State() == ui::dsInsert) {
      ui::TDataSetRecordController* controller = GetRecordController();
      if (controller) {
        if (!controller->Post()) return;
      } else {
        data.Post();
      }
    }
    GivePlacement(data);
  }
};

}  // namespace

void InstallGivePlacement(ui::tCommonViewEditForm& card) { card.AddHandler(std::make_unique<TFHGivePlacement>(card)); }

}  // namespace protocolcard

}  // namespace qel
