// The database features of a middleware connection: "2UCW5CVBY" brings the maintenance
// checker and "4Z6RUMXAP" the notification poller when the connection connects, each
// asking the server at its own pace, and both go away with the features at disconnect.
#include <gtest/gtest.h>

#include "mwclient/notifications.h"
#include "mwclient/shutdownchecker.h"
#include "session_fixture.h"
#include "ui/connection.h"

namespace {

using core::Variant;
using core::VariantArray;

class FeatureRegistrations : public mwclient_test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    server_.Script().On("CHECK_SHUTDOWN", [](mw::TkbmMWRequestContext&, const VariantArray&) {
      return Variant(VariantArray{false, "", 0});
    });
    server_.Script().On("GET_SERVER_NOTIFICATIONS",
                        [](mw::TkbmMWRequestContext&, const VariantArray&) { return Variant::Null(); });
  }
  void ConnectWithFeatures(const std::string& features) {
    connection_ = server_.NewConnection();
    connection_->set_Param(ui::kParamDBFeatures, features);
    connection_->Connect();
    server_.Script().ClearCalls();
  }
};

TEST_F(FeatureRegistrations, EachFeatureBringsItsCheckerUntilDisconnect) {
  struct Case {
    const char* features;
    bool checker, poller;
  };
  const Case cases[] = {
      {"", false, false},         {"2UCW5CVBY", true, false},
      {"4Z6RUMXAP", false, true}, {"2UCW5CVBY|4Z6RUMXAP", true, true},
      {"OTHER", false, false},
  };
  for (const Case& c : cases) {
    ConnectWithFeatures(c.features);
    IdleAfter(mwclient::kDBServiceShutdownPeriodMs);
    EXPECT_EQ(server_.Script().Count("CHECK_SHUTDOWN"), c.checker ? 1 : 0) << c.features;
    EXPECT_EQ(server_.Script().Count("GET_SERVER_NOTIFICATIONS") > 0, c.poller) << c.features;

    connection_->Disconnect();
    server_.Script().ClearCalls();
    IdleAfter(mwclient::kDBServiceShutdownPeriodMs);
    EXPECT_EQ(server_.Script().Calls().size(), 0u) << c.features << ": nothing asks after disconnect";
    connection_.reset();
  }
}

}  // namespace
