// The base of both unification handlers: the browser's record-list menu loaded from the
// handler's menu frame, and its "link the records" answered by the question, then the
// handler's unification.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "ui/recordlist.h"
#include "ui/tablebrowser.h"

namespace qel::detail {

class TIdentityHandler : public ui::TTableBrowserPlugIn {
 public:
  TIdentityHandler(ui::TTableBrowserPlugInHost& host, const std::string& menuFrame);
  ~TIdentityHandler() override;
  const char* ClassName() const override { return "TIdentityHandler"; }
  ui::TBrwH_LinkRecordsMenuHandler& Menu() const { return *menu_; }

 protected:
  virtual void DoSetIdentity(const std::vector<ui::TRecordListRow>& list) = 0;

 private:
  void OnLinkRecords(core::TComEvent& event);
  std::unique_ptr<ui::TBrwH_LinkRecordsMenuHandler> menu_;
};

}  // namespace qel::detail
