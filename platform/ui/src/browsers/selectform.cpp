/*
 * Asks by event for a select form for the browser's table and gives the answer to the browser.
 */
#include "ui/selectform.h"

#include <utility>

#include "core/events.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evCreateSelectForm = "27IRGAU94";

void CreateSelectForm(TTableBrowser& browser) {
  TCreateSelectFormEvent ask{browser.TableName, &browser, nullptr};
  core::SendEvent(nullptr, evCreateSelectForm, &ask);
  // If no handler supplied a form, this sets null and so drops the browser's former form.
  browser.SetSelectForm(std::move(ask.Form));
}

}  // namespace ui
