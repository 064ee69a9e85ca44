// The application-event handlers through which the program reaches a middleware
// connection: datasets made for a table, report runs, the program-parameters page, the
// request-to-SQL conversion, the server's statistics and the report cancel. Each acts
// only when the payload's connection is a middleware connection and otherwise leaves the
// event to other handlers (the program-parameters page does not look at the connection:
// the record it opens refuses one of another kind). Errors of the server reach the sender.
//
// Data handlers (SetupDataRegistrations):
//   "HJ67PX03V" ui::TCreateDataSetEventData: a TDravoDBkbmMW_Table of the
//     connection bound to TableName when the connection's dictionary holds that table, an
//     unbound TDravoDBkbmMW_DataSet for an empty name; handled when made. Any other name is
//     left to other handlers.
//   "KEX37DRUI" ui::TCreateAuthorizationEventData: while ui::OldAuthorization(0) answers
//     true, a TkbmMWAuthorization of the connection; handled.
//   "740CZDK8X" TRunReportEventData: RunReportAtAppServerAndWaitResult; handled.
//   "D4T9X7O9T" TStartReportEventData: StartReportAtAppServer; left unhandled.
//   "6T5NDV2N5" TDownloadReportEventData: DownloadRWFResult; left unhandled.
// Session-service handlers (SetupServiceRegistrations):
//   "L1RCKW6TC" TProgramParametersEventData: Result := false; with editable parameters,
//     the program-parameters form ("Параметры программы") with the server's wait time;
//     left unhandled.
//   "E9WDYDOVY" ui::TConvertToSqlEventData: "JAVA_convert-to-sql" [Text]; handled.
//   "BCME7E9N1", "9XU0A5NBH", "IHVJCZN72" ui::TServerStatsEventData:
//     "JAVA_start-stats", "JAVA_stop-stats", "JAVA_last-stats" (the answer of the last two
//     is the result); Done; handled.
//   "GQYYBU8RL" TCancelReportEventData: "JAVA_cancel-report" [JobId, ""]; handled.
//   "GFQK08AMF" (ui::TTableBrowserPlugInHost*): for a browser of a TDravoDBkbmMW_Table, the event is
//     passed on first, then the browser handler objects hang on it (browserhandlers.h).
//   "RGAQGC66" (ui::TDBFeature*): the feature "2UCW5CVBY" gets the maintenance checker
//     (shutdownchecker.h), "4Z6RUMXAP" the notification poller (notifications.h); both go
//     with the feature. Left unhandled.
#pragma once

#include <cstdint>
#include <string>

#include "core/variant.h"

namespace mwhost {
struct TReportJob;
}
namespace appserver {
class TReportOutputStream;
}
namespace ui {
class TDravoConnection;
}

namespace mwclient {

extern const char* const evRunReportAndWait;         // "740CZDK8X"
extern const char* const evStartReport;              // "D4T9X7O9T"
extern const char* const evDownloadReportResult;     // "6T5NDV2N5"
extern const char* const evProgramParametersPage;    // "L1RCKW6TC"
extern const char* const evCancelReport;             // "GQYYBU8RL"
extern const char* const SProgramParametersCaption;  // "Параметры программы"

struct TRunReportEventData {
  ui::TDravoConnection* Connection = nullptr;
  const mwhost::TReportJob* Job = nullptr;
  appserver::TReportOutputStream* Stream = nullptr;
  std::int64_t ResultId = 0;  // out
};

struct TStartReportEventData {
  ui::TDravoConnection* Connection = nullptr;
  const mwhost::TReportJob* Job = nullptr;
  std::int64_t JobId = 0;  // out
};

struct TDownloadReportEventData {
  ui::TDravoConnection* Connection = nullptr;
  core::Variant JobId;
  std::string Text;
  std::string ResultText;     // out
  std::uint8_t OpenMode = 0;  // out
  bool Flag = false;          // out
};

// The program's parameter storage, as far as the page asks it.
class IProgramParametersStorage {
 public:
  virtual ~IProgramParametersStorage() = default;
  virtual bool HasEditableParams() const = 0;
};

struct TProgramParametersEventData {
  ui::TDravoConnection* Connection = nullptr;
  const IProgramParametersStorage* ParametersStorage = nullptr;
  bool Result = false;  // out: the form was closed with OK
};

struct TCancelReportEventData {
  ui::TDravoConnection* Connection = nullptr;
  core::Variant JobId;
};

// Install (true) or remove (false) the handlers, in the order listed above.
void SetupDataRegistrations(bool install);
void SetupServiceRegistrations(bool install);

}  // namespace mwclient
