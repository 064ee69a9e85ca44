// Objects that hang on a table browser of a middleware dataset (AttachBrowserHandlers,
// run for each announced browser, "GFQK08AMF"):
//
// ThTableBrowserCursorWasClosed answers the dataset's "IZHOSVG58" (its server cursor went
// with an old session): the user is told with SCursorWasClosed, as a hint over the
// browser's grid when the grid exists and is visible, else in a warning box; the dataset
// then fetches nothing instead of raising. It frees itself with the browser.
//
// ThRequeryDatasetOnCodeChanged, made when the browser's grid has a code-view field:
// when a card opened from the browser to edit a record ("I4ZRV03PO" with row command 2)
// posts a changed value of that field, the browser's dataset is re-queried at the next
// idle time (held while the connection runs an asynchronous request). A value changed and
// changed back before the post requeries nothing. It frees itself with the dataset.
#pragma once

#include <memory>
#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace core {
class tIdleClient;
}
namespace ui {
class TBrowserGrid;
class TDataSet;
class TTableBrowser;
}  // namespace ui

namespace mwclient {

class ThTableBrowserCursorWasClosed : public core::TWBaseClass {
 public:
  explicit ThTableBrowserCursorWasClosed(ui::TTableBrowser& browser);
  ~ThTableBrowserCursorWasClosed() override;
  const char* ClassName() const override { return "ThTableBrowserCursorWasClosed"; }

 private:
  void hnd_CursorWasClosed(core::TComEvent& event);
  void hnd_BrowserDestroying(core::TComEvent& event);
  ui::TTableBrowser& browser_;
  core::TSafeRef<ui::TDataSet> dataSet_;
};

class ThRequeryDatasetOnCodeChanged : public core::TWBaseClass {
 public:
  ThRequeryDatasetOnCodeChanged(ui::TBrowserGrid* owner, std::string fieldName, ui::TDataSet& dataSet);
  ~ThRequeryDatasetOnCodeChanged() override;
  const char* ClassName() const override { return "ThRequeryDatasetOnCodeChanged"; }
  // The idle client that re-queries (enabled once a changed value was posted).
  core::tIdleClient& IdleClient() const { return *idle_; }

 private:
  void Requery();
  void hnd_PrepareRowCommandDataSet(core::TComEvent& event);
  void hnd_BeforePost(core::TComEvent& event);
  void hnd_AfterPost(core::TComEvent& event);
  void hnd_DataSetDestroying(core::TComEvent& event);

  ui::TBrowserGrid* owner_;
  std::string fieldName_;
  ui::TDataSet& dataSet_;
  std::unique_ptr<core::tIdleClient> idle_;
  core::Variant remembered_;
};

// Hangs the handler objects on the browser (they free themselves).
void AttachBrowserHandlers(ui::TTableBrowser& browser);

}  // namespace mwclient
