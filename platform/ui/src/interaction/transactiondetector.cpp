/*
 * Tells whether a connection is in a transaction, and gives the session ID only while it is,
 * otherwise an empty string.
 */
#include "ui/transactiondetector.h"

#include "ui/connection.h"

namespace ui {

TActiveTransactionDetector::TActiveTransactionDetector(TDravoConnection& connection) : connection_(connection) {
  core::CloseSelf(this, &connection);
}

bool TActiveTransactionDetector::HasActiveTransaction() const { return connection_.InTransaction(); }

std::string TActiveTransactionDetector::ActiveTransactionSessionID() {
  return HasActiveTransaction() ? GetSessionID() : std::string();
}

}  // namespace ui
