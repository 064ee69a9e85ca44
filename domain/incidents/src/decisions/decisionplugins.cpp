// The two commands of event browsers: take a decision on the current event, and assign a
// verification of it.
#include <memory>
#include <string>

#include "core/events.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/incidents/decisionmaker.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

using namespace stmtree;

constexpr int kShortCutCtrlH = 0x4000 | 'H';
constexpr int kShortCutCtrlJ = 0x4000 | 'J';
// The mark of the verifications dataset the command inserts into.
const char* const kAssignTestDataSetAttr = "9F2QQ18WW";

bool DecisionPluginHasRows(ui::TDataSet* data) { return data && data->Active() && !data->IsEmpty(); }

// A command of the browser's pop-up menu: its action and the item that shows it.
ui::TActionComponent& AddCommand(ui::TTableBrowser& browser, const std::string& action, const std::string& item,
                                 const std::string& caption, int shortCut) {
  ui::TMenuComponent& popup = browser.PopupMenu();
  if (popup.FindComponent(action) || browser.FindComponent(action))
    throw ui::EFormError("Действие \"" + action + "\" уже есть у просмотрщика");
  auto* command = popup.Add(std::make_unique<ui::TActionComponent>(action));
  command->Caption = caption;
  command->ShortCut = shortCut;
  auto* menuItem = popup.Add(std::make_unique<ui::TMenuItemComponent>(item));
  menuItem->Caption = caption;
  menuItem->Action = action;
  return *command;
}

class TDecisionPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TDecisionPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddCommand(get_Browser(), "Action_Decision", "TBXItem_Decision", kDecisionFormCaption, kShortCutCtrlH);
    BindAction(
        "Action_Decision", [this] { return GetDataSet() != nullptr; }, [this] { Execute(); });
  }
  const char* ClassName() const override { return "TDecisionPlugIn"; }

 private:
  void Execute() {
    ui::TDataSet* events = GetDataSet();
    if (!DecisionPluginHasRows(events)) return;
    // As the card's decision button: a person who may not change the event does not decide
    // it, unless it was attached to another КУСП record.
    if (!IsEventAddedToAnotherKUSP(*events)) {
      std::string message;
      if (!ui::CheckRowCommandAccess(*events, ui::rcModify, &message)) throw ui::EAccessDenied(message);
    }
    TakeDecision(*events);
  }
};

class TAssignTestPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TAssignTestPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddCommand(get_Browser(), "Action_AssignTest", "TBXItem_AssignTest", "Назначить проверку", kShortCutCtrlJ);
    BindAction(
        "Action_AssignTest", [this] { return GetDataSet() != nullptr; }, [this] { Execute(); });
  }
  const char* ClassName() const override { return "TAssignTestPlugIn"; }

 private:
  void Execute() {
    ui::TDataSet* events = GetDataSet();
    if (!DecisionPluginHasRows(events)) return;
    ui::TDravoConnection& connection = *GetConnection();
    const core::Variant event = events->FieldByName("КодСобытия").Value();
    std::unique_ptr<ui::TDataSet> verifications = ui::CreateDataSet(connection, std::string(snSB_VERIF));
    dataschema::ITableSpecPtr spec;
    ISelectPtr select = ui::SelectTableFields(connection, std::string(snSB_VERIF), {}, "t", spec);
    select->Where(Compare(QRName("t", "КодСобытия"), coEqual, Value(event, "LARGEINT")));
    verifications->SetRequest(Cursor()->SetSelect(select));
    verifications->AddAttr(kAssignTestDataSetAttr, core::Variant(true));
    core::InstallEventHandler(verifications.get(), ui::evDataSetGetFieldPresets,
                              core::TEventHandler([event](core::TComEvent& e) {
                                core::PassEvent(e);
                                if (auto* data = e.DataAs<ui::TNewObjectDefaultsData>(); data && data->Presets)
                                  data->Presets->push_back({"КодСобытия", event, ui::fpkFixed});
                              }));
    verifications->Open();
    // Made now, the record's controller asks for those presets when the insert starts.
    ui::CreateRecordController(*verifications);
    ui::PerformRowCommand(*verifications, ui::rcInsert);
  }
};

}  // namespace

void RegisterDecisionPlugIns(bool install) {
  RegisterTableBrowserPlugInClass<TDecisionPlugIn>("TDecisionPlugIn", install);
  RegisterTableBrowserPlugInClass<TAssignTestPlugIn>("TAssignTestPlugIn", install);
}

}  // namespace qel
