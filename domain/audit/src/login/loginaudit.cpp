// The login check and the session events of the login audit (qel/audit/audit.h).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/advice.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/schemaspec.h"
#include "login/auditrows.h"
#include "login/loginaudit.h"
#include "login/stationcheck.h"
#include "os/stationidentity.h"
#include "qel/audit/audit.h"
#include "qel/audit/logininfo.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/authorization.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/selector.h"
#include "ui/stdmainform.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

namespace qel {

// Connection attribute that OnAuditAfterLogIn sets around its forced LogOut after a failed write.
// WriteLogout sees it and writes no logout event.
const char* const kLoginWriteFailedAttr = "AALJEW9ML";

namespace detail {

namespace {

// These values are stored in ВидСобАуд and compared again by queries, so renumbering them would
// change the meaning of rows already written.
constexpr int kAuditKindLogin = 1;
constexpr int kAuditKindLogout = 2;
constexpr int kAuditKindClockDifference = 11;
constexpr int kAuditKindAccessDenied = 13;
constexpr int kStationStatusRegistered = 2;

const char* const SAccessDenied = "Отказано в доступе!";
const char* const SLoginInfoMissing =
    "Ошибка протоколирования входа пользователя: не удалось получить информацию о регистрации рабочей станции.";
const char* const SClockDifference = "Время на станции: %s; время на сервере БД: %s";

const char* const kUsersTable = "USERS";
const char* const kEmployeesTable = "SO_OPER";
const char* const kDepartmentsTable = "S_OVD";
const char* const kUserFilterTable = "USER_FILTER";
const char* const kStationsTable = "STAT_REG";
const char* const kIdentificationsTable = "IDENTIF";
const char* const kSessionLinksTable = "AU_RELAT";

// NULL and blank text both become an empty string, which CheckStation reads as "this address is
// not restricted by the row".
std::string TextOf(const ui::TField& field) { return field.IsNull() ? std::string() : core::Trim(field.AsString()); }
core::Variant TextOrNull(const std::string& text) { return text.empty() ? core::Variant::Null() : core::Variant(text); }

// The user record's field, or the USERS row's of the user when the record lacks it.
core::Variant UserValue(ui::TDravoConnection& connection, ui::TDataSet* user, std::int64_t userCode,
                        const std::string& field) {
  // A field that the record has but holds as Null is returned as it is; only a missing field or an
  // unusable record leads to the USERS query.
  if (user && user->Active() && !user->IsEmpty())
    if (ui::TField* own = user->FindField(field)) return own->get_Value();
  return SelectFirstValue(connection, kUsersTable, field, "ЛичныйКод", core::Variant(userCode)).AsVariant();
}

// Unlike UserValue, this treats a Null code in the record as absent and goes on to the
// connection's current user. With neither there is nobody to identify, so it throws, and the
// authentication handler then frees the login info.
std::int64_t UserCodeOf(ui::TDravoConnection& connection, ui::TDataSet* user) {
  if (user && user->Active() && !user->IsEmpty())
    if (ui::TField* code = user->FindField("ЛичныйКод"); code && !code->IsNull()) return code->AsInteger();
  const std::optional<std::int64_t> code = CurrentUserPersonalCode(connection);
  if (!code) throw core::EWException(SLoginInfoMissing);
  return *code;
}

std::vector<TUserFilterRow> ReadUserFilterRows(ui::TDravoConnection& connection, std::int64_t userCode) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, kUserFilterTable, {"IP_адрес", "MAC_адрес", "ДатаОконч."}, {{"ЛичныйКод", core::Variant(userCode)}});
  std::vector<TUserFilterRow> filters;
  for (rows->First(); !rows->Eof(); rows->Next()) {
    // The positions follow the column list above: 0 is the IP, 1 the MAC and 2 the end date. The
    // end date is cut to a whole day because it is compared with Today().
    TUserFilterRow row{TextOf(rows->Fields(0)), TextOf(rows->Fields(1)), std::nullopt};
    // An empty end date means the row has no end.
    if (!rows->Fields(2).IsNull()) row.EndDate = core::DateOf(rows->Fields(2).AsDateTime());
    filters.push_back(std::move(row));
  }
  // CheckStation relies on this order: it judges by the front row whether all permissions have
  // expired and stops at the first expired one.
  SortUserFilterRows(filters);
  return filters;
}

// Handed to CheckStation as a callback, so the query runs only when a refusal message needs the
// name. A user without a row gives an empty name.
std::string UserNameOf(ui::TDravoConnection& connection, std::int64_t userCode) {
  const dataschema::TFieldValue name =
      SelectFirstValue(connection, kUsersTable, "ИмяПольз.", "ЛичныйКод", core::Variant(userCode));
  return name.HasData() ? core::Trim(name.AsVariant().AsString()) : std::string();
}

// Finds the station's row by department, MAC and machine identifier, or inserts one, and returns
// its key. The department comes from the user's employee record, so one computer used by people of
// two departments is looked up separately for each. info.UserCode and info.MAC must be set before
// the call.
core::Variant RegisterStation(ui::TDravoConnection& connection, const TLoginInfo& info, ui::TDataSet* user,
                              const std::string& machineId) {
  const core::Variant employee = UserValue(connection, user, info.UserCode, "КодСотрудн");
  const core::Variant department =
      employee.IsEmptyOrNull()
          ? core::Variant::Null()
          : SelectFirstValue(connection, kEmployeesTable, "КодОтдПодр", "КодСотрудн", employee).AsVariant();
  std::unique_ptr<ui::TDataSet> found = ui::CreateDataSetSelector(
      connection, kStationsTable, {"КодРегСтан"},
      {{"КодОтдПодр", department}, {"Доп_адрес", TextOrNull(info.MAC)}, {"ИдентифНом", TextOrNull(machineId)}});
  if (!found->IsEmpty()) return found->Fields(0).get_Value();
  std::unique_ptr<ui::TDataSet> station = OpenEmptyAuditTable(connection, kStationsTable);
  const std::int64_t key = connection.GetNextTableSequenceValue(kStationsTable);
  // The clock is read once, so the date and time columns belong to the same moment even around
  // midnight.
  const core::TDateTime now = core::Now();
  station->Insert();
  station->FieldByName("КодРегСтан").set_Value(core::Variant(key));
  if (!department.IsEmptyOrNull()) station->FieldByName("КодОтдПодр").set_Value(department);
  station->FieldByName("Доп_адрес").set_Value(core::Variant(info.MAC));
  station->FieldByName("ИдентифНом").set_Value(core::Variant(machineId));
  station->FieldByName("СтатусСтан").set_Value(core::Variant(kStationStatusRegistered));
  station->FieldByName("КтоЗарегис").set_Value(core::Variant(info.UserCode));
  station->FieldByName("ДатаРегист").set_Value(core::Variant::FromDateTime(core::DateOf(now)));
  station->FieldByName("ВремяРег.").set_Value(core::Variant::FromDateTime(core::TimeOf(now)));
  SilentDataSetPost(station.get());
  return core::Variant(key);
}

// Finds or inserts the row for this combination of station, IP, program and user, so those four
// fields of info must be filled first. A row that is found is reused, which means that one
// identification code can cover many sessions; queries therefore have to compare event moments to
// tell the sessions apart.
core::Variant Identify(ui::TDravoConnection& connection, const TLoginInfo& info) {
  std::unique_ptr<ui::TDataSet> found = ui::CreateDataSetSelector(connection, kIdentificationsTable, {"КодИдентиф"},
                                                                  {{"КодРегСтан", info.StationCode},
                                                                   {"IP_адрес", TextOrNull(info.IP)},
                                                                   {"КодПрограм", info.ProgramCode},
                                                                   {"Пользоват", core::Variant(info.UserCode)}});
  if (!found->IsEmpty()) return found->Fields(0).get_Value();
  std::unique_ptr<ui::TDataSet> identification = OpenEmptyAuditTable(connection, kIdentificationsTable);
  const std::int64_t key = connection.GetNextTableSequenceValue(kIdentificationsTable);
  identification->Insert();
  identification->FieldByName("КодИдентиф").set_Value(core::Variant(key));
  identification->FieldByName("КодРегСтан").set_Value(info.StationCode);
  identification->FieldByName("IP_адрес").set_Value(core::Variant(info.IP));
  identification->FieldByName("КодПрограм").set_Value(info.ProgramCode);
  identification->FieldByName("Пользоват").set_Value(core::Variant(info.UserCode));
  SilentDataSetPost(identification.get());
  return core::Variant(key);
}

// Joins the trimmed user name and department name: "petrov" and "North" give "petrov, North". If
// either row is not found the result is empty, and the callers still write their event with that
// empty description.
std::string SessionDescription(ui::TDravoConnection& connection, std::int64_t userCode) {
  bool found = false;
  const std::vector<dataschema::TFieldValue> user =
      SelectFirstRow(connection, kUsersTable, {"КодОМ", "ИмяПольз."}, "ЛичныйКод", core::Variant(userCode), &found);
  if (!found) return {};
  bool departmentFound = false;
  const std::vector<dataschema::TFieldValue> department =
      SelectFirstRow(connection, kDepartmentsTable, {"ОтдМилиции"}, "КодОМ", user[0].AsVariant(), &departmentFound);
  if (!departmentFound) return {};
  return core::Trim(user[1].AsVariant().AsString()) + ", " + core::Trim(department[0].AsVariant().AsString());
}

// Closes the session in the audit. Once the login info is found it is freed on every way out, so a
// second call for the same session finds none and writes nothing. This keeps a logout that follows
// a clock-difference event from being recorded twice.
void WriteLogout(ui::TDravoConnection& connection, core::TDateTime moment) {
  TLoginInfo* info = nullptr;
  if (!TLoginInfo::TryGetLoginInfo(connection, info)) return;
  // Frees the info when the scope ends, also on the early return and when the insert throws. The
  // info pointer refers to the object being freed, so it must not be used beyond this scope.
  struct TFreeLoginInfo {
    ui::TDravoConnection& Connection;
    ~TFreeLoginInfo() { TLoginInfo::Free(Connection); }
  } free{connection};
  // A logout is recorded only for a session whose login event was inserted. The attribute covers
  // the case where LoginWritten was already set but the transaction was rolled back later.
  if (connection.HasAttr(kLoginWriteFailedAttr) || !info->LoginWritten) return;
  TAuditEventRow row;
  row.IdentificationCode = info->IdentificationCode;
  row.Moment = moment;
  row.Kind = kAuditKindLogout;
  row.Description = SessionDescription(connection, info->UserCode);
  InsertAuditEvent(connection, row);
}

// A connection that offers a trigger registry counts as server-side, and the handlers below leave
// it alone.
bool IsServerSideConnection(ui::TDravoConnection& connection) {
  return ui::Supports<ui::ITriggerRegistry>(&connection) != nullptr;
}

// A client connection whose dictionary holds the audit's tables (a framework test
// connection over a small dictionary of its own has none to write to).
bool IsAuditedConnection(ui::TDravoConnection& connection) {
  if (IsServerSideConnection(connection)) return false;
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  return schema && schema->TryGetTableSpec(kAuditEventTable, table);
}

}  // namespace

// The identification code and the attachment are both read from info, so this has to run after
// they are filled in and before the info is freed.
void LogAccessDenied(TLoginInfo& info, const std::string& text) {
  TAuditEventRow row;
  row.IdentificationCode = info.IdentificationCode;
  row.Moment = core::Now();
  row.Kind = kAuditKindAccessDenied;
  row.Description = text;
  row.Attachment = info.AttachmentBytes();
  InsertAuditEvent(info.Connection, row);
}

// Picks logins that have no logout of the same identification at a later moment. With a login at
// 9:00, a logout at 10:00 and a login at 11:00, only the 11:00 login is returned. A logout at
// 12:00 would close both. The comparison is strict, so a logout stamped with exactly the login's
// moment does not close it.
std::unique_ptr<ui::TDataSet> SelectOtherUserLogins(ui::TDravoConnection& connection, const core::Variant& loginEvent,
                                                    stmtree::IPredicatePtr extraCondition) {
  using namespace stmtree;
  // A subquery tied to the outer one: AE2 is the candidate logout, while AE1 is the login row of
  // the select built below.
  ISelectPtr laterLogout =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(kAuditEventTable, "AE2")
          ->Where(And({Compare(QRName("AE2", "ВидСобАуд"), coEqual, Value(core::Variant(kAuditKindLogout), "INTEGER")),
                       Compare(QRName("AE2", "КодИдентиф"), coEqual, QRName("AE1", "КодИдентиф")),
                       CompareDateTime(QRName("AE2", "ДатаСобАуд"), QRName("AE2", "ВремСобАуд"), coGreat,
                                       QRName("AE1", "ДатаСобАуд"), QRName("AE1", "ВремСобАуд"))}));
  ISelectPtr select = QuerySelect()->Column(QRName("AE1", "КодСобАуд"), "КодСобАуд")->From(kAuditEventTable, "AE1");
  select->InnerJoin(kIdentificationsTable, "IDENTIF")
      ->On(Compare(QRName("IDENTIF", "КодИдентиф"), coEqual, QRName("AE1", "КодИдентиф")));
  TPredicateArray conditions;
  // The extra condition may be null. If given, it can refer to the aliases AE1 and IDENTIF, which
  // is why the identification table is joined even though no column of it is selected.
  if (extraCondition) conditions.push_back(extraCondition);
  conditions.push_back(Compare(QRName("AE1", "ВидСобАуд"), coEqual, Value(core::Variant(kAuditKindLogin), "INTEGER")));
  // Leaves out the login that has just been written, which has no later logout either and would
  // otherwise be linked to itself.
  conditions.push_back(
      Compare(QRName("AE1", "КодСобАуд"), coNotEqual, Parameter("LOGINEV", Value(loginEvent, "LARGEINT"), ptInput)));
  conditions.push_back(Not(Exists(laterLogout)));
  select->Where(And(conditions));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  return rows;
}

// Identifies the station and the user, then decides whether the login may go on. On success the
// login info stays attached to the connection for the later handlers; on a refusal or an error it
// is freed and an exception stops the login.
void OnAuditUserAuthenticated(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TUserAuthenticatedData>();
  if (!data || !data->Connection || !IsAuditedConnection(*data->Connection)) return;
  ui::TDravoConnection& connection = *data->Connection;
  TLoginInfo& info = TLoginInfo::Create(connection);
  TStationCheck check;
  // The order of the steps matters: RegisterStation reads the user code and MAC, Identify also
  // needs the station code, IP and program code, and the denial event needs the identification
  // code and attachment.
  try {
    info.ProgramCode = GetProgramCode(connection);
    info.UserCode = UserCodeOf(connection, data->UserRecord);
    const os::TStationIdentity station = os::GetStationIdentity();
    check = CheckStation(station, ReadUserFilterRows(connection, info.UserCode), core::Today(),
                         [&] { return UserNameOf(connection, info.UserCode); });
    info.IP = check.IP;
    info.MAC = check.MAC;
    // The stream is created on first use, so without text no temporary file is made and the events
    // carry no attachment.
    if (!check.Attachment.empty()) info.AttachmentStream().WriteString(check.Attachment);
    info.StationCode = RegisterStation(connection, info, data->UserRecord, station.MachineId);
    info.SetIdentificationCode(Identify(connection, info));
    // The denial is recorded here, while the info still exists; the exception that refuses the
    // login is thrown only after the try block.
    if (!check.Allowed) LogAccessDenied(info, check.Message);
  } catch (...) {
    TLoginInfo::Free(connection);
    throw;
  }
  if (check.Allowed) return;
  TLoginInfo::Free(connection);
  throw core::EWException(std::string(SAccessDenied) + " " + check.Message + " " + core::stCallToAdm);
}

// Writes the login event and its links to the user's other open sessions in one transaction. If
// any step fails, the user is logged out, so no session goes on without its login event.
void OnAuditAfterLogIn(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection || !IsAuditedConnection(*data->Connection)) return;
  ui::TDravoConnection& connection = *data->Connection;
  try {
    TLoginInfo* info = nullptr;
    // Without the info from the authentication step there is no identification to record; the
    // throw goes through the catch below and so also ends the session.
    if (!TLoginInfo::TryGetLoginInfo(connection, info)) throw core::EWException(SLoginInfoMissing);
    ui::TTransaction transaction(connection);
    // One clock reading serves both the event and the info. TMultiIpLoginChecker later looks for
    // events strictly after LoginDate and LoginTime, so this login must not appear later than its
    // own stored moment.
    const core::TDateTime now = core::Now();
    TAuditEventRow row;
    row.IdentificationCode = info->IdentificationCode;
    row.Moment = now;
    row.Kind = kAuditKindLogin;
    row.Description = SessionDescription(connection, info->UserCode);
    row.Attachment = info->AttachmentBytes();
    const std::int64_t loginEvent = InsertAuditEvent(connection, row);
    info->LoginDate = core::DateOf(now);
    info->LoginTime = core::TimeOf(now);
    // Set before the commit, so it can be true although the row is rolled back by a later failure.
    // The attribute set in the catch block covers that case.
    info->LoginWritten = true;
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> open = SelectOtherUserLogins(
        connection, core::Variant(loginEvent),
        Compare(QRName("IDENTIF", "Пользоват"), coEqual,
                Parameter("USERCODE", Value(core::Variant(info->UserCode), "LARGEINT"), ptInput)));
    // One link row is written for each login still open. If the new event is 110 and logins 101
    // and 105 are open, the pairs are (110, 101) and (110, 105).
    for (open->First(); !open->Eof(); open->Next()) {
      std::unique_ptr<ui::TDataSet> link = OpenEmptyAuditTable(connection, kSessionLinksTable);
      link->Insert();
      link->FieldByName("КодСобАуд").set_Value(core::Variant(loginEvent));
      link->FieldByName("КодСвязСеанс").set_Value(open->Fields(0).get_Value());
      SilentDataSetPost(link.get());
    }
    SilentCommit(&transaction);
  } catch (...) {
    // The transaction scope has rolled back; the session ends without a logout event.
    if (ui::TCommonAuthorization* authorization = ui::TryGetAuthorization(connection)) {
      // Has to be set before LogOut, because the logout handler ends in WriteLogout, which would
      // otherwise record a logout for a login that was rolled back.
      connection.set_Attr(kLoginWriteFailedAttr, core::Variant(true));
      // Removes the mark even if LogOut throws; left behind, it would suppress the logout event of
      // the next session on this connection.
      struct TDropMark {
        ui::TDravoConnection& Connection;
        ~TDropMark() { Connection.DeleteAttr(kLoginWriteFailedAttr); }
      } drop{connection};
      authorization->LogOut();
    }
    // The original error goes on to the caller, so the failed login is reported as such.
    throw;
  }
}

// The event is passed on first, so the other handlers can still read the login info, which
// WriteLogout then frees.
void OnAuditAfterLogOut(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TAuthorizationEventData>();
  if (!data || !data->Connection || !IsAuditedConnection(*data->Connection)) return;
  WriteLogout(*data->Connection, core::Now());
}

// Records the difference and then closes the session in the audit at once. Before a login there is
// no info: the event is then written without an identification code and WriteLogout does nothing.
void OnAuditClockDifference(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TClockDifferenceEventData>();
  if (!data || !data->Connection || !IsAuditedConnection(*data->Connection)) return;
  ui::TDravoConnection& connection = *data->Connection;
  TAuditEventRow row;
  TryGetIdentificationCode(connection, row.IdentificationCode);
  // Both this event and the logout below take the server's time, so the two rows agree with each
  // other whatever the station's clock shows.
  row.Moment = data->ServerTime;
  row.Kind = kAuditKindClockDifference;
  row.Description =
      core::Format(SClockDifference, {FormatAuditMoment(data->StationTime), FormatAuditMoment(data->ServerTime)});
  InsertAuditEvent(connection, row);
  WriteLogout(connection, data->ServerTime);
}

// Zero-padded, day first: 5 March 2024, 7:08:09 becomes "05/03/2024 07:08:09". That is 19
// characters and the terminator, well within the buffer.
std::string FormatAuditMoment(core::TDateTime moment) {
  const core::DateParts parts = core::DecodeDateTime(moment);
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", parts.day, parts.month, parts.year, parts.hour,
                parts.minute, parts.second);
  return text;
}

// Without a connection the field stays as it was. GetProgramCode throws for a program that is not
// listed, and that exception reaches whoever is inserting the event.
void StampAuditEventProgram(ui::TDataSet& event) {
  ui::TDravoConnection* connection = event.GetDBConnection();
  if (!connection) return;
  event.FieldByName("КодПрограм").set_Value(GetProgramCode(*connection));
}

}  // namespace detail

}  // namespace qel
