// The websocket front over a temporary database with two accounts ("admin" at level 0,
// "user" at level 1), on 127.0.0.1 and a free port, with short limits and a fast
// announcement poll; its log lines are kept.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/init.h"
#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "engine_fixture.h"
#include "websocket/front_peer.h"

namespace front_test {

inline const char* const kAdminPassword = "пароль-админа";
inline const char* const kUserPassword = "пароль-пользователя";
// One cap serves for the message as received and for its inflated form, so a test value has to
// stay under 65536 bytes either way unless the test sets other limits.
constexpr std::size_t kTestMessageCap = 64 * 1024;

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appserver::Initialize();
    appserver::TAppServerSettings settings = appserver_test::ServerSettings(db_);
    settings.AnnouncementPollMs = 50;
    server_ = std::make_unique<appserver::TAppServer>(settings);
    // Both accounts are written through the engine into db_, so they are still there when a test
    // replaces server_ with another server on the same database.
    appserver::AddAccount(server_->Engine(), "admin", kAdminPassword, 0, settings.Passwords);
    appserver::AddAccount(server_->Engine(), "user", kUserPassword, 1, settings.Passwords);
    StartFront();
  }
  void TearDown() override {
    // The front was built on *server_ and its log callback writes to log_, so it goes first. Left
    // to the destructor it would outlive log_ and logMutex_, which are declared after it.
    front_.reset();
    server_.reset();
    appserver::Finalize();
  }

  // Replaces the front that SetUp started. Tests call it first and connect afterwards, because
  // Port() asks the current front.
  void StartFront(std::function<void(appserver::TWebSocketFrontSettings&)> adjust = nullptr) {
    front_.reset();
    appserver::TWebSocketFrontSettings s;
    s.MaxMessageBytes = kTestMessageCap;
    s.MaxInflatedBytes = kTestMessageCap;
    s.AnnouncementPollMs = 50;
    s.Log = [this](int, const std::string& text) {
      std::lock_guard lock(logMutex_);
      log_.push_back(text);
    };
    // Runs after the defaults are set, so a test can override each of them, the log callback
    // included.
    if (adjust) adjust(s);
    front_ = std::make_unique<appserver::TWebSocketFront>(*server_, s);
  }

  std::string LogText() {
    std::lock_guard lock(logMutex_);
    std::string all;
    for (const std::string& l : log_) all += l + "\n";
    return all;
  }

  // Logs in over peer with counter 1; returns the session id.
  template <class Peer>
  std::string Login(Peer& peer, const std::string& login, const std::string& password) {
    // Counter 1 is used up here, which is why the tests number their own messages from 2 or
    // higher. A refused login fails the test without stopping it, and the caller then gets the
    // error's text in place of a session id.
    peer.Send(Plain({"Auth", std::int64_t{1}, login, password, "NAX"}));
    TMessage reply = peer.Next();
    EXPECT_EQ(reply.Str(0), "Auth");
    return reply.Str(2);
  }

  // Everything a refused message could have changed.
  std::string Snapshot() {
    dataschema::SqliteDb db = dataschema::OpenDatabase(db_.Path(), dataschema::TOpenMode::ReadOnly);
    std::string all;
    for (const char* sql : {"SELECT group_concat(LOGIN || ACCESS_LEVEL || PASSWORD_HASH || FAILED_ATTEMPTS, ';') "
                            "FROM NAX_ACCOUNTS",
                            "SELECT group_concat(NAME || VALUE, ';') FROM NAX_SERVER_STATE",
                            "SELECT group_concat(name || sql, ';') FROM sqlite_master"}) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db.get(), sql, -1, &s, nullptr);
      // Over an empty table group_concat gives NULL and the text pointer is null; that section is
      // then only its newline.
      if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        all += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
      all += "\n";
    }
    return all;
  }

  std::uint16_t Port() const { return front_->Port(); }

  appserver_test::TTempDatabase db_;
  std::unique_ptr<appserver::TAppServer> server_;
  std::unique_ptr<appserver::TWebSocketFront> front_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace front_test
