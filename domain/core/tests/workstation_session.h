// Sessions of the workstation tests: the local data folder ($XDG_DATA_HOME) pointed at a
// "station" folder inside the test's folder, a second account "0102" beside "0101", the
// client connection with the settings-roaming feature, and readers of the local PARAMS
// and of the users' "Настройки".
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "card_session.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/programparams.h"
#include "qel_fixture.h"

namespace qel_test {

inline const char* const kSecondLogin = "0102";

// Points $XDG_DATA_HOME at a folder while alive; the thread's local provider is dropped on
// each change so the next use opens that folder's database.
class TStationFolder {
 public:
  TStationFolder() {
    const char* old = std::getenv("XDG_DATA_HOME");
    if (old) saved_ = old;
  }
  ~TStationFolder() {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    qel::ReleaseProgramParamProviders();
  }
  void Use(const std::string& folder) {
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    qel::ReleaseProgramParamProviders();
  }

 private:
  std::optional<std::string> saved_;
};

// One row of the local PARAMS.
struct TLocalRow {
  bool Exists = false;
  std::optional<std::string> Value;
  int Modified = -1;
};

template <class Base>
class TWorkstationSessionOf : public Base {
 protected:
  bool LoginInSetUp() const override { return false; }
  std::string ClientDBFeatures() const override { return qel::kFeatureSettingsRoaming; }
  void SetUp() override {
    Base::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    this->Dbinit(std::string("--add-account ") + kSecondLogin + " --level 0", std::string(kQelPassword) + "\n");
    // The second user works in the same department as the first (a login needs one).
    const TRegionFixture region;
    this->Exec(UpdateSql("USERS", {{"КодОМ", SqlCode(region.Department)}, {"КодСотрудн", SqlInt(region.EmployeeCode)}},
                         "КодПольз.", SqlCode(kSecondLogin)));
    UseStation("a");
  }
  void TearDown() override {
    Base::TearDown();
    station_.reset();
  }

  // The workstation folder <test folder>/<name>.
  void UseStation(const std::string& name) {
    if (!station_) station_ = std::make_unique<TStationFolder>();
    station_->Use(this->dir_ + "/" + name);
  }
  std::string StationDatabase(const std::string& name) const { return this->dir_ + "/" + name + "/nax/local.db"; }

  TLocalRow LocalRow(const std::string& key, const std::string& station = "a") const {
    TLocalRow row;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(StationDatabase(station).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT StrValue, Modified FROM PARAMS WHERE Key = ?", -1, &stmt, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
          row.Exists = true;
          if (sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            row.Value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
          row.Modified = sqlite3_column_int(stmt, 1);
        }
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return row;
  }

  // "Настройки" of the user's USERS row as text ("" when empty or null).
  std::string UserSettings(const std::string& login) {
    return this->Scalar("SELECT CAST(\"" + NativeField("USERS", "Настройки") + "\" AS TEXT) FROM \"" +
                        NativeTable("USERS") + "\" WHERE \"" + NativeField("USERS", "КодПольз.") +
                        "\" = " + SqlCode(login));
  }
  void SetUserSettings(const std::string& login, const std::string& text) {
    this->Exec(UpdateSql("USERS", {{"Настройки", "CAST(" + SqlText(text) + " AS BLOB)"}}, "КодПольз.", SqlCode(login)));
  }

  std::unique_ptr<TStationFolder> station_;
};

// Both stand on the card session's rows (the region fixture that a login needs).
using WorkstationSession = TWorkstationSessionOf<CardSession>;
using WorkstationCardSession = TWorkstationSessionOf<CardSession>;

}  // namespace qel_test
