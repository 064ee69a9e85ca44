// The session handlers' test fixture: a scripted server and a logged-in connection on it, a
// fixed clock that the handlers' one-second pauses move, the scripted answerer and a fresh
// application record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/events.h"
#include "core/idle.h"
#include "middleware/exceptions.h"
#include "mwclient/connection.h"
#include "mwclient/init.h"
#include "mwclient/sessiondelay.h"
#include "scripted_service.h"
#include "ui/application.h"
#include "ui/scriptedinteraction.h"

namespace mwclient_test {

// Runs each test on simulated time: SetUp swaps the process-wide clock, session delay and
// interaction port for scripted ones and keeps the previous ones, which TearDown puts back. Tests
// get a connected connection from Connected(), listen to application events through OnApp(), and
// drive periodic work with IdleAfter(), which moves the clock before it pumps. Derived fixtures
// call the base SetUp first and the base TearDown last, so that objects built on connection_ are
// gone before it is destroyed.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDate(2026, 3, 10) + core::EncodeTime(10, 0, 0));
    previousClock_ = core::SetClock(clock_);
    // A pause returns at once and only advances clock_, so it costs no real time but still counts
    // towards periods.
    previousDelay_ = mwclient::SetSessionDelayProc([this](std::uint32_t ms) { clock_->Advance(ms); });
    port_ = std::make_shared<ui::TScriptedInteraction>();
    previousPort_ = ui::SetInteractionPort(port_);
    ui::Application().Reset();
    mwclient::Initialize();
  }
  void TearDown() override {
    // Destroyed first, while the scripted clock, port and server_ are still in place for whatever
    // its destructor does.
    connection_.reset();
    for (auto& [id, handler] : handlers_) core::RemoveAppEventHandler(id, handler);
    mwclient::Finalize();
    ui::Application().Reset();
    ui::SetInteractionPort(previousPort_);
    mwclient::SetSessionDelayProc(previousDelay_);
    core::SetClock(previousClock_);
  }

  mwclient::TDravoDBkbmMW_Connection& Connected() {
    connection_ = server_.NewConnection();
    connection_->Connect();
    // Forgets the calls made while connecting, so a test's Count() starts from zero.
    server_.Script().ClearCalls();
    return *connection_;
  }
  void OnApp(const std::string& id, std::function<void(core::TComEvent&)> fn) {
    handlers_.emplace_back(id, core::TEventHandler(std::move(fn)));
    core::InstallAppEventHandler(id, handlers_.back().second);
  }
  // Moves the clock and runs the idle pump once.
  void IdleAfter(std::uint32_t ms) {
    clock_->Advance(ms);
    core::IdlePump();
  }
  static core::Variant Raise(int code, const std::string& text) { throw mw::EkbmMWException(code, text); }

  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previousClock_;
  mwclient::TSessionDelayProc previousDelay_;
  std::shared_ptr<ui::TScriptedInteraction> port_;
  std::shared_ptr<ui::IInteractionPort> previousPort_;
  TScriptedServer server_;
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> connection_;
  std::vector<std::pair<std::string, core::TEventHandler>> handlers_;
};

}  // namespace mwclient_test
