#include "ui/tablebrowser.h"

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/interaction.h"

namespace ui {

const char* const evPrepareRowCommandDataSet = "I4ZRV03PO";

const char* const evTableBrowserCreated = "GFQK08AMF";

void TBrowserGrid::ShowHint(const std::string& text, int kind, bool flag, std::uint32_t milliseconds) {
  HintMessage(name_, text, kind, flag, milliseconds);
}

TTableBrowser::TTableBrowser(std::unique_ptr<TDataSet> dataSet, std::unique_ptr<TBrowserGrid> grid)
    : dataSet_(std::move(dataSet)), grid_(std::move(grid)) {}

TTableBrowser::~TTableBrowser() {
  // Objects hung on the browser see it whole while it announces its end.
  NotifyDestroying();
}

void TTableBrowser::Announce() { core::SendEvent(nullptr, evTableBrowserCreated, this); }

}  // namespace ui
