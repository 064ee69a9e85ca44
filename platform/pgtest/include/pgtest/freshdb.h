// A fresh database for one test on the run's PostgreSQL server (pgserver.h), dropped
// when the test ends, and the gtest helper that finds the server.
#pragma once

#include <string>

#include "pgtest/pgserver.h"

namespace pgtest {

// The run's server, read from the state file the fixture wrote. nullptr, with the skip
// message in skipReason, only when the server binaries are missing; a run without the
// fixture's state, or a server that did not start, throws core::EError.
const TServerInfo* TestServer(std::string& skipReason);

class TFreshDatabase {
 public:
  // Creates an empty UTF8 database of a unique name on the server.
  explicit TFreshDatabase(const TServerInfo& server);
  ~TFreshDatabase();
  TFreshDatabase(const TFreshDatabase&) = delete;
  TFreshDatabase& operator=(const TFreshDatabase&) = delete;

  const std::string& Name() const { return name_; }
  std::string ConnInfo() const { return pgtest::ConnInfo(server_, name_); }

 private:
  TServerInfo server_;
  std::string name_;
};

// Runs SQL on the server's maintenance database as the superuser; throws core::EError
// with the server's message.
void ExecOnServer(const TServerInfo& server, const std::string& sql);

}  // namespace pgtest

// Skips the current test when the server binaries are missing; otherwise declares
// `server`, the run's server.
#define NAX_PGTEST_SERVER(server)                                                        \
  std::string server##SkipReason_;                                                       \
  const ::pgtest::TServerInfo* server##Ptr_ = ::pgtest::TestServer(server##SkipReason_); \
  if (!server##Ptr_) GTEST_SKIP() << server##SkipReason_;                                \
  const ::pgtest::TServerInfo& server = *server##Ptr_
