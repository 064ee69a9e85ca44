/*
 * Puts a record-list menu on a browser and turns its link request into a unification. The
 * constructor builds the menu and subscribes to its event; OnLinkRecords then asks the user and
 * passes the list to the derived class's DoSetIdentity.
 */
#include "identity/identityhandler.h"

#include "core/events.h"
#include "qel/audit/recordidentity.h"
#include "ui/interaction.h"

namespace qel {

const char* const SLinkQuestion = "Установить тождество между выбранными записями?";

namespace detail {

TIdentityHandler::TIdentityHandler(ui::TTableBrowserPlugInHost& host, const std::string& menuFrame)
    : ui::TTableBrowserPlugIn(host),
      menu_(std::make_unique<ui::TBrwH_LinkRecordsMenuHandler>(get_Browser(), "actCloseList", "actSetIdentity",
                                                               menuFrame)) {
  core::InstallEventHandler(menu_.get(), ui::evLinkRecords, core::EventMethod(this, &TIdentityHandler::OnLinkRecords));
}

TIdentityHandler::~TIdentityHandler() = default;

void TIdentityHandler::OnLinkRecords(core::TComEvent& event) {
  auto* link = event.DataAs<ui::TLinkRecordsEvent>();
  if (!link || !link->List) return;
  event.Handled = true;
  // Set before the question, so a refusal or an exception from DoSetIdentity leaves the result
  // false.
  link->Result = false;
  if (ui::MessageDlg(ui::mtWarning, SLinkQuestion, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes) return;
  DoSetIdentity(*link->List);
  link->Result = true;
}

}  // namespace detail

// Gives the first match or null; the menu stays owned by its handler.
ui::TBrwH_LinkRecordsMenuHandler* FindIdentityListMenu(ui::TTableBrowser& browser) {
  for (ui::TTableBrowserPlugIn* plugIn : browser.PlugInHost().PlugIns())
    if (auto* handler = dynamic_cast<detail::TIdentityHandler*>(plugIn)) return &handler->Menu();
  return nullptr;
}

}  // namespace qel
