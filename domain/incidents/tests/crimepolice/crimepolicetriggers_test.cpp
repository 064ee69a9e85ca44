// The criminal police's data rules on the server, met through a logged-in client's writes
// (the middleware client in process, the library's triggers on the server's connection):
// a case file's colourings, the leader of an organised group and the operative
// information's number that must not repeat within a year.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "qel/core/dbspecificity.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qeldbo.h"
#include "qel/incidents/crimepoliceobjects.h"
#include "qel/incidents/crimepolicetriggers.h"
#include "qel/core/triggerattributes.h"
#include "qel/core/triggerrecord.h"
#include "ui/connection.h"
#include "ui/triggers.h"
#include "ui/compoundkeys.h"
#include "ui/dbobjectspec.h"
#include "crimepolice_session.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr std::int64_t kCrimeEvent = 700;       // an event coloured kCrimeEventColour
constexpr std::int64_t kCrimePlainEvent = 701;  // an event without colouring
constexpr std::int64_t kCrimeEventColour = 40;
constexpr std::int64_t kCrimeOwnColour = 41;
constexpr std::int64_t kCrimeLeader = 800;  // a person
constexpr std::int64_t kCrimeGroup = 900;   // an organised group
constexpr int kCrimeGroupCategory = 17;
// It joins the same two categories as the leader relation, so the relation's type is the only
// thing that sets the two apart.
constexpr int kCrimeKinRelation = 10;

core::Variant CrimeDate(int y, int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(y, m, d)); }

// Rows and Append write through the client's connection, so the triggers take part. Exec puts rows
// in place without setting them off, which the tests use to seed data and to reset it between
// steps. Colourings, Leader and Scalar then read the tables themselves and not a client dataset.
class CrimePoliceTriggers : public qel_test::CrimePoliceSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The categories of the criminal police's accounting objects (every write of one needs its own).
    int category = kCrimeGroupCategory;
    // The counter gives O_OPF 17, O_INFO 18 and O_DELO 19; the first must stay equal to
    // kCrimeGroupCategory, which the seeded groups use.
    for (const char* table : {"O_OPF", "O_INFO", "O_DELO"})
      Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category++)}, {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(table)}, {"Твор.Падеж", SqlText(table)}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(qel::kRelTypeGroupLeader)}, {"НазвСвязи", SqlText("Лидер")},
                              {"Откуда", SqlInt(1)}, {"Куда", SqlInt(kCrimeGroupCategory)}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(kCrimeKinRelation)}, {"НазвСвязи", SqlText("Участник")},
                              {"Откуда", SqlInt(1)}, {"Куда", SqlInt(kCrimeGroupCategory)}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kCrimeEvent)}, {"КодОбъекта", SqlInt(kCrimeEvent)},
                               {"Окраска", SqlInt(kCrimeEventColour)}}));
    // Without a value for "Окраска" this event has nothing to pass on to a case file.
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kCrimePlainEvent)}, {"КодОбъекта", SqlInt(kCrimePlainEvent)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kCrimeLeader)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(kCrimeLeader)}, {"КодОбъекта", SqlInt(kCrimeLeader)},
                              {"Фамилия", SqlText("Иванов")}, {"Имя", SqlText("Пётр")},
                              {"Отчество", SqlText("Сергеевич")}}));
    // Group 900 holds a foreign name that the trigger has to replace. Group 901 already holds the
    // right name with spaces around it, and those spaces show later whether the field was written
    // again.
    for (std::int64_t group : {kCrimeGroup, kCrimeGroup + 1}) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(group)}, {"КатгОбъект", SqlInt(kCrimeGroupCategory)}}));
      Exec(InsertSql("O_OPF", {{"КодОПФ", SqlInt(group)}, {"КодОбъекта", SqlInt(group)},
                               {"Название", SqlText("Группа " + std::to_string(group))},
                               {"Лидер", SqlText(group == kCrimeGroup ? "Петров" : "  Иванов П. С. ")}}));
    }
  }

  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, const std::string& key, const core::Variant& value) {
    return ui::CreateDataSetSelector(Connection(), table, {}, {{key, value}});
  }
  void Append(const std::string& table, const std::string& key,
              std::initializer_list<std::pair<const char*, core::Variant>> values) {
    // A null key is passed because the dataset is needed only to add a row, not to find an
    // existing one.
    std::unique_ptr<ui::TDataSet> row = Rows(table, key, core::Variant::Null());
    row->Append();
    for (const auto& [field, value] : values) row->FieldByName(field).set_Value(value);
    // The post is where the server's triggers run and where a refused row throws; the exception is
    // left to the caller.
    row->Post();
  }
  std::string Colourings(std::int64_t object) {
    // The inner query sorts before the values are joined, so the result can be compared as text:
    // colourings 41 and 40 give "40,41" whatever order they were written in. A repeated colouring
    // would show up as a repeated number, and an object without rows gives "".
    return Scalar("SELECT group_concat(c, ',') FROM (SELECT \"" + NativeField("OB_P_OKR", "Окраска") + "\" AS c FROM \"" +
                  NativeTable("OB_P_OKR") + "\" WHERE \"" + NativeField("OB_P_OKR", "КодОбъекта") +
                  "\" = " + std::to_string(object) + " ORDER BY c)");
  }
  std::string Leader(std::int64_t group) {
    return Scalar("SELECT \"" + NativeField("O_OPF", "Лидер") + "\" FROM \"" + NativeTable("O_OPF") + "\" WHERE \"" +
                  NativeField("O_OPF", "КодОПФ") + "\" = " + std::to_string(group));
  }
  void Relate(int type, std::int64_t person, std::int64_t group) {
    // The counter is raised before use, so the first relation gets id 1 and relations_ afterwards
    // holds the id of the last one written. The deletion test relies on that to find its row.
    Append("A_RELAT", "id_RELAT",
           {{"id_RELAT", ++relations_}, {"ТипСвязи", std::int64_t{type}}, {"Связь от", person}, {"Связь к", group}});
  }
  std::int64_t relations_ = 0;
};

// Colouring 41 is the case file's own and is listed in every case. Colouring 40 joins it only when
// the type is kCaseFileTypeOnEvent and the event has a colouring; each of the other three cases
// takes away one part of that condition.
TEST_F(CrimePoliceTriggers, ACaseFileOnAnEventCarriesTheEventsColouringOnce) {
  struct TCase {
    const char* Name;
    std::int64_t Object;
    int Type;
    std::int64_t Event;
    const char* Colourings;
  } cases[] = {
      {"type 2 on a coloured event", 1001, qel::kCaseFileTypeOnEvent, kCrimeEvent, "40,41"},
      {"another type on the same event", 1002, 5, kCrimeEvent, "41"},
      {"type 2 on an event without colouring", 1003, qel::kCaseFileTypeOnEvent, kCrimePlainEvent, "41"},
      {"type 2 without an event", 1004, qel::kCaseFileTypeOnEvent, 0, "41"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Event 0 in the last case matches no seeded event and stands for a case file without a basis.
    Append("O_DELO", "КодДела",
           {{"КодДела", c.Object}, {"КодОбъекта", c.Object}, {"Окраска", kCrimeOwnColour},
            {"КодТипаДОУ", std::int64_t{c.Type}}, {"КодСобытия", c.Event}, {"N дела", std::string("Д-1")}});
    EXPECT_EQ(Colourings(c.Object), c.Colourings);
  }

  // Saving the case file again adds nothing; a later basis event brings its colouring.
  std::unique_ptr<ui::TDataSet> caseFile = Rows("O_DELO", "КодДела", std::int64_t{1001});
  // Changing only the number runs the trigger again on a record whose two colourings are already
  // listed. Without a check for existing rows the result would be "40,40,41,41" or a failed write.
  caseFile->Edit();
  caseFile->FieldByName("N дела").set_Value(std::string("Д-2"));
  caseFile->Post();
  EXPECT_EQ(Colourings(1001), "40,41");
  caseFile = Rows("O_DELO", "КодДела", std::int64_t{1003});
  caseFile->Edit();
  // Case file 1003 has the right type but was first tied to event 701, which has no colouring.
  // Moving it to event 700 has to add 40 next to the 41 it already has.
  caseFile->FieldByName("КодСобытия").set_Value(kCrimeEvent);
  caseFile->Post();
  EXPECT_EQ(Colourings(1003), "40,41");
}

TEST_F(CrimePoliceTriggers, TheLeaderRelationWritesTheLeadersFullName) {
  Relate(qel::kRelTypeGroupLeader, kCrimeLeader, kCrimeGroup);
  EXPECT_EQ(Leader(kCrimeGroup), "Иванов П. С.");

  // A name that is already the full name once trimmed is not written again.
  Relate(qel::kRelTypeGroupLeader, kCrimeLeader, kCrimeGroup + 1);
  // The surrounding spaces are still there, so the group was left alone; a write would have stored
  // "Иванов П. С." without them.
  EXPECT_EQ(Leader(kCrimeGroup + 1), "  Иванов П. С. ");
}

// A leader relation written with the dataset mark "Duplicate" hands the mark to the group's
// write: the group's own triggers (here one of the test's, on the server) see it; an unmarked
// relation's write is unmarked.
TEST_F(CrimePoliceTriggers, AMarkedLeaderRelationMarksTheGroupsWrite) {
  // The list is shared because the handlers registered below hold it too, and each of them keeps
  // its own reference to it.
  auto marks = std::make_shared<std::vector<bool>>();
  // The trigger has to be registered while the connection's features are being created. The
  // existing connection is past that point, so it is dropped and Login makes a new one after the
  // handler is in place.
  connection_.reset();
  OnApp(ui::evDBFeatureCreate, [marks](core::TComEvent& event) {
    // The event is passed on before it is examined, so the other handlers have done their part by
    // the time the feature is read.
    core::PassEvent(event);
    auto* feature = event.DataAs<ui::TDBFeature>();
    // The event is raised for other features as well; registering for one of those would add the
    // trigger at the wrong moment or more than once.
    if (!feature || feature->Code() != qel::kFeatureApplicationTriggers) return;
    if (auto* registry = ui::Supports<ui::ITriggerRegistry>(&feature->Connection()))
      registry->RegisterTableTrigger("O_OPF", core::TEventHandler([marks](core::TComEvent& write) {
                                       // The write goes through first and the mark is noted
                                       // afterwards, so a write that throws adds no entry.
                                       core::PassEvent(write);
                                       marks->push_back(qel::HasTriggerAttribute(
                                           *qel::TriggerEventRecord(write).DataSet, qel::kAttrDuplicate));
                                     }));
  });
  Login();
  Relate(qel::kRelTypeGroupLeader, kCrimeLeader, kCrimeGroup);
  // The list holds exactly one entry, so the relation caused one write of the group and that write
  // carried no mark.
  EXPECT_EQ(*marks, std::vector<bool>{false});

  // The relation is built by hand because the mark has to be set on the dataset itself before the
  // post, and Append keeps its dataset to itself.
  std::unique_ptr<ui::TDataSet> relation = Rows("A_RELAT", "id_RELAT", core::Variant::Null());
  relation->AddAttr(qel::kAttrDuplicate, core::Variant(true));
  relation->Append();
  for (const auto& [field, value] : std::initializer_list<std::pair<const char*, core::Variant>>{
           {"id_RELAT", ++relations_}, {"ТипСвязи", std::int64_t{qel::kRelTypeGroupLeader}},
           {"Связь от", kCrimeLeader}, {"Связь к", kCrimeGroup + 1}})
    relation->FieldByName(field).set_Value(value);
  // Group 901 is seeded with the right name, so the trigger would skip it and there would be no
  // write to observe. Resetting the leader to "Петров" makes the write necessary. The statement
  // adds no entry to the list, as the two entries expected below confirm.
  Exec("UPDATE \"" + NativeTable("O_OPF") + "\" SET \"" + NativeField("O_OPF", "Лидер") + "\" = 'Петров'");
  relation->Post();
  EXPECT_EQ(Leader(kCrimeGroup + 1), "Иванов П. С.");
  EXPECT_EQ(*marks, (std::vector<bool>{false, true}));
  connection_.reset();
}

TEST_F(CrimePoliceTriggers, OtherRelationTypesLeaveTheLeaderAlone) {
  Relate(kCrimeKinRelation, kCrimeLeader, kCrimeGroup);
  EXPECT_EQ(Leader(kCrimeGroup), "Петров");
  // The relation itself was saved, so the unchanged leader is not the result of a post that
  // failed.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("A_RELAT") + "\""), "1");
}

// Deletions are passed through untouched: a deleted case file lists no colouring again, a
// deleted leader relation writes no leader.
TEST_F(CrimePoliceTriggers, DeletionsWriteNothingAfterThem) {
  Append("O_DELO", "КодДела",
         {{"КодДела", std::int64_t{1001}}, {"КодОбъекта", std::int64_t{1001}}, {"Окраска", kCrimeOwnColour},
          {"КодТипаДОУ", std::int64_t{qel::kCaseFileTypeOnEvent}}, {"КодСобытия", kCrimeEvent},
          {"N дела", std::string("Д-1")}});
  ASSERT_EQ(Colourings(1001), "40,41");
  // The listed colourings are emptied between the insert and the deletion, so a row found
  // afterwards can only come from the deletion.
  Exec("DELETE FROM \"" + NativeTable("OB_P_OKR") + "\"");
  Rows("O_DELO", "КодДела", std::int64_t{1001})->Delete();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("O_DELO") + "\""), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("OB_P_OKR") + "\""), "0");

  Relate(qel::kRelTypeGroupLeader, kCrimeLeader, kCrimeGroup);
  ASSERT_EQ(Leader(kCrimeGroup), "Иванов П. С.");
  // The name is changed back for the same reason: if the deletion ran the leader rule, "Иванов П.
  // С." would return.
  Exec("UPDATE \"" + NativeTable("O_OPF") + "\" SET \"" + NativeField("O_OPF", "Лидер") + "\" = 'Петров'");
  // relations_ still holds the id that Relate has just used.
  Rows("A_RELAT", "id_RELAT", relations_)->Delete();
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("A_RELAT") + "\""), "0");
  EXPECT_EQ(Leader(kCrimeGroup), "Петров");
}

TEST_F(CrimePoliceTriggers, OperativeInformationNumbersDoNotRepeatWithinAYear) {
  // Number, journal and organ are fixed here, so the calls differ only in key, date received and
  // department.
  auto record = [&](std::int64_t key, const core::Variant& received, int department) {
    Append("O_INFO", "КодОпИнф",
           {{"КодОпИнф", key}, {"КодОбъекта", key}, {"Исход. N", std::string("15")}, {"Журнал", std::int64_t{1}},
            {"ДатаПолуч.", received}, {"КодПодразд", std::int64_t{department}},
            {"КодОМ", dataschema::TCodeValue::FromHex("5201").AsVariant()}});
  };
  record(1, CrimeDate(2026, 3, 1), 7);
  try {
    // The dates are 1 March and 30 November of 2026. Refusing the second shows that the year is
    // compared and not the full date.
    record(2, CrimeDate(2026, 11, 30), 7);
    ADD_FAILURE() << "the same number, journal, service, department and year was written twice";
  } catch (const std::exception& e) {
    // The text must name the unique key, since a post that failed for another reason would also
    // end up in this handler.
    EXPECT_NE(std::string(e.what()).find("O_INFO_NUMBER_UK"), std::string::npos) << e.what();
  }
  // Another year or another service is another record.
  EXPECT_NO_THROW(record(3, CrimeDate(2025, 3, 1), 7));
  EXPECT_NO_THROW(record(4, CrimeDate(2026, 3, 1), 8));
  // Records 1, 3 and 4 are stored; the refused record 2 left no row behind.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("O_INFO") + "\""), "3");
}

TEST_F(CrimePoliceTriggers, TheThreeObjectsFollowTheLibrarysAccountingObjects) {
  const std::vector<std::string> names = qel::GetAccObjectDBObjectNames();
  // The three names are added after the base ones. Their order is checked from the end, so the
  // test holds when the base list grows.
  ASSERT_EQ(names.size(), qel::kBaseAccObjectNames.size() + 3);
  EXPECT_EQ(names.front(), "OBJECT_PERSON");
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"OBJECT_OPF", "OBJECT_OPERINFO", "OBJECT_DOU"}));
  // The lower-case spelling shows that the letter case of an object's name does not matter in this
  // lookup.
  EXPECT_EQ(qel::GetTableNameByDBObjectName("object_dou"), "O_DELO");
  EXPECT_EQ(qel::GetDBObjectNameByTableName("O_INFO"), "OBJECT_OPERINFO");
  EXPECT_EQ(qel::GetTableNameByDBObjectName("OBJECT_PERSON"), "O_LICO");
}

// The three database objects' duplicate keys, met by posts of their datasets on the client.
TEST_F(CrimePoliceTriggers, TheCrimePoliceObjectsRefuseTheirDuplicates) {
  // The result is either the refusal's text or "accepted", so both outcomes can be compared in one
  // line. Only ECompoundError counts as a refusal; another exception ends the test.
  auto post = [&](const char* object, std::initializer_list<std::pair<std::string, core::Variant>> values) {
    std::unique_ptr<ui::TDataSet> record = ui::CreateDataSet(Connection(), object);
    // The dataset is opened without rows, so the duplicate has to be found in the database and not
    // among records already loaded on the client.
    record->OpenEmpty();
    record->Append();
    for (const auto& [field, value] : values) record->FieldByName(field).set_Value(value);
    try {
      record->Post();
    } catch (const ui::ECompoundError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  const core::Variant office = dataschema::TCodeValue::FromHex("5201").AsVariant();
  auto info = [&](std::int64_t key, const core::Variant& received) {
    return post("OBJECT_OPERINFO", {{"КодОбъекта", key}, {"КодОпИнф", key}, {"Исход. N", std::string("15")},
                                    {"Журнал", std::int64_t{1}}, {"ДатаПолуч.", received},
                                    {"КодПодразд", std::int64_t{7}}, {"КодОМ", office}});
  };
  EXPECT_EQ(info(2001, CrimeDate(2026, 3, 1)), "accepted");
  // 31 December 2026 falls in the same year as 1 March and is refused, while 1 January 2027, one
  // day later, is accepted below.
  EXPECT_EQ(info(2002, CrimeDate(2026, 12, 31)),
            "Запись оперинформации с указанными годом даты регистрации,регистрационным номером, журналом, службой и "
            "ОП уже существует!");
  EXPECT_EQ(info(2003, CrimeDate(2027, 1, 1)), "accepted");

  auto group = [&](std::int64_t key, const char* leader) {
    return post("OBJECT_OPF", {{"КодОбъекта", key}, {"КодОПФ", key}, {"Название", std::string("Северные")},
                               {"Лидер", std::string(leader)}, {"ДатаРегист", CrimeDate(2026, 5, 5)}});
  };
  EXPECT_EQ(group(2101, "Сидоров"), "accepted");
  EXPECT_EQ(group(2102, "Сидоров"),
            "В картотеке ОПФ уже содержится запись с указанными названием, лидером и датой регистрации ОПФ!");
  // Name and date are the same as before, so a different leader alone makes this a separate group.
  EXPECT_EQ(group(2103, "Смирнов"), "accepted");

  auto caseFile = [&](std::int64_t key, int department) {
    // The department is set under a field name joined with "ABSTRACT", unlike the other fields of
    // the case file, yet it still counts towards the duplicate key: department 7 is refused the
    // second time and 8 is accepted.
    return post("OBJECT_DOU", {{"КодОбъекта", key}, {"КодДела", key}, {"N дела", std::string("7")},
                               {"КодТипаДОУ", std::int64_t{5}}, {"ДатаРегист", CrimeDate(2026, 2, 2)},
                               {"КодОМ", office}, {ui::JoinFieldName("ABSTRACT", "КодПодразд"),
                                                   std::int64_t{department}}});
  };
  EXPECT_EQ(caseFile(2201, 7), "accepted");
  EXPECT_NE(caseFile(2202, 7), "accepted");
  EXPECT_EQ(caseFile(2203, 8), "accepted");
  // The refused case file 2202 is not among the rows, which leaves 2201 and 2203.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("O_DELO") + "\""), "2");
}

}  // namespace

namespace {

// The same database without the criminal-police addition: no edition, so none of its triggers.
class CrimePoliceTriggersWithoutEdition : public CrimePoliceTriggers {
 protected:
  // The empty body keeps the dictionary as it was given, so the session's usual addition is not
  // made. Seeding and helpers are inherited unchanged, which makes the results comparable with the
  // tests above.
  void AdjustDictionary(nlohmann::json&) const override {}
};

TEST_F(CrimePoliceTriggersWithoutEdition, CaseFilesAndLeadersAreLeftAsWritten) {
  Append("O_DELO", "КодДела",
         {{"КодДела", std::int64_t{1001}}, {"КодОбъекта", std::int64_t{1001}}, {"Окраска", kCrimeOwnColour},
          {"КодТипаДОУ", std::int64_t{qel::kCaseFileTypeOnEvent}}, {"КодСобытия", kCrimeEvent},
          {"N дела", std::string("Д-1")}});
  // The same case file gives "40,41" with the edition. Here even its own colouring 41 is missing,
  // so both rows come from the edition's trigger and not from the write itself.
  EXPECT_EQ(Colourings(1001), "");
  Relate(qel::kRelTypeGroupLeader, kCrimeLeader, kCrimeGroup);
  EXPECT_EQ(Leader(kCrimeGroup), "Петров");
}

}  // namespace
