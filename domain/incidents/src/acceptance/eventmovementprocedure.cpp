// The engine procedure that writes a movement's receiving event. It takes the user's
// territorial department from the engine's session, never from its caller, and changes the
// movement only while it still stands as the caller saw it (unaccepted to accept it, accepted
// by that event to release it) and goes to that department: the condition is part of the
// UPDATE, so of two sessions accepting one movement only the first changes it. The write
// joins the session's transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "acceptance/acceptanceparts.h"
#include "appserver/procedures.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "qel/core/enginereads.h"
#include "qel/core/qeldbc.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "sqlmodel/fluent.h"

namespace qel {

const char* const kAcceptEventMovementProcedure = "NAX_ACCEPT_EVENT_MOVEMENT";

namespace acceptance {

namespace {

using namespace stmtree;

const char* const kBadParameters = "Неверные параметры процедуры движения материала события";

std::vector<core::Variant> Inputs(const appserver::TProcedureCall& call) {
  std::vector<core::Variant> inputs;
  for (const appserver::TProcParam& p : call.Params)
    if (p.Direction != appserver::TProcParamDirection::Output) inputs.push_back(p.Value);
  return inputs;
}

// A key input; none for an empty text.
std::optional<std::int64_t> Key(const std::vector<core::Variant>& inputs, std::size_t i) {
  if (i >= inputs.size()) throw core::EError(kBadParameters);
  const core::Variant& value = inputs[i];
  if (value.IsEmptyOrNull()) return std::nullopt;
  if (value.Type() == core::VarType::Int) return value.AsInt64();
  if (value.Type() == core::VarType::String) {
    const std::string text = core::Trim(value.AsString());
    if (text.empty()) return std::nullopt;
    try {
      std::size_t used = 0;
      const long long key = std::stoll(text, &used);
      if (used == text.size()) return key;
    } catch (const std::exception&) {
    }
  }
  throw core::EError(kBadParameters);
}

IValueConstPtr KeyValue(std::int64_t value) { return Value(core::Variant(value), "LARGEINT"); }

// Unaccepted: no receiving event, or one that was deleted since.
IPredicatePtr Unaccepted() {
  const std::string table(snSB_TRANS);
  return Or({IsNull(QRName("", "КодСобКуда")),
             Not(Exists(QuerySelect()
                            ->Column(QRName("e", "КодСобытия"))
                            ->From(std::string(snO_SOBIT), "e")
                            ->Where(Compare(QRName("e", "КодСобытия"), coEqual, QRName(table, "КодСобКуда")))))});
}

std::vector<core::Variant> Answer(TEventMovementStatus status) {
  return {core::Variant(static_cast<std::int64_t>(status))};
}

// [movement, receiving event, "" or "release"]
std::vector<core::Variant> MovementProcedure(const appserver::TProcedureCall& call) {
  core::Contract(call.Db != nullptr, "Процедура выполняется только в сеансе");
  const std::vector<core::Variant> inputs = Inputs(call);
  const std::optional<std::int64_t> movement = Key(inputs, 0);
  const std::optional<std::int64_t> receiving = Key(inputs, 1);
  if (!movement || !receiving) throw core::EError(kBadParameters);
  const bool release = inputs.size() > 2 && !inputs[2].IsEmptyOrNull() && inputs[2].AsString() == "release";
  const detail::TEngineSessionUser user = detail::ReadEngineSessionUser(call.Login, call.Engine, *call.Db);
  if (user.Territorial.IsNull()) return Answer(TEventMovementStatus::NotTheUsers);
  const IPredicatePtr toUser = Compare(QRName("", "КодОМКуда"), coEqual, Value(user.Territorial));
  const IPredicatePtr key = Compare(QRName("", "id"), coEqual, KeyValue(*movement));
  const IPredicatePtr state = release ? Compare(QRName("", "КодСобКуда"), coEqual, KeyValue(*receiving))
                                      : Unaccepted();
  ISqlQueryUpdatePtr update = QueryUpdate(std::string(snSB_TRANS));
  // The column keeps the database's empty value, 0, for no event.
  if (release)
    update->SetR("\"КодСобКуда\"", KeyValue(0));
  else
    update->SetR("\"КодСобКуда\"", KeyValue(*receiving));
  if (detail::ExecuteEngineChange(call.Engine, *call.Db, update->Where(And({key, state, toUser}))) == 1)
    return Answer(TEventMovementStatus::Done);
  // Why nothing changed: the movement is the user's but stands otherwise, or it is not the user's.
  const std::vector<core::VariantArray> mine = detail::ReadEngineRows(
      call.Engine, *call.Db,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("t", "id"))
                              ->From(std::string(snSB_TRANS), "t")
                              ->Where(And({Compare(QRName("t", "id"), coEqual, KeyValue(*movement)),
                                           Compare(QRName("t", "КодОМКуда"), coEqual, Value(user.Territorial))}))));
  return Answer(mine.empty() ? TEventMovementStatus::NotTheUsers : TEventMovementStatus::Taken);
}

}  // namespace

void InstallEventMovementProcedure(bool install) {
  appserver::AddProcessProcedure(kAcceptEventMovementProcedure,
                                 install ? appserver::TProcedure(&MovementProcedure) : appserver::TProcedure());
}

}  // namespace acceptance

}  // namespace qel
