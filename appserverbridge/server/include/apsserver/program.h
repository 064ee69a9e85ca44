// The program nax_appserver: the application server over one database behind the
// websocket front. main() only calls RunAppServerProgram; the tests link the rest.
//
//   nax_appserver --db DATABASE [--dict FILE|DIR] [--engine sqlite|pg] [--listen ADDRESS] [--port N]
//                 [--path PATH] [--tls-cert FILE --tls-key FILE] [--log-level LEVEL] [--config FILE]
//                 [--control]
//
// The first line on standard output is the port it listens on; nothing else goes there.
// Log lines go to standard error. Exit codes: 0 after SIGTERM or SIGINT (open transactions
// rolled back, sessions closed); 1 usage or database errors; 2 the database is newer than
// the program; 3 it is older and cannot be upgraded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "core/exceptions.h"

namespace apsserver {

// The command line or the configuration file cannot be used.
class EProgramUsage : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EProgramUsage"; }
};

struct TProgramOptions {
  std::string Db;
  std::string Dict;  // an authored dictionary instead of the compiled-in one
  std::string Engine = "sqlite";
  std::string Listen = "127.0.0.1";
  std::uint16_t Port = 0;
  std::string Path = "/ws";
  std::string TlsCert, TlsKey;
  std::string LogLevel = "WARN";
  std::string Config;
  bool Control = false;
  bool Help = false;
  // Limits, from the configuration file only; the defaults are the settings' own, except
  // how often the shared maintenance announcement is read again (both the server's and
  // the front's interval).
  appserver::TAppServerSettings Server;
  appserver::TWebSocketFrontSettings Front;
  int AnnouncementPollMs = 1000;
};

// A limit of the configuration file: its key, its range and where it goes.
struct TProgramLimit {
  const char* Key;
  std::uint64_t Low, High;
  std::uint64_t (*Get)(const TProgramOptions&);
  void (*Set)(TProgramOptions&, std::uint64_t);
};
const std::vector<TProgramLimit>& ProgramLimits();

// The usage lines; UsageText adds every option and the limits of the configuration file.
extern const char* const kProgramUsage;
std::string UsageText();

// The command line, then the configuration file it names (the command line wins).
// Raises EProgramUsage.
TProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// Reads "key = value" lines into options for every key not in `given` (the long
// options seen on the command line). A file holding a secret (a connection string with a
// password) must be readable by its owner only.
void ReadConfigFile(const std::string& path, const std::vector<std::string>& given, TProgramOptions& options);

// Checks what the options name before anything starts: the database file exists, an
// address other than loopback has a certificate and key, the key is not readable by group
// or others. Raises EProgramUsage.
void CheckProgramOptions(const TProgramOptions& options);

// "OFF", "FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE" in any case: the least
// server log level written (server.h numbering; OFF and FATAL write nothing). Raises
// EProgramUsage for another word.
int LogThresholdOf(const std::string& level);

// One line of the test-only control input (JSON): {"cmd": "withdraw-maintenance"},
// {"cmd": "push", "name": "Notify...", "values": [...], "count": N},
// {"cmd": "expire-session", "session": ID}, {"cmd": "delay-next-reply", "ms": N},
// {"cmd": "drop-connections"}. Raises EProgramUsage for a line it cannot apply.
void ApplyControlLine(const std::string& line, appserver::TAppServer& server, appserver::TWebSocketFront& front);

// The whole program; returns the exit code.
int RunAppServerProgram(int argc, char** argv);

}  // namespace apsserver
