// The table-browser window: a form around one table browser (by default the framework's
// frame, a label over the browser), shown to look at a table ("View") or to choose one of
// its rows ("Choice"). A "Choice" form shows the browser's "Choice" layout, every other
// mode (a form's own, such as one a handler answers) the "View" layout.
//
// CreateTableBrowserForm asks "IT42KSM3E" for the form first (payload
// TCreateTableBrowserFormEvent: a handler that makes one sets Form and marks the event
// handled); nobody answering, it makes the default form. Either way it then activates the
// form on the connection: the browser gets a dataset of the table, the layout of the mode,
// its caption, an open dataset, and is announced ("GFQK08AMF").
#pragma once

#include <memory>
#include <string>

#include "ui/tablebrowser.h"

namespace ui {

class TDravoConnection;

extern const char* const evCreateTableBrowserForm;  // "IT42KSM3E"

inline constexpr const char* kTableBrowserFormFrame = "{5B0C2E61-3F4A-4C8E-9A1D-7E2F60C1A002}";
inline constexpr const char* kViewMode = "View";
inline constexpr const char* kChoiceMode = "Choice";

class TTableBrowserForm : public TForm {
 public:
  // loadFrame: the framework's frame; a form bringing its own frame passes false and
  // names its browser with SetBrowser.
  explicit TTableBrowserForm(bool loadFrame = true);
  ~TTableBrowserForm() override;
  const char* ClassName() const override { return "TTableBrowserForm"; }

  TTableBrowser* Browser() const { return browser_; }
  void SetBrowser(TTableBrowser* browser) { browser_ = browser; }
  std::string Mode = kViewMode;

  // See the header's note. EFormError when the form has no browser.
  void Activate(TDravoConnection& connection, const std::string& table);
  // Chooses the current row of a "Choice" form: the grid's "IHDFXRTEW" when it confirms
  // choices itself, then the form closes with mrOk. False when the form is not a choice,
  // the list is empty or the grid refused.
  bool Choose();

 private:
  TTableBrowser* browser_ = nullptr;
};

// Payload of "IT42KSM3E".
struct TCreateTableBrowserFormEvent {
  std::string TableName;
  std::string Mode;
  TComponent* Owner = nullptr;
  std::unique_ptr<TTableBrowserForm> Form;
};

std::unique_ptr<TTableBrowserForm> CreateTableBrowserForm(TDravoConnection& connection, const std::string& table,
                                                          const std::string& mode, TComponent* owner = nullptr);

}  // namespace ui
