// The protocol's trigger (SU_ADM): change stamps, its key, its payment identifier kept
// unique, its registration row (ADM_REG) and its colouring rows (ADM_OKR).
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/configdefaults.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/sessionprocedure.h"
#include "qel/core/triggerattributes.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/field.h"
#include "ui/transaction.h"
#include "uin/uin.h"

namespace qel {

namespace {

const char* const kNoLastRegistration = "Последняя регистрация адмпротокола не найдена";
const char* const kRegistrationOfOtherProtocol = "Последняя регистрация относится к другому адмпротоколу";
const char* const kMovementNotToUserDepart =
    "Передача по территориальности, которую закрывает новая регистрация, не найдена или направлена не в ваш орган.";

const char* const fProtocolTriggerKey = "КодАдмНар.";
const char* const fProtocolTriggerNumber = "N протокол";
const char* const fProtocolTriggerRegDate = "ДатаРегист";
const char* const fProtocolTriggerDepart = "КодОМ";
const char* const fProtocolTriggerLastReg = "ПослРегист";
const char* const fRegControl = "Контр.РегN";
const char* const fUIN = "УИН";
const char* const fProtocolTriggerRegKey = "id_ADMREG";
const char* const fProtocolTriggerAcceptedReg = "КодАдмКуда";

// The unique index that keeps identifiers apart, as the server names it in a violation.
const char* const kProtocolTriggerUniqueViolation = "ORA-00001: unique constraint (";
const char* const kUINIndexTail = ".SU_ADM_UIN) violated";

const std::vector<std::string> kJudicialFields = {"ДатаРешен",  "N постановления", "СуммаШтраф", "КБК",
                                                  "ДатаВступл", "Наказание",       "КодОбъекта", "УдостЛичн"};
const std::vector<std::string> kPaymentFields = {"ДатаВступл", "СуммаШтраф", "КБК", "УдостЛичн", "КодОбъекта"};

bool AnyChanged(ui::TDataSet& dataSet, const std::vector<std::string>& fields) {
  for (const std::string& name : fields)
    if (dataSet.FieldByName(name).FieldChanged()) return true;
  return false;
}

// The personal code ("ЛичныйКод") of the user the writing session belongs to.
core::Variant CurrentUserCode(ui::TDravoConnection& connection) {
  core::Variant code;
  if (dataschema::TryGetDefaults(kCfgUser, code) && !code.IsEmptyOrNull()) return code;
  ui::TDataSet* user = connection.DBSession() ? connection.DBSession()->UserRecord() : nullptr;
  if (user && user->Active() && !user->IsEmpty())
    if (ui::TField* field = user->FindField("ЛичныйКод")) return field->get_Value();
  return core::Variant::Null();
}

void StampChanges(ui::TDataSet& protocol) {
  const core::TDateTime now = core::Now();
  const core::Variant date = core::Variant::FromDateTime(core::DateOf(now));
  const core::Variant time = core::Variant::FromDateTime(core::TimeOf(now));
  const core::Variant user = CurrentUserCode(detail::ConnectionOf(protocol));
  auto stamp = [&](const char* prefix) {
    protocol.FieldByName(std::string(prefix) + "_ДатИзм").set_Value(date);
    protocol.FieldByName(std::string(prefix) + "_ВрИзм").set_Value(time);
    protocol.FieldByName(std::string(prefix) + "_ОтвИзм").set_Value(user);
  };
  if (AnyChanged(protocol, kJudicialFields)) stamp("ЮК");
  if (AnyChanged(protocol, kPaymentFields)) stamp("ГМП");
}

// The identifier the row's own values give; nullopt when they give none.
std::optional<std::string> OwnIdentifier(ui::TDataSet& row) {
  try {
    return CalcUIN(&row, CalcUINFirstPart(&row));
  } catch (const ECalcUINError&) {
    return std::nullopt;
  }
}

// Stores a free identifier on the protocol; marks it with "FECPG5A8F" when another
// protocol holds the identifier. True when "УИН" was set.
bool AssignIdentifier(ui::TDravoConnection& connection, ui::TDataSet& protocol) {
  const std::optional<bool> asked = GetTriggerBoolAttribute(protocol, kAttrCalcUIN);
  if (!(asked ? *asked : ShouldCalculateUIN(&protocol, false))) return false;
  std::vector<std::string> fields = GetFieldForCalcUINNames();
  if (std::find(fields.begin(), fields.end(), fProtocolTriggerKey) == fields.end())
    fields.push_back(fProtocolTriggerKey);
  const std::optional<std::string> kept = GetTriggerTextAttribute(protocol, kAttrUINFirstPart);
  std::string candidate = CalcUIN(&protocol, kept ? *kept : CalcUINFirstPart(&protocol));
  core::Variant exclude = detail::HasData(protocol.FieldByName(fProtocolTriggerKey))
                              ? protocol.FieldByName(fProtocolTriggerKey).get_Value()
                              : core::Variant::Null();
  std::set<std::string> tried;
  while (tried.insert(candidate).second) {
    std::unique_ptr<ui::TDataSet> holders =
        ui::CreateDataSetSelector(connection, std::string(snSU_ADM), fields, {{fUIN, candidate}});
    ui::TDataSet* holder = nullptr;
    for (holders->First(); !holders->Eof(); holders->Next()) {
      if (!exclude.IsEmptyOrNull() && holders->FieldByName(fProtocolTriggerKey).get_Value() == exclude) continue;
      holder = holders.get();
      break;
    }
    if (!holder) {
      protocol.FieldByName(fUIN).set_Value(candidate);
      return true;
    }
    // The holder's own values: the same identifier means a true clash; another one is
    // the next candidate, searched against the holder.
    const std::optional<std::string> own = OwnIdentifier(*holder);
    if (!own || *own == candidate) break;
    candidate = *own;
    exclude = holder->FieldByName(fProtocolTriggerKey).get_Value();
  }
  protocol.AddAttr(kAttrUINNotUnique, true);
  return false;
}

void CopyRegistration(ui::TDataSet& protocol, ui::TDataSet& registration) {
  for (const char* name :
       {fProtocolTriggerKey, fProtocolTriggerNumber, fProtocolTriggerRegDate, fProtocolTriggerDepart})
    registration.FieldByName(name).set_Value(protocol.FieldByName(name).get_Value());
}

// The acceptance offers only the movements to the user's department: the trigger holds
// every write to the same rule.
bool GoesToUserDepart(ui::TDravoConnection& connection, ui::TDataSet& movement) {
  const dataschema::TFieldValue user = GetCurrentUserDepartCode(connection);
  const ui::TField& target = movement.FieldByName("КодОМКуда");
  if (!user.HasData() || !detail::HasData(target)) return false;
  return dataschema::CompareCodeValues(dataschema::TCodeValue::FromVariant(user.AsVariant()),
                                       dataschema::TCodeValue::FromVariant(target.get_Value())) ==
         dataschema::kCodesEqual;
}

// Registration anew by the department that accepts a transferred case.
void RegisterAccepted(ui::TDravoConnection& connection, ui::TDataSet& protocol) {
  // The movement is checked before anything is written: a completed one refuses the save
  // with its own message (a new registration row could otherwise clash first with the
  // department's unique journal numbers).
  const std::optional<std::int64_t> movementKey = GetTriggerIntegerAttribute(protocol, kAttrAcceptedMovement);
  std::unique_ptr<ui::TDataSet> movement = detail::OpenRows(
      connection, snADM_TRANS, {{"id_ADMTRANS", movementKey ? core::Variant(*movementKey) : core::Variant::Null()}});
  // Only an open movement to the session user's department may be closed by it.
  if (movement->IsEmpty() || !GoesToUserDepart(connection, *movement)) throw core::EError(kMovementNotToUserDepart);
  if (IsProtocolTransferCompleted(*movement)) throw EProtocolTransferCompleted();
  std::unique_ptr<ui::TDataSet> registration = detail::AppendWithNewKey(connection, snADM_REG);
  const core::Variant regKey = registration->FieldByName(fProtocolTriggerRegKey).get_Value();
  CopyRegistration(protocol, *registration);
  registration->Post();
  // The movement is closed by the engine's procedure: under the department lock no client
  // changes a movement.
  const core::Variant closed = CallSessionProcedure(
      connection, kAcceptProtocolTransferProcedure, {std::to_string(*movementKey), regKey.AsString()}, "INTEGER");
  const auto status = static_cast<TMovementStatus>(closed.IsEmptyOrNull() ? -1 : closed.AsInt64());
  if (status == TMovementStatus::Completed) throw EProtocolTransferCompleted();
  if (status != TMovementStatus::Done) throw core::EError(kMovementNotToUserDepart);
  protocol.FieldByName(fProtocolTriggerLastReg).set_Value(regKey);
}

// The protocol's registration row: a new one, or the last one when its data changed.
void KeepRegistration(ui::TDravoConnection& connection, ui::TDataSet& protocol, bool inserting) {
  const core::Variant lastReg = protocol.FieldByName(fProtocolTriggerLastReg).get_Value();
  std::unique_ptr<ui::TDataSet> registration;
  if (inserting || !detail::HasData(protocol.FieldByName(fProtocolTriggerLastReg))) {
    registration = detail::AppendWithNewKey(connection, snADM_REG);
  } else {
    registration = detail::OpenRows(connection, snADM_REG, {{fProtocolTriggerRegKey, lastReg}});
    core::Contract(!registration->IsEmpty(), kNoLastRegistration);
    bool differs = false;
    for (const char* name : {fProtocolTriggerNumber, fProtocolTriggerRegDate, fProtocolTriggerDepart})
      if (!(registration->FieldByName(name).get_Value() == protocol.FieldByName(name).get_Value())) differs = true;
    if (!differs) return;
    core::Contract(registration->FieldByName(fProtocolTriggerKey).get_Value() ==
                       protocol.FieldByName(fProtocolTriggerKey).get_Value(),
                   kRegistrationOfOtherProtocol);
    registration->Edit();
  }
  CopyRegistration(protocol, *registration);
  registration->Post();
  protocol.FieldByName(fProtocolTriggerLastReg)
      .set_Value(registration->FieldByName(fProtocolTriggerRegKey).get_Value());
}

void KeepColouring(ui::TDataSet& protocol) {
  for (const TDyeFlagInfo& flag : DyeFlags()) {
    const std::optional<bool> on = GetTriggerBoolAttribute(protocol, flag.Attribute);
    if (!on) continue;
    std::unique_ptr<ui::TDataSet> rows = GetAdmProtocolDye(protocol, flag.Flag);
    if (*on) {
      if (!rows->IsEmpty()) continue;
      std::unique_ptr<ui::TDataSet> row = detail::AppendWithNewKey(detail::ConnectionOf(protocol), snADM_OKR);
      row->FieldByName(fProtocolTriggerKey).set_Value(protocol.FieldByName(fProtocolTriggerKey).get_Value());
      row->FieldByName("Окраска").set_Value(CodeFromDecimalLevels(flag.Code).AsVariant());
      row->Post();
    } else {
      rows->First();
      while (!rows->IsEmpty()) rows->Delete();
    }
  }
}

// The card asked for the protocol's sports-fan records to go with this save.
void DeleteFanRecords(ui::TDravoConnection& connection, ui::TDataSet& protocol) {
  if (!HasTriggerAttribute(protocol, kAttrDeleteFanRecords)) return;
  std::unique_ptr<ui::TDataSet> fans = detail::OpenRows(
      connection, snADM_FAN, {{fProtocolTriggerKey, protocol.FieldByName(fProtocolTriggerKey).get_Value()}});
  while (!fans->IsEmpty()) fans->Delete();
}

bool IsIdentifierClash(const std::exception& e) {
  const std::string text = e.what();
  return text.find(kProtocolTriggerUniqueViolation) != std::string::npos &&
         text.find(kUINIndexTail) != std::string::npos;
}

}  // namespace

void Trigger_SU_ADM(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& protocol = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(protocol);
  const bool inserting = data.Operation == ui::toInsert;
  ui::TTransaction transaction(connection);
  StampChanges(protocol);
  if (inserting) protocol.FieldByName(fRegControl).set_Value(true);
  // The key comes first: the identifier of a protocol drawn up before the numbered ones is
  // built from it.
  if (inserting)
    protocol.FieldByName(fProtocolTriggerKey).set_Value(connection.GetNextTableSequenceValue(std::string(snSU_ADM)));
  const core::Variant uinBefore = protocol.FieldByName(fUIN).get_Value();
  const bool uinSet = AssignIdentifier(connection, protocol);
  if (!inserting && HasTriggerAttribute(protocol, kAttrProtocolAccepting)) RegisterAccepted(connection, protocol);
  KeepRegistration(connection, protocol, inserting);
  try {
    core::PassEvent(event);
  } catch (const std::exception& e) {
    // Another save took the identifier between the check and the write: the same end as
    // a clash found before it. The chain's end writes the record again.
    if (!uinSet || !IsIdentifierClash(e)) throw;
    protocol.FieldByName(fUIN).set_Value(uinBefore);
    protocol.AddAttr(kAttrUINNotUnique, true);
  }
  KeepColouring(protocol);
  DeleteFanRecords(connection, protocol);
  transaction.Commit();
}

}  // namespace qel
