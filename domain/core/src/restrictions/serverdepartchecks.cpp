#include "qel/core/serverdepartchecks.h"

#include "appserver/engine.h"
#include "appserver/server.h"
#include "appserver/sqltranslation.h"
#include "appserverbridge/rowchecks.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "qel/core/enginereads.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/triggerattributes.h"
#include "qel/core/useraccesslevel.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/store_json.h"
#include "ui/dataset.h"
#include "ui/selector.h"

namespace qel {

const char* const kNoRightsForOperationText = "У вас недостаточно прав для выполнения данной операции.";

namespace {

const char* const kDepartCheckRowCheckName = "qel: department lock";
const char* const kDutyRuleName = "qel: duty-control rights";
const char* const kOwnerCheckName = "qel: desk-menu storage owner";
const char* const kOwnerField = "Ответств.";
const char* const kAttrAcceptedMovementId = "78Z2A7FKW";

// ---- the bridge's row check

bool AllChangedFieldsExempt(const apsbridge::TClientRowChange& change) {
  const dataschema::ITableSpecPtr table = change.Record.GetTableSpec();
  for (const std::string& name : change.ChangedFields) {
    const dataschema::IFieldSpecPtr spec = table ? table->FindField(name) : nullptr;
    if (TDepartRecordChangeDisabler::NeedDisableField(spec.get())) return false;
  }
  return true;
}

// The protocol being accepted: its accepted movement is open and goes to the user's
// territorial department. The client's word alone counts for nothing.
bool IsAcceptedProtocol(const apsbridge::TClientRowChange& change) {
  if (!core::SameText(change.TableName, snSU_ADM)) return false;
  if (!HasTriggerAttribute(change.Record, kAttrDepartLockOff)) return false;
  if (!HasTriggerAttribute(change.Record, kAttrAcceptedMovementId)) return false;
  const core::Variant movement = change.Record.get_Attr(kAttrAcceptedMovementId);
  auto open = ui::CreateDataSetSelector(
      change.Connection, std::string(snADM_TRANS), {"КодОМКуда"},
      {{"id_ADMTRANS", movement}, {"КодАдмКуда", core::Variant::Null()}, {"ДатаВозвр", core::Variant::Null()}});
  if (open->IsEmpty()) return false;
  const ui::TField& target = open->FieldByName("КодОМКуда");
  if (target.IsNull()) return false;
  const core::Variant user = GetCurrentUserTerritorialDepartCode(change.Connection).AsVariant();
  if (user.IsEmptyOrNull()) return false;
  return dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(user),
                                       dataschema::TCodeValue::FromVariant(target.get_Value())) ==
         dataschema::kCodesEqual;
}

void CheckDepartLock(const apsbridge::TClientRowChange& change) {
  if ((change.Operation != ui::toUpdate && change.Operation != ui::toDelete) || change.StoredKey.empty()) return;
  if (!IsTableUnderDepartLock(change.Connection, change.TableName)) return;
  // Deleting a record changes it as a whole: no exemption counts.
  if (change.Operation == ui::toUpdate && AllChangedFieldsExempt(change)) return;
  if (IsAcceptedProtocol(change)) return;
  // A movement has no department of its own: under the lock only the server's own code
  // (the ruling and protocol triggers, the link and return functions) changes it.
  if (core::SameText(change.TableName, snADM_TRANS)) throw core::EError(kNoRightsForOperationText);
  // The decision reads the row as stored, never the values the client sends.
  std::vector<ui::TSelectorCondition> key;
  for (const auto& [field, value] : change.StoredKey) key.push_back({field, value});
  std::unique_ptr<ui::TDataSet> stored = ui::CreateDataSetSelector(change.Connection, change.TableName, {}, key);
  if (stored->IsEmpty()) return;
  if (!IsStoredRecordChangeAllowedByDepart(*stored)) throw core::EError(kNoRightsForOperationText);
}

// A stored desk-menu resource is changed or deleted only by the user responsible for it,
// below the highest access level (0). Level and personal code come from the server's
// session, the responsible user from the stored row.
void CheckDeskStorageOwner(const apsbridge::TClientRowChange& change) {
  if (!core::SameText(change.TableName, snDSKSTRG)) return;
  if (change.Operation != ui::toUpdate && change.Operation != ui::toDelete) return;
  if (change.StoredKey.empty()) return;
  if (GetUserAccessLevel(change.Connection) == 0) return;
  std::vector<ui::TSelectorCondition> key;
  for (const auto& [field, value] : change.StoredKey) key.push_back({field, value});
  std::unique_ptr<ui::TDataSet> stored =
      ui::CreateDataSetSelector(change.Connection, change.TableName, {kOwnerField}, key);
  if (stored->IsEmpty()) return;
  const ui::TField& owner = stored->FieldByName(kOwnerField);
  const std::optional<std::int64_t> personal = CurrentUserPersonalCode(change.Connection);
  if (owner.IsNull() || !personal || owner.AsInteger() != *personal) throw core::EError(kNoRightsForOperationText);
}

// ---- the application server's table-access rule

int RequiredDutyStatus(const std::string& table) {
  if (core::SameText(table, snSB_RAION)) return 3;
  if (core::SameText(table, snSB_UVD)) return 5;
  if (core::SameText(table, snSBREGION) || core::SameText(table, snFAB3_SB)) return 7;
  return 0;
}

// The field of the first row where keyField equals key, read on the session's own
// connection; Null when there is none.
core::Variant ReadSessionValue(const appserver::TTableAccessRequest& request, std::string_view table,
                               const std::string& field, const std::string& keyField, const core::Variant& key) {
  using namespace stmtree;
  dataschema::ITableSpecPtr spec;
  if (!request.Engine.Dictionary().TryGetTableSpec(table, spec)) return core::Variant::Null();
  ISelectPtr select = QuerySelect();
  select->Column(QRName("s", field));
  select->From(spec->Name(), "s");
  select->Params(ParamIn("K", key, spec->FieldByName(keyField)->TypeId()));
  select->Where(Compare(QRName("s", keyField), coEqual, Parameter("K")));
  const std::vector<core::VariantArray> rows = detail::ReadEngineRows(request.Engine, request.Db, Cursor()->SetSelect(select));
  if (rows.empty() || rows[0].empty()) return core::Variant::Null();
  return rows[0][0];
}

// The session user's DCH_RIGH "Статус" (0 when none), by the account's USERS row.
int SessionDutyStatus(const appserver::TTableAccessRequest& request) {
  const core::Variant personal =
      ReadSessionValue(request, snUSERS, "ЛичныйКод", "КодПольз.", core::Variant(request.Session.Login));
  if (personal.IsEmptyOrNull()) return 0;
  const core::Variant status = ReadSessionValue(request, snDCH_RIGH, "Статус", "ЛичныйКод", personal);
  return status.IsEmptyOrNull() ? 0 : static_cast<int>(status.AsInt64());
}

bool DutyControlAccess(const appserver::TTableAccessRequest& request) {
  if (request.Access == appserver::TTableAccess::Read) return true;
  const int required = RequiredDutyStatus(request.Table.Name());
  if (required == 0) return true;
  return SessionDutyStatus(request) == required;
}

}  // namespace

void InstallServerDepartChecks(bool install) {
  if (install) {
    apsbridge::AddClientRowCheck(kDepartCheckRowCheckName, CheckDepartLock);
    apsbridge::AddClientRowCheck(kOwnerCheckName, CheckDeskStorageOwner);
    appserver::AddProcessTableAccessRule(kDutyRuleName, DutyControlAccess);
  } else {
    appserver::RemoveProcessTableAccessRule(kDutyRuleName);
    apsbridge::RemoveClientRowCheck(kOwnerCheckName);
    apsbridge::RemoveClientRowCheck(kDepartCheckRowCheckName);
  }
}

}  // namespace qel
