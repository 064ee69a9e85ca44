// A logged-in session whose server-side connection runs triggers: the login asks for
// application triggers ("DWDLZQQHQ") and the feature's handler gives the server
// connection's trigger registry to RegisterTriggers, then the connection to
// ServerConnected (rules of its own, a compound key, ...). Writes through the client's
// datasets then run the triggers on the server inside the write's transaction.
//
//   class MyTriggers : public qel_test::ServerTriggerSession<qel_test::QelSession> {
//     void RegisterTriggers(ui::ITriggerRegistry& registry) override { ... }
//   };
//
// Session is QelSession or a fixture session derived from it (its seed stays its own).
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>

#include "qel/core/openqelconnection.h"
#include "qel_session.h"
#include "ui/connection.h"
#include "ui/triggers.h"

namespace qel_test {

template <class Session>
class ServerTriggerSession : public Session {
 protected:
  bool LoginInSetUp() const override { return false; }

  void SetUp() override {
    Session::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    this->serverFeatures_ = qel::kFeatureApplicationTriggers;
    qel::SetQelFeatureHandler(qel::kFeatureApplicationTriggers, [this](ui::TDBFeature& feature) {
      ui::ITriggerRegistry* registry = ui::Supports<ui::ITriggerRegistry>(&feature.Connection());
      if (!registry) return;
      server_ = &feature.Connection();
      RegisterTriggers(*registry);
      ServerConnected(*server_);
    });
    this->Login();
    ASSERT_NE(server_, nullptr) << "the server's connection offered no trigger registry";
  }

  void TearDown() override {
    qel::ClearOpenQelConnectionSlots();
    server_ = nullptr;
    Session::TearDown();
  }

  virtual void RegisterTriggers(ui::ITriggerRegistry& registry) = 0;
  virtual void ServerConnected(ui::TDravoConnection&) {}

  // The message a write fails with ("" when it succeeds).
  static std::string Failure(const std::function<void()>& write) {
    try {
      write();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  ui::TDravoConnection* server_ = nullptr;
};

}  // namespace qel_test
