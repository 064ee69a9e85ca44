/*
 * Holds a warning text until an idle callback fires, then shows it in a dialog and disposes of
 * itself. A shared list of live messages lets callers test for a duplicate text before raising
 * another.
 */
#include "cards/idlemessage.h"

#include <algorithm>
#include <vector>

#include "ui/idleblocker.h"
#include "ui/interaction.h"

namespace qel {

namespace {
// The messages waiting (main thread only).
std::vector<TIdleMessage*>& Pending() {
  static auto* pending = new std::vector<TIdleMessage*>;
  return *pending;
}
}  // namespace

TIdleMessage::TIdleMessage(core::TWBaseClass& owner, std::string text, ui::TDravoConnection* connection)
    : text_(std::move(text)) {
  core::CloseSelf(this, &owner);
  client_ = std::make_unique<core::tIdleClient>([this] { OnIdle(); }, false);
  if (connection) ui::BlockWhileAsyncRequest(*client_, *connection);
  // The client is created disabled and enabled only here, after the connection block has been set
  // up.
  client_->SetEnabled(true);
  Pending().push_back(this);
}

TIdleMessage::~TIdleMessage() {
  auto& pending = Pending();
  pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
}

bool TIdleMessage::IsPending(const std::string& text) {
  for (const TIdleMessage* message : Pending())
    if (message->text_ == text) return true;
  return false;
}

void TIdleMessage::OnIdle() {
  client_->SetEnabled(false);
  // The text is copied and the object deleted before the dialog opens, so no member may be touched
  // afterwards and IsPending is already false for this message.
  const std::string text = text_;
  delete this;
  ui::MessageDlg(ui::mtWarning, text, {ui::mrOk}, ui::mrOk);
}

}  // namespace qel
