// Three yes/no questions the audit and the login control ask on the event bus before they
// act, so that a database edition can answer them for its connections (the event is sent
// with the sender's default answer as its default procedure):
//
//   "3GG7J7JB"   must the reason of the request be asked when a data-change card opens?
//   "6W7MCBJL3"  must it be asked before a desk-menu report runs?
//   "EPLO3CEUG"  does the check of logins from several IP addresses run for this login?
#pragma once

#include "ui/rowcommand.h"

namespace core {
class TWBaseClass;
}
namespace ui {
class TDataSet;
class TDravoConnection;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

extern const char* const evNeedReasonForDataChange;   // "3GG7J7JB"
extern const char* const evNeedReasonForReport;       // "6W7MCBJL3"
extern const char* const evMultiIpLoginCheckEnabled;  // "EPLO3CEUG"

struct TNeedReasonForDataChangeEvent {
  ui::TDataSet* DataSet = nullptr;
  ui::TRowCommand RowCommand = ui::rcView;
  ui::tCommonViewEditForm* Form = nullptr;
  bool Answer = false;
};
struct TNeedReasonForReportEvent {
  core::TWBaseClass* Object = nullptr;
  ui::TDravoConnection* Connection = nullptr;
  bool Answer = false;
};
struct TMultiIpLoginCheckEnabledEvent {
  ui::TDravoConnection* Connection = nullptr;
  bool Answer = false;
};

}  // namespace qel
