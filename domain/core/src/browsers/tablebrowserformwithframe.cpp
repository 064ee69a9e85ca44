/*
 * Builds a table browser window whose layout comes from a frame resource, and answers creation
 * requests for the photo table in one of two modes. The constructor loads the frame, finds the
 * browser in it, sizes and centres the window, then hooks two events: one corrects the browser
 * height calculation, the other waits application-wide for the browser to be announced. SortBy
 * only stores the order; it reaches the dataset when that announcement arrives, so it has to be
 * called before then.
 */
#include "qel/core/tablebrowserformwithframe.h"

#include <algorithm>
#include <memory>

#include "core/casefold.h"
#include "core/format.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/screen.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {
const char* const kWithFrame = "WithFrame";
const char* const kWithFrameSorted = "WithFrameSorted";
const char* const kPhotoDateField = "ДатаФото";
}  // namespace

TTableBrowserFormWithFrame::TTableBrowserFormWithFrame(ui::TComponent*, const std::string& frameId,
                                                       const std::string& browserName)
    : ui::TTableBrowserForm(false) {
  // The destructor does not run for a constructor that throws, so both resource checks come before
  // the application-wide handler is installed.
  if (!ui::LoadFrameResource(frameId, Root())) throw ui::EFormError(core::Format("Ресурс \"%s\" не найден", {frameId}));
  auto* browser = FindComponentAs<ui::TTableBrowser>(browserName);
  if (!browser) throw ui::EFormError(core::Format("В ресурсе \"%s\" нет просмотрщика \"%s\"", {frameId, browserName}));
  if (!browser->Grid()) browser->SetGrid(std::make_unique<ui::TBrowserGrid>("Grid"));
  browser->Grid()->Visible = true;
  SetBrowser(browser);
  // The window takes its content's size once: the frame's own.
  int width = 0, aligned = 0, placed = 0;
  // Children aligned to none of the sides add up their heights and vertical margins, freely placed
  // ones count by their lowest edge, and left or right aligned ones affect only the width. An
  // aligned panel of 30 over a browser of 200 without margins, beside a placed button ending at
  // 180, gives max(230, 180) = 230.
  for (ui::TComponent* child : Root().Children()) {
    if (!child->Visible) continue;
    width = std::max(width, child->Left + child->Width);
    if (child->Align == ui::alNone)
      placed = std::max(placed, child->Top + child->Height);
    else if (child->Align != ui::alLeft && child->Align != ui::alRight)
      aligned += child->Height + child->MarginTop + child->MarginBottom;
  }
  Root().Width = width;
  Root().Height = std::max(aligned, placed);
  Root().Realign();
  // Centres over the main form: with its left edge at 100 and a width of 1000, a window 600 wide
  // starts at 100 + 400 / 2 = 300. Without a main form the position is left alone.
  if (ui::TForm* main = ui::Screen().MainForm()) {
    const ui::TRect bounds = ui::FormBounds(*main);
    Root().Left = bounds.Left + (bounds.Width() - Root().Width) / 2;
    Root().Top = bounds.Top + (bounds.Height() - Root().Height) / 2;
  }
  core::InstallEventHandler(browser, ui::evCalcBrowserHeight,
                            core::EventMethod(this, &TTableBrowserFormWithFrame::OnCalcHeight));
  // Kept in a member because the destructor has to name the same handler to take it off the
  // application's list.
  createdHandler_ = core::EventMethod(this, &TTableBrowserFormWithFrame::OnBrowserCreated);
  core::InstallAppEventHandler(ui::evTableBrowserCreated, createdHandler_);
}

TTableBrowserFormWithFrame::~TTableBrowserFormWithFrame() {
  core::RemoveAppEventHandler(ui::evTableBrowserCreated, createdHandler_);
}

void TTableBrowserFormWithFrame::SortBy(const std::string& fieldName, bool descending) {
  sortField_ = fieldName;
  sortDescending_ = descending;
}

void TTableBrowserFormWithFrame::OnCalcHeight(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCalcBrowserHeightEvent>();
  // Adds the part of the window that is not the browser: a root of 500 with a browser of 420 adds
  // 80.
  if (ui::TTableBrowser* browser = Browser()) data->Height += Root().Height - browser->Height;
}

void TTableBrowserFormWithFrame::OnBrowserCreated(core::TComEvent& event) {
  auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
  ui::TTableBrowser* browser = Browser();
  // Announcements of every browser in the application arrive here, so those of other windows must
  // be dropped.
  if (!host || &host->Browser() != browser || sortField_.empty()) return;
  ui::TDataSet* dataSet = browser->DataSet();
  ui::TDravoConnection* connection = dataSet ? dataSet->GetDBConnection() : nullptr;
  if (!connection) return;
  using namespace stmtree;
  dataschema::ITableSpecPtr spec;
  ISelectPtr select = ui::SelectTableFields(*connection, browser->TableName, {}, "t", spec);
  // The old rows are closed before the request is replaced; the new order shows only after the
  // reopening.
  dataSet->Close();
  dataSet->SetRequest(
      Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("t", sortField_), sortDescending_ ? odDesc : odAsc)));
  dataSet->Open();
}

void OnCreateTableBrowserForm(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCreateTableBrowserFormEvent>();
  if (!core::SameText(data->TableName, std::string(snOB_PHOTO))) return;
  const bool sorted = data->Mode == kWithFrameSorted;
  // Other tables and modes return with Handled untouched, leaving the request to other handlers.
  if (!sorted && data->Mode != kWithFrame) return;
  // A failure frees the form (the unique_ptr) and passes on to the caller.
  auto form = std::make_unique<TTableBrowserFormWithFrame>(data->Owner, kPhotoBrowserFrameId, kPhotoBrowserName);
  if (sorted) form->SortBy(kPhotoDateField, true);
  data->Form = std::move(form);
  event.Handled = true;
}

}  // namespace qel
