/*
 * Checks at intervals whether client, database and application server versions fit together, and
 * asks for the program to be closed when they do not. PeriodicallyCheckVersionCompatible reads the
 * check period and the closing delay from the settings, warns about unusable ones and creates the
 * checker. The checker builds on the shutdown checker, which it supplies with its verdict, message
 * and remaining time through Check. A mismatch, once found, is final for that checker.
 */
#include "mwclient/versionchecker.h"

#include <limits>

#include "core/exceptions.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "mwclient/connection.h"
#include "ui/interaction.h"
#include "ui/settings.h"
#include "ui/versions.h"

namespace mwclient {

const char* const SNewProgramVersionNeeded =
    "Внимание! Для работы с данной БД необходима новая версия программы. Обратитесь к администратору.";
const char* const SNewDatabaseVersionNeeded =
    "Внимание! Для работы этой программы необходима новая версия БД. Обратитесь к администратору.";
const char* const SBadCheckPeriod =
    "Заданы некорректные настройки интервала проверки корректности версии клиентской части. Будет использовано "
    "значение по умолчанию.";
const char* const SBadAutoCloseTime =
    "Заданы некорректные настройки времени, отведённого до автоматического закрытия программы. Будет использовано "
    "значение по умолчанию.";
const char* const SAskRegionalAdministrator = "Обратитесь к региональному администратору.";
const char* const SBadVersionCheckSettings = "Некорректные настройки проверки версии";

namespace {

const char* const kDBDVersionSetting = "general.dbd.version";
const char* const kDirectoryVersionSetting = "general.directory.version";

// The setting as a whole number from 1 to 4294967295; absent: the default without a
// warning; anything else: the default and `bad` set.
std::uint32_t ReadCheckSetting(ui::TDravoConnection& connection, const std::string& key, bool& bad) {
  std::string text;
  if (!ui::TryReadSettingText(connection, key, text)) return kDefaultVersionCheckSetting;
  long long value = 0;
  // Compared in 64 bits before the cast; 4294967296 would otherwise turn into 0.
  if (core::TryStrToInt64(text, value) && value >= 1 && value <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value);
  // Set here but not cleared anywhere in the function, so the caller has to start with false.
  bad = true;
  return kDefaultVersionCheckSetting;
}

// a * b, held at the largest 32-bit value instead of wrapping.
std::uint32_t SaturatedProduct(std::uint32_t a, std::uint32_t b) {
  // Widened before multiplying, since a 32-bit product would already have wrapped: 100000 * 60000
  // is 6000000000 and comes back as 4294967295.
  const std::uint64_t product = static_cast<std::uint64_t>(a) * b;
  return product > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(product);
}

// Called from the constructor's initializer list, where the base class needs a reference before
// the constructor body could test anything.
TDravoDBkbmMW_Connection& MiddlewareConnectionOf(ui::TDBSession& session) {
  TDravoDBkbmMW_Connection* connection = AsMiddlewareConnection(&session.Connection());
  core::Contract(connection != nullptr, "Проверка версии работает только с соединением сервера приложений");
  return *connection;
}

}  // namespace

TVersionChecker::TVersionChecker(ui::TDBSession& session, TVersionRequirements requirements, std::uint32_t periodMs,
                                 std::uint32_t autoCloseSeconds)
    : TkbmMWShutdownChecker(MiddlewareConnectionOf(session), kVersionCheckerId, periodMs),
      session_(session),
      requirements_(std::move(requirements)),
      autoCloseSeconds_(autoCloseSeconds) {
  // CheckVersion reads both lists with one index, so a shorter ClientVersions would be read past
  // its end.
  core::Contract(requirements_.VersionKeys.size() == requirements_.ClientVersions.size(),
                 "Списки ключей версий и версий программы разной длины");
  // The shutdown checker goes with the connection; the version checker with the session too.
  core::InstallEventHandler(&session_, core::evObjectDestroying,
                            core::EventMethod(this, &TVersionChecker::hnd_OwnerDestroying));
}

TVersionChecker::~TVersionChecker() {
  // The connection can end the checker while the session lives on; the session would then call a
  // destroyed object.
  core::RemoveEventHandler(&session_, core::evObjectDestroying,
                           core::EventMethod(this, &TVersionChecker::hnd_OwnerDestroying));
}

// The checker must be created with new, and whoever holds the pointer must neither delete it nor
// use it after the session has gone.
void TVersionChecker::hnd_OwnerDestroying(core::TComEvent&) { delete this; }

// Collects the versions first, then compares in a fixed order: database, directory, application
// server, client. The first shortfall decides, so an old database is reported even if the client
// is old too.
TCheckVersionResult TVersionChecker::CheckVersion() {
  std::string dbdVersion;
  std::string directoryVersion;
  ui::TVersionList required;
  dataschema::ITableSpecPtr settingsTable;
  TDravoDBkbmMW_Connection& connection = Connection();
  const dataschema::IDBSchemaSpecPtr schema = connection.SchemaSpec();
  // Settings are read only if the schema has their table; without it the comparisons below work on
  // empty texts.
  const bool hasSettings = schema && schema->TryGetTableSpec(ui::kSettingsTable, settingsTable);
  if (hasSettings) {
    dbdVersion = ui::ReadSettingText(connection, kDBDVersionSetting);
    directoryVersion = ui::ReadSettingText(connection, kDirectoryVersionSetting);
  }
  ui::TVersionList own;
  for (std::size_t i = 0; i < requirements_.VersionKeys.size(); ++i) {
    const std::string& key = requirements_.VersionKeys[i];
    own.emplace_back(key, requirements_.ClientVersions[i]);
    // An entry is added even when there is no setting to read, which keeps both lists equal in
    // length and order.
    required.emplace_back(key, hasSettings ? ui::ReadSettingText(connection, key) : std::string());
  }
  const std::string serverVersion = connection.GetServerVersion();

  if (ui::CompareVersions(dbdVersion, requirements_.MinDBDVersion) < 0) return cvrOldDBD;
  if (ui::CompareVersions(directoryVersion, requirements_.MinDirectoryVersion) < 0) return cvrOldDBDir;
  if (ui::CompareVersions(serverVersion, requirements_.MinAppServerVersion) < 0) return cvrOldAppServer;
  if (!ui::CompareVersionList(own, required, -1)) return cvrOldClient;
  return cvrOK;
}

// Returns true when the program is to close, together with the time left. After the first mismatch
// closing_ skips the version queries, and every later call gives the full delay again, even if the
// database has been updated meanwhile.
bool TVersionChecker::Check(std::uint32_t& millisecondsUntilClose) {
  if (!closing_) {
    const TCheckVersionResult result = CheckVersion();
    if (result == cvrOK) return false;
    // An old database, directory or application server shares one message; an old client has its
    // own.
    set_MessageText(result == cvrOldClient ? SNewProgramVersionNeeded : SNewDatabaseVersionNeeded);
    // Set after CheckVersion has returned, so an exception there leaves a later call free to test
    // again.
    closing_ = true;
  }
  // 30 seconds become 30000 ms; from 4294968 seconds on, the result is held at the 32-bit maximum.
  millisecondsUntilClose = SaturatedProduct(autoCloseSeconds_, 1000);
  return true;
}

TVersionChecker* PeriodicallyCheckVersionCompatible(ui::TDBSession& session, const std::string& minDBDVersion,
                                                    const std::string& minDirectoryVersion,
                                                    const std::string& minAppServerVersion,
                                                    const std::vector<std::string>& versionKeys,
                                                    const std::vector<std::string>& clientVersions,
                                                    const std::string& checkPeriodKey,
                                                    const std::string& autoCloseKey) {
  ui::TDravoConnection& connection = session.Connection();
  // Tested before the settings are read and a warning can appear; the constructor repeats the test
  // for its other callers.
  core::Contract(AsMiddlewareConnection(&connection) != nullptr,
                 "Проверка версии работает только с соединением сервера приложений");
  bool badPeriod = false;
  bool badAutoClose = false;
  const std::uint32_t periodMinutes = ReadCheckSetting(connection, checkPeriodKey, badPeriod);
  const std::uint32_t autoCloseSeconds = ReadCheckSetting(connection, autoCloseKey, badAutoClose);
  // Two flags let a single popup name just the settings that were wrong. The checker is created in
  // either case, with defaults in their place.
  if (badPeriod || badAutoClose) {
    std::vector<std::string> lines;
    if (badPeriod) lines.push_back(SBadCheckPeriod);
    if (badAutoClose) lines.push_back(SBadAutoCloseTime);
    lines.push_back(SAskRegionalAdministrator);
    ui::PopupMessage(0, SBadVersionCheckSettings, core::Join(lines, "\r"), kVersionWarningMs);
  }
  TVersionRequirements requirements{minDBDVersion, minDirectoryVersion, minAppServerVersion, versionKeys,
                                    clientVersions};
  // The period is set in minutes, so 15 becomes 900000 ms; the delay stays in seconds until Check
  // converts it.
  return new TVersionChecker(session, std::move(requirements), SaturatedProduct(periodMinutes, 60000),
                             autoCloseSeconds);
}

}  // namespace mwclient
