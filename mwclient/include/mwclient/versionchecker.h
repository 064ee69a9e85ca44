// The version check of a middleware session. TVersionChecker is a shutdown checker
// (mwclient/shutdownchecker.h, id "4RNJJQ3OG"): at idle time, every period, it compares
// the versions the database settings require of the program with the program's own, and
// the database's data-dictionary and directory versions and the application server's
// version with the minimums the program needs. A mismatch answers "close the program"
// with the auto-close time and sets the message the countdown shows (the countdown, its
// re-checks and the forced close are the shutdown checker's); once it has
// answered so, it answers the same without asking again, so a mismatch always ends in the
// forced close and a later check does not start the countdown anew.
//
//   mwclient::PeriodicallyCheckVersionCompatible(session, "", "", "", {"program.minver"}, {"5.2"},
//                                                "check.period", "check.autoclose");
//
// Settings (the database's SETTINGS, read as texts): the check period in minutes and the
// auto-close time in seconds, each a whole number from 1 to 4294967295; an absent setting
// gives 120, any other value 120 and a warning pop-up (both warnings in one pop-up). The
// checker frees itself when its session or its connection is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/events.h"
#include "mwclient/shutdownchecker.h"

namespace ui {
class TDBSession;
class TDravoConnection;
}  // namespace ui

namespace mwclient {

enum TCheckVersionResult : std::uint8_t {
  cvrOK = 0,
  cvrOldClient = 1,     // the program is older than the database requires
  cvrOldDBD = 2,        // the database's data dictionary is older than the program needs
  cvrOldDBDir = 3,      // the database's directory is older than needed
  cvrOldAppServer = 4,  // the application server is older than needed
};

extern const char* const SNewProgramVersionNeeded;   // cvrOldClient
extern const char* const SNewDatabaseVersionNeeded;  // every other mismatch
extern const char* const SBadCheckPeriod;
extern const char* const SBadAutoCloseTime;
extern const char* const SAskRegionalAdministrator;  // "Обратитесь к региональному администратору."
extern const char* const SBadVersionCheckSettings;  // the pop-up's caption
constexpr std::uint32_t kDefaultVersionCheckSetting = 120;
constexpr std::uint32_t kVersionWarningMs = 10000;

struct TVersionRequirements {
  std::string MinDBDVersion;
  std::string MinDirectoryVersion;
  std::string MinAppServerVersion;
  std::vector<std::string> VersionKeys;     // settings holding the lowest allowed program versions
  std::vector<std::string> ClientVersions;  // the program's own versions, in the same order
};

class TVersionChecker : public TkbmMWShutdownChecker {
 public:
  // periodMs: between two checks; autoCloseSeconds: the countdown's length. The session's
  // connection is a middleware connection.
  TVersionChecker(ui::TDBSession& session, TVersionRequirements requirements, std::uint32_t periodMs,
                  std::uint32_t autoCloseSeconds);
  ~TVersionChecker() override;
  const char* ClassName() const override { return "TVersionChecker"; }

  // Reads the versions and compares them, the first mismatch in the order of
  // TCheckVersionResult's reasons (dictionary, directory, server, program).
  TCheckVersionResult CheckVersion();
  std::uint32_t AutoCloseSeconds() const { return autoCloseSeconds_; }

 protected:
  // True when the program must close, with the milliseconds until then; sets MessageText.
  bool Check(std::uint32_t& millisecondsUntilClose) override;

 private:
  void hnd_OwnerDestroying(core::TComEvent& event);

  ui::TDBSession& session_;
  TVersionRequirements requirements_;
  std::uint32_t autoCloseSeconds_;
  bool closing_ = false;
};

// Reads the two settings (warning as above) and makes the checker for the session, whose
// connection is a middleware connection. The checker is its own owner.
TVersionChecker* PeriodicallyCheckVersionCompatible(ui::TDBSession& session, const std::string& minDBDVersion,
                                                    const std::string& minDirectoryVersion,
                                                    const std::string& minAppServerVersion,
                                                    const std::vector<std::string>& versionKeys,
                                                    const std::vector<std::string>& clientVersions,
                                                    const std::string& checkPeriodKey, const std::string& autoCloseKey);

}  // namespace mwclient
