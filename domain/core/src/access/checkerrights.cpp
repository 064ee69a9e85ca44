/*
 * Answers which extra rights, table rights and access level a user holds by asking replaceable
 * source functions. The setters store a source under one mutex; each query copies it under that
 * mutex and calls the copy after unlocking. The named Get...Right functions build on these
 * queries, and two of them also accept access level 0.
 */
#include "qel/core/checkerrights.h"

#include <mutex>

#include "ui/authorization.h"

namespace qel {

const char* const kRightDepartCodeEdit = "DepartCodeEdit";
const char* const kRightFIASMapping = "FIASMapping";
const char* const kRightChangePrjOptions = "ChangePrjOptions";
const char* const kRightDeleteRelations = "DeleteRelations";
const char* const kRightRemoveReliable = "RemoveReliable";
const char* const kRightInputFormat = "InputFormat";
const char* const kRightNotFillReqReason = "NotFillReqReason";
const char* const kRightOSK = "OSK";

namespace {

// One mutex guards all three sources, and each may be empty until its setter is called.
struct TSources {
  std::mutex Mutex;
  TUserAccessLevelSource Level;
  TUserExtraRightSource Right;
  TUserTableRightSource TableRight;
};

TSources& Sources() {
  static TSources sources;
  return sources;
}

}  // namespace

// Without a source the right is not held. The source runs outside the lock because the mutex is
// not recursive: a source that came back into this file would otherwise block itself.
bool HoldsUserExtraRight(ui::TDravoConnection& connection, const std::string& right) {
  TUserExtraRightSource source;
  {
    std::lock_guard lock(Sources().Mutex);
    source = Sources().Right;
  }
  return source && source(connection, right);
}

void SetUserTableRightSource(TUserTableRightSource source) {
  std::lock_guard lock(Sources().Mutex);
  Sources().TableRight = std::move(source);
}

// Unlike the extra rights, this answers true when the connection has no authorization object or no
// source is set; the source can refuse only when both exist.
bool HoldsUserTableRight(ui::TDravoConnection& connection, const std::string& table, const std::string& right) {
  ui::TCommonAuthorization* authorization = ui::TryGetAuthorization(connection);
  if (!authorization) return true;
  TUserTableRightSource source;
  {
    std::lock_guard lock(Sources().Mutex);
    source = Sources().TableRight;
  }
  return !source || source(connection, table, right);
}

void SetUserAccessLevelSource(TUserAccessLevelSource source) {
  std::lock_guard lock(Sources().Mutex);
  Sources().Level = std::move(source);
}

void SetUserExtraRightSource(TUserExtraRightSource source) {
  std::lock_guard lock(Sources().Mutex);
  Sources().Right = std::move(source);
}

std::optional<int> TryGetUserAccessLevel(ui::TDravoConnection& connection) {
  TUserAccessLevelSource source;
  {
    std::lock_guard lock(Sources().Mutex);
    source = Sources().Level;
  }
  return source ? source(connection) : std::nullopt;
}

// An unknown level is not zero: nullopt gives false, and so does level 3.
bool IsUserOfAccessLevelZero(ui::TDravoConnection& connection) {
  const std::optional<int> level = TryGetUserAccessLevel(connection);
  return level && *level == 0;
}

// Level 0 is enough by itself; the extra right is asked only when the level is another or unknown.
bool GetDeleteRelationsRight(ui::TDravoConnection& connection) {
  return IsUserOfAccessLevelZero(connection) || HoldsUserExtraRight(connection, kRightDeleteRelations);
}

bool GetInputFormatRight(ui::TDravoConnection& connection) {
  return IsUserOfAccessLevelZero(connection) || HoldsUserExtraRight(connection, kRightInputFormat);
}

bool GetFIASMappingRight(ui::TDravoConnection& connection) {
  return HoldsUserExtraRight(connection, kRightFIASMapping);
}

bool GetRemoveReliableRight(ui::TDravoConnection& connection) {
  return HoldsUserExtraRight(connection, kRightRemoveReliable);
}

bool GetNotFillReqReasonRight(ui::TDravoConnection& connection) {
  return HoldsUserExtraRight(connection, kRightNotFillReqReason);
}

bool GetOSKRight(ui::TDravoConnection& connection) { return HoldsUserExtraRight(connection, kRightOSK); }

}  // namespace qel
