// The common SQL services answering the domain core's database-specific questions, with the
// library's own registration: the same-person chains (loops end), the current records of a
// chain, the next event registration number, the tree walk with its cycle clause ("ora"
// golden text, "sqlite" run on a cyclic tree), and the subdivision trigger's cycle check.
#include "qel/background/commonsqlutils.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commonsql_session.h"
#include "core/events.h"
#include "core/datetime.h"
#include "dataschema/codevalue.h"
#include "qel/core/qelcnstr.h"
#include "qel/core/qeldbmsspec.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/sqlobject.h"
#include "ui/field.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

using Codes = std::set<std::int64_t>;

class CommonSql : public qel_test::CommonSqlSession {
 protected:
  void MoreRows() override {
    auto person = [this](std::int64_t code, int status) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(code)}, {"КатгОбъект", "1"}}));
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(code)}, {"КодОбъекта", SqlInt(code)}, {"ТекущПреб.", SqlInt(status)}}));
    };
    // A -> B -> C -> A; B' -> C' -> B' after A' -> B'; D alone but for a link of another type.
    for (std::int64_t code : {1001, 1002, 1004, 2001, 2002, 2003, 3001, 3002}) person(code, 0);
    person(1003, qel::kPersonStatusNotCurrent);
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(10)}, {"НазвСвязи", SqlText("Родственник")}, {"Откуда", "1"},
                              {"Куда", "1"}}));
    int id = 0;
    auto link = [&](std::int64_t from, std::int64_t to, int type) {
      Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(++id)},
                                 {"ТипСвязи", SqlInt(type)},
                                 {"Связь от", SqlInt(from)},
                                 {"Связь к", SqlInt(to)},
                                 {"ДатаУстан.", SqlDate("2026-01-01")}}));
    };
    link(1001, 1002, 109);
    link(1002, 1003, 109);
    link(1003, 1001, 109);
    link(1003, 1004, 109);
    link(2001, 2002, 109);
    link(2002, 2003, 109);
    link(2003, 2002, 109);
    link(3001, 3002, 10);
    // Events of journal 3 in the department: two in 2026, one in 2025; another department's.
    int event = 500;
    auto registered = [&](const char* department, int journal, const char* date, int number) {
      ++event;
      Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(event)},
                                 {"КодОбъекта", SqlInt(event)},
                                 {"КодОМ", SqlCode(department)},
                                 {"Журнал", SqlInt(journal)},
                                 {"ДатаРегист", SqlDate(date)},
                                 {"N регистр", SqlInt(number)}}));
    };
    registered("0101", 3, "2026-01-01", 5);
    registered("0101", 3, "2026-12-31", 7);
    registered("0101", 3, "2025-12-31", 9);
    registered("0102", 3, "2026-06-01", 8);
    registered("0101", 4, "2026-06-01", 8);
    // Journal 5: numbers of one and two digits (stored as text, compared as numbers).
    registered("0101", 5, "2026-03-01", 9);
    registered("0101", 5, "2026-04-01", 10);
    // Subdivisions: 1 under 2 under 3 under 1 (a loop); 10 <- 11 <- 12 a plain tree.
    auto subdivision = [&](int code, int parent) {
      Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(code)},
                                  {"Название", SqlText("Отдел " + std::to_string(code))},
                                  {"КодВышПодр", SqlInt(parent)}}));
    };
    subdivision(1, 2);
    subdivision(2, 3);
    subdivision(3, 1);
    subdivision(10, 0);
    subdivision(11, 10);
    subdivision(12, 11);
  }

  static dataschema::TFieldValue Large(std::int64_t value) { return {"LARGEINT", core::Variant(value)}; }

  static Codes CodesOf(ui::TDataSet& rows, const std::string& field) {
    Codes codes;
    if (!rows.Active()) rows.Open();
    for (rows.First(); !rows.Eof(); rows.Next()) codes.insert(rows.FieldByName(field).AsInteger());
    return codes;
  }
};

TEST_F(CommonSql, SamePersonChainsThroughTheCoresQuestion) {
  struct TCase {
    std::int64_t Person;
    bool Found;
    Codes Persons;
  };
  // C -> A does not bring A back; the loop B' -> C' -> B' ends with each once; a link of
  // another type is no same-person link.
  for (const TCase& c : {TCase{1001, true, {1002, 1003, 1004}}, TCase{2001, true, {2002, 2003}},
                         TCase{2002, true, {2003}}, TCase{3001, false, {}}, TCase{1004, false, {}}}) {
    SCOPED_TRACE(c.Person);
    std::unique_ptr<ui::TDataSet> person = Row("O_LICO", "КодЛица", c.Person);
    ASSERT_FALSE(person->IsEmpty());
    std::unique_ptr<ui::TDataSet> linked;
    EXPECT_EQ(qel::TryGetRelatedSamePersons(*person, linked), c.Found);
    ASSERT_EQ(linked != nullptr, c.Found);
    if (linked) { EXPECT_EQ(CodesOf(*linked, "КодЛица"), c.Persons); }
  }
}

TEST_F(CommonSql, TheActualPersonsOfAChainSkipRecordsNoLongerCurrent) {
  stmtree::ISqlQueryPtr request = qel::GetActualPersonReq(Connection(), Large(1001));
  auto select = std::dynamic_pointer_cast<stmtree::ISelect>(request);
  ASSERT_TRUE(select);
  select->Column(stmtree::QRName("O_LICO", "КодЛица"), "КодЛица");
  std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
  rows->SetRequest(stmtree::Cursor()->SetSelect(select));
  EXPECT_EQ(CodesOf(*rows, "КодЛица"), (Codes{1002, 1004}));
}

TEST_F(CommonSql, TheNextEventNumberIsOneAboveTheYearsHighestOfTheJournalAndDepartment) {
  const dataschema::TFieldValue department("CODE", dataschema::TCodeValue::FromHex("0101").AsVariant());
  struct TCase {
    int Journal;
    int Year;
    std::int64_t Next;
  };
  for (const TCase& c : {TCase{3, 2026, 8}, TCase{3, 2025, 10}, TCase{3, 2024, 1}, TCase{7, 2026, 1},
                       TCase{5, 2026, 11}}) {
    SCOPED_TRACE(std::to_string(c.Journal) + "/" + std::to_string(c.Year));
    EXPECT_EQ(qel::GetNextEventRegNumber(Connection(), {"INTEGER", core::Variant(c.Journal)}, department,
                                         core::EncodeDate(c.Year, 6, 15)),
              c.Next);
  }
}

TEST_F(CommonSql, TheTreeWalkKeepsTheCycleClauseForOracleAndEndsOnACyclicTreeHere) {
  const dataschema::TFieldValue start("INTEGER", core::Variant(1));
  const dataschema::TFieldValue node("INTEGER", core::Variant(1));
  stmtree::ISqlQueryPtr request =
      qel::BuildSearchTreeCycleReq(Connection(), "КодОтдПодр", start, node, "КодВышПодр", "КодОтдПодр", "SO_OTDEL");
  auto select = std::dynamic_pointer_cast<stmtree::ISelect>(request);
  ASSERT_TRUE(select);
  std::unique_ptr<stmtree::TSqlObject> built = stmtree::Cursor()->SetSelect(select)->Build();
  std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(
      stmtree::SqlCast<stmtree::TSqlQuery>(built.get()), Connection().GetDBSchemaSpec(), stmtree::kOraDriverId, true);
  // The WITH items' columns keep their schema-level names, quoted; the table's are native.
  EXPECT_EQ(stmtree::OraConvertorClass()->Convert(distilled.get(), false),
            "WITH ttt(\"КодОтдПодр\",\"КодВышПодр\") AS (SELECT tbl0.KODOTDPODR,tbl0.KODVYSHPODR FROM SO_OTDEL tbl0 "
            "WHERE tbl0.KODOTDPODR=1 UNION ALL SELECT NEXT_RELAT.KODOTDPODR,NEXT_RELAT.KODVYSHPODR FROM SO_OTDEL "
            "NEXT_RELAT inner JOIN ttt PREV_RELAT ON PREV_RELAT.\"КодВышПодр\"=NEXT_RELAT.KODOTDPODR)CYCLE "
            "\"КодОтдПодр\", \"КодВышПодр\" SET cycle_marker TO 'X' DEFAULT '_',nodepath(\"КодОтдПодр\",\"КодВышПодр\") "
            "AS (SELECT ttt.\"КодОтдПодр\",ttt.\"КодВышПодр\" FROM ttt ttt)SELECT SO_OTDEL.KODOTDPODR,SO_OTDEL.NAZVANIE,"
            "SO_OTDEL.KODVYSHPODR,SO_OTDEL.KODPODRAZD,SO_OTDEL.KODOM FROM SO_OTDEL SO_OTDEL "
            "WHERE (SO_OTDEL.KODOTDPODR) IN (SELECT nodepath.\"КодОтдПодр\" "
            "FROM nodepath nodepath WHERE nodepath.\"КодВышПодр\"=1)");
  // From 1 up through 2 and 3 back to 1: the node whose parent is 1 is 3.
  std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
  rows->SetRequest(stmtree::Cursor()->SetSelect(select));
  EXPECT_EQ(CodesOf(*rows, "КодОтдПодр"), (Codes{3}));
}

TEST_F(CommonSql, ASubdivisionPutUnderItsDescendantIsRefused) {
  std::unique_ptr<ui::TDataSet> top = Row("SO_OTDEL", "КодОтдПодр", 10);
  top->Edit();
  top->FieldByName("КодВышПодр").set_Value(12);
  const std::string failure = Failure([&] { top->Post(); });
  EXPECT_NE(failure.find("поскольку в базу данных уже внесена информация о подчинении"), std::string::npos)
      << failure;
  top->Cancel();
  EXPECT_EQ(Column("SO_OTDEL", "КодВышПодр", "КодОтдПодр", NativeField("SO_OTDEL", "КодОтдПодр") + " = 10"), "0");
  // Under a subdivision of another branch it is saved.
  std::unique_ptr<ui::TDataSet> leaf = Row("SO_OTDEL", "КодОтдПодр", 12);
  leaf->Edit();
  leaf->FieldByName("КодВышПодр").set_Value(10);
  EXPECT_EQ(Failure([&] { leaf->Post(); }), "");
}

}  // namespace

namespace {

// The audit writer (the library fills the slot) is switched on with the library and off with
// it: its handler of the desk-menu runs ("APS5ZJ4FJ") is there only while the library runs.
class CommonSqlAudit : public qel_test::CommonSqlSession {
 protected:
  void TearDown() override {
    CommonSqlSession::TearDown();
    EXPECT_EQ(core::AppEventList().Count("APS5ZJ4FJ"), 0u) << "the audit outlived the library";
  }
};

TEST_F(CommonSqlAudit, TheAuditIsOnWhileTheLibraryRuns) { EXPECT_EQ(core::AppEventList().Count("APS5ZJ4FJ"), 1u); }

}  // namespace
