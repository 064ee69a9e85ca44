// The relation trigger on the server, driven by writes of the client's datasets.
#include "triggers/relationtriggers.h"

#include <gtest/gtest.h>

#include "core/advice.h"
#include "core/format.h"
#include "trigger_session.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Relate returns "ok" or the refusal text, and Relations lists the stored rows as from>to:type
// with a space between them. One string comparison therefore checks the ends, the type and the
// number of rows together.
class RelationTrigger : public qel_test::TriggerSession {};

TEST_F(RelationTrigger, RefusalsBeforeTheWriteLeaveNoRow) {
  struct TCase {
    std::int64_t From, To;
    int Type;
    std::string Message;
  };
  // The kin type joins 101 and 102 in a later test, so what refuses the first case is that both
  // ends are equal, not the type.
  for (const TCase& c : {
           TCase{101, 101, qel_test::kTypeKin, qel::SRelationToItself},
           // The known end does not help: the unknown one is named.
           TCase{101, 999, qel_test::kTypeKin, core::Format(qel::SRelationCategoryUnknown, {"999"})},
           TCase{999, 101, qel_test::kTypeKin, core::Format(qel::SRelationCategoryUnknown, {"999"})},
           TCase{101, 301, qel_test::kTypeVictim,
                 core::Format(qel::SRelationTypeMismatch, {"Потерпевший", "Лицо", "Адрес"})},
           TCase{101, 301, qel_test::kTypeUnknown, core::Format(qel::SRelationTypeMismatch, {"", "Лицо", "Адрес"})},
       })
    EXPECT_EQ(Relate(c.From, c.To, c.Type), c.Message) << c.From << ">" << c.To << ":" << c.Type;
  // Read once after the loop, so a row left behind by one of the cases shows here.
  EXPECT_EQ(Relations(), "");
}

// The call passes 201 first, yet the row starts with 101: the ends are swapped before the write,
// and type 50 stays as given.
TEST_F(RelationTrigger, TheSmallerCategoryIsStoredFirst) {
  EXPECT_EQ(Relate(201, 101, qel_test::kTypeVictim), "ok");
  EXPECT_EQ(Relations(), "101>201:50");
}

TEST_F(RelationTrigger, RelationsInsideOneCategoryKeepAMirrorRow) {
  ASSERT_EQ(Relate(101, 102, qel_test::kTypeKin), "ok");
  // The mirror's own write makes no third row.
  EXPECT_EQ(Relations(), "101>102:10 102>101:10");

  // The edit goes to the first row of the pair and the later delete to the mirror, so the two rows
  // are tested as the starting point in turn.
  std::unique_ptr<ui::TDataSet> first = Rows(qel::snA_RELAT, "Связь от", core::Variant(101));
  first->Edit();
  first->FieldByName("ДатаПрекр.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 9)));
  first->Post();
  // The condition looks at the date alone, so 2 means that the mirror row received the end date as
  // well.
  EXPECT_EQ(Count(qel::snA_RELAT, qel_test::NativeField("A_RELAT", "ДатаПрекр.") + " = '2026-03-09 00:00:00'"), "2");

  // Deleting the mirror deletes the first row too.
  std::unique_ptr<ui::TDataSet> mirror = Rows(qel::snA_RELAT, "Связь от", core::Variant(102));
  mirror->Delete();
  EXPECT_EQ(Relations(), "");
}

TEST_F(RelationTrigger, AMissingMirrorLetsADeletePassButNotAnUpdate) {
  // Written by plain SQL and not through a dataset, so this row has no mirror.
  Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(1)},
                             {"ТипСвязи", SqlInt(qel_test::kTypeKin)},
                             {"Связь от", SqlInt(101)},
                             {"Связь к", SqlInt(102)},
                             {"ДатаУстан.", qel_test::SqlDate("2026-03-01")}}));
  std::unique_ptr<ui::TDataSet> row = Rows(qel::snA_RELAT, "id_RELAT", core::Variant(1));
  row->Edit();
  row->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 2)));
  EXPECT_EQ(Failure([&] { row->Post(); }), std::string(qel::SRelationIntegrityViolated) + core::stCallToAdm);
  // The stored date is still 1 March, so the refused update left nothing behind.
  EXPECT_EQ(Count(qel::snA_RELAT, qel_test::NativeField("A_RELAT", "ДатаУстан.") + " = '2026-03-01 00:00:00'"), "1");
  // Leaves the edit state with its refused value before the same dataset is used for the delete.
  row->Cancel();
  EXPECT_EQ(Failure([&] { row->Delete(); }), "");
  EXPECT_EQ(Relations(), "");
}

TEST_F(RelationTrigger, AUniqueTypeAllowsOneRelationInForcePerObject) {
  ASSERT_EQ(Relate(101, 301, qel_test::kTypeLivesAt), "ok");
  // 101 already lives at 301 with no end date, so a second address is refused. Only the part of
  // the message that names the type and the category is compared.
  const std::string refused = Relate(101, 302, qel_test::kTypeLivesAt);
  EXPECT_NE(refused.find("уже имеет связи типа \"Проживает\" с объектами типа \"Адрес\""), std::string::npos)
      << refused;
  // Another person may live there too: only the "from" side is unique.
  EXPECT_EQ(Relate(102, 301, qel_test::kTypeLivesAt), "ok");

  // The only relation of the object may be edited (it is not its own duplicate).
  std::unique_ptr<ui::TDataSet> first = Rows(qel::snA_RELAT, "Связь от", core::Variant(101));
  // This row is the one match a search for relations of 101 in force would find. The check has to
  // leave out the row being edited, or no such relation could ever be ended.
  first->Edit();
  first->FieldByName("ДатаПрекр.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 9)));
  EXPECT_EQ(Failure([&] { first->Post(); }), "");
  // Ended yesterday: the second relation is accepted now.
  EXPECT_EQ(Relate(101, 302, qel_test::kTypeLivesAt), "ok");
  // 102>301 was written before 101>302 but is listed after it, so the expected text follows the
  // ends and not the order of the writes.
  EXPECT_EQ(Relations(), "101>301:30 101>302:30 102>301:30");
}

TEST_F(RelationTrigger, DeclarerRelationsBelongToTheEventCard) {
  EXPECT_EQ(Relate(101, 201, qel::kRelTypeDeclarerPerson), qel::SDeclarerInsertRefused);
  // Written by the event trigger (the attribute travels with the client's write).
  EXPECT_EQ(Relate(101, 201, qel::kRelTypeDeclarerPerson, qel::kAttrRelationByEventTrigger), "ok");

  std::unique_ptr<ui::TDataSet> row = Rows(qel::snA_RELAT, "ТипСвязи", core::Variant(qel::kRelTypeDeclarerPerson));
  row->Edit();
  row->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 2)));
  // The edit is posted without the event trigger's attribute and is refused, just as the plain
  // insert was.
  EXPECT_EQ(Failure([&] { row->Post(); }), qel::SDeclarerEditRefused);
  row->Cancel();

  // While the event names the person, the relation stays; once it names another, it goes.
  Exec(qel_test::UpdateSql("O_SOBIT", {{"ЗаявитЛицо", SqlInt(101)}}, "КодСобытия", SqlInt(201)));
  // The event now names 101 as its declarer, the same person the relation starts from, so the
  // delete is refused.
  EXPECT_EQ(Failure([&] { row->Delete(); }), qel::SDeclarerDeleteRefused);
  EXPECT_EQ(Relations(), "101>201:5326");
  // With 102 in the event, the relation of 101 no longer matches it, and the same dataset can
  // delete the row it stayed on.
  Exec(qel_test::UpdateSql("O_SOBIT", {{"ЗаявитЛицо", SqlInt(102)}}, "КодСобытия", SqlInt(201)));
  EXPECT_EQ(Failure([&] { row->Delete(); }), "");
  EXPECT_EQ(Relations(), "");
}

TEST_F(RelationTrigger, AnOrganisationDeclarerIsCheckedAgainstItsOwnField) {
  EXPECT_EQ(Relate(201, 401, qel::kRelTypeDeclarerOrganisation, qel::kAttrRelationByEventTrigger), "ok");
  // Both declarer fields are filled. Compared with the person field, 401 would differ from 101 and
  // the delete would pass, so the refusal proves that the organisation field is the one read.
  Exec(qel_test::UpdateSql("O_SOBIT", {{"ЗаявитОргн", SqlInt(401)}, {"ЗаявитЛицо", SqlInt(101)}}, "КодСобытия",
                           SqlInt(201)));
  std::unique_ptr<ui::TDataSet> row = Rows(qel::snA_RELAT);
  EXPECT_EQ(Failure([&] { row->Delete(); }), qel::SDeclarerDeleteRefused);
}

TEST_F(RelationTrigger, ARelationToAVanishedObjectCanStillBeDeleted) {
  // The first test shows that a relation to 999 is refused through the dataset, so the row is put
  // in by SQL.
  Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(5)},
                             {"ТипСвязи", SqlInt(qel_test::kTypeVictim)},
                             {"Связь от", SqlInt(101)},
                             {"Связь к", SqlInt(999)},
                             {"ДатаУстан.", qel_test::SqlDate("2026-03-01")}}));
  std::unique_ptr<ui::TDataSet> row = Rows(qel::snA_RELAT);
  EXPECT_EQ(Failure([&] { row->Delete(); }), "");
  EXPECT_EQ(Relations(), "");
}

class EventColoursOfPersons : public qel_test::TriggerSession {
 protected:
  void SeedDatabase() override {
    qel_test::TriggerSession::SeedDatabase();
    // Colours 7 (kind 1, allowed for persons), 8 (kind 5, never passed on), 9 (kind 2, not
    // for persons) and 6 (kind 1, which person 101 carries already).
    for (auto [colour, kind] : std::vector<std::pair<int, const char*>>{{6, "01"}, {7, "01"}, {8, "05"}, {9, "02"}})
      Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(colour)}, {"КодОкраски", SqlCode(kind)}}));
    // Kind 05 is allowed for persons here on purpose: colour 8 must then be held back by its kind
    // and not by a missing permission.
    for (const char* kind : {"01", "05"})
      Exec(InsertSql("KT_OB_OK", {{"КатгОбъект", SqlInt(1)}, {"КодОкраски", SqlCode(kind)}}));
    // 101 starts with colour 6, so a second copy from the event would show as "6,6,7".
    for (auto [object, colour] : std::vector<std::pair<int, int>>{{201, 6}, {201, 7}, {201, 8}, {201, 9}, {101, 6}})
      Exec(InsertSql("OB_P_OKR", {{"КодОбъекта", SqlInt(object)}, {"Окраска", SqlInt(colour)}}));
  }
  // The inner query sorts the colours so that the joined text can be compared. An object without
  // colours gives an empty string.
  std::string Colours(int object) {
    return Scalar("SELECT GROUP_CONCAT(c, ',') FROM (SELECT " + qel_test::NativeField("OB_P_OKR", "Окраска") +
                  " AS c FROM " + qel_test::NativeTable("OB_P_OKR") + " WHERE " +
                  qel_test::NativeField("OB_P_OKR", "КодОбъекта") + " = " + std::to_string(object) + " ORDER BY c)");
  }
  // Joins the date and the time of the last change. The time column holds a full date as well,
  // which is why the expected text has 1872-01-01 before 10:00:00.
  std::string Changed(int object) {
    return Scalar("SELECT " + qel_test::NativeField("A_OBJEKT", "ДатаИзмен.") + " || ' ' || " +
                  qel_test::NativeField("A_OBJEKT", "ВремяИзмен") + " FROM " + qel_test::NativeTable("A_OBJEKT") +
                  " WHERE " + qel_test::NativeField("A_OBJEKT", "КодОбъекта") + " = " + std::to_string(object));
  }
};

TEST_F(EventColoursOfPersons, APersonRelatedToAnEventTakesTheColoursPersonsMayCarry) {
  const std::string unchanged = Changed(101);
  EXPECT_EQ(Relate(102, 201, qel_test::kTypeSuspect), "ok");  // negative: nothing passes on
  EXPECT_EQ(Colours(102), "");
  EXPECT_EQ(Relate(101, 201, qel_test::kTypeVictim), "ok");
  // Of the event's 6, 7, 8 and 9, colour 9 is not allowed for persons, 8 is not passed on and 6 is
  // there already, so 7 is the one added.
  EXPECT_EQ(Colours(101), "6,7");
  EXPECT_NE(Changed(101), unchanged);
  EXPECT_EQ(Changed(101), "2026-03-10 00:00:00 1872-01-01 10:00:00");
}

}  // namespace
