// The two application events through which report runs go to the background executor:
// "4B23RST9O" (a desk-menu report is about to run) and "GHE6PM50G" (a report stream is to be
// run, with a background flag). The domain library installs the handlers at start-up.
//
//   TRWFDeskMenuReportEvent data{&connection, &dataSet, {storageCode, "Лица", true}};
//   core::SendEvent(nullptr, qel::evRWFDeskMenuReport, &data);   // data.Handled: ordered
#pragma once

#include <string>

#include "core/variant.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

extern const char* const evRWFDeskMenuReport;  // "4B23RST9O"
extern const char* const evRWFStreamReport;    // "GHE6PM50G"

// What the desk menu's cached item tells of its report.
struct TRWFDeskMenuItem {
  core::Variant StorageCode;  // DSKSTRG "КодХран"
  std::string Caption;
  // The framework's answer whether the result of the item is to be waited for.
  bool NeedWaitResult = false;
};

struct TRWFDeskMenuReportEvent {
  ui::TDravoConnection* Connection = nullptr;
  ui::TDataSet* DataSet = nullptr;  // the browser's data set, null without a browser
  TRWFDeskMenuItem Item;
  bool Handled = false;
};

struct TRWFStreamReportEvent {
  ui::TDravoConnection* Connection = nullptr;
  ui::TDataSet* DataSet = nullptr;
  std::string Container;
  std::string Caption;
  bool Background = false;
  bool Check = false;
  bool Handled = false;
};

// The desk-menu item's report in background: the storage-code order with the item's caption.
void BkgRWFReportExecution(ui::TDravoConnection& connection, ui::TDataSet* dataSet, const TRWFDeskMenuItem& item);

// Installs (true) or removes (false) both handlers, the report components' classes and the
// desk-menu template print (ui/deskmenureport.h), which orders the stored template in
// background; installing twice installs once.
void InstallBkgRWFReportExecution(bool install);

}  // namespace qel
