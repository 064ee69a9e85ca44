// One PostgreSQL server for a test run (or a benchmark), started from the Debian
// package's binaries in a temporary folder and stopped and removed afterwards.
//
// The server listens on 127.0.0.1 at a free port, with its socket in its own folder
// (mode 0700); its cluster is UTF8 with "C" collation and "C.UTF-8" character classes and
// takes passwords only (scram-sha-256). The superuser's password is random; clients read
// it from a passfile of mode 0600, never from a connection string. initdb refuses to run
// as root: under root the folder is given to the "postgres" user the package creates and
// initdb and pg_ctl run as that user.
//
// A ctest run starts the server once (nax_pgtest_server start, a FIXTURES_SETUP test),
// writes where it listens and which run owns it into a state file, and stops it at the end
// (FIXTURES_CLEANUP), also when tests fail; each test process reads the state (TestServer)
// and makes a fresh database of its own (freshdb.h). A repeated start of the same run
// (ctest --repeat) keeps the server its tests use.
#pragma once

#include <string>

namespace pgtest {

// The package whose binaries the server needs.
inline constexpr const char* kServerPackage = "postgresql";

struct TServerInfo {
  std::string Host;  // "127.0.0.1"
  int Port = 0;
  std::string User;      // the cluster's superuser
  std::string PassFile;  // libpq passfile of the superuser's password
  std::string Folder;    // the server's temporary folder (data, socket, log)
  std::string BinDir;    // where initdb and pg_ctl were found
  std::string Owner;     // the test run that started it ("<pid>:<start time>"), "" if not known
};

// The folder holding initdb, pg_ctl and postgres of the newest version installed
// (/usr/lib/postgresql/<version>/bin); "" when they are missing.
std::string FindServerBinaries();

// Starts a server; the client's passfile goes into clientDir. Throws core::EError with
// the tool's output when a step fails.
TServerInfo StartServer(const std::string& binDir, const std::string& clientDir);
// Stops the server (fast shutdown) and removes its folder; never throws.
void StopServer(const TServerInfo& server) noexcept;
// Whether the server answers pg_ctl status (its postmaster runs on its data folder).
bool ServerRunning(const TServerInfo& server);

// A libpq connection string for a database of the server (the password from the passfile).
std::string ConnInfo(const TServerInfo& server, const std::string& database);

// The state file of a run: where the server listens, or that the binaries are missing.
void WriteState(const std::string& path, const TServerInfo* server);
// false when the file is missing; server.Port is 0 when the binaries were missing.
bool ReadState(const std::string& path, TServerInfo& server);

}  // namespace pgtest
