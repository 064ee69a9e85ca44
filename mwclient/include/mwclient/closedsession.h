// THClosedSessionExceptionHandler: explains a session the server has closed and then makes
// the person log in again.
//
// Made for a database feature (the domain installs it for "JLYCNBCNY" with the setting
// "nax.server.max_idle_time"), it lives as long as the feature. It reads the idle limit
// (the integer setting named at creation, milliseconds; absent, unreadable, 0 or less, or
// beyond 32 bits: 900000) and watches the workstation's sleep through an idle-time sleep
// detector, logging each sleep and resume and noting the tick of the resume.
//
// "38S3JGXR2" for its connection: a new session; the handler is open again, the resume tick
// forgotten, the idle limit read again.
// "EQQVLLL09" with a middleware exception that reports this connection's session closed
// (code 0x200FFFE; the session id in its "<SessionID: …>", whole or in the server's
// shortened log form): handled; the first time, the server's "GET_CLOSED_SESSION_ERROR_PARAMS"
// ([last contact, silence start tick, silence end tick]) chooses the sleep, restart or
// silence text, the exception's text becomes that explanation, the authorization logs out
// (its errors swallowed), the exception is shown and every window closed. Later reports of
// the session are handled silently. An explanation that fails (an answer of the wrong
// shape among others) is logged and the reported exception shown as it was; the handler
// stays open, so the next report tries again.
// A lost transport (code 0x4300012) gets the text "Соединение с сервером было разорвано.";
// after the close it only goes to the log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDBFeature;
class ISleepSource;
class TSleepResumeDetector;
struct TSleepInfo;
}  // namespace ui

namespace mwclient {

class TDravoDBkbmMW_Connection;

constexpr std::uint32_t kDefaultIdleLimitMs = 900000;
constexpr int kErrConnectionLost = 0x4300012;

extern const char* const SSessionClosedBySleep;
extern const char* const SSessionClosedByRestart;
extern const char* const SSessionClosedBySilence;    // %d minutes, %s start, %s end
extern const char* const SSessionClosedExplanation;  // %s: one of the three
extern const char* const SSessionClosedWindows;
extern const char* const SConnectionLost;

// The explanation for the server's answer [last contact, start tick, end tick], the tick of
// the last resume (0: none) and the idle limit. Raises EError for an answer of another shape.
std::string ClosedSessionText(const core::Variant& params, std::uint32_t resumeTick, std::uint32_t idleLimitMs);

// The session id a closed-session exception names ("" when its text names none).
std::string GetIDFromClosedSessionException(const std::exception& e);
bool IsClosedSessionException(const std::exception& e);

class THClosedSessionExceptionHandler : public core::TWBaseClass {
 public:
  // source: the sleep source to watch (nullptr: the system's).
  THClosedSessionExceptionHandler(TDravoDBkbmMW_Connection& connection, std::string settingName,
                                  std::shared_ptr<ui::ISleepSource> source = nullptr);
  ~THClosedSessionExceptionHandler() override;
  const char* ClassName() const override { return "THClosedSessionExceptionHandler"; }

  std::uint32_t IdleLimitMs() const { return idleLimitMs_; }
  std::uint32_t ResumeTick() const { return resumeTick_; }
  bool Closed() const { return closed_; }
  ui::TSleepResumeDetector* SleepDetector() const { return detector_.get(); }

 private:
  void ReadIdleLimit();
  void WorkstationResumed(const ui::TSleepInfo& info);
  void hnd_SessionOpened(core::TComEvent& event);
  void hnd_Exception(core::TComEvent& event);
  void Explain(std::exception& e);
  bool IsOwnSession(const std::exception& e) const;

  TDravoDBkbmMW_Connection& connection_;
  std::string settingName_;
  std::uint32_t idleLimitMs_ = kDefaultIdleLimitMs;
  std::uint32_t resumeTick_ = 0;
  bool closed_ = false;
  std::string closedSessionId_;  // the session the explanation was shown for
  std::unique_ptr<ui::TSleepResumeDetector> detector_;
};

THClosedSessionExceptionHandler* InstallClosedSessionExceptionHandler(
    ui::TDBFeature& feature, TDravoDBkbmMW_Connection& connection, const std::string& settingName,
    std::shared_ptr<ui::ISleepSource> source = nullptr);

}  // namespace mwclient
