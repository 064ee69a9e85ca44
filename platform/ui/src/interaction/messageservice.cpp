/*
 * Keeps a list of messages, shows them as popups when an interaction port is set, and turns
 * opening or clicking one into an event. A popup click is queued for an idle moment and then goes
 * through ClickServiceMessage, whose result is the Handled flag left by the event's handlers.
 */
#include "ui/messageservice.h"

#include <algorithm>
#include <memory>

#include "controller/idlecall.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "ui/interaction.h"

namespace ui {

const char* const evMessageServiceMessageOpen = "2NCGQLK9D";
const char* const evMessageServiceMessageClick = "11CXOQJH";

namespace {

struct TServiceState {
  int lastId = 0;
  std::vector<TServiceMessage> messages;
};

// Replaced on reset, so a click still waiting for its idle moment dies with its service.
std::shared_ptr<TServiceState>& State() {
  static std::shared_ptr<TServiceState> state = std::make_shared<TServiceState>();
  return state;
}

bool SendMessageEvent(const char* event, int id) {
  // The message may have been deleted between the popup and the click; then no event is sent.
  if (!HasServiceMessage(id)) return false;
  TMessageServiceEvent data{id, false};
  core::SendEvent(nullptr, event, &data);
  return data.Handled;
}

}  // namespace

int ShowPopupMessage(const std::string& title, const std::string& text, const std::string& popupText, int kind,
                     std::uint32_t milliseconds) {
  std::shared_ptr<TServiceState> state = State();
  // Numbers start at 1 and are not reused after a deletion, but a reset starts again at 1. Without
  // the weak reference below, a late click on an old message 1 would hit the new one.
  const int id = ++state->lastId;
  // Stored before the popup is shown and even without a port, so the message is listed in either
  // case.
  state->messages.push_back({id, kind, title, text, popupText});
  if (HasInteractionPort()) {
    std::weak_ptr<void> alive = state;
    PopupMessage(kind, title, popupText.empty() ? text : popupText, milliseconds, [alive, id] {
      new tIdleCallMethod(nullptr, alive, false, [id] { ClickServiceMessage(id); });
    });
  }
  return id;
}

void DeleteMessageFromService(int id) {
  std::vector<TServiceMessage>& messages = State()->messages;
  auto it = std::find_if(messages.begin(), messages.end(), [id](const TServiceMessage& m) { return m.Id == id; });
  // Unlike a click or an open, which return false for an unknown number, a deletion throws.
  if (it == messages.end()) throw core::EError("В службе сообщений нет сообщения " + std::to_string(id));
  messages.erase(it);
}

// Returns a copy, so the caller can delete messages while walking through it.
std::vector<TServiceMessage> ServiceMessages() { return State()->messages; }

bool HasServiceMessage(int id) {
  const std::vector<TServiceMessage>& messages = State()->messages;
  return std::any_of(messages.begin(), messages.end(), [id](const TServiceMessage& m) { return m.Id == id; });
}

bool ClickServiceMessage(int id) { return SendMessageEvent(evMessageServiceMessageClick, id); }

bool OpenServiceMessage(int id) { return SendMessageEvent(evMessageServiceMessageOpen, id); }

void ResetMessageService() { State() = std::make_shared<TServiceState>(); }

}  // namespace ui
