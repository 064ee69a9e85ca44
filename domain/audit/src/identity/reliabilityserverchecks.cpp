// The server's guard of the reliable mark: only a user holding the remove-reliable right
// (DOP_RTS, read on the server for the session's user) may log a removal, delete an
// assessment row or clear its reliable mark. A client that writes past the cards meets the
// same refusals as one that goes through them.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/engine.h"
#include "appserver/server.h"
#include "appserver/sqltranslation.h"
#include "appserverbridge/rowchecks.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "identity/assessmentrows.h"
#include "qel/audit/recordassessment.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/enginereads.h"
#include "qel/core/serverdepartchecks.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

namespace {

const char* const kRuleName = "qel: reliable-mark removal right";
const char* const kRowCheckName = "qel: reliable mark kept";
constexpr int kRemoveReliableRightNumber = 5;

// Whether table has a row where every field equals its value, read on the session's own
// connection; first receives the row's ЛичныйКод.
bool SessionRowExists(const appserver::TTableAccessRequest& request, std::string_view table,
                      const std::vector<std::pair<std::string, core::Variant>>& conditions, core::Variant* first) {
  using namespace stmtree;
  dataschema::ITableSpecPtr spec;
  if (!request.Engine.Dictionary().TryGetTableSpec(table, spec)) return false;
  ISelectPtr select = QuerySelect();
  select->Column(QRName("s", "ЛичныйКод"));
  select->From(spec->Name(), "s");
  TPredicateArray where;
  IQueryParamsPtr params;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    const std::string param = "P" + std::to_string(i);
    const std::string type = spec->FieldByName(conditions[i].first)->TypeId();
    params = params ? params->ParamIn(param, conditions[i].second, type) : ParamIn(param, conditions[i].second, type);
    where.push_back(Compare(QRName("s", conditions[i].first), coEqual, Parameter(param)));
  }
  select->Params(params);
  select->Where(And(where));
  const std::vector<core::VariantArray> rows =
      detail::ReadEngineRows(request.Engine, request.Db, Cursor()->SetSelect(select));
  if (rows.empty() || rows[0].empty()) return false;
  if (first) *first = rows[0][0];
  return true;
}

// The session's user holds right 5: the USERS row of the login, then its DOP_RTS row.
bool SessionHoldsRemoveRight(const appserver::TTableAccessRequest& request) {
  core::Variant personal;
  if (!SessionRowExists(request, "USERS", {{"КодПольз.", core::Variant(request.Session.Login)}}, &personal) ||
      personal.IsEmptyOrNull())
    return false;
  return SessionRowExists(request, "DOP_RTS",
                          {{"ЛичныйКод", personal}, {"КодПрав", core::Variant(kRemoveReliableRightNumber)}}, nullptr);
}

bool RemovalAccess(const appserver::TTableAccessRequest& request) {
  const std::string& table = request.Table.Name();
  const bool guarded = (request.Access == appserver::TTableAccess::Insert && core::SameText(table, "REL_REM")) ||
                       (request.Access == appserver::TTableAccess::Delete && core::SameText(table, "OBJ_ASSE"));
  return !guarded || SessionHoldsRemoveRight(request);
}

// The same right, on the bridge's server-side connection.
bool ConnectionHoldsRemoveRight(ui::TDravoConnection& connection) {
  const std::optional<std::int64_t> personal = CurrentUserPersonalCode(connection);
  if (!personal) return false;
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, "DOP_RTS", {"КодПрав"},
      {{"ЛичныйКод", core::Variant(*personal)}, {"КодПрав", core::Variant(kRemoveReliableRightNumber)}});
  return !rows->IsEmpty();
}

bool StoredReliable(const ui::TField& field) {
  const core::Variant stored = field.OldValue();
  return !stored.IsEmptyOrNull() && stored.AsBool();
}

// An update that takes the reliable mark off a stored reliable row (the table-access rule
// sees no row values).
void CheckReliableMarkKept(const apsbridge::TClientRowChange& change) {
  if (change.Operation != ui::toUpdate || !core::SameText(change.TableName, detail::kAssessmentTable)) return;
  const ui::TField& reliable = change.Record.FieldByName("Достоверн");
  if (!StoredReliable(reliable)) return;
  const core::Variant now = reliable.get_Value();
  if (!now.IsEmptyOrNull() && now.AsBool()) return;
  if (!ConnectionHoldsRemoveRight(change.Connection)) throw core::EError(kNoRightsForOperationText);
}

}  // namespace

void InstallReliabilityServerChecks(bool install) {
  if (install) {
    apsbridge::AddClientRowCheck(kRowCheckName, CheckReliableMarkKept);
    appserver::AddProcessTableAccessRule(kRuleName, RemovalAccess);
  } else {
    appserver::RemoveProcessTableAccessRule(kRuleName);
    apsbridge::RemoveClientRowCheck(kRowCheckName);
  }
}

}  // namespace qel
