// The area's trigger session: the shared server-trigger session (tests/support) with the
// event and relation triggers of this area, and a compound key of participants (the
// library's own keys, relations among them, come with every link).
//
// The reference rows: categories 1 persons, 2 events, 3 addresses, 4 organisations; the
// relation types below; persons 101 and 102, events 201 and 202 (OBJECT_EVENT rows with
// their abstract and addition parts), addresses 301 and 302, organisation 401.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/events.h"
#include "dataschema/codevalue.h"
#include "dataschema/configdefaults.h"
#include "qel/admpractice/eventtriggers.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbc.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "server_trigger_session.h"
#include "triggers/relationtriggers.h"
#include "triggers/triggerdatasets.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/sessionconfig.h"
#include "ui/triggers.h"

namespace qel_test {

// Relation types of the fixture.
inline constexpr int kTypeKin = 10;      // person - person, mirrored
// The one type whose SPR045 row sets ЕдинствОт; the limit per person rests on that seeded flag,
// not on the number 30.
inline constexpr int kTypeLivesAt = 30;  // person - address, one in force per person
inline constexpr int kTypeSuspect = 40;  // person - event, negative
inline constexpr int kTypeVictim = 50;   // person - event
inline constexpr int kTypeUnknown = 77;  // no SPR045 row

// Tests write relations as a client through Relate, the triggers registered here act on the server
// side, and the outcome is read back as datasets (Rows) or as short strings (Relations, Count)
// that compare directly with literals. The overridden hooks supply the server's key, triggers and
// rows.
class TriggerSession : public ServerTriggerSession<QelSession> {
 protected:
  void SetUp() override {
    ServerTriggerSession::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // code below would go on to dereference server_ in a session that was not built.
    if (HasFatalFailure()) return;
    // The region's requisites (REK_REG: the unified number's start date) are those of its
    // organ, which the server's session reads from its configuration defaults.
    ui::TSessionConfigScope scope(*server_);
    dataschema::SetConfigDefault(qel::kCfgRegionTerrOrgan,
                                 dataschema::TCodeValue::FromHex(TRegionFixture().RegionOrgan).AsVariant());
  }

  void ServerConnected(ui::TDravoConnection& server) override {
    // std::make_unique cannot deduce a type for a braced list, so the lambda's typed parameter
    // turns the field names into a vector first.
    auto key = [](const char* table, std::vector<ui::TCompoundKeyFieldSpec> fields) {
      return std::make_unique<ui::TCompoundKey>(table, std::move(fields));
    };
    ui::GetDictionaryCache(server).AddStaticRule("SB_UCHAS", key("SB_UCHAS", {{"КодСобытия"}, {"КодСотрудн"}}));
  }

  void RegisterTriggers(ui::ITriggerRegistry& registry) override {
    registry.RegisterTableTrigger(qel::kEventObjectName, core::ProcToEventHandler(&qel::Trigger_OBJECT_EVENT));
    registry.RegisterTableTrigger("SUD_STAT", core::ProcToEventHandler(&qel::Trigger_SUD_STAT));
    registry.RegisterTableTrigger("A_RELAT", core::ProcToEventHandler(&qel::Trigger_A_RELAT));
    registry.RegisterTableTrigger("SB_VERIF", core::ProcToEventHandler(&qel::Trigger_SB_VERIF));
    registry.RegisterTableTrigger("SB_VERIF", core::ProcToEventHandler(&qel::Trigger_SB_VERIF_ASSIGN));
    registry.RegisterTableTrigger("SB_PATRL", core::ProcToEventHandler(&qel::Trigger_SB_PATRL));
  }

  void SeedDatabase() override {
    for (const std::string& sql : RegionFixture()) Exec(sql);
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(3)},
                                {"Таблица", SqlText("O_ADRESS")},
                                {"НазвОбъект", SqlText("Адрес")},
                                {"Твор.Падеж", SqlText("адресом")},
                                {"Розыск", SqlInt(0)}}));
    // The hundreds digit of an object number repeats its category: 202 is in category 2, 401 in
    // category 4.
    for (auto [object, category] :
         std::vector<std::pair<int, int>>{{101, 1}, {102, 1}, {201, 2}, {202, 2}, {301, 3}, {302, 3}, {401, 4}})
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(object)}, {"КатгОбъект", SqlInt(category)}}));
    // Each event is spread over three rows under one number: A_OBJEKT above, OB_D_DOP and O_SOBIT
    // here. The unified number ends in the event number, 2600001234000201 for 201, so the two
    // events differ in it.
    for (int event : {201, 202}) {
      Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(event)}, {"ДатаПост.", SqlDate("2026-03-01")}}));
      Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(event)},
                                 {"КодОбъекта", SqlInt(event)},
                                 {"КодОМ", SqlCode("0101")},
                                 {"ДатаРегист", SqlDate("2026-03-01")},
                                 {"N регистр", SqlInt(event)},
                                 {"ЕдНомСоб", SqlText("2600001234000" + std::to_string(event))}}));
    }
    // From and To are object categories, so 1, 3 reads as person to address.
    struct TType {
      int Type;
      const char* Name;
      int From, To;
      bool UniqueFrom, UniqueTo, Negative;
    };
    // Direction matters to callers of Relate: a person declarer goes from person to event (1, 2),
    // while an organisation declarer goes from event to organisation (2, 4).
    for (const TType& t :
         {TType{qel::kRelTypeDeclarerPerson, "Заявитель", 1, 2, false, false, false},
          TType{qel::kRelTypeDeclarerOrganisation, "Заявитель (организация)", 2, 4, false, false, false},
          TType{qel::kRelTypeDeclarerPersonToOrganisation, "Представитель", 1, 4, false, false, false},
          TType{qel::kRelTypeEventScene, "Место совершения", 2, 3, false, false, false},
          TType{kTypeKin, "Родственник", 1, 1, false, false, false},
          TType{kTypeLivesAt, "Проживает", 1, 3, true, false, false},
          TType{kTypeSuspect, "Подозреваемый", 1, 2, false, false, true},
          TType{kTypeVictim, "Потерпевший", 1, 2, false, false, false}})
      Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(t.Type)},
                                {"НазвСвязи", SqlText(t.Name)},
                                {"Откуда", SqlInt(t.From)},
                                {"Куда", SqlInt(t.To)},
                                {"ЕдинствОт", SqlInt(t.UniqueFrom)},
                                {"ЕдинствК", SqlInt(t.UniqueTo)},
                                {"Негативная", SqlInt(t.Negative)}}));
    // Only these two types are put in the declarer group; kRelTypeDeclarerPersonToOrganisation,
    // which links a person to an organisation and no event, stays outside it.
    for (int type : {qel::kRelTypeDeclarerPerson, qel::kRelTypeDeclarerOrganisation})
      Exec(InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(qel::kDeclarerRelationGroup)}, {"ТипСвязи", SqlInt(type)}}));
    // The organ code equals КодОМ of both seeded events, so requisites looked up by an event's
    // organ find this row.
    Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("0101")}, {"КодГАС_ПС", SqlText("1234")}}));
  }

  // ---- client-side access

  std::unique_ptr<ui::TDataSet> Rows(std::string_view table, stmtree::IPredicatePtr where = nullptr) {
    return qel::detail::OpenTableRows(Connection(), table, std::move(where));
  }
  std::unique_ptr<ui::TDataSet> Rows(std::string_view table, const std::string& field, const core::Variant& value) {
    return Rows(table, qel::detail::FieldEquals(Connection(), table, "t", field, value));
  }
  // A relation written through the client: "ok" or the message it was refused with.
  std::string Relate(std::int64_t from, std::int64_t to, int type, const char* attribute = nullptr) {
    // Only Post runs inside Failure: a refusal of the write comes back as text, while an exception
    // from the earlier steps is not turned into a result. The date is today's, unlike the fixed
    // dates of the seeded rows.
    std::unique_ptr<ui::TDataSet> relations = qel::detail::OpenEmptyTable(Connection(), qel::snA_RELAT);
    relations->Insert();
    relations->FieldByName("ТипСвязи").set_Value(type);
    relations->FieldByName("Связь от").set_Value(from);
    relations->FieldByName("Связь к").set_Value(to);
    relations->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::Today()));
    if (attribute) relations->AddAttr(attribute, true);
    const std::string failure = Failure([&] { relations->Post(); });
    return failure.empty() ? "ok" : failure;
  }
  // "from>to:type" of every relation, ordered.
  std::string Relations() {
    // The inner SELECT sorts the pieces as text before they are joined by blanks; COALESCE turns
    // the null that GROUP_CONCAT gives for an empty table into an empty string. Kin written both
    // ways between 101 and 102 reads "101>102:10 102>101:10".
    return Scalar("SELECT COALESCE(GROUP_CONCAT(r, ' '), '') FROM (SELECT " + NativeField("A_RELAT", "Связь от") +
                  " || '>' || " + NativeField("A_RELAT", "Связь к") + " || ':' || " +
                  NativeField("A_RELAT", "ТипСвязи") + " AS r FROM " + NativeTable("A_RELAT") + " ORDER BY r)");
  }
  // The condition is pasted in as raw SQL, so its fields need their native names; the count comes
  // back as text, to be compared with "1" rather than 1.
  std::string Count(std::string_view table, const std::string& where = "") {
    return Scalar("SELECT COUNT(*) FROM " + NativeTable(table) + (where.empty() ? "" : " WHERE " + where));
  }
};

}  // namespace qel_test
