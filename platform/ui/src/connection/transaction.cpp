/*
 * Ties a connection's transaction to an object's lifetime: construction begins it, Commit or
 * Rollback ends it, and a destructor that finds it still active rolls it back.
 */
#include "ui/transaction.h"

#include "core/log.h"
#include "ui/connection.h"

namespace ui {

namespace {
const char* const kScopeFinished = "Транзакция уже завершена";
}

TTransaction::TTransaction(TDravoConnection& connection) : connection_(connection) {
  connection_.BeginTransaction();
  active_ = true;
}

TTransaction::~TTransaction() {
  if (!active_) return;
  active_ = false;
  try {
    connection_.RollbackTransaction();
  } catch (const std::exception& e) {
    core::LogException(e);
  }
}

void TTransaction::Commit() {
  if (!active_) throw EConnectionError(kScopeFinished);
  // Cleared before the call, so when CommitTransaction throws, the destructor does not start a
  // rollback of its own.
  active_ = false;
  connection_.CommitTransaction();
}

void TTransaction::Rollback() {
  if (!active_) throw EConnectionError(kScopeFinished);
  active_ = false;
  connection_.RollbackTransaction();
}

std::shared_ptr<TTransaction> Transaction(TDravoConnection& connection) {
  return std::make_shared<TTransaction>(connection);
}

}  // namespace ui
