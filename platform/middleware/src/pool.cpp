/*
 * Lends transports to clients, cloning a template when no idle one is left. A template must be set
 * and the pool activated before the first loan. Each AcquireConnection needs one
 * ReleaseConnection, which lowers the in-use count and keeps the transport for reuse.
 */
#include "middleware/pool.h"

#include "middleware/exceptions.h"

namespace mw {

void TkbmMWClientConnectionPool::SetTransportTemplate(std::unique_ptr<TkbmMWLocalClientTransport> transport) {
  std::lock_guard lock(mutex_);
  template_ = std::move(transport);
  idle_.clear();  // connections follow the new template
}

bool TkbmMWClientConnectionPool::Active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void TkbmMWClientConnectionPool::SetActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
  if (!active) idle_.clear();
}

std::unique_ptr<TkbmMWLocalClientTransport> TkbmMWClientConnectionPool::AcquireConnection() {
  std::lock_guard lock(mutex_);
  if (!active_) throw EkbmMWException(kMWErrPoolInactive, "Пул соединений клиента не активен.");
  if (!template_) throw EkbmMWException(kMWErrNoTransport, "Для пула соединений клиента не задан транспорт.");
  // Zero or less means no bound. With a bound of 1 and one connection lent, the next caller is
  // refused at once, not queued.
  if (maxConnections_ > 0 && inUse_ >= maxConnections_)
    throw EkbmMWException(kMWErrTooManyConnections, "Исчерпан пул соединений клиента.");
  std::unique_ptr<TkbmMWLocalClientTransport> connection;
  if (!idle_.empty()) {
    connection = std::move(idle_.back());
    idle_.pop_back();
  } else {
    connection = template_->Clone();
  }
  // Counted only after Clone has succeeded, so a throw there leaves no loan behind.
  ++inUse_;
  return connection;
}

void TkbmMWClientConnectionPool::ReleaseConnection(std::unique_ptr<TkbmMWLocalClientTransport> connection) {
  std::lock_guard lock(mutex_);
  // A null connection still ends its loan; one returned to an inactive pool is destroyed.
  if (inUse_ > 0) --inUse_;
  if (connection && active_) idle_.push_back(std::move(connection));
}

int TkbmMWClientConnectionPool::InUseCount() const {
  std::lock_guard lock(mutex_);
  return inUse_;
}

}  // namespace mw
