// A browser's selection form: the form where its user states which rows of the table to
// select. A browser applying a layout of its table (ApplyLayout by name, when no handler
// lays it out itself) asks for its selection form with the application event
// "27IRGAU94" (payload TCreateSelectFormEvent): a handler that has a form for the table
// sets Form and marks the event handled. Unanswered, the browser has none: its rows are
// those its requests select. The browser keeps the form (TTableBrowser::SelectForm) until
// its next layout asks again.
#pragma once

#include <memory>
#include <string>

namespace ui {

class TForm;
class TTableBrowser;

extern const char* const evCreateSelectForm;  // "27IRGAU94" (application; TCreateSelectFormEvent)

struct TCreateSelectFormEvent {
  std::string TableName;
  TTableBrowser* Browser = nullptr;
  std::unique_ptr<TForm> Form;
};

// Sends "27IRGAU94" for the browser's table and hands the answer to the browser.
void CreateSelectForm(TTableBrowser& browser);

}  // namespace ui
