// The message service: a pop-up answers the id of its message, a click reaches the
// program as "11CXOQJH" with that id (after the showing call, at the next idle moment),
// a deleted message leaves the list, and an unknown id sends nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/events.h"
#include "core/idle.h"
#include "test_main_env.h"
#include "ui/messageservice.h"
#include "ui/scriptedinteraction.h"

namespace {

// Drives the message service through a scripted interaction port and records the click and open
// events it sends to the application. SetUp resets the service, puts the port in place and
// installs one handler per event; TearDown removes them, checks the port for problems and restores
// the previous port. A pop-up's click is delivered by core::IdlePump, while ClickServiceMessage
// and OpenServiceMessage send at once and return whether a handler took the event.
class MessageServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ResetMessageService();
    port_ = std::make_shared<ui::TScriptedInteraction>();
    previous_ = ui::SetInteractionPort(port_);
    for (const char* event : {ui::evMessageServiceMessageClick, ui::evMessageServiceMessageOpen}) {
      // The handler holds a pointer to the fixture, so it must be removed before the fixture dies;
      // handlers_ keeps a copy of each for that.
      core::TEventHandler handler([this, event](core::TComEvent& e) {
        auto* data = e.DataAs<ui::TMessageServiceEvent>();
        seen_.push_back({event, data->MessageId});
        // Only the message chosen in handledId_ counts as handled; the initial -1 leaves every
        // event of these tests unhandled.
        data->Handled = data->MessageId == handledId_;
      });
      core::InstallAppEventHandler(event, handler);
      handlers_.push_back({event, handler});
    }
  }
  void TearDown() override {
    for (auto& [event, handler] : handlers_) core::RemoveAppEventHandler(event, handler);
    EXPECT_EQ(port_->Problems(), "");
    ui::SetInteractionPort(previous_);
    ui::ResetMessageService();
  }

  struct TSeen {
    std::string Event;
    int Id;
    bool operator==(const TSeen&) const = default;
  };
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previous_;
  std::vector<std::pair<std::string, core::TEventHandler>> handlers_;
  std::vector<TSeen> seen_;
  int handledId_ = -1;
};

TEST_F(MessageServiceTest, ClickedPopupSendsItsIdAtTheNextIdleMoment) {
  // The answer must be scripted before the pop-up is shown, since the port is asked during that
  // call.
  port_->Expect(ui::TPromptKind::Popup, "Щёлкните", ui::TScriptedAnswer::Click());
  const int id = ui::ShowPopupMessage("Заголовок", "В списке", "Щёлкните", 0, 10000);
  EXPECT_NE(id, 0);
  EXPECT_TRUE(seen_.empty()) << "the click waits until the caller has its id";
  core::IdlePump();
  EXPECT_EQ(seen_, (std::vector<TSeen>{{ui::evMessageServiceMessageClick, id}}));
  ASSERT_EQ(port_->Shown(ui::TPromptKind::Popup).size(), 1u);
  EXPECT_EQ(port_->Shown(ui::TPromptKind::Popup)[0].Caption, "Заголовок");
}

TEST_F(MessageServiceTest, MessagesAreListedUntilDeletedAndClickedFromTheList) {
  port_->Expect(ui::TPromptKind::Popup, "Первое");
  port_->Expect(ui::TPromptKind::Popup, "Причина: сбой");  // no pop-up text: the pop-up shows the text
  const int first = ui::ShowPopupMessage("Раз", "Список", "Первое", 0, 10000);
  const int second = ui::ShowPopupMessage("Два", "Причина: сбой", "", 1, 10000);
  EXPECT_NE(first, second);
  core::IdlePump();
  EXPECT_TRUE(seen_.empty()) << "pop-ups nobody clicked";

  std::vector<ui::TServiceMessage> listed = ui::ServiceMessages();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].Kind, 1);
  EXPECT_EQ(listed[1].Text, "Причина: сбой");

  // Both events reach the handler, but only the second message is marked handled, so the click
  // returns false and the opening true.
  handledId_ = second;
  EXPECT_FALSE(ui::ClickServiceMessage(first));
  EXPECT_TRUE(ui::OpenServiceMessage(second));
  EXPECT_EQ(seen_, (std::vector<TSeen>{{ui::evMessageServiceMessageClick, first},
                                       {ui::evMessageServiceMessageOpen, second}}));

  ui::DeleteMessageFromService(first);
  listed = ui::ServiceMessages();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Id, second);
  EXPECT_FALSE(ui::HasServiceMessage(first));
  // Drops the two earlier events, so the empty list below speaks for the click after the deletion
  // alone.
  seen_.clear();
  EXPECT_FALSE(ui::ClickServiceMessage(first)) << "a deleted message sends nothing";
  EXPECT_TRUE(seen_.empty());
  EXPECT_THROW(ui::DeleteMessageFromService(first), core::EError);
}

TEST_F(MessageServiceTest, ClickOfADeletedMessageIsNotDelivered) {
  port_->Expect(ui::TPromptKind::Popup, "Щёлкните", ui::TScriptedAnswer::Click());
  const int id = ui::ShowPopupMessage("Заголовок", "", "Щёлкните", 0, 10000);
  // The deletion falls between the click and its delivery, so the waiting click must find its
  // message gone and send nothing.
  ui::DeleteMessageFromService(id);
  core::IdlePump();
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
