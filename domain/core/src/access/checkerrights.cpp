#include "access/checkerrights.h"

#include <mutex>

namespace qel {

const char* const kRightDeleteRelations = "DeleteRelations";
const char* const kRightInputFormat = "InputFormat";

namespace {

struct TSources {
  std::mutex Mutex;
  TUserAccessLevelSource Level;
  TUserExtraRightSource Right;
};

TSources& Sources() {
  static TSources sources;
  return sources;
}

bool HoldsExtraRight(ui::TDravoConnection& connection, const std::string& right) {
  TUserExtraRightSource source;
  {
    std::lock_guard lock(Sources().Mutex);
    source = Sources().Right;
  }
  return source && source(connection, right);
}

}  // namespace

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

bool IsUserOfAccessLevelZero(ui::TDravoConnection& connection) {
  const std::optional<int> level = TryGetUserAccessLevel(connection);
  return level && *level == 0;
}

bool GetDeleteRelationsRight(ui::TDravoConnection& connection) {
  return IsUserOfAccessLevelZero(connection) || HoldsExtraRight(connection, kRightDeleteRelations);
}

bool GetInputFormatRight(ui::TDravoConnection& connection) { return HoldsExtraRight(connection, kRightInputFormat); }

}  // namespace qel
