/*
 * Keeps two lookup tables, from driver id to SQL writer and from connection to driver id, and
 * converts statement trees through them. Given a connection, a call first finds its driver id and
 * then the writer for that id, so both must be registered beforehand. One mutex guards both tables
 * and is held just for the lookup or change, not during conversion. A connection's entry
 * disappears when the connection is destroyed.
 */
#include "sqlmodel/writer_registry.h"

#include <map>
#include <mutex>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/wbase.h"
#include "sqlmodel/exceptions.h"

namespace stmtree {

namespace {

struct TRegistries {
  std::mutex mutex;
  // Set by the first registration and not reset by unregistering. It only selects which error
  // GetConvertor reports.
  bool anyWriter = false;
  std::map<std::string, TStmtreeConvertorClass> writers;
  std::map<core::TWBaseClass*, std::string> connections;
};

// Built on first use, so registration works even from static initializers that run early.
TRegistries& Registries() {
  static TRegistries registries;
  return registries;
}

// Drops the entry of a dying connection. Otherwise a new connection at the same address would
// inherit the old driver id.
void OnConnectionDestroyed(void* data, core::TComEvent& event) {
  (void)data;
  if (event.EventObject) UnRegister_Dbc_DriverId(event.EventObject);
}

// Installing and removing both take the handler from here, so they refer to the same procedure.
core::TEventHandler DestroyHandler() { return core::ProcToEventHandler(&OnConnectionDestroyed); }

}  // namespace

void Register_DriverId_Convertor(const std::string& driverId, TStmtreeConvertorClass writer) {
  core::Contract(writer != nullptr, "Register_DriverId_Convertor: не задан класс конвертора");
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.writers.find(driverId);
  if (it != r.writers.end()) {
    // Registering the same writer again is harmless. A different one for a taken id throws, so it
    // has to be unregistered first.
    if (it->second == writer) return;
    throw EStmtree(
        core::Format("Регистрация конвертора \"%s\"-\"%s\" - для драйвера \"%s\" уже зарегистрирован конвертор \"%s\".",
                     {driverId, writer->ClassName(), driverId, it->second->ClassName()}));
  }
  r.writers.emplace(driverId, writer);
  r.anyWriter = true;
}

void RegisterStmtreeConvertor(const std::string& driverId, TStmtreeConvertorClass writer) {
  Register_DriverId_Convertor(driverId, writer);
}

void UnRegister_DriverId_Convertor(const std::string& driverId) {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.writers.erase(driverId);
}

void Register_Dbc_DriverId(core::TWBaseClass* connection, const std::string& driverId) {
  core::Contract(connection != nullptr, "Register_Dbc_DriverId: не задано соединение");
  bool install = false;
  {
    TRegistries& r = Registries();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A known connection just gets its new driver id; a second destroy handler would be
    // superfluous.
    install = r.connections.find(connection) == r.connections.end();
    r.connections[connection] = driverId;
  }
  // Runs after the lock is released: the mutex is not recursive, and the destroy handler locks it
  // too.
  if (install) core::InstallEventHandler(connection, core::evObjectDestroying, DestroyHandler());
}

void UnRegister_Dbc_DriverId(core::TWBaseClass* connection) {
  bool removed = false;
  {
    TRegistries& r = Registries();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Erasing tells whether there was an entry, so repeated calls do nothing and the handler is
    // removed only once.
    removed = r.connections.erase(connection) > 0;
  }
  if (removed) core::RemoveEventHandler(connection, core::evObjectDestroying, DestroyHandler());
}

std::string GetDriverId(core::TWBaseClass* connection) {
  core::Contract(connection != nullptr, "GetDriverId: не задано соединение");
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.connections.find(connection);
  if (it == r.connections.end())
    throw EStmtree(
        core::Format("Не удаётся определить идентификатор драйвера для соединения \"%s\"", {connection->ClassName()}));
  return it->second;
}

TStmtreeConvertorClass GetConvertor(const std::string& driverId) {
  TRegistries& r = Registries();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.anyWriter) throw EStmtree("Не зарегистрирован ни один конвертор");
  auto it = r.writers.find(driverId);
  if (it == r.writers.end())
    throw EStmtree(core::Format("Конвертор sqlobject-запросов для драйвера \"%s\" не зарегистрирован", {driverId}));
  return it->second;
}

// The two lookups lock one after the other. Nesting them would deadlock.
TStmtreeConvertorClass GetConvertor(core::TWBaseClass* connection) { return GetConvertor(GetDriverId(connection)); }
TStmtreeConvertorClass GetStmtreeConvertorClass(const std::string& driverId) { return GetConvertor(driverId); }
TStmtreeConvertorClass GetStmtreeConvertorClass(core::TWBaseClass* connection) { return GetConvertor(connection); }
// The result points to an object that belongs to the writer; the caller does not own it.
TStmtreeDBSupportClass GetStmtreeDBSupportClass(const std::string& driverId) {
  return &GetConvertor(driverId)->GetDBSupport();
}
TStmtreeDBSupportClass GetStmtreeDBSupportClass(core::TWBaseClass* connection) {
  return &GetConvertor(connection)->GetDBSupport();
}

std::string Convert(TSqlObject* node, core::TWBaseClass* connection, bool debug) {
  return GetConvertor(connection)->Convert(node, debug);
}
std::string Convert(TSqlObject* node, const std::string& driverId, bool debug) {
  return GetConvertor(driverId)->Convert(node, debug);
}
std::string DebugConvert(TSqlObject* node, core::TWBaseClass* connection) { return Convert(node, connection, true); }
std::string DebugConvert(TSqlObject* node, const std::string& driverId) { return Convert(node, driverId, true); }
std::string DC(TSqlObject* node, const std::string& driverId) { return DebugConvert(node, driverId); }

}  // namespace stmtree
