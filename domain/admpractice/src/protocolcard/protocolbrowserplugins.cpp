// The commands of every SU_ADM table browser: fill of the budget code and the payment
// identifier, the ruling on placement, acceptance of a protocol sent by territoriality
// (register new, link) and its return. A browser made while an acceptance runs (the
// record choices of the acceptance itself) gets neither the acceptance nor the return.
#include <memory>
#include <string>

#include "qel/admpractice/acceptprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/tablebrowserplugins.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace qel {

// Every plug-in adds its menu items in its constructor, pairing a check that enables the item with
// the action it starts. The actions work on the browser's own data set and leave the real work to
// functions such as FillSU_ADMKbkAndUin, GivePlacement and ReturnProtocol.
// RegisterProtocolBrowserPlugIns at the end makes the four concrete classes known to the browsers.
const char* const SFillKbkAndUinBothFilled = "Заполнение КБК и УИН отменено, поскольку оба поля уже заполнены.";

namespace {

// The order of the tests matters: a browser may have no data set, and IsEmpty() is asked only of
// an open one. The items use this as their enabling check, and their actions then dereference
// GetDataSet() without testing it.
bool HasRows(ui::TTableBrowserPlugIn& plugIn) {
  ui::TDataSet* data = plugIn.GetDataSet();
  return data && data->Active() && !data->IsEmpty();
}

// Whether the person may change the browser's current protocol; a refusal raises the
// access-denied error with the checkers' text.
void CheckModifyAccess(ui::TDataSet& dataSet) {
  std::string message;
  if (ui::CheckRowCommandAccess(dataSet, ui::rcModify, &message)) return;
  // A refusal that comes without a text gets the general wording instead.
  throw ui::EAccessDenied(message.empty() ? std::string(kNoRightsForOperationText) : message);
}

class TSU_ADM_FillKbkAndUinPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TSU_ADM_FillKbkAndUinPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        "SU_ADM_FillKbkAndUin", "Заполнить КБК И УИН", [this] { return HasRows(*this); }, [this] { Fill(); });
  }
  const char* ClassName() const override { return "TSU_ADM_FillKbkAndUinPlugIn"; }

 private:
  void Fill() {
    ui::TDataSet& source = *GetDataSet();
    // The right is tested before PrepareRowCommand, so a refused person leaves no row prepared and
    // no edit begun.
    CheckModifyAccess(source);
    // Declared before the guard below, so it is destroyed after it: Cancel() in the guard's
    // destructor still finds a live data set.
    std::unique_ptr<ui::TDataSet> owned;
    ui::TDataSet* prepared = ui::PrepareRowCommand(source, ui::rcModify, &owned);
    if (!prepared) return;
    // Ends the prepared edit on each way out, exceptions included. After a successful fill the
    // state is no longer edit or insert, and nothing is cancelled.
    struct TDropEdit {
      ui::TDataSet* Data;
      ~TDropEdit() {
        if (Data->State() == ui::dsEdit || Data->State() == ui::dsInsert) Data->Cancel();
      }
    } dropEdit{prepared};
    // One empty field is enough to run the fill: with "КБК" filled and "УИН" null the card is
    // made, and the message appears only when both hold values.
    if (prepared->FieldByName("КБК").IsNull() || prepared->FieldByName("УИН").IsNull()) {
      // The card is not shown here. It is held until the fill returns because card handlers, such
      // as the calculation before a save, hook the data set's events.
      std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateForm(*prepared, ui::rcModify);
      FillSU_ADMKbkAndUin(*prepared);
      return;
    }
    ui::MessageDlg(ui::mtInformation, SFillKbkAndUinBothFilled);
  }
};

class TSU_ADM_GivePlacementPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TSU_ADM_GivePlacementPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        "SU_ADM_GivePlacement", "Вынести определение", [this] { return HasRows(*this); },
        [this] {
          // The item is enabled by the presence of rows alone, so the right to the current row is
          // tested at the click.
          CheckModifyAccess(*GetDataSet());
          GivePlacement(*GetDataSet());
        });
  }
  const char* ClassName() const override { return "TSU_ADM_GivePlacementPlugIn"; }
};

// The base of the acceptance and return commands: none while an acceptance runs. A derived
// plug-in calls AddMenuItems at the end of its constructor.
class TSU_ADM_ProtocolPlugin : public ui::TTableBrowserPlugIn {
 public:
  using ui::TTableBrowserPlugIn::TTableBrowserPlugIn;
  const char* ClassName() const override { return "TSU_ADM_ProtocolPlugin"; }

 protected:
  virtual void DoAddMenuItems() = 0;
  void AddMenuItems() {
    // Asked once, while the plug-in is constructed: a browser opened before an acceptance keeps
    // its items during it.
    if (IsTransferingProtocolStarted()) return;
    DoAddMenuItems();
  }
  bool hnd_Action_Update() { return HasRows(*this); }
};

class TSU_ADM_AcceptProtocolPlugin : public TSU_ADM_ProtocolPlugin {
 public:
  explicit TSU_ADM_AcceptProtocolPlugin(ui::TTableBrowserPlugInHost& host) : TSU_ADM_ProtocolPlugin(host) {
    // Called here and not in the base constructor, where the virtual DoAddMenuItems would not yet
    // reach this class.
    AddMenuItems();
  }
  const char* ClassName() const override { return "TSU_ADM_AcceptProtocolPlugin"; }

 protected:
  void DoAddMenuItems() override {
    // The parent item has no action of its own; the two ways of acceptance hang under it, and both
    // are enabled by the shared row check.
    ui::TMenuItemComponent& accept =
        AddSubMenu("SU_ADM_AcceptProtocol", "Принять Адмпротокол, поступивший по территориальности");
    AddSubMenuItem(
        accept, "SU_ADM_AcceptProtocol_New", "Зарегистрировать новый адмпротокол",
        [this] { return hnd_Action_Update(); }, [this] { hnd_Action_NewProtocol_Execute(); });
    AddSubMenuItem(
        accept, "SU_ADM_AcceptProtocol_Link", "Связать с уже зарегистрированным адмпротоколом",
        [this] { return hnd_Action_Update(); }, [this] { hnd_Action_LinkToRegisteredProtocol_Execute(); });
  }

 private:
  void hnd_Action_NewProtocol_Execute() { RegisterNewProtocol(*GetDataSet()); }
  void hnd_Action_LinkToRegisteredProtocol_Execute() { LinkToRegisteredProtocol(*GetDataSet()); }
};

class TSU_ADM_ReturnProtocolPlugin : public TSU_ADM_ProtocolPlugin {
 public:
  explicit TSU_ADM_ReturnProtocolPlugin(ui::TTableBrowserPlugInHost& host) : TSU_ADM_ProtocolPlugin(host) {
    AddMenuItems();
  }
  const char* ClassName() const override { return "TSU_ADM_ReturnProtocolPlugin"; }

 protected:
  void DoAddMenuItems() override {
    AddMenuItem(
        "SU_ADM_ReturnProtocol", "Возврат Адмпротокола, поступившего по территориальности",
        [this] { return hnd_Action_Update(); }, [this] { hnd_Action_Execute(); });
  }

 private:
  void hnd_Action_Execute() { ReturnProtocol(*GetDataSet()); }
};

}  // namespace

// The flag goes unchanged to each class, so one function serves both directions. The names given
// here equal what ClassName() returns in each class.
void RegisterProtocolBrowserPlugIns(bool install) {
  RegisterTableBrowserPlugInClass<TSU_ADM_FillKbkAndUinPlugIn>("TSU_ADM_FillKbkAndUinPlugIn", install);
  RegisterTableBrowserPlugInClass<TSU_ADM_GivePlacementPlugIn>("TSU_ADM_GivePlacementPlugIn", install);
  RegisterTableBrowserPlugInClass<TSU_ADM_AcceptProtocolPlugin>("TSU_ADM_AcceptProtocolPlugin", install);
  RegisterTableBrowserPlugInClass<TSU_ADM_ReturnProtocolPlugin>("TSU_ADM_ReturnProtocolPlugin", install);
}

}  // namespace qel
