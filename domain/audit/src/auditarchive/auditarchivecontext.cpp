/*
 * Ties datasets over main audit group tables to the archive chosen on their desktop. The desktop
 * keeps the archive number as an attribute; when a dataset's context is requested, the handler
 * finds the desktop through its live forms and adds or removes the archive context to match. The
 * search depends on a shared list that a desktop joins in its constructor and leaves in its
 * destructor.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditarchive.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

const char* const kAuditArchiveDesktopAttr = "JCI9GEKGW";

namespace {

// Holds plain pointers, so the destructor's erase is what keeps a destroyed desktop out of later
// searches.
std::vector<TDesktop*>& LiveDesktops() {
  static std::vector<TDesktop*> desktops;
  return desktops;
}

TDesktop* DesktopHoldingForm(const std::function<bool(ui::TForm&)>& matches) {
  for (TDesktop* desktop : LiveDesktops())
    for (ui::TForm* form : desktop->Forms())
      if (matches(*form)) return desktop;
  return nullptr;
}

void OnGetClientDataSetContext(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* dataSet = event.DataAs<ui::TDataSet>();
  if (!dataSet) return;
  const dataschema::ITableSpecPtr table = dataSet->GetTableSpec();
  if (!table || !IsTableInMainAuditGroup(*table)) return;
  TDesktop* desktop = DesktopOfDataSet(*dataSet);
  if (!desktop) return;
  const core::Variant archive = desktop->get_Attr(kAuditArchiveDesktopAttr);
  if (archive.IsEmptyOrNull()) {
    // No archive is chosen, so a context left by an earlier choice has to go, or the dataset would
    // go on reading that archive.
    dataSet->RemoveContext(kAuditArchiveContext);
    return;
  }
  dataSet->AddContext(std::make_unique<ui::TDataSetContext>(kAuditArchiveContext, std::to_string(archive.AsInt64())));
}

}  // namespace

TDesktop::TDesktop() { LiveDesktops().push_back(this); }

TDesktop::~TDesktop() {
  auto& desktops = LiveDesktops();
  desktops.erase(std::remove(desktops.begin(), desktops.end(), this), desktops.end());
}

void TDesktop::AddForm(ui::TForm& form) { forms_.emplace_back(&form); }

std::vector<ui::TForm*> TDesktop::Forms() const {
  std::vector<ui::TForm*> forms;
  // References to closed forms stay in forms_ and are skipped here at each read.
  for (const core::TSafeRef<ui::TForm>& form : forms_)
    if (ui::TForm* live = form.Get()) forms.push_back(live);
  return forms;
}

// Looks first for a form showing the dataset itself, then climbs through source datasets: a card
// opened from a card opened from a browser reaches the browser's desktop in two recursive steps.
// The source != &dataSet test stops a card that is its own source from recursing on itself.
TDesktop* DesktopOfDataSet(ui::TDataSet& dataSet) {
  if (TDesktop* desktop = DesktopHoldingForm([&](ui::TForm& form) {
        if (auto* browserForm = dynamic_cast<ui::TTableBrowserForm*>(&form))
          return browserForm->Browser() && browserForm->Browser()->DataSet() == &dataSet;
        auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form);
        return card && card->DataSet() == &dataSet;
      }))
    return desktop;
  // A card's dataset belongs where the dataset the card was opened from does.
  if (ui::tCommonViewEditForm* card = ui::TryFindDataChangeForm(&dataSet))
    if (ui::TDataSet* source = card->SourceDataSet(); source && source != &dataSet) return DesktopOfDataSet(*source);
  return nullptr;
}

void InstallAuditArchiveContext(bool install) {
  core::SetupAppEventHandler(ui::evGetClientDataSetContext, core::ProcToEventHandler(&OnGetClientDataSetContext),
                             install);
}

}  // namespace qel
