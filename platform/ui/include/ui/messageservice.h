// The message service: the list of messages the program has shown the person as pop-ups
// (the envelope in the corner of the screen). A message is shown through the interaction
// port; clicking its pop-up, or clicking or opening it in the list, tells the program by an
// application event with the message's id, so that whoever showed it can act:
//
//   const int id = ui::ShowPopupMessage("Отчёт \"Сводка\" выполнен.", listText, popupText, 0, 10000);
//   core::InstallAppEventHandler(ui::evMessageServiceMessageClick, onClick);   // payload TMessageServiceEvent
//   ...
//   ui::DeleteMessageFromService(id);
//
// A click on the pop-up is delivered at the next idle moment, never inside the call that
// shows it: the caller has its id and its handler in place by then. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

extern const char* const evMessageServiceMessageOpen;   // "2NCGQLK9D"
extern const char* const evMessageServiceMessageClick;  // "11CXOQJH"

// The payload of both events; a handler that acts on the message marks it handled.
struct TMessageServiceEvent {
  int MessageId = 0;
  bool Handled = false;
};

struct TServiceMessage {
  int Id = 0;
  int Kind = 0;  // 0 ordinary, 1 error
  std::string Title;
  std::string Text;       // shown in the list
  std::string PopupText;  // shown in the pop-up ("" : the text)
};

// Adds the message and shows its pop-up; answers its id (never 0, never reused).
int ShowPopupMessage(const std::string& title, const std::string& text, const std::string& popupText, int kind,
                     std::uint32_t milliseconds);
// Removes the message; raises EError for an id the service does not hold.
void DeleteMessageFromService(int id);
// The messages held, oldest first.
std::vector<TServiceMessage> ServiceMessages();
bool HasServiceMessage(int id);

// The person clicks or opens a message of the list: the event goes out now. Answers
// whether a handler marked it handled; an id the service does not hold sends nothing.
bool ClickServiceMessage(int id);
bool OpenServiceMessage(int id);

// Forgets every message, and clicks not yet delivered (a new program run: tests).
void ResetMessageService();

}  // namespace ui
