// The writer registries (driver id -> writer class; connection -> driver id) and the
// Convert entry points. Both registries are guarded, so registration and lookups may
// come from any thread. A connection's entry disappears when the connection object is
// destroyed (its "9XPB7LCKW" event).
#pragma once

#include <string>

#include "sqlmodel/writer.h"
#include "sqlmodel/writer_dbsupport.h"

namespace core {
class TWBaseClass;
}

namespace stmtree {

class TSqlObject;

void Register_DriverId_Convertor(const std::string& driverId, TStmtreeConvertorClass writer);
void RegisterStmtreeConvertor(const std::string& driverId, TStmtreeConvertorClass writer);
void UnRegister_DriverId_Convertor(const std::string& driverId);
void Register_Dbc_DriverId(core::TWBaseClass* connection, const std::string& driverId);
void UnRegister_Dbc_DriverId(core::TWBaseClass* connection);
std::string GetDriverId(core::TWBaseClass* connection);

TStmtreeConvertorClass GetConvertor(const std::string& driverId);
TStmtreeConvertorClass GetConvertor(core::TWBaseClass* connection);
TStmtreeConvertorClass GetStmtreeConvertorClass(const std::string& driverId);
TStmtreeConvertorClass GetStmtreeConvertorClass(core::TWBaseClass* connection);
TStmtreeDBSupportClass GetStmtreeDBSupportClass(const std::string& driverId);
TStmtreeDBSupportClass GetStmtreeDBSupportClass(core::TWBaseClass* connection);

// Writes node with the writer of the connection or driver id (the lookup errors are
// raised also for a nullptr node).
std::string Convert(TSqlObject* node, core::TWBaseClass* connection, bool debug);
std::string Convert(TSqlObject* node, const std::string& driverId, bool debug);
std::string DebugConvert(TSqlObject* node, core::TWBaseClass* connection);
std::string DebugConvert(TSqlObject* node, const std::string& driverId);
std::string DC(TSqlObject* node, const std::string& driverId);

}  // namespace stmtree
