// The server functions that close a movement for the receiving department: the link with
// a registered protocol (the movement's receiving registration and the merge of movement
// groups) and the return. They run on the server-side connection in one transaction of
// their own, take the user's department from the session there, and change the movement
// only while it is open and goes to that department: the condition is part of the
// UPDATE, so two sessions can never both close it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/strutils.h"
#include "dataschema/codecompare.h"
#include "movements/protocoltransferqueries.h"
#include "mwhost/queryservice.h"
#include "mwhost/serverdataset.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/core/qeldbc.h"
#include "qel/core/serverdepartchecks.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"
#include "ui/transaction.h"

namespace qel {

const char* const kLinkProtocolTransferFunc = "adm_link_protocol_transfer";
const char* const kReturnProtocolTransferFunc = "adm_return_protocol_transfer";

namespace {

using namespace stmtree;
using namespace transfer;

const char* const kBadArguments = "Неверные аргументы функции движения адмпротокола";
const char* const kReturnFieldsEmpty = "Не заполнены дата возврата, исходящий номер или причина возврата";

IValueConstPtr Key(std::int64_t value) { return Value(core::Variant(value), "LARGEINT"); }

// A field to assign, quoted: "Исход. N" is one name, not an alias and a field.
std::string Assigned(const char* field) { return std::string("\"") + field + "\""; }

// Runs the statement on the server-side connection; answers the rows it changed.
int ExecuteCounting(ui::TDravoConnection& connection, ISqlObjectPtr statement) {
  std::unique_ptr<TSqlObject> built = statement->Build();
  auto* query = dynamic_cast<TSqlQuery*>(built.get());
  core::Contract(query != nullptr, "Команда движения адмпротокола не построена");
  std::unique_ptr<TSqlQuery> distilled = DistilateQuery(query, &connection);
  std::unique_ptr<ui::TDataSet> dataSet = connection.CreateDataSet();
  auto* command = dynamic_cast<mwhost::TkbmMWCustomServerDBQuery*>(dataSet.get());
  core::Contract(command != nullptr, "Движение адмпротокола меняется только на соединении сервера");
  command->SetQueryText(SerializeToJson(distilled.get()));
  command->Execute();
  return command->RowsAffected();
}

std::int64_t IntegerArg(const core::VariantArray& args, std::size_t index) {
  if (index >= args.size()) throw core::EError(kBadArguments);
  const core::Variant& value = args[index];
  if (value.Type() != core::VarType::Int) throw core::EError(kBadArguments);
  return value.AsInt64();
}

std::string TextArg(const core::VariantArray& args, std::size_t index) {
  if (index >= args.size()) throw core::EError(kBadArguments);
  const core::Variant& value = args[index];
  if (value.IsEmptyOrNull()) return {};
  if (value.Type() != core::VarType::String) throw core::EError(kBadArguments);
  return value.AsString();
}

bool SameDepartment(const core::Variant& code, const dataschema::TCodeValue& department) {
  return !code.IsEmptyOrNull() && !department.IsNull() &&
         dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(code), department) ==
             dataschema::kCodesEqual;
}

// The open movement to the department, as the WHERE of its write.
IPredicatePtr OpenMovementTo(std::int64_t movement, const dataschema::TCodeValue& department) {
  return And({Compare(QRName("", fMovementKey), coEqual, Key(movement)), IsNull(QRName("", fToReg)),
              IsNull(QRName("", fReturnDate)), Compare(QRName("", fToDepart), coEqual, Value(department))});
}

// Why the write of the movement changed nothing: another department's movement is not the
// user's to close; otherwise it was closed meanwhile (or never existed).
[[noreturn]] void RefuseMovement(ui::TDravoConnection& connection, std::int64_t movement,
                                 const dataschema::TCodeValue& department, const char* completedText) {
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, std::string(snADM_TRANS), {},
                                                                {{fMovementKey, movement}});
  const bool open = !row->IsEmpty() && !detail::HasData(row->FieldByName(fToReg)) &&
                    !detail::HasData(row->FieldByName(fReturnDate));
  if (open && !SameDepartment(row->FieldByName(fToDepart).get_Value(), department))
    throw core::EError(kNoRightsForOperationText);
  throw core::EError(completedText);
}

std::optional<std::int64_t> MovementGroup(ui::TDravoConnection& connection, std::int64_t movement) {
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snADM_TRANS), {fGroup}, {{fMovementKey, movement}});
  if (row->IsEmpty() || !detail::HasData(row->Fields(0))) return std::nullopt;
  return row->Fields(0).AsInteger();
}

// The smallest group of the registration's outgoing movements.
std::optional<std::int64_t> SmallestOutgoingGroup(ui::TDravoConnection& connection, std::int64_t registration) {
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("MIN(??)", TListArgs{QRName("t", fGroup)}), "G")
          ->From(std::string(snADM_TRANS), "t")
          ->Where(And({Compare(QRName("t", fFromReg), coEqual, Key(registration)), Not(IsNull(QRName("t", fGroup)))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  if (rows->IsEmpty() || rows->Fields(0).IsNull()) return std::nullopt;
  return rows->Fields(0).AsInteger();
}

void SetGroup(ui::TDravoConnection& connection, IPredicatePtr where, std::int64_t group) {
  ExecuteCounting(connection, QueryUpdate(std::string(snADM_TRANS))->SetR(Assigned(fGroup), Key(group))->Where(where));
}

// Every movement of group `from` joins group `into`; the emptied group goes.
void MergeGroup(ui::TDravoConnection& connection, std::int64_t from, std::int64_t into) {
  SetGroup(connection, Compare(QRName("", fGroup), coEqual, Key(from)), into);
  ExecuteCounting(connection, QueryDeleteFrom(std::string(snGR_TRANS))
                                  ->Where(Compare(QRName("", fGroup), coEqual, Key(from))));
}

void LinkProtocolTransfer(ui::TDravoConnection& connection, const core::VariantArray& args) {
  const std::int64_t movement = IntegerArg(args, 0);
  const std::int64_t registration = IntegerArg(args, 1);
  const dataschema::TCodeValue department = UserDepartment(connection);
  ui::TTransaction transaction(connection);
  // The registration taking the movement is one of the user's department.
  std::unique_ptr<ui::TDataSet> chosen = ui::CreateDataSetSelector(connection, std::string(snADM_REG), {fDepart},
                                                                   {{fRegKey, registration}});
  if (chosen->IsEmpty()) throw core::EError(SLinkBadChosenProtocol);
  if (!SameDepartment(chosen->FieldByName(fDepart).get_Value(), department))
    throw core::EError(kNoRightsForOperationText);
  if (ExecuteCounting(connection, QueryUpdate(std::string(snADM_TRANS))
                                      ->SetR(Assigned(fToReg), Key(registration))
                                      ->Where(OpenMovementTo(movement, department))) != 1)
    RefuseMovement(connection, movement, department, SLinkTransferCompleted);

  const std::optional<std::int64_t> g1 = MovementGroup(connection, movement);
  const std::optional<std::int64_t> g2 = SmallestOutgoingGroup(connection, registration);
  if (g2) {
    SetGroup(connection, Compare(QRName("", fFromReg), coEqual, Key(registration)), *g2);
    if (!g1)
      SetGroup(connection, Compare(QRName("", fMovementKey), coEqual, Key(movement)), *g2);
    else if (*g1 < *g2)
      MergeGroup(connection, *g2, *g1);
    else if (*g1 > *g2)
      MergeGroup(connection, *g1, *g2);
  }
  transaction.Commit();
}

void ReturnProtocolTransfer(ui::TDravoConnection& connection, const core::VariantArray& args) {
  const std::int64_t movement = IntegerArg(args, 0);
  if (args.size() < 4) throw core::EError(kBadArguments);
  const core::Variant& date = args[1];
  if (!date.IsEmptyOrNull() && date.Type() != core::VarType::DateTime) throw core::EError(kBadArguments);
  const std::string number = TextArg(args, 2);
  const std::string reason = TextArg(args, 3);
  if (date.IsEmptyOrNull() || core::DateOf(date.AsDateTime()) == core::SDateNulInDate || core::Trim(number).empty() ||
      core::Trim(reason).empty())
    throw core::EError(kReturnFieldsEmpty);
  const dataschema::TCodeValue department = UserDepartment(connection);
  ui::TTransaction transaction(connection);
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snADM_TRANS), {fRuling}, {{fMovementKey, movement}});
  if (!row->IsEmpty() &&
      core::DateOf(date.AsDateTime()) < core::DateOf(PlacementDate(connection, row->Fields(0).get_Value())))
    throw core::EError(SReturnDateBeforeTransfer);
  if (ExecuteCounting(connection, QueryUpdate(std::string(snADM_TRANS))
                                      ->SetR(Assigned(fReturnDate), Value(core::Variant::FromDateTime(
                                                                    core::DateOf(date.AsDateTime())),
                                                                "DATE"))
                                      ->SetR(Assigned(fOutgoingNumber), Value(core::Variant(number), "STRING"))
                                      ->SetR(Assigned(fReason), Value(core::Variant(reason), "STRING"))
                                      ->Where(OpenMovementTo(movement, department))) != 1)
    RefuseMovement(connection, movement, department, SReturnTransferCompleted);
  transaction.Commit();
}

void OnServerFunction(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwhost::TServerFunctionData>();
  const bool link = data->FuncName == kLinkProtocolTransferFunc;
  if (!link && data->FuncName != kReturnProtocolTransferFunc) return;
  core::Contract(data->Connection != nullptr, "Нет соединения сервера");
  static const core::VariantArray kNone;
  const core::VariantArray& args = data->Args ? *data->Args : kNone;
  if (link)
    LinkProtocolTransfer(*data->Connection, args);
  else
    ReturnProtocolTransfer(*data->Connection, args);
  data->Result = core::Variant(true);
  data->Done = true;
  event.Handled = true;
}

}  // namespace

void InstallProtocolTransferServerFunctions(bool install) {
  core::SetupAppEventHandler(mwhost::evServerFunction, core::ProcToEventHandler(&OnServerFunction), install);
}

}  // namespace qel
