// The application event a browser raises when it applies a named layout ("CSB2QSPS7",
// payload TApplyLayoutEvent): a handler that lays the browser out itself (a relation
// browser showing the related objects, a wanted-list section with a stored layout of its
// own) applies its layout and marks the event handled; otherwise the table's layout of
// that name is applied (browserlayout.h).
#pragma once

#include <string>

namespace ui {

class TTableBrowser;

extern const char* const evTableBrowserApplyLayout;  // "CSB2QSPS7" (application; TApplyLayoutEvent)

struct TApplyLayoutEvent {
  TTableBrowser* Browser = nullptr;
  std::string LayoutName;
};

}  // namespace ui
