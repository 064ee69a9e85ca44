/*
 * Creates, starts, checks and removes a throwaway PostgreSQL cluster by running initdb and pg_ctl
 * as child processes. StartServer makes the folder, sets up the cluster with a random password,
 * starts it on a free port and writes the client's passfile last; if a step after making the
 * folder fails, StopServer clears up. TServerInfo is all the later calls need, and WriteState and
 * ReadState carry it between processes, so one process can start the server and another use or
 * stop it.
 */
#include "pgtest/pgserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/hex.h"
#include "core/variant.h"

namespace fs = std::filesystem;

namespace pgtest {

namespace {

const char* const kServerUser = "postgres";  // the account Debian's package creates
const char* const kSuperuser = "nax";

// Runs argv (as the server's user when we are root), its output collected; returns the
// exit status (-1 when it did not run).
int Run(const std::vector<std::string>& command, std::string& output) {
  std::vector<std::string> args;
  if (geteuid() == 0) args = {"/usr/sbin/runuser", "-u", kServerUser, "--"};
  args.insert(args.end(), command.begin(), command.end());
  int pipeFds[2];
  // O_CLOEXEC closes the original pipe ends at exec, while the copies dup2 makes as 1 and 2 stay
  // open for the tool's output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    // With its input from /dev/null the tool cannot wait for the terminal.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // The pointers lead into the strings of args, which stay unchanged until execv; the list must
    // end in a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // execv does not search PATH, so the command has to start with a path.
    execv(argv[0], argv.data());
    // Reached only when execv failed; 127 is the shell's code for a command not found.
    _exit(127);
  }
  // While the parent kept this end open, the read loop would never see end of file.
  close(pipeFds[1]);
  char buffer[4096];
  // The output is read to its end before the wait; a child that filled the pipe would otherwise
  // block and never exit.
  for (;;) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunOrThrow(const std::vector<std::string>& command, const std::string& logFile = {}) {
  std::string output;
  if (Run(command, output) == 0) return;
  // The server writes the cause of a failed start to its log, so that text is added to the
  // message.
  if (!logFile.empty()) {
    std::ifstream log(logFile);
    output += std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }
  throw core::EError(core::Format("Тестовый сервер PostgreSQL: %s не выполнен:\n%s", {command.at(0), output}));
}

// A port nobody listens on now (the server takes it a moment later).
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw core::EError("Тестовый сервер PostgreSQL: нет сокета для выбора порта");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Binding to port 0 makes the kernel pick a free port, and getsockname tells which.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // The port is released so that the server can bind it. Another process may take it in between,
  // which is why StartServer tries again.
  close(fd);
  if (port == 0) throw core::EError("Тестовый сервер PostgreSQL: не удалось выбрать свободный порт");
  return port;
}

std::string RandomPassword() {
  std::random_device random;
  std::array<std::uint8_t, 16> bytes{};
  // Only the low byte of each random number is kept; 16 bytes give 32 hex digits, none of which
  // needs escaping in a passfile.
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return core::HexEncode(bytes, core::THexCase::Lower);
}

void WritePrivateFile(const fs::path& path, const std::string& text) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw core::EError("Тестовый сервер PostgreSQL: не удалось создать " + path.string());
  // A short write counts as a failure, and the descriptor is closed before the throw.
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) throw core::EError("Тестовый сервер PostgreSQL: не удалось записать " + path.string());
}

// Under root the folder and what it holds go to the server's user.
void GiveToServerUser(const fs::path& path) {
  if (geteuid() != 0) return;
  const passwd* user = getpwnam(kServerUser);
  if (!user)
    throw core::EError(core::Format("Тестовый сервер PostgreSQL: нет пользователя \"%s\" (пакет %s)",
                                    {std::string(kServerUser), std::string(kServerPackage)}));
  // This changes the one path and nothing inside it, so the folder and the password file are each
  // handed over in turn.
  if (chown(path.c_str(), user->pw_uid, user->pw_gid) != 0)
    throw core::EError("Тестовый сервер PostgreSQL: не удалось передать " + path.string());
}

}  // namespace

std::string FindServerBinaries() {
  std::vector<std::pair<int, fs::path>> found;
  std::error_code ec;
  // With the error code, a missing folder gives an empty range and no exception.
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const fs::path bin = e.path() / "bin";
    if (!fs::exists(bin / "initdb") || !fs::exists(bin / "pg_ctl") || !fs::exists(bin / "postgres")) continue;
    // The version is compared as a number, so 9 comes before 10; as text it would come after.
    found.emplace_back(std::atoi(e.path().filename().c_str()), bin);
  }
  if (found.empty()) return {};
  return std::max_element(found.begin(), found.end())->second.string();
}

TServerInfo StartServer(const std::string& binDir, const std::string& clientDir) {
  TServerInfo server;
  server.BinDir = binDir;
  server.Host = "127.0.0.1";
  server.User = kSuperuser;
  std::string folder = (fs::temp_directory_path() / "nax-pg-XXXXXX").string();
  if (!mkdtemp(folder.data())) throw core::EError("Тестовый сервер PostgreSQL: не удалось создать временную папку");
  // Recorded right after the folder is made, because StopServer does nothing without a folder
  // name.
  server.Folder = folder;
  try {
    GiveToServerUser(folder);
    const std::string password = RandomPassword();
    const fs::path pwFile = fs::path(folder) / "pw";
    WritePrivateFile(pwFile, password + "\n");
    // initdb runs as the server's user under root and could not read a 0600 file owned by root.
    GiveToServerUser(pwFile);
    const std::string data = (fs::path(folder) / "data").string();
    RunOrThrow({binDir + "/initdb", "-D", data, "-E", "UTF8", "--lc-collate=C", "--lc-ctype=C.UTF-8",
                "--auth=scram-sha-256", "-U", kSuperuser, "--pwfile=" + pwFile.string(), "--no-sync"});
    // initdb has stored the password in the cluster by now, so the plain copy is no longer needed.
    fs::remove(pwFile);

    fs::create_directories(clientDir);
    server.PassFile = (fs::path(clientDir) / "pgpass").string();
    const std::string log = (fs::path(folder) / "server.log").string();
    // A port taken between choosing and binding makes the start fail: try a few.
    for (int attempt = 1;; ++attempt) {
      server.Port = FreePort();
      // -k puts the socket into the private folder, and -F turns off fsync, which a throwaway
      // cluster can do without.
      const std::string options =
          "-h 127.0.0.1 -p " + std::to_string(server.Port) + " -k " + folder + " -F -c max_connections=200";
      // -l sends the server's output to the log. Otherwise the running server would hold Run's
      // pipe open and its read loop would not end. -w waits up to 60 seconds until the server is
      // ready.
      const std::vector<std::string> start = {
          binDir + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start"};
      // The first two failures are dropped and a new port is tried; the third throws with the
      // tool's output and the log.
      if (attempt == 3) {
        RunOrThrow(start, log);
        break;
      }
      std::string output;
      if (Run(start, output) == 0) break;
    }
    // Written only now because the port is settled by the loop. The fields are host, port,
    // database, user and password, with * matching any database.
    WritePrivateFile(server.PassFile,
                     server.Host + ":" + std::to_string(server.Port) + ":*:" + kSuperuser + ":" + password + "\n");
  } catch (...) {
    // StopServer never throws, so the first error is the one passed on.
    StopServer(server);
    throw;
  }
  return server;
}

void StopServer(const TServerInfo& server) noexcept {
  if (server.Folder.empty()) return;
  try {
    const fs::path data = fs::path(server.Folder) / "data";
    // No pid file means the server did not get as far as running, so there is only the folder to
    // remove.
    if (fs::exists(data / "postmaster.pid")) {
      std::string output;
      // Fast mode ends open sessions without waiting for clients, and -w holds back the removal of
      // the data until the server has stopped.
      Run({server.BinDir + "/pg_ctl", "-D", data.string(), "-m", "fast", "-w", "stop"}, output);
    }
    std::error_code ec;
    fs::remove_all(server.Folder, ec);
    if (!server.PassFile.empty()) fs::remove(server.PassFile, ec);
  } catch (...) {
  }
}

bool ServerRunning(const TServerInfo& server) {
  if (server.Folder.empty() || server.BinDir.empty()) return false;
  std::string output;
  // pg_ctl status exits with 0 only when a server runs on this data folder.
  return Run({server.BinDir + "/pg_ctl", "-D", (fs::path(server.Folder) / "data").string(), "status"}, output) == 0;
}

std::string ConnInfo(const TServerInfo& server, const std::string& database) {
  return "host=" + server.Host + " port=" + std::to_string(server.Port) + " user=" + server.User +
         " dbname=" + database + " passfile=" + server.PassFile + " connect_timeout=10";
}

void WriteState(const std::string& path, const TServerInfo* server) {
  std::ostringstream s;
  // Without a server no port line is written, so ReadState leaves Port at 0, which TestServer
  // takes as missing binaries.
  if (server)
    s << "host=" << server->Host << "\nport=" << server->Port << "\nuser=" << server->User
      << "\npassfile=" << server->PassFile << "\nfolder=" << server->Folder << "\nbin=" << server->BinDir << "\nowner=" << server->Owner << "\n";
  else
    s << "missing=" << kServerPackage << "\n";
  fs::create_directories(fs::path(path).parent_path());
  WritePrivateFile(path, s.str());
}

bool ReadState(const std::string& path, TServerInfo& server) {
  std::ifstream in(path);
  if (!in) return false;
  // Starting from defaults keeps values of an earlier read from surviving where the file lacks a
  // key.
  server = TServerInfo{};
  std::string line;
  while (std::getline(in, line)) {
    // The split is at the first equals sign, so a value may itself contain one; lines without any
    // are passed over.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "host") server.Host = value;
    if (key == "port") server.Port = std::atoi(value.c_str());
    if (key == "user") server.User = value;
    if (key == "passfile") server.PassFile = value;
    if (key == "folder") server.Folder = value;
    if (key == "bin") server.BinDir = value;
    if (key == "owner") server.Owner = value;
  }
  return true;
}

}  // namespace pgtest
