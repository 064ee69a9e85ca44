// TTransaction: a transaction scope on a connection.
//
//   ui::TTransaction transaction(connection);  // begins, or joins the open one
//   ... writes ...
//   transaction.Commit();                      // left otherwise, it rolls back
//
// Scopes nest through the connection's transaction level: only the outermost reaches the
// database. A scope left without Commit (an exception, an early return) rolls back; a
// failure of that rollback is logged, never raised, so the exception that left the scope
// reaches its caller unchanged. Commit or Rollback on a finished scope raises
// EConnectionError.
#pragma once

#include <memory>

namespace ui {

class TDravoConnection;

class TTransaction {
 public:
  explicit TTransaction(TDravoConnection& connection);
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void Commit();
  void Rollback();
  bool Active() const { return active_; }

 private:
  TDravoConnection& connection_;
  bool active_ = false;
};

// A scope as a shared object, for code that hands it on.
std::shared_ptr<TTransaction> Transaction(TDravoConnection& connection);

}  // namespace ui
