// TDBLink: the database link of a connection, made while the connection opens and freed
// when it closes. It is the place per-link objects hang on (lookup caches, key catalogues,
// table caches) and the target of the link's object events.
//
//   auto& cache = ui::LinkObject<TMyCache>(*ui::GetDBLink(connection), "ENONZQZ9I",
//                                          [&] { return std::make_unique<TMyCache>(...); });
//
// Lifecycle: `TDravoConnection::Connect` makes the link right after the physical connect
// and sends the application event "KYP01N1Y6" with it, before the session and the
// features; `Disconnect` frees it last (after the features and the session), and with it
// every object hung on it as an owned attribute. A handler of "KYP01N1Y6" that raises
// makes the open fail (the connection disconnects again).
//
// Sequence values: `TDravoConnection::GetNextSequenceValue` sends "1LTFG28H9" to the link
// with the value just taken; a handler that raises keeps the value from the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/wbase.h"

namespace ui {

class TDravoConnection;

// Application event: a connection made its DB link; payload TDBLink*.
extern const char* const evDBLinkCreated;  // "KYP01N1Y6"
// Object event of the link: a sequence value was taken; payload TSequenceValueObtainedData*.
extern const char* const evSequenceValueObtained;  // "1LTFG28H9"

class TDBLink : public core::TWBaseClass {
 public:
  explicit TDBLink(TDravoConnection& connection) : connection_(connection) {}
  ~TDBLink() override;
  const char* ClassName() const override { return "TDBLink"; }
  TDravoConnection& Connection() const { return connection_; }

 private:
  TDravoConnection& connection_;
};

struct TSequenceValueObtainedData {
  TDravoConnection* Connection = nullptr;
  std::string TableName;
  std::int64_t Value = 0;
};

// The link of an open connection; raises EConnectionError when the connection has none
// (it is not open).
TDBLink* GetDBLink(TDravoConnection* connection);

// The object hung on the link under id, or nullptr when there is none or it is of another
// class.
template <class T>
T* FindLinkObject(const TDBLink& link, const std::string& id) {
  return dynamic_cast<T*>(link.get_AttrObject(id));
}

// The object hung on the link under id, made by make (and owned by the link) the first
// time it is asked for.
template <class T>
T& LinkObject(TDBLink& link, const std::string& id, const std::function<std::unique_ptr<T>()>& make) {
  if (T* found = FindLinkObject<T>(link, id)) return *found;
  std::unique_ptr<T> made = make();
  core::Contract(made != nullptr, "Объект соединения с базой данных не создан: " + id);
  T* raw = made.get();
  link.set_Attr(id, made.release(), true);
  return *raw;
}

}  // namespace ui
