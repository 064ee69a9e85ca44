// The program's run: start-up, the port line, the control input, signals and shutdown.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "appserver/callargs.h"
#include "appserver/engine.h"
#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "appserverbridge/init.h"
#include "core/commandline.h"
#include "apsserver/program.h"
#include "dataschema/programdictionary.h"
#include "qel/qel.h"

namespace apsserver {

namespace {

const char* LevelName(int level) {
  switch (level) {
    case appserver::kLogTrace: return "TRACE";
    case appserver::kLogDebug: return "DEBUG";
    case appserver::kLogInfo: return "INFO";
    case appserver::kLogWarning: return "WARN";
    default: return "ERROR";
  }
}

// Log lines to standard error, one writer at a time.
class TStderrLog {
 public:
  explicit TStderrLog(int threshold) : threshold_(threshold) {}
  void SetThreshold(int threshold) {
    std::lock_guard lock(mutex_);
    threshold_ = threshold;
  }
  void Write(int level, const std::string& text) {
    std::lock_guard lock(mutex_);
    if (level < threshold_) return;
    std::fprintf(stderr, "%s %s\n", LevelName(level), text.c_str());
    std::fflush(stderr);
  }
  // Lines of the control input and of start-up failures are written whatever the level.
  void Always(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
  int threshold_;
};

// The server's own lines of this level and worse reach the callback.
void SetServerLogLevel(appserver::TAppServer& server, int threshold) {
  const int code = 7 - std::clamp(threshold, 1, 5);
  server.ProcessRequest("set-callback-logging", appserver::MakeCallArgs("", "", {code}));
}

}  // namespace

int RunAppServerProgram(int argc, char** argv) {
  // Signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  TProgramOptions options;
  try {
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help) {
      std::cout << UsageText();
      return 0;
    }
    CheckProgramOptions(options);
  } catch (const std::exception& e) {
    return core::RefuseCommandLine(std::cerr, "nax_appserver", e.what(),
                                   std::string(kProgramUsage) + "Все ключи и пределы: nax_appserver --help\n", 1);
  }

  TStderrLog log(LogThresholdOf(options.LogLevel));
  apsbridge::Initialize();
  // The domain library adds its server-side rules: table-access checks and the row
  // restrictions of each session's level.
  qel::Initialize();
  struct TFinalize {
    ~TFinalize() {
      qel::Finalize();
      apsbridge::Finalize();
    }
  } finalize;

  std::unique_ptr<appserver::TAppServer> server;
  std::unique_ptr<appserver::TWebSocketFront> front;
  try {
    appserver::TAppServerSettings settings = options.Server;
    settings.DriverId = options.Engine;
    settings.Engine.DatabasePath = options.Db;
    if (!options.Dict.empty())
      settings.Engine.ProgramDictionary = dataschema::LoadProgramDictionary(options.Dict).Schema;
    settings.AnnouncementPollMs = options.AnnouncementPollMs;
    server = std::make_unique<appserver::TAppServer>(settings);
    server->SetLogCallback([&log](int level, const std::string& text) { log.Write(level, text); });
    SetServerLogLevel(*server, LogThresholdOf(options.LogLevel));

    appserver::TWebSocketFrontSettings fs = options.Front;
    fs.ListenAddress = options.Listen;
    fs.Port = options.Port;
    fs.Path = options.Path;
    fs.TlsCertFile = options.TlsCert;
    fs.TlsKeyFile = options.TlsKey;
    fs.MaxReplyBytes = fs.MaxMessageBytes;  // no reply larger than a message the front takes
    fs.AnnouncementPollMs = options.AnnouncementPollMs;
    fs.Log = [&log](int level, const std::string& text) { log.Write(level, text); };
    appserver::TAppServer* raw = server.get();
    fs.ChangeLogLevel = [&log, raw](const std::string& level) {
      try {
        const int threshold = LogThresholdOf(level);
        log.SetThreshold(threshold);
        SetServerLogLevel(*raw, threshold);
      } catch (const std::exception& e) {
        log.Write(appserver::kLogWarning, e.what());
      }
    };
    front = std::make_unique<appserver::TWebSocketFront>(*server, fs);
  } catch (const appserver::EEngineDatabaseRefused& e) {
    log.Always(e.what());
    return e.ExitCode();
  } catch (const std::exception& e) {
    log.Always(e.what());
    return 1;
  }

  std::cout << front->Port() << std::endl;

  // The control input may outlive the front: it is cut off before the front goes.
  std::mutex controlMutex;
  bool running = true;
  if (options.Control) {
    std::thread([&] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard lock(controlMutex);
        if (!running) return;
        try {
          ApplyControlLine(line, *server, *front);
          log.Always("control: ok");
        } catch (const std::exception& e) {
          log.Always(std::string("control: error ") + e.what());
        }
      }
    }).detach();
  }

  int received = 0;
  sigwait(&signals, &received);
  log.Write(appserver::kLogInfo, "Получен сигнал завершения");
  {
    std::lock_guard lock(controlMutex);
    running = false;
  }
  // Running statements are interrupted and queued ones refused, so the pools end promptly.
  server->BeginShutdown();
  front->Stop();
  front.reset();
  server.reset();  // open transactions roll back as the sessions close
  std::cout.flush();
  return 0;
}

}  // namespace apsserver
