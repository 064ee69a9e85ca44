// The application-event handlers through which other subsystems ask a server connection of
// the bridge for a dataset, a request converted to SQL, or the application server's
// statistics. Each acts only when the payload's connection is a TDravoDBJava_Connection
// and otherwise leaves the event to other handlers; the server's errors reach the sender.
//   "HJ67PX03V" TCreateDataSetEventData: a dataset of the connection for TableName (any
//     table of the connection's dictionary, or none when TableName is empty); handled when
//     made. (Database objects without a table are not described yet: such a name stays
//     unhandled.)
//   "E9WDYDOVY" TConvertToSqlEventData: "convert-to-sql" of Text.
//   "BCME7E9N1", "9XU0A5NBH", "IHVJCZN72" TServerStatsEventData: "start-stats",
//     "stop-stats", "last-stats"; Done set.
// SetupServerEventHandlers installs them in that order (true) or removes them (false).
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace apsbridge {

extern const char* const evCreateDataSet;  // "HJ67PX03V"
extern const char* const evConvertToSql;   // "E9WDYDOVY"
extern const char* const evStartStats;     // "BCME7E9N1"
extern const char* const evStopStats;      // "9XU0A5NBH"
extern const char* const evLastStats;      // "IHVJCZN72"

struct TCreateDataSetEventData {
  ui::TDravoConnection* Connection = nullptr;
  std::string TableName;
  std::unique_ptr<ui::TDataSet> Result;
};

struct TConvertToSqlEventData {
  std::string Text;
  ui::TDravoConnection* Connection = nullptr;
  core::Variant Result;
};

struct TServerStatsEventData {
  ui::TDravoConnection* Connection = nullptr;
  core::Variant Result;
  bool Done = false;
};

void SetupServerEventHandlers(bool install);

}  // namespace apsbridge
