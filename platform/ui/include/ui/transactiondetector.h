// TActiveTransactionDetector: answers whether a connection has a transaction open and
// the session that transaction runs in. A connection kind derives from it and answers
// GetSessionID; the detector frees itself with its connection.
#pragma once

#include <string>

#include "core/wbase.h"

namespace ui {

class TDravoConnection;

class TActiveTransactionDetector : public core::TWBaseClass {
 public:
  explicit TActiveTransactionDetector(TDravoConnection& connection);
  const char* ClassName() const override { return "TActiveTransactionDetector"; }
  TDravoConnection& Connection() const { return connection_; }

  bool HasActiveTransaction() const;
  // The session of the open transaction; "" when none is open.
  std::string ActiveTransactionSessionID();
  // The connection's session id ("" for a kind without sessions).
  virtual std::string GetSessionID() { return {}; }

 private:
  TDravoConnection& connection_;
};

}  // namespace ui
