// The ctest fixture around the test run's PostgreSQL server:
//   nax_pgtest_server start   starts it and writes the state file (or that the binaries
//                             are missing, which is no failure: the tests then skip)
//   nax_pgtest_server stop    stops the server of the state file and removes its folder
// Exit code 1 when the binaries are present but the server does not start.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/exceptions.h"
#include "pgtest/pgserver.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "start") != 0 && std::strcmp(argv[1], "stop") != 0)) {
    std::fprintf(stderr, "usage: nax_pgtest_server start|stop\n");
    return 64;
  }
  const std::string state = NAX_PGTEST_STATE_FILE;
  const std::string clientDir = std::filesystem::path(state).parent_path().string();
  try {
    pgtest::TServerInfo previous;
    if (pgtest::ReadState(state, previous)) pgtest::StopServer(previous);  // left by a run that was killed
    if (std::strcmp(argv[1], "stop") == 0) {
      std::filesystem::remove(state);
      return 0;
    }
    const std::string bin = pgtest::FindServerBinaries();
    if (bin.empty()) {
      std::printf("PostgreSQL server binaries are missing (package %s): its tests are skipped\n",
                  pgtest::kServerPackage);
      pgtest::WriteState(state, nullptr);
      return 0;
    }
    pgtest::TServerInfo server = pgtest::StartServer(bin, clientDir);
    pgtest::WriteState(state, &server);
    std::printf("PostgreSQL listens on %s:%d (%s)\n", server.Host.c_str(), server.Port, server.Folder.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
