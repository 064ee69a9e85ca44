// The ctest fixture around the test run's PostgreSQL server:
//   nax_pgtest_server start   starts it and writes the state file (or that the binaries
//                             are missing, which is no failure: the tests then skip)
//   nax_pgtest_server stop    stops the server of the state file and removes its folder
// The run is the ctest process that runs this program. A start repeated within one run
// (ctest --repeat) keeps the server the run's tests already use; a server left by a run
// that ended (killed) is stopped first; one of a run still going in the same build folder
// is left alone and the start fails, saying so.
// Exit code 1 when the binaries are present but the server does not start.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/commandline.h"
#include "core/exceptions.h"
#include "pgtest/pgserver.h"

namespace {

// "<pid>:<start time>" of a running process (the start time tells a reused pid apart);
// "" when it has ended.
std::string ProcessIdentity(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return {};
  // After the command name: state (field 3) ... start time (field 22).
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return fields ? std::to_string(pid) + ":" + field : std::string();
}

bool OwnerRuns(const std::string& owner) {
  const std::size_t colon = owner.find(':');
  if (owner.empty() || colon == std::string::npos) return false;
  return ProcessIdentity(static_cast<pid_t>(std::atoi(owner.c_str()))) == owner;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const usage = "usage: nax_pgtest_server start|stop\n";
  core::TCommandLine line(usage, "start: запускает сервер PostgreSQL этого прогона тестов (или находит его); "
                                 "stop: останавливает его.\nКоды завершения: 0 - сделано; 1 - ошибка; "
                                 "64 - неверная командная строка.");
  try {
    if (line.Parse(argc, argv)) {
      std::printf("%s", line.Help().c_str());
      return 0;
    }
    const std::vector<std::string>& words = line.Positionals();
    if (words.size() != 1 || (words[0] != "start" && words[0] != "stop"))
      throw core::ECommandLine("Ожидается одно слово: start или stop");
  } catch (const core::ECommandLine& e) {
    return core::RefuseCommandLine(std::cerr, "nax_pgtest_server", e.what(), usage, 64);
  }
  const bool start = line.Positionals()[0] == "start";
  const std::string state = NAX_PGTEST_STATE_FILE;
  const std::string clientDir = std::filesystem::path(state).parent_path().string();
  const std::string run = ProcessIdentity(getppid());
  try {
    pgtest::TServerInfo previous;
    if (pgtest::ReadState(state, previous) && previous.Port != 0) {
      if (previous.Owner == run && !run.empty()) {
        if (start && pgtest::ServerRunning(previous)) {
          std::printf("PostgreSQL of this test run listens on %s:%d (%s)\n", previous.Host.c_str(), previous.Port,
                      previous.Folder.c_str());
          return 0;
        }
        pgtest::StopServer(previous);
      } else if (OwnerRuns(previous.Owner)) {
        if (!start) return 0;  // the other run stops its own server
        std::fprintf(stderr,
                     "Another test run (process %s) uses the PostgreSQL server of this build folder (%s): "
                     "run one ctest at a time per build folder\n",
                     previous.Owner.c_str(), state.c_str());
        return 1;
      } else {
        pgtest::StopServer(previous);  // left by a run that was killed
      }
    }
    if (!start) {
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
    server.Owner = run;
    pgtest::WriteState(state, &server);
    std::printf("PostgreSQL listens on %s:%d (%s)\n", server.Host.c_str(), server.Port, server.Folder.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
