// A table-browser window built around a frame resource: the frame is loaded into the window
// and its table browser (named) becomes the window's browser. The window takes the frame's
// size once, stands in the centre of the main form, and a browser computing its height adds
// the room the frame's other controls take. The photo table's browser window is one
// (OnCreateTableBrowserForm answers "IT42KSM3E" for OB_PHOTO in the modes "WithFrame" and
// "WithFrameSorted", the latter newest photo first).
#pragma once

#include <string>

#include "core/events.h"
#include "ui/tablebrowserform.h"

namespace qel {

inline constexpr const char* kPhotoBrowserFrameId = "{543501A4-7DF2-4547-BFCD-FF8130677DCD}";
inline constexpr const char* kPhotoBrowserName = "TableBrowser_OB_PHOTO";

class TTableBrowserFormWithFrame : public ui::TTableBrowserForm {
 public:
  // EFormError when the frame resource is missing or has no table browser of that name.
  TTableBrowserFormWithFrame(ui::TComponent* owner, const std::string& frameId, const std::string& browserName);
  ~TTableBrowserFormWithFrame() override;
  const char* ClassName() const override { return "TTableBrowserFormWithFrame"; }

  // The browser's rows come ordered by the field once the form is activated.
  void SortBy(const std::string& fieldName, bool descending);

 private:
  void OnCalcHeight(core::TComEvent& event);
  void OnBrowserCreated(core::TComEvent& event);

  std::string sortField_;
  bool sortDescending_ = false;
  core::TEventHandler createdHandler_;
};

// The handler of "IT42KSM3E" (row 6 of the library's start-up).
void OnCreateTableBrowserForm(void* data, core::TComEvent& event);

}  // namespace qel
