// How many statements a session and an account may have in the server at once (queued or
// running): one more is refused with a clear error instead of waiting, so one account
// cannot hold every worker.
//
//   TRequestBounds bounds({10, 16});
//   TRequestBounds::TTicket ticket = bounds.Enter(sessionId, login);   // raises when over
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace appserver {

struct TRequestBoundSettings {
  int PerSession = 10;
  int PerAccount = 16;
};

class TRequestBounds {
 public:
  explicit TRequestBounds(TRequestBoundSettings settings) : settings_(settings) {}

  class TTicket {
   public:
    TTicket() = default;
    TTicket(TTicket&& other) noexcept;
    TTicket& operator=(TTicket&& other) noexcept;
    ~TTicket();

   private:
    friend class TRequestBounds;
    TRequestBounds* bounds_ = nullptr;
    std::string session_, account_;
  };

  // Raises the Java side's service error when the session or the account is at its bound.
  TTicket Enter(const std::string& sessionId, const std::string& login);

 private:
  void Leave(const std::string& session, const std::string& account);
  TRequestBoundSettings settings_;
  std::mutex mutex_;
  std::map<std::string, int> sessions_, accounts_;
};

}  // namespace appserver
