// The application events through which a program asks its connection for a dataset, a
// request converted to SQL, or the application server's statistics, and their payloads.
// Both connection kinds answer them (the middleware client's connection and the bridge's
// server-side one), each only for a payload whose connection is of its own kind, leaving
// the event to other handlers otherwise; the server's errors reach the sender.
//   "HJ67PX03V" TCreateDataSetEventData: a dataset of the connection for TableName.
//   "E9WDYDOVY" TConvertToSqlEventData: "convert-to-sql" of Text.
//   "BCME7E9N1", "9XU0A5NBH", "IHVJCZN72" TServerStatsEventData: "start-stats",
//     "stop-stats", "last-stats"; Done set.
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"

namespace ui {

class TDravoConnection;
class TDataSet;

inline constexpr const char* evCreateDataSet = "HJ67PX03V";
inline constexpr const char* evConvertToSql = "E9WDYDOVY";
inline constexpr const char* evStartStats = "BCME7E9N1";
inline constexpr const char* evStopStats = "9XU0A5NBH";
inline constexpr const char* evLastStats = "IHVJCZN72";

struct TCreateDataSetEventData {
  TDravoConnection* Connection = nullptr;
  std::string TableName;
  std::unique_ptr<TDataSet> Result;
};

struct TConvertToSqlEventData {
  std::string Text;
  TDravoConnection* Connection = nullptr;
  core::Variant Result;
};

struct TServerStatsEventData {
  TDravoConnection* Connection = nullptr;
  core::Variant Result;
  bool Done = false;
};

}  // namespace ui
