/*
 * Adds the identification commands to the table browser's menus. One plug-in starts a run over the
 * browsed records at once, with no limit on photo kinds. The other asks for the kinds first, and
 * can also narrow the browser by a request filled in by the user. Both runs end in the same
 * function, which opens an image window. Registration works in both directions, and removing the
 * plug-ins also closes the windows still open.
 */
#include <memory>
#include <vector>

#include "qel/audit/identdesktop.h"
#include "qel/audit/identparams.h"
#include "qel/audit/identrequest.h"
#include "qel/core/tablebrowserplugins.h"
#include "ui/dataset.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

const char* const kIdentMenu = "Опознание";
const char* const kBuildIdentRequestMenu = "Запрос на опознание";

// Accepts a null dataset, so menu updates can call it before the browser has any data.
bool IdentPluginHasRows(const ui::TDataSet* data) { return data && data->Active() && !data->IsEmpty(); }

// The browser's controls stay disabled while it is narrowed, whatever happens.
class TBrowserControlsDisabled {
 public:
  // Remembers the earlier state instead of assuming it was enabled, so a browser that was already
  // disabled stays so afterwards.
  explicit TBrowserControlsDisabled(ui::TTableBrowser& browser) : browser_(browser), was_(browser.Enabled) {
    browser_.Enabled = false;
  }
  ~TBrowserControlsDisabled() { browser_.Enabled = was_; }
  TBrowserControlsDisabled(const TBrowserControlsDisabled&) = delete;
  TBrowserControlsDisabled& operator=(const TBrowserControlsDisabled&) = delete;

 private:
  ui::TTableBrowser& browser_;
  bool was_;
};

// Rows and connection are checked again here, as the data may have changed since the menu item was
// last updated. The returned desktop is not needed: the desktop list owns it, and null means there
// were no photos.
void RunIdentification(ui::TTableBrowserPlugIn& plugIn, TPhotoCondition condition) {
  ui::TDataSet* records = plugIn.GetDataSet();
  ui::TDravoConnection* connection = plugIn.GetConnection();
  if (!IdentPluginHasRows(records) || !connection) return;
  CreateImageFormDesktop(*connection, *records, std::move(condition));
}

class TSobitIdentificationPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TSobitIdentificationPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        "Action_RunIdentification", SIdentRunMenu, [this] { return IdentPluginHasRows(GetDataSet()); },
        [this] { RunIdentification(*this, {}); });
  }
  const char* ClassName() const override { return "TSobitIdentificationPlugIn"; }
};

class TLicoIdentificationPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TLicoIdentificationPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    ui::TMenuItemComponent& group = AddSubMenu("MenuItem_Identification", kIdentMenu);
    AddSubMenuItem(
        group, "Action_RunIdentification", SIdentRunMenu, [this] { return IdentPluginHasRows(GetDataSet()); },
        [this] { ChoosePhotoKindsAndRun(); });
    AddSubMenuItem(
        group, "Action_BuildIdentRequest", kBuildIdentRequestMenu, [] { return true; }, [this] { BuildRequest(); });
  }
  const char* ClassName() const override { return "TLicoIdentificationPlugIn"; }

 private:
  void ChoosePhotoKindsAndRun() {
    ui::TDravoConnection* connection = GetConnection();
    std::vector<std::int64_t> kinds;
    // Cancelling the choice of kinds ends the command without opening anything.
    if (!connection || !TryGetPhotoTypesCond(*connection, kinds)) return;
    // The kinds are captured by value because the photo set keeps the condition and calls it again
    // for its count, after this function has returned.
    RunIdentification(*this, [kinds](const std::string& alias) { return PhotoKindsCondition(kinds, alias); });
  }
  void BuildRequest() {
    ui::TDataSet* persons = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!persons || !connection) return;
    // Loaded on first use and kept, with the last parameters, for the life of the browser.
    if (!module_) module_ = LoadIdentParamsDataModule(*connection);
    ui::TDataSet& params = GetParamsMDS(*module_);
    ui::TDataSet& osob = GetOsobMDS(*module_);
    ui::TDataSet& prim = GetPrimMDS(*module_);
    // The browser is still untouched here, so a cancelled request leaves its rows as they were.
    if (!TryGetReqParams(params, osob, prim)) return;
    // Disabled after the dialog and restored on leaving the scope, also when applying the request
    // throws.
    TBrowserControlsDisabled disabled(get_Browser());
    ApplyIdentRequest(*persons, IdentRequestParamsOf(params, osob, prim));
  }

  std::unique_ptr<TIdentParamsModule> module_;
};

}  // namespace

// With install false, the same calls take the plug-ins and the card frame away again.
void RegisterIdentificationPlugIns(bool install) {
  RegisterTableBrowserPlugInClass<TSobitIdentificationPlugIn>("InstallSobitIdentificationPlugIn", install);
  RegisterTableBrowserPlugInClass<TLicoIdentificationPlugIn>("InstallLicoIdentificationPlugIn", install);
  InstallIdentSignCardFrame(install);
  // Windows still open end their runs while the connection they audit on is still there.
  if (!install) CloseAllIdentDesktops();
}

}  // namespace qel
