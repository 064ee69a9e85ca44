#include "qel/core/useraccesslevel.h"

#include "appserver/procedures.h"
#include "core/exceptions.h"
#include "qel/core/sessionprocedure.h"
#include "ui/connection.h"

namespace qel {

const char* const kUserAccessLevelAttr = "QELACCLVL";

int GetUserAccessLevel(ui::TDravoConnection& connection) {
  // A connection without a DB session (the bridge's server side) keeps it itself: it
  // serves one login.
  core::TWBaseClass* holder = connection.DBSession();
  if (!holder) holder = &connection;
  const core::Variant kept = holder->get_Attr(kUserAccessLevelAttr);
  if (kept.IsNumeric()) return static_cast<int>(kept.AsInt64());
  const core::Variant answer = CallSessionProcedure(connection, appserver::kSessionLevelProcedure, {}, "INTEGER");
  if (!answer.IsNumeric()) throw core::EError("Сервер не сообщил уровень доступа пользователя");
  const int level = static_cast<int>(answer.AsInt64());
  holder->set_Attr(kUserAccessLevelAttr, core::Variant(level));
  return level;
}

}  // namespace qel
