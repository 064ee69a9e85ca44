/*
 * Writes the audit events of a person's search: one of kind 7 for the request itself, tied to the
 * person by an AU_SIGN row, and one of kind 9 that carries the number of matches as text. Both
 * public functions first demand the session's identification code and then share WriteSearchEvent
 * for the event row. Only the first opens a transaction, because it may write two rows that belong
 * together.
 */
#include "core/clock.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "login/auditrows.h"
#include "qel/audit/logininfo.h"
#include "qel/audit/sqlaudit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"
#include "ui/transaction.h"

namespace qel {

namespace {

constexpr int kFederalWantedKind = 7;
constexpr int kFederalSearchFoundKind = 9;
constexpr int kTextContent = 5;
const char* const kPersonDescription = "Объект в БД: %s %s %s %s г.рожд.";
const char* const kPersonDeleted =
    "Во время запроса сведений о розыске в VEZ-O лицо было удалено из БД \"Nax\".";
const char* const kMatchesFound = "Найдено %d совпадений";

std::string PersonDescription(const TPersonAuditData& person) {
  return core::Format(kPersonDescription, {person.Surname, person.FirstName, person.Patronymic, person.BirthDate});
}

core::Variant RequiredIdentificationCode(ui::TDravoConnection& connection) {
  core::Variant code;
  core::Contract(TryGetIdentificationCode(connection, code), "Нет кода идентификации сеанса");
  return code;
}

// Inserts and posts the event; its КодСобАуд.
std::int64_t WriteSearchEvent(ui::TDravoConnection& connection, int kind, const core::Variant& identification,
                              const TPersonAuditData& person, const std::string& attachment) {
  std::int64_t key = 0;
  // InsertAuditEventRow fills key and hands back a row still being inserted, so the fields below
  // must be set before the post.
  std::unique_ptr<ui::TDataSet> event = detail::InsertAuditEventRow(connection, kind, core::Now(), identification, key);
  event->FieldByName("ОписСобАуд").set_Value(core::Variant(PersonDescription(person)));
  core::Variant program;
  // A session without a program code is still audited; the field just stays unset.
  if (TryGetProgramCode(connection, program)) event->FieldByName("КодПрограм").set_Value(program);
  // Binary and its content kind go together: an empty attachment leaves both unset.
  if (!attachment.empty()) {
    event->FieldByName("Binary").set_Value(core::Variant(core::Bytes(attachment.begin(), attachment.end())));
    event->FieldByName("КодСодБинД").set_Value(core::Variant(kTextContent));
  }
  SilentDataSetPost(event.get());
  return key;
}

}  // namespace

void AuditProtocolCoincidenceFederalWantedEvent(ui::TDravoConnection& connection, const TPersonAuditData& person) {
  const core::Variant identification = RequiredIdentificationCode(connection);
  ui::TTransaction transaction(connection);
  // Looked up by key inside the transaction, as the person may be gone by now. A deleted person
  // gives an event with the kPersonDeleted text and no AU_SIGN row; an existing one gives the row
  // and no attachment.
  const bool exists =
      !ui::CreateDataSetSelector(connection, "O_LICO", {"КодЛица"}, {{"КодЛица", person.PersonKey}})->IsEmpty();
  const std::int64_t event = WriteSearchEvent(connection, kFederalWantedKind, identification, person,
                                              exists ? std::string() : std::string(kPersonDeleted));
  if (exists) {
    std::unique_ptr<ui::TDataSet> sign = detail::OpenEmptyAuditTable(connection, "AU_SIGN");
    sign->Insert();
    sign->FieldByName("КодСобАуд").set_Value(core::Variant(event));
    sign->FieldByName("КодОбъекта").set_Value(person.PersonKey);
    SilentDataSetPost(sign.get());
  }
  // Reached only when every row has been posted, so an exception above skips the commit.
  transaction.Commit();
}

void AuditProtocolPersonFederalSearchFound(ui::TDravoConnection& connection, const TPersonAuditData& person,
                                           int matches) {
  const core::Variant identification = RequiredIdentificationCode(connection);
  // The text is never empty, so the event gets an attachment even for 0 matches; 3 matches give
  // "Найдено 3 совпадений".
  WriteSearchEvent(connection, kFederalSearchFoundKind, identification, person,
                   core::Format(kMatchesFound, {core::Variant(matches)}));
}

}  // namespace qel
