// Settings roaming: the signed-in user's preferences (the "CU." rows of the local PARAMS,
// programparams.h) follow the user from workstation to workstation as one JSON object in
// the user's USERS row ("Настройки"; member name = the key without "CU.", member value
// = the text as a JSON string). A login loads them into the local table (unmodified); local
// changes go back on a timer and when the session ends. Connections with the database
// feature "KNCII2A3I" get a TParamsToUsersHandler (InstallParamsToUsersHandler, 60 s).
//
// The local rows belong to one user: the local store keeps whose they are, and a download
// for another user first removes them, so one user's preferences never reach another's
// record. An upload writes only the rows of the user they belong to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/events.h"
#include "core/idle.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace ui {
class TDBFeature;
class TDBSession;
class TDravoConnection;
}  // namespace ui

namespace qel {

class TProgramParamProvider;

extern const char* const kUserSettingsField;  // "Настройки"
// The local row (not roaming) that names the user whose "CU." rows the store holds.
extern const char* const kCurrentUserParamsOwnerKey;  // "CU_OWNER"

class TParamsToUsersHandler : public core::TWBaseClass {
 public:
  TParamsToUsersHandler(ui::TDBFeature& feature, int periodSeconds);
  ~TParamsToUsersHandler() override;
  const char* ClassName() const override { return "TParamsToUsersHandler"; }

  std::int64_t UserCode() const { return userCode_; }
  // Loads the user's members into the local table (nothing while no user is known).
  // "Настройки" that is not a JSON object of texts raises core::EError and loads nothing.
  void Download();
  // Writes the user's "CU." rows to the user's record when one of them changed locally.
  void Upload();

 private:
  void OnSessionOpened(core::TComEvent& event);
  void OnAfterLogIn(core::TComEvent& event);
  void OnSessionDestroying(core::TComEvent& event);
  void OnFeatureDestroying(core::TComEvent& event);
  void OnTimer();
  void SessionOpened(ui::TDBSession& session);
  void SessionEnds();
  // Runs a download or upload from an event: what it raises is reported, not passed on.
  template <class F>
  void Report(F&& work);

  std::shared_ptr<TProgramParamProvider> local_;
  ui::TDravoConnection& connection_;
  core::TSafeRef<ui::TDBFeature> feature_;
  core::TSafeRef<ui::TDBSession> session_;
  std::unique_ptr<core::tIdleClient> idle_;
  std::int64_t userCode_ = 0;
  core::TEventHandler sessionOpened_;
  core::TEventHandler afterLogIn_;
};

// Makes the handler of the feature's connection: it watches "38S3JGXR2" (a session of that
// connection opened: download) and "DYAKC87Y2" (its user logged in: the user's code, then a
// download), uploads on the idle timer every period seconds while connected, and once more
// when the session ends. It lives as long as the feature.
TParamsToUsersHandler* InstallParamsToUsersHandler(ui::TDBFeature& feature, int periodSeconds);

}  // namespace qel
