// The acceptance commands of every events browser: a sub-menu "Принять КУСП, поступивший по
// территориальности" with register new and link, then the unlink.
#include <string>

#include "acceptance/acceptanceparts.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// Adds three commands to a table browser's menu: two inside a sub-menu and one beside it. Each
// passes the browser's current dataset to a function that does the real work, and one shared test
// enables them, so they switch on and off together. Nothing is stored in the plug-in; the dataset
// is asked for again at every update and click.
class TAcceptKUSPByTerritorialityPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TAcceptKUSPByTerritorialityPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    ui::TMenuItemComponent& accept =
        AddSubMenu("TBXSubmenu_AcceptKUSP", "Принять КУСП, поступивший по территориальности");
    auto update = [this] { return hnd_Action_Update(); };
    AddSubMenuItem(accept, "Action_RegisterNewKUSP", "Зарегистрировать новый КУСП", update,
                   [this] { AcceptKUSPByTerritory_RegisterNew(*GetDataSet()); });
    AddSubMenuItem(accept, "Action_LinkToExistingKUSP", "Связать с уже зарегистрированным КУСП", update,
                   [this] { AcceptKUSPByTerritory_LinkToExisting(*GetDataSet()); });
    AddMenuItem("Action_UnLink", "Разорвать связь по территориальности", update,
                [this] { UnlinkKUSPByTerritory(*GetDataSet()); });
  }
  const char* ClassName() const override { return "TAcceptKUSPByTerritorialityPlugIn"; }

 private:
  // The tests run from left to right: a missing, closed or empty dataset ends the check before the
  // last call, which takes the dataset by reference.
  bool hnd_Action_Update() {
    ui::TDataSet* data = GetDataSet();
    return data && data->Active() && !data->IsEmpty() && CanEventBeAcceptedByTerritoriality(*data);
  }
};

}  // namespace

namespace acceptance {

void RegisterAcceptPlugIn(bool install) {
  RegisterTableBrowserPlugInClass<TAcceptKUSPByTerritorialityPlugIn>("TAcceptKUSPByTerritorialityPlugIn", install);
}

}  // namespace acceptance

// WriteMovement calls the procedure installed last by its name, so the menu commands need it
// registered too.
void RegisterKUSPAcceptanceByTerritory(bool install) {
  acceptance::RegisterAcceptPlugIn(install);
  acceptance::RegisterCopiedRelationsRequest(install);
  acceptance::InstallEventMovementProcedure(install);
}

}  // namespace qel
