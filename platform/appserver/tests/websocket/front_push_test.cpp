// Maintenance pushes: "NotifyShutdown" with the message and the start as UTC text goes to
// every connection when a level-0 session announces it, to a connection that authenticates
// while it stands, and when another server process on the database announced it.
#include <gtest/gtest.h>

#include "appserver/callargs.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "websocket/front_fixture.h"

namespace front_test {
namespace {

using std::int64_t;

void ExpectShutdownPush(const TMessage& push, const std::string& message, const std::string& startUtc) {
  ASSERT_EQ(push.Size(), 3u);
  EXPECT_EQ(push.Str(0), "NotifyShutdown");
  EXPECT_EQ(push.Str(1), message);
  EXPECT_EQ(push.Str(2), startUtc);
}

TEST_F(FrontTest, AnnouncedMaintenanceIsPushedToEveryConnection) {
  TPeer admin(Port()), other(Port());
  Login(admin, "admin", kAdminPassword);
  Login(other, "user", kUserPassword);
  // The start travels as the sender's wall-clock time; the push gives it in UTC.
  const std::string localStart = "2099-03-04 05:06:07";
  core::DateParts p{2099, 3, 4, 5, 6, 7};
  const core::TDateTime utc = core::LocalToUtc(core::EncodeDateTime(p));
  const core::DateParts u = core::DecodeDateTime(utc);
  char utcText[32];
  std::snprintf(utcText, sizeof utcText, "%04d-%02d-%02d %02d:%02d:%02d", u.year, u.month, u.day, u.hour, u.minute,
                u.second);

  admin.Send(Plain({"NotifyShutdown", int64_t{2}, "Регламентные работы", localStart, "id1", "id2"}));
  ExpectShutdownPush(admin.Next(), "Регламентные работы", utcText);
  ExpectShutdownPush(other.Next(), "Регламентные работы", utcText);

  // A connection authenticating while it stands gets it right after its Auth reply.
  TPeer late(Port());
  Login(late, "user", kUserPassword);
  ExpectShutdownPush(late.Next(), "Регламентные работы", utcText);
}

TEST_F(FrontTest, MaintenanceAnnouncedByAnotherServerProcessIsPushed) {
  TPeer peer(Port());
  Login(peer, "user", kUserPassword);
  // Another server on the same database file (as another process would be).
  appserver::TAppServer another(appserver_test::ServerSettings(db_));
  core::DateParts p{2099, 1, 2, 3, 4, 5};
  another.ProcessRequest(
      "notify-shutdown",
      appserver::MakeCallArgs("", "",
                              {"Переход на новую версию", core::Variant::FromDateTime(core::EncodeDateTime(p))}));
  ExpectShutdownPush(peer.Next(std::chrono::milliseconds(3000)), "Переход на новую версию", "2099-01-02 03:04:05");
}

}  // namespace
}  // namespace front_test
