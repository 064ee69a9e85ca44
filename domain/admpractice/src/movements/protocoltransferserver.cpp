// The server functions that close a movement for the receiving department: the link with
// a registered protocol (the movement's receiving registration and the merge of movement
// groups) and the return. They check their arguments and call the engine's procedures
// (movementprocedures.cpp), which make the writes for the session's user, in one
// transaction of their own, and give the refusal its message.
#include <cstdint>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "mwhost/queryservice.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/sessionprocedure.h"
#include "ui/connection.h"
#include "ui/transaction.h"

namespace qel {

// The client requests the functions by these names and the event handler below compares against
// them, so both sides must use the same constants.
const char* const kLinkProtocolTransferFunc = "adm_link_protocol_transfer";
const char* const kReturnProtocolTransferFunc = "adm_return_protocol_transfer";

namespace {

const char* const kBadArguments = "Неверные аргументы функции движения адмпротокола";
const char* const kReturnFieldsEmpty = "Не заполнены дата возврата, исходящий номер или причина возврата";

// Refuses a missing, null or non-integer argument instead of converting it, so a text such as "12"
// does not pass as a key.
std::int64_t IntegerArg(const core::VariantArray& args, std::size_t index) {
  if (index >= args.size()) throw core::EError(kBadArguments);
  const core::Variant& value = args[index];
  if (value.Type() != core::VarType::Int) throw core::EError(kBadArguments);
  return value.AsInt64();
}

// A null becomes an empty string, which lets the caller report an unfilled field with its own
// message; a missing argument or one of another type is a bad call.
std::string TransferServerTextArg(const core::VariantArray& args, std::size_t index) {
  if (index >= args.size()) throw core::EError(kBadArguments);
  const core::Variant& value = args[index];
  if (value.IsEmptyOrNull()) return {};
  if (value.Type() != core::VarType::String) throw core::EError(kBadArguments);
  return value.AsString();
}

// The engine's procedure writes in the function's own transaction; a refusal rolls it back
// with the message of its status.
void RunMovementProcedure(ui::TDravoConnection& connection, const char* procedure,
                          const std::vector<std::string>& inputs, const char* completedText) {
  // Opened before the procedure is called so that its writes fall inside. Done is the one status
  // that reaches Commit; the others leave the function by an exception.
  ui::TTransaction transaction(connection);
  const core::Variant answer = CallSessionProcedure(connection, procedure, inputs, "INTEGER");
  switch (static_cast<TMovementStatus>(answer.IsEmptyOrNull() ? -1 : answer.AsInt64())) {
    case TMovementStatus::Done:
      transaction.Commit();
      return;
    case TMovementStatus::Completed:
      // The text comes from the caller because link and return word this refusal differently. For
      // the return it is also the text by which the card recognises the case.
      throw core::EError(completedText);
    case TMovementStatus::NotTheUsers:
      throw core::EError(kNoRightsForOperationText);
    case TMovementStatus::NoRegistration:
      throw core::EError(SLinkBadChosenProtocol);
    case TMovementStatus::ReturnFieldsEmpty:
      throw core::EError(kReturnFieldsEmpty);
    case TMovementStatus::ReturnBeforeTransfer:
      throw core::EError(SReturnDateBeforeTransfer);
  }
  // Reached by an answer that has no case above. A status added to the enum therefore counts as a
  // refusal, with nothing committed, until it gets its own case.
  throw core::EError(std::string("Процедура ") + procedure + " вернула неизвестный ответ");
}

void LinkProtocolTransfer(ui::TDravoConnection& connection, const core::VariantArray& args) {
  const std::int64_t movement = IntegerArg(args, 0);
  const std::int64_t registration = IntegerArg(args, 1);
  RunMovementProcedure(connection, kLinkProtocolTransferProcedure,
                       {std::to_string(movement), std::to_string(registration)}, SLinkTransferCompleted);
}

void ReturnProtocolTransfer(ui::TDravoConnection& connection, const core::VariantArray& args) {
  const std::int64_t movement = IntegerArg(args, 0);
  // The length is checked first because args[1] is read directly; the arguments are movement,
  // date, outgoing number and reason.
  if (args.size() < 4) throw core::EError(kBadArguments);
  const core::Variant& date = args[1];
  if (!date.IsEmptyOrNull() && date.Type() != core::VarType::DateTime) throw core::EError(kBadArguments);
  const std::string number = TransferServerTextArg(args, 2);
  const std::string reason = TransferServerTextArg(args, 3);
  // Trimming serves the test alone: a number of two blanks is refused, while " 12 " goes to the
  // procedure with its blanks. The card checks these fields too, but the function can be requested
  // without it.
  if (date.IsEmptyOrNull() || core::DateOf(date.AsDateTime()) == core::SDateNulInDate || core::Trim(number).empty() ||
      core::Trim(reason).empty())
    throw core::EError(kReturnFieldsEmpty);
  // The time of day is cut off, so 14 May 16:30 is stored as 14 May. The order of the inputs is
  // the procedure's parameter order.
  RunMovementProcedure(connection, kReturnProtocolTransferProcedure,
                       {std::to_string(movement), core::FormatStorageDateTime(core::DateOf(date.AsDateTime())),
                        number, reason},
                       SReturnTransferCompleted);
}

void TransferServerOnServerFunction(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TServerFunctionData>();
  const bool link = data->FuncName == kLinkProtocolTransferFunc;
  // Requests for other functions are left untouched, with Handled unset, so that another handler
  // can answer them.
  if (!link && data->FuncName != kReturnProtocolTransferFunc) return;
  core::Contract(data->Connection != nullptr, "Нет соединения сервера");
  static const core::VariantArray kNone;
  // A request without arguments is read as an empty list and so ends in the ordinary bad-arguments
  // error. The list is static because args refers to it.
  const core::VariantArray& args = data->Args ? *data->Args : kNone;
  if (link)
    LinkProtocolTransfer(*data->Connection, args);
  else
    ReturnProtocolTransfer(*data->Connection, args);
  // Set after the work has succeeded: an exception from either function skips these lines, and the
  // request is not marked as done.
  data->Result = core::Variant(true);
  data->Done = true;
  event.Handled = true;
}

}  // namespace

void InstallProtocolTransferServerFunctions(bool install) {
  // Both functions depend on these procedures, so the two are installed and removed under the same
  // flag.
  InstallMovementProcedures(install);
  core::SetupAppEventHandler(mwhost::evServerFunction, core::ProcToEventHandler(&TransferServerOnServerFunction),
                             install);
}

}  // namespace qel
