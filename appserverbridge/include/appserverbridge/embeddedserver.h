// The bridge's embedded server for client programs: the factory Initialize registers with
// the middleware's embedded-server registry. It reads conf/service.properties under the
// configuration folder (the program's folder unless set): when it names
// "remote.service.url", the server forwards every call over the websocket to that
// application server; otherwise it runs the application server in process with engine
// "sqlite" on the embedded database (dataschema::DefaultDatabasePath() unless set). The
// database is never created here (nax_dbinit makes it): a missing file is refused with
// EEmbeddedDatabaseMissing.
#pragma once

#include <string>

#include "core/exceptions.h"

namespace apsbridge {

class EEmbeddedDatabaseMissing : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EEmbeddedDatabaseMissing"; }
};

extern const char* const kEmbeddedServerFactoryName;  // "Apsbridge"

// Settings of the factory ("" restores the default).
void SetEmbeddedConfigFolder(const std::string& folder);
void SetEmbeddedDatabasePath(const std::string& path);
// What the servers made from now on use: the configuration folder (where
// conf/service.properties may name a remote server) and the embedded database file, with
// the defaults filled in. A background executor is handed both, to open the same server.
std::string EmbeddedConfigFolder();
std::string EmbeddedDatabasePath();
// The idle-ping period of the servers made from now on (tests take seconds).
void SetEmbeddedPingPeriodMs(std::uint32_t ms);

void SetupEmbeddedServerFactory(bool install);

}  // namespace apsbridge
