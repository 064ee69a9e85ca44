// The movement writes only the system makes, as engine procedures: under the department lock
// no client changes an ADM_TRANS row, so the server functions of the link and the return, the
// protocol trigger's registration anew and the ruling trigger's join of movement groups call
// these. Each takes the user's territorial department from the engine's session, never from
// its caller, and changes a movement only while it is open and goes to (or, for the join,
// leaves) that department: the condition is part of the UPDATE, so two sessions never both
// close one movement. A refusal changes nothing and is answered as a status, which the
// bridge turns into its message.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appserver/javatime.h"
#include "appserver/procedures.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "movements/protocoltransferqueries.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/core/enginereads.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"

namespace qel {

const char* const kLinkProtocolTransferProcedure = "NAX_LINK_PROTOCOL_TRANSFER";
const char* const kReturnProtocolTransferProcedure = "NAX_RETURN_PROTOCOL_TRANSFER";
const char* const kAcceptProtocolTransferProcedure = "NAX_ACCEPT_PROTOCOL_TRANSFER";
const char* const kJoinMovementGroupsProcedure = "NAX_JOIN_MOVEMENT_GROUPS";

namespace {

using namespace stmtree;
using namespace transfer;

const char* const kBadParameters = "Неверные параметры процедуры движения адмпротокола";
const char* const fFromDepart = "КодОМОт";

using TRows = std::vector<core::VariantArray>;

// A field to assign, quoted: "Исход. N" is one name, not an alias and a field.
std::string QuotedField(const char* field) { return std::string("\"") + field + "\""; }

struct TCall {
  const appserver::TProcedureCall& Call;
  std::vector<core::Variant> Inputs;
  detail::TEngineSessionUser User;

  explicit TCall(const appserver::TProcedureCall& call) : Call(call) {
    core::Contract(call.Db != nullptr, "Процедура выполняется только в сеансе");
    for (const appserver::TProcParam& p : call.Params)
      if (p.Direction != appserver::TProcParamDirection::Output) Inputs.push_back(p.Value);
    User = detail::ReadEngineSessionUser(call.Login, call.Engine, *call.Db);
  }

  const core::Variant& Input(std::size_t i) const {
    if (i >= Inputs.size()) throw core::EError(kBadParameters);
    return Inputs[i];
  }
  std::int64_t Key(std::size_t i) const {
    const core::Variant& value = Input(i);
    if (value.Type() == core::VarType::Int) return value.AsInt64();
    if (value.Type() == core::VarType::String) try {
        std::size_t used = 0;
        const std::string text = core::Trim(value.AsString());
        const long long key = std::stoll(text, &used);
        if (used == text.size()) return key;
      } catch (const std::exception&) {
      }
    throw core::EError(kBadParameters);
  }
  std::string Text(std::size_t i) const {
    const core::Variant& value = Input(i);
    if (value.IsEmptyOrNull()) return {};
    if (value.Type() != core::VarType::String) throw core::EError(kBadParameters);
    return value.AsString();
  }
  // A date as a date-time value or its storage text; none when empty.
  std::optional<core::TDateTime> Date(std::size_t i) const {
    const core::Variant& value = Input(i);
    if (value.IsEmptyOrNull()) return std::nullopt;
    core::TDateTime date = 0;
    if (value.Type() == core::VarType::DateTime) {
      date = value.AsDateTime();
    } else if (value.Type() == core::VarType::String) {
      if (core::Trim(value.AsString()).empty()) return std::nullopt;
      try {
        date = core::ParseStorageDateTime(core::Trim(value.AsString()));
      } catch (const core::EConvertError&) {
        throw core::EError(kBadParameters);
      }
    } else {
      throw core::EError(kBadParameters);
    }
    date = core::DateOf(date);
    if (date == core::SDateNulInDate) return std::nullopt;
    return date;
  }

  TRows Read(ISelectPtr select) const {
    return detail::ReadEngineRows(Call.Engine, *Call.Db, Cursor()->SetSelect(select));
  }
  long long Change(const ISqlQueryPtr& change) const {
    return detail::ExecuteEngineChange(Call.Engine, *Call.Db, change);
  }
};

core::Variant Cell(const TRows& rows, std::size_t column) {
  return rows.empty() || column >= rows[0].size() ? core::Variant::Null() : rows[0][column];
}

// A date of a row the engine read, in the client's form (milliseconds of the Java time).
core::TDateTime CellDate(const core::Variant& cell) {
  if (cell.Type() == core::VarType::Int) return appserver::JavaMillisToDateTime(cell.AsInt64());
  if (cell.Type() == core::VarType::String) return core::ParseStorageDateTime(cell.AsString());
  return cell.AsDateTime();
}

// Whether a cell holds a value: the database's empty values (0, '', the empty date) count as
// none, as its fields' nulls do.
bool Filled(const core::Variant& cell) {
  if (cell.IsEmptyOrNull()) return false;
  if (cell.Type() == core::VarType::Int) return cell.AsInt64() != 0;
  if (cell.Type() == core::VarType::String) return !cell.AsString().empty();
  return true;
}
bool FilledDate(const core::Variant& cell) {
  return Filled(cell) && core::DateOf(CellDate(cell)) != core::SDateNulInDate;
}
std::optional<std::int64_t> FilledKey(const core::Variant& cell) {
  if (!Filled(cell)) return std::nullopt;
  return cell.AsInt64();
}

IValueConstPtr KeyValue(std::int64_t value) { return Value(core::Variant(value), "LARGEINT"); }

bool IsDepartment(const core::Variant& code, const dataschema::TCodeValue& department) {
  return !code.IsEmptyOrNull() && !department.IsNull() &&
         dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(code), department) ==
             dataschema::kCodesEqual;
}

// The user's department as the movements name it: the territorial organ, or the user's own
// department (a registration anew is made in it).
bool IsUsers(const core::Variant& code, const detail::TEngineSessionUser& user) {
  return IsDepartment(code, user.Territorial) || IsDepartment(code, user.Depart);
}

std::vector<core::Variant> Answer(TMovementStatus status) {
  return {core::Variant(static_cast<std::int64_t>(status))};
}

// The movement's row: "КодАдмКуда", "ДатаВозвр", "КодОМКуда", "ГруппаДвиж", "id_ADMDIR",
// "КодАдмОт", "КодОМОт".
TRows Movement(const TCall& call, std::int64_t movement) {
  return call.Read(QuerySelect()
                       ->Column(QRName("t", fToReg))
                       ->Column(QRName("t", fReturnDate))
                       ->Column(QRName("t", fToDepart))
                       ->Column(QRName("t", fGroup))
                       ->Column(QRName("t", fRuling))
                       ->Column(QRName("t", fFromReg))
                       ->Column(QRName("t", fFromDepart))
                       ->From(std::string(snADM_TRANS), "t")
                       ->Where(Compare(QRName("t", fMovementKey), coEqual, KeyValue(movement))));
}

bool IsOpen(const TRows& movement) {
  return !movement.empty() && !Filled(Cell(movement, 0)) && !FilledDate(Cell(movement, 1));
}

// The open movement to the user's department, as the WHERE of its write.
IPredicatePtr OpenMovementTo(std::int64_t movement, const detail::TEngineSessionUser& user) {
  TPredicateArray to;
  for (const dataschema::TCodeValue* code : {&user.Territorial, &user.Depart})
    if (!code->IsNull()) to.push_back(Compare(QRName("", fToDepart), coEqual, Value(*code)));
  if (to.empty()) to.push_back(IsNull(QRName("", fMovementKey)));  // no department: no movement
  return And({Compare(QRName("", fMovementKey), coEqual, KeyValue(movement)), IsNull(QRName("", fToReg)),
              IsNull(QRName("", fReturnDate)), to.size() == 1 ? to.front() : Or(to)});
}

// Why the write of the movement changed nothing.
TMovementStatus WhyNotClosed(const TCall& call, std::int64_t movement) {
  const TRows row = Movement(call, movement);
  if (IsOpen(row) && !IsUsers(Cell(row, 2), call.User)) return TMovementStatus::NotTheUsers;
  return TMovementStatus::Completed;
}

// The registration's "КодОМ" and "КодАдмНар.".
TRows Registration(const TCall& call, std::int64_t registration) {
  return call.Read(QuerySelect()
                       ->Column(QRName("r", fDepart))
                       ->Column(QRName("r", fProtocolKey))
                       ->From(std::string(snADM_REG), "r")
                       ->Where(Compare(QRName("r", fRegKey), coEqual, KeyValue(registration))));
}

void SetGroup(const TCall& call, IPredicatePtr where, std::int64_t group) {
  call.Change(QueryUpdate(std::string(snADM_TRANS))->SetR(QuotedField(fGroup), KeyValue(group))->Where(where));
}

// Every movement of group `from` joins group `into`; the emptied group goes.
void MergeGroup(const TCall& call, std::int64_t from, std::int64_t into) {
  SetGroup(call, Compare(QRName("", fGroup), coEqual, KeyValue(from)), into);
  call.Change(QueryDeleteFrom(std::string(snGR_TRANS))->Where(Compare(QRName("", fGroup), coEqual, KeyValue(from))));
}

std::optional<std::int64_t> SmallestOutgoingGroup(const TCall& call, std::int64_t registration) {
  const TRows rows = call.Read(
      QuerySelect()
          ->Column(Expression("MIN(??)", TListArgs{QRName("t", fGroup)}), "G")
          ->From(std::string(snADM_TRANS), "t")
          ->Where(And({Compare(QRName("t", fFromReg), coEqual, KeyValue(registration)), Not(IsNull(QRName("t", fGroup)))})));
  return FilledKey(Cell(rows, 0));
}

// A refusal of the registration a movement is to be closed into: missing, or another
// department's.
std::optional<TMovementStatus> RefuseRegistration(const TCall& call, const TRows& registration) {
  if (registration.empty()) return TMovementStatus::NoRegistration;
  if (!IsUsers(Cell(registration, 0), call.User)) return TMovementStatus::NotTheUsers;
  return std::nullopt;
}

// Closes the movement into the registration while it is open and goes to the user's
// department; the status of the write.
TMovementStatus CloseInto(const TCall& call, std::int64_t movement, std::int64_t registration) {
  if (call.Change(QueryUpdate(std::string(snADM_TRANS))
                      ->SetR(QuotedField(fToReg), KeyValue(registration))
                      ->Where(OpenMovementTo(movement, call.User))) != 1)
    return WhyNotClosed(call, movement);
  return TMovementStatus::Done;
}

// [movement, registration]: the movement is linked with a registration of the user's
// department, and the movement groups of the case merge (the smaller survives).
std::vector<core::Variant> LinkProcedure(const appserver::TProcedureCall& procedureCall) {
  const TCall call(procedureCall);
  const std::int64_t movement = call.Key(0);
  const std::int64_t registration = call.Key(1);
  if (const auto refused = RefuseRegistration(call, Registration(call, registration))) return Answer(*refused);
  if (const TMovementStatus closed = CloseInto(call, movement, registration); closed != TMovementStatus::Done)
    return Answer(closed);
  const std::optional<std::int64_t> g1 = FilledKey(Cell(Movement(call, movement), 3));
  const std::optional<std::int64_t> g2 = SmallestOutgoingGroup(call, registration);
  if (g2) {
    SetGroup(call, Compare(QRName("", fFromReg), coEqual, KeyValue(registration)), *g2);
    if (!g1)
      SetGroup(call, Compare(QRName("", fMovementKey), coEqual, KeyValue(movement)), *g2);
    else if (*g1 < *g2)
      MergeGroup(call, *g2, *g1);
    else if (*g1 > *g2)
      MergeGroup(call, *g1, *g2);
  }
  return Answer(TMovementStatus::Done);
}

// [movement, "ДатаВозвр", "Исход. N", "Причина"]: the movement to the user's department is
// returned; the three fields are required and the date is not before the transfer ruling's.
std::vector<core::Variant> ReturnProcedure(const appserver::TProcedureCall& procedureCall) {
  const TCall call(procedureCall);
  const std::int64_t movement = call.Key(0);
  const std::optional<core::TDateTime> date = call.Date(1);
  const std::string number = call.Text(2);
  const std::string reason = call.Text(3);
  if (!date || core::Trim(number).empty() || core::Trim(reason).empty())
    return Answer(TMovementStatus::ReturnFieldsEmpty);
  const TRows row = Movement(call, movement);
  const core::Variant ruling = Cell(row, 4);
  if (Filled(ruling)) {
    const core::Variant placed = Cell(call.Read(QuerySelect()
                                                    ->Column(QRName("d", fRulingDate))
                                                    ->From(std::string(snADM_DIR), "d")
                                                    ->Where(Compare(QRName("d", fRuling), coEqual,
                                                                    Value(ruling, "LARGEINT")))),
                                      0);
    if (FilledDate(placed) && *date < core::DateOf(CellDate(placed)))
      return Answer(TMovementStatus::ReturnBeforeTransfer);
  }
  if (call.Change(QueryUpdate(std::string(snADM_TRANS))
                      ->SetR(QuotedField(fReturnDate), Value(core::Variant::FromDateTime(*date), "DATE"))
                      ->SetR(QuotedField(fOutgoingNumber), Value(core::Variant(number), "STRING"))
                      ->SetR(QuotedField(fReason), Value(core::Variant(reason), "STRING"))
                      ->Where(OpenMovementTo(movement, call.User))) != 1)
    return Answer(WhyNotClosed(call, movement));
  return Answer(TMovementStatus::Done);
}

// [movement, registration]: the registration anew of the sent protocol by the user's
// department closes its movement; the registration is of that department and of the
// protocol the movement sent.
std::vector<core::Variant> AcceptProcedure(const appserver::TProcedureCall& procedureCall) {
  const TCall call(procedureCall);
  const std::int64_t movement = call.Key(0);
  const std::int64_t registration = call.Key(1);
  const TRows made = Registration(call, registration);
  if (const auto refused = RefuseRegistration(call, made)) return Answer(*refused);
  const TRows row = Movement(call, movement);
  if (row.empty()) return Answer(TMovementStatus::Completed);
  const std::optional<std::int64_t> from = FilledKey(Cell(row, 5));
  const TRows sent = from ? Registration(call, *from) : TRows();
  if (sent.empty() || !(Cell(sent, 1) == Cell(made, 1))) return Answer(TMovementStatus::NoRegistration);
  return Answer(CloseInto(call, movement, registration));
}

// The user's territorial department and the departments of it.
bool IsOfUsersOrgan(const TCall& call, const core::Variant& department) {
  if (department.IsEmptyOrNull() || call.User.Territorial.IsNull()) return false;
  if (IsUsers(department, call.User)) return true;
  const core::Variant organ =
      Cell(call.Read(QuerySelect()
                         ->Column(QRName("o", "Терр.орган"))
                         ->From(std::string(snS_OVD), "o")
                         ->Where(Compare(QRName("o", fDepart), coEqual,
                                         Value(dataschema::TCodeValue::FromVariant(department))))),
           0);
  return IsDepartment(organ, call.User.Territorial);
}

// [movement]: a movement the user's department has just sent takes the other movement groups
// of its case (those of the protocol's rulings and those that brought it to its last
// registration) into its own group.
std::vector<core::Variant> JoinGroupsProcedure(const appserver::TProcedureCall& procedureCall) {
  const TCall call(procedureCall);
  const std::int64_t movement = call.Key(0);
  const TRows row = Movement(call, movement);
  if (!IsOpen(row)) return Answer(TMovementStatus::Completed);
  if (!IsOfUsersOrgan(call, Cell(row, 6))) return Answer(TMovementStatus::NotTheUsers);
  const std::optional<std::int64_t> group = FilledKey(Cell(row, 3));
  const core::Variant ruling = Cell(row, 4);
  if (!group || !Filled(ruling)) return Answer(TMovementStatus::Done);
  const ISelectPtr protocol = QuerySelect()
                                  ->Column(QRName("d", fProtocolKey))
                                  ->From(std::string(snADM_DIR), "d")
                                  ->Where(Compare(QRName("d", fRuling), coEqual, Value(ruling, "LARGEINT")));
  const TRows groups = call.Read(
      QuerySelect()
          ->Column(QRName("t", fGroup))
          ->From(std::string(snADM_TRANS), "t")
          ->Where(And(
              {Not(IsNull(QRName("t", fGroup))),
               Or({QRName("t", fRuling)
                       ->In(QuerySelect()
                                ->Column(QRName("r", fRuling))
                                ->From(std::string(snADM_DIR), "r")
                                ->Where(QRName("r", fProtocolKey)->In(protocol))),
                   QRName("t", fToReg)
                       ->In(QuerySelect()
                                ->Column(QRName("p", fLastReg))
                                ->From(std::string(snSU_ADM), "p")
                                ->Where(QRName("p", fProtocolKey)->In(protocol)))})})));
  std::set<std::int64_t> others;
  for (const core::VariantArray& g : groups)
    if (const std::optional<std::int64_t> other = g.empty() ? std::nullopt : FilledKey(g[0]); other && *other != *group)
      others.insert(*other);
  for (std::int64_t other : others) SetGroup(call, Compare(QRName("", fGroup), coEqual, KeyValue(other)), *group);
  return Answer(TMovementStatus::Done);
}

}  // namespace

void InstallMovementProcedures(bool install) {
  auto add = [install](const char* name, appserver::TProcedure procedure) {
    appserver::AddProcessProcedure(name, install ? std::move(procedure) : appserver::TProcedure());
  };
  add(kLinkProtocolTransferProcedure, &LinkProcedure);
  add(kReturnProtocolTransferProcedure, &ReturnProcedure);
  add(kAcceptProtocolTransferProcedure, &AcceptProcedure);
  add(kJoinMovementGroupsProcedure, &JoinGroupsProcedure);
}

}  // namespace qel
