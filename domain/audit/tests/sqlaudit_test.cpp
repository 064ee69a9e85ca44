// The audit event writer on a real database, in an identified session with a fixed clock:
// federal-search events, desk-menu runs and their path text, the objects of a report
// protocol, the chain of copies back to its report, the audit-information JSON, report runs
// with their export protocol, and the request reason before a desk-menu report.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/files.h"
#include "qel/audit/datachangeaudit.h"
#include "qel/audit/exportprotocol.h"
#include "qel/audit/logininfo.h"
#include "qel/audit/sqlaudit.h"
#include "audit_test_session.h"
#include "report/rwfexecutor.h"
#include "sqlaudit/reportchain.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/sqlobject.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/reportcontexts.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlBlob;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// An object reports run from: it only carries contexts.
class SqlAuditOwner : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "SqlAuditOwner"; }
};

// Base of the other fixtures here. It seeds the common rows, turns written audit rows into strings
// that a test can compare, and removes the temporary files it made. Derived fixtures add their own
// rows through SeedMore.
class SqlAuditWriter : public audit_test::AuditTestSession {
 protected:
  // SeedMore runs last, so the extra rows of a derived fixture are added to a database that
  // already holds the region rows, the person and the menu.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(40)}, {"Таблица", SqlText("OB_PHOTO")}}));
    // Person 701 is the one that exists. The tests use other numbers, such as 799, for someone
    // without a row here.
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(701)}}));
    // A three-level desk menu: the root, "Отчёты" with "Сводка" below it, and "Справки".
    struct MenuRow {
      // A menu code grows by two digits per level and starts with its parent's code: 010101 lies
      // under 0101, which lies under 01. Index is the separate number by which MENUITEM rows refer
      // to an element.
      const char* Code;
      int Index;
      const char* Name;
    };
    for (const MenuRow& row : {MenuRow{"01", 1, "Корень"}, MenuRow{"0101", 2, "Отчёты"}, MenuRow{"010101", 3, "Сводка"},
                               MenuRow{"0102", 4, "Справки"}})
      Exec(InsertSql("DESKMENU", {{"КодМеню", SqlCode(row.Code)},
                                  {"ИндексМеню", SqlInt(row.Index)},
                                  {"ИмяЭлемент", SqlText(row.Name)}}));
    // The double space after the colon and the space at the end are deliberate: the path test
    // expects "Сводка по району" with both trimmed away.
    Exec(InsertSql("MENUITEM", {{"ИндексМеню", SqlInt(3)}, {"Наименован", SqlText("Отчёт:  Сводка по району ")}}));
    Exec(InsertSql("MENUITEM", {{"ИндексМеню", SqlInt(4)}, {"Наименован", SqlText("Справка")}}));
    SeedMore();
  }
  virtual void SeedMore() {}

  // Takes the model's names and translates the field to its native name. The value is pasted in as
  // ready SQL text, so callers pass it through SqlInt or a similar helper, or write a literal
  // number.
  std::string Where(const std::string& table, const std::string& field, const std::string& value) {
    return "\"" + NativeField(table, field) + "\" = " + value;
  }
  // Values of several events come back in one string joined by "|", and no matching event gives an
  // empty string. The tests rely on both to check the number of rows together with their content.
  std::string EventsOfKind(int kind, const std::string& field) {
    return Column("AUDIT_EV", field, Where("AUDIT_EV", "ВидСобАуд", SqlInt(kind)));
  }
  // The attachment is a blob, so it is cast to text before joining. group_concat skips NULL, so an
  // event without an attachment adds neither text nor a separator: two events of which one has a
  // text give just that text.
  std::string TextOfBinary(int kind) {
    return Scalar("SELECT group_concat(CAST(\"" + NativeField("AUDIT_EV", "Binary") + "\" AS TEXT), '|') FROM \"" +
                  NativeTable("AUDIT_EV") + "\" WHERE " + Where("AUDIT_EV", "ВидСобАуд", SqlInt(kind)));
  }
  // The expectation is not fatal, so a failed lookup marks the test as failed and the function
  // still returns, with 0 when the code was left empty.
  std::int64_t IdentificationCode() {
    core::Variant code;
    EXPECT_TRUE(qel::TryGetIdentificationCode(Connection(), code));
    return code.IsEmptyOrNull() ? 0 : code.AsInt64();
  }
  // The record holds the storage code first and the menu code second, the reverse of the parameter
  // order here.
  static ui::TDeskMenuItemRecord Item(const std::string& code, std::int64_t storage = 55) {
    return {core::Variant(storage), code};
  }
  std::string ResultFile(const std::string& content) {
    const std::string name = core::GetTempFileName("sqlaudit", ".csv");
    // Binary mode keeps "\r\n" as given, so the stored attachment can be compared byte for byte.
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the name is returned.
    std::ofstream(name, std::ios::binary) << content;
    files_.push_back(name);
    return name;
  }
  void TearDown() override {
    // The result of remove is ignored, so a file that is already gone does not disturb the
    // teardown.
    for (const std::string& name : files_) std::remove(name.c_str());
    AuditTestSession::TearDown();
  }
  std::vector<std::string> files_;
};

// Three events are written for the same person data: a match while the person's row exists, a
// match when it does not, and a search result with a count. The signal row in AU_SIGN depends on
// the person's row and points to the event by its code.
TEST_F(SqlAuditWriter, AFederalWantedMatchNamesThePersonAndSignsHimWhileHeExists) {
  qel::TPersonAuditData person{core::Variant(701), "Иванов", "Иван", "Иванович", "01.02.1980"};
  qel::AuditProtocolCoincidenceFederalWantedEvent(Connection(), person);
  EXPECT_EQ(EventsOfKind(7, "ОписСобАуд"), "Объект в БД: Иванов Иван Иванович 01.02.1980 г.рожд.");
  EXPECT_EQ(EventsOfKind(7, "КодСодБинД"), "0") << "no attachment";
  EXPECT_EQ(EventsOfKind(7, "КодИдентиф"), std::to_string(IdentificationCode()));
  EXPECT_EQ(Column("AU_SIGN", "КодОбъекта"), "701");
  EXPECT_EQ(Column("AU_SIGN", "КодСобАуд"), EventsOfKind(7, "КодСобАуд"));

  // 799 has no row in O_LICO. The event is still written, but now it carries an explanatory text
  // as its attachment, and this changes its content kind from 0 to 5.
  person.PersonKey = core::Variant(799);  // deleted meanwhile
  qel::AuditProtocolCoincidenceFederalWantedEvent(Connection(), person);
  EXPECT_EQ(TextOfBinary(7), "Во время запроса сведений о розыске в VEZ-O лицо было удалено из БД \"Nax\".");
  // The first event's 0 is followed by the second one's 5, which shows that the earlier event was
  // left as it was.
  EXPECT_EQ(EventsOfKind(7, "КодСодБинД"), "0|5");
  EXPECT_EQ(Column("AU_SIGN", "КодОбъекта"), "701") << "no signal for a person who is gone";

  qel::AuditProtocolPersonFederalSearchFound(Connection(), person, 3);
  EXPECT_EQ(TextOfBinary(9), "Найдено 3 совпадений");
  EXPECT_EQ(EventsOfKind(9, "КодСодБинД"), "5");
}

TEST_F(SqlAuditWriter, WithoutIdentificationTheFederalSearchEventsRaiseAndWriteNothing) {
  // The fixture starts identified, so the login is released first to reach the failing case.
  qel::TLoginInfo::Free(Connection());
  const qel::TPersonAuditData person{core::Variant(701), "Иванов", "Иван", "Иванович", "01.02.1980"};
  EXPECT_THROW(qel::AuditProtocolCoincidenceFederalWantedEvent(Connection(), person), core::EContractFailed);
  EXPECT_THROW(qel::AuditProtocolPersonFederalSearchFound(Connection(), person, 1), core::EContractFailed);
  // The two strings are concatenated, so the sum is empty just when neither kind has an event.
  EXPECT_EQ(EventsOfKind(7, "КодСобАуд") + EventsOfKind(9, "КодСобАуд"), "");
}

// The text starts with the item's own name and climbs to its level-two parent; the root "Корень"
// is left out. For 010101 that gives "Сводка", then "Отчёты", then the tail of the MENUITEM name.
// A local run puts the table title in place of "Гл. меню".
TEST_F(SqlAuditWriter, TheDeskMenuPathRunsFromTheLevelTwoParentToTheItemAndTheMenuItemsTail) {
  struct Case {
    std::string Code;
    bool Local;
    std::string Expected;
  };
  for (const Case& c : std::vector<Case>{
           {"010101", false, "Гл. меню: Сводка\\Отчёты\\Сводка по району"},  // tail after ":" trimmed
           {"0102", false, "Гл. меню: Справки\\Справка"},                   // a name without ":" whole
           {"010101", true, "Лица: Сводка\\Отчёты"},                        // a local run has no tail
       })
    EXPECT_EQ(qel::DeskMenuPathText(Connection(), Item(c.Code), c.Local, "Лица"), c.Expected) << c.Code;
}

TEST_F(SqlAuditWriter, ADeskMenuRunWritesItsPathAndStoredElement) {
  // Storage code 77 differs from the default 55 of Item, so the check on AU_DSK proves that the
  // value came from this event.
  qel::TAuditDeskMenuRunEvent run{&Connection(), Item("010101", 77), false};
  core::SendEvent(nullptr, qel::evAuditDeskMenuRun, &run);
  // The handler reports back through the event record itself, which is why the record is a local
  // variable passed by address.
  EXPECT_TRUE(run.Handled);
  EXPECT_EQ(EventsOfKind(4, "ОписСобАуд"), "Гл. меню: Сводка\\Отчёты\\Сводка по району");
  EXPECT_EQ(Column("AU_DSK", "КодХран"), "77");
  EXPECT_EQ(Column("AU_DSK", "КодСобАуд"), EventsOfKind(4, "КодСобАуд"));
}

TEST_F(SqlAuditWriter, TheObjectsOfAProtocolAreWrittenOncePerPairInOneStatement) {
  // 701 is listed twice and must give one row, so two rows are expected for three codes. OB_PHOTO
  // has an empty list and adds no row, although its table code 40 is registered.
  const qel::TAuditObjectMap objects = {{"O_LICO", {core::Variant(701), core::Variant(701), core::Variant(702)}},
                                        {"OB_PHOTO", {}}};
  qel::TDMapObjectCodeProducer producer(Connection(), objects);
  // The protocol code 9 is passed in by the caller and repeated in the rows written; no AU_RPT row
  // is created for it here.
  qel::AddAuditObjectsToProtocol(Connection(), producer, dataschema::TFieldValue("LARGEINT", core::Variant(9)));
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "701|702");
  EXPECT_EQ(Column("AURPTOBJ", "КодТаблицы"), "1|1");
  EXPECT_EQ(Column("AURPTOBJ", "КодПротОтч"), "9|9");
  EXPECT_EQ(Column("AURPTOBJ", "ДатаПост."), "2026-03-10 00:00:00|2026-03-10 00:00:00");

  // O_AVTO cannot be resolved to a table code in this database, and that raises an error instead
  // of skipping the object.
  const qel::TAuditObjectMap unknown = {{"O_AVTO", {core::Variant(1)}}};
  qel::TDMapObjectCodeProducer lost(Connection(), unknown);
  EXPECT_THROW(qel::AddAuditObjectsToProtocol(Connection(), lost, dataschema::TFieldValue("LARGEINT", core::Variant(9))),
               core::EContractFailed);
}

class SqlAuditTakenObjectKey : public SqlAuditWriter {
 protected:
  // The sequence's third value is taken already: the second statement's second row fails.
  void SeedMore() override {
    Exec(InsertSql("AURPTOBJ", {{"КодОбъекОтч", SqlInt(4)}, {"КодПротОтч", SqlInt(1)}, {"Объект", SqlInt(1)}}));
  }
};

TEST_F(SqlAuditTakenObjectKey, AFailedInsertOfTheObjectsRollsTheWholeStatementBack) {
  const qel::TAuditObjectMap first = {{"O_LICO", {core::Variant(701), core::Variant(702)}}};
  qel::TDMapObjectCodeProducer producer(Connection(), first);
  qel::AddAuditObjectsToProtocol(Connection(), producer, dataschema::TFieldValue("LARGEINT", core::Variant(9)));
  // Taken after the first statement has succeeded, so it holds the seeded key and the first two
  // new ones. Comparing with it later shows that the earlier rows survive and that no row of the
  // failing statement stays behind.
  const std::string before = Column("AURPTOBJ", "КодОбъекОтч");
  const qel::TAuditObjectMap second = {{"O_LICO", {core::Variant(703), core::Variant(704)}}};
  qel::TDMapObjectCodeProducer failing(Connection(), second);
  EXPECT_ANY_THROW(
      qel::AddAuditObjectsToProtocol(Connection(), failing, dataschema::TFieldValue("LARGEINT", core::Variant(10))));
  EXPECT_EQ(Column("AURPTOBJ", "КодОбъекОтч"), before);
  // The rollback must also close the transaction, otherwise later work on this connection would
  // run inside the failed one.
  EXPECT_FALSE(Connection().InTransaction());
}

// Seeds two chains of linked events, one that ends in a report run and one that ends in a login,
// to test the walk back from a copy.
class SqlAuditCopyChain : public SqlAuditWriter {
 protected:
  void SeedMore() override {
    // 100 a report run, 101 its export, 102 a copy of that export; 110 a login, 111 its copy.
    for (auto [event, kind] : std::vector<std::pair<int, int>>{{100, 3}, {101, 5}, {102, 5}, {110, 1}, {111, 5}})
      Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(event)}, {"ВидСобАуд", SqlInt(kind)}}));
    // The sole report row added here belongs to event 100, so "100/55" can come from no other link
    // of the chain.
    Exec(InsertSql("AU_RPT", {{"КодПротОтч", SqlInt(1)}, {"Событие", SqlInt(100)}, {"КодХран", SqlInt(55)}}));
    // Pairs of an export event and the event it was copied from. Events 100 and 110 start their
    // chains and get no AU_EXPRT row.
    for (auto [event, previous] : std::vector<std::pair<int, int>>{{101, 100}, {102, 101}, {111, 110}})
      Exec(InsertSql("AU_EXPRT", {{"Событие", SqlInt(event)}, {"ПредшСобыт", SqlInt(previous)}, {"ОткудКопир", "4"}}));
  }
  // Gives the report's event and storage codes as "event/storage", or "none" when the lookup
  // returns false.
  std::string ReportOf(int event) {
    std::unique_ptr<ui::TDataSet> rows;
    if (!qel::TryGetAuditReportRecLinkedToAuditEvent(
            Connection(), dataschema::TFieldValue("LARGEINT", core::Variant(event)), {"Событие", "КодХран"}, rows))
      return "none";
    EXPECT_NE(rows, nullptr);
    return rows->FieldByName("Событие").AsString() + "/" + rows->FieldByName("КодХран").AsString();
  }
};

// From 102 the walk goes to 101 and then to 100, whose kind 3 ends it. From 111 the previous event
// is 110 of kind 1, which the recursive step does not admit, so no report is found.
TEST_F(SqlAuditCopyChain, TheChainLeadsFromACopyOfACopyBackToItsReport) {
  EXPECT_EQ(ReportOf(102), "100/55");
  EXPECT_EQ(ReportOf(101), "100/55");
  EXPECT_EQ(ReportOf(100), "100/55") << "a report event finds its own row";
  EXPECT_EQ(ReportOf(111), "none") << "a copy of a login leads to no report";
}

TEST_F(SqlAuditCopyChain, TheChainQueryIsOneRecursiveCommonTableExpressionForOracleToo) {
  // The select is kept in a variable because it is used twice: converted to Oracle text here and
  // run on the test connection below.
  stmtree::ISelectPtr select = qel::detail::AuditReportRecLinkedToAuditEventSelect(
      dataschema::TFieldValue("LARGEINT", core::Variant(102)), {"Событие"});
  std::unique_ptr<stmtree::TSqlObject> built = stmtree::Cursor()->SetSelect(select)->Build();
  std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(
      stmtree::SqlCast<stmtree::TSqlQuery>(built.get()), Connection().GetDBSchemaSpec(), stmtree::kOraDriverId, true);
  // The start row is taken whatever its kind, and the left join keeps an event without an AU_EXPRT
  // row. The recursive part continues from a kind 5 row to a previous event of kind 3 or 5, and
  // the outer select picks the AU_RPT row whose event has kind 3. Inside r the columns keep the
  // model's names, while the tables use native ones.
  EXPECT_EQ(stmtree::OraConvertorClass()->Convert(distilled.get(), false),
            "WITH r(\"КодСобАуд\",\"ВидСобАуд\",\"Событие\",\"ПредшСобыт\") AS (SELECT AUDIT_EV_0.KODSOBAUD,"
            "AUDIT_EV_0.VIDSOBAUD,AU_EXPRT_0.SOBYTIE,AU_EXPRT_0.PREDSHSOBYT FROM AUDIT_EV AUDIT_EV_0 left JOIN AU_EXPRT "
            "AU_EXPRT_0 ON AU_EXPRT_0.SOBYTIE=AUDIT_EV_0.KODSOBAUD WHERE AUDIT_EV_0.KODSOBAUD=:StartEvent UNION ALL "
            "SELECT AUDIT_EV_1.KODSOBAUD,AUDIT_EV_1.VIDSOBAUD,AU_EXPRT_1.SOBYTIE,AU_EXPRT_1.PREDSHSOBYT FROM AUDIT_EV "
            "AUDIT_EV_1 left JOIN AU_EXPRT AU_EXPRT_1 ON AU_EXPRT_1.SOBYTIE=AUDIT_EV_1.KODSOBAUD inner JOIN r r_0 ON "
            "r_0.\"ПредшСобыт\"=AUDIT_EV_1.KODSOBAUD AND r_0.\"ВидСобАуд\"=5 AND (AUDIT_EV_1.VIDSOBAUD=3 OR "
            "AUDIT_EV_1.VIDSOBAUD=5))SELECT AU_RPT.SOBYTIE FROM AU_RPT AU_RPT WHERE (AU_RPT.SOBYTIE) IN (SELECT "
            "r.\"КодСобАуд\" FROM r r WHERE r.\"ВидСобАуд\"=3)");
  // The same tree here answers what the text promises.
  std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
  rows->SetRequest(stmtree::Cursor()->SetSelect(select));
  rows->Open();
  // An assertion rather than an expectation, because the next check reads a field of the current
  // row.
  ASSERT_FALSE(rows->IsEmpty());
  EXPECT_EQ(rows->Fields(0).AsString(), "100");
}

class SqlAuditInfo : public SqlAuditWriter {
 protected:
  // Sends the event that asks for the audit information and returns what the handler put into the
  // record. The text stays empty if the handler leaves it unfilled.
  std::string InfoOf(core::TWBaseClass* owner, bool local = false, const report::TRWFParamsStorage* params = nullptr) {
    report::TRWFAuditInfoEvent info;
    info.Connection = &Connection();
    info.Owner = owner;
    info.IsLocalReport = local;
    info.LocalTableTitle = "Лица";
    info.ParamsStorage = params;
    core::SendEvent(nullptr, report::evRWFGetAuditInfo, &info);
    return info.AuditInfo;
  }
};

TEST_F(SqlAuditInfo, TheJsonHoldsTheMembersInOrderAndTheReasonOnlyWhenOneWasGiven) {
  const std::string id = std::to_string(IdentificationCode());
  SqlAuditOwner owner;
  // An owner without contexts gives the short form: KODKHRAN and the members about the reason are
  // absent, while OPISSOBAUD and BINDATA stay as empty strings. The whole text is compared, so the
  // order of the members counts too.
  EXPECT_EQ(InfoOf(&owner),
            "{\"ver\":2,\"KODIDENTIF\":" + id +
                ",\"KODPROGRAM\":1,\"OPISSOBAUD\":\"\",\"BINDATA\":\"\",\"KODSODBIND\":5,\"local\":0}");

  ui::AttachContext(owner, std::make_unique<ui::TDeskMenuStorageContext>(core::Variant(55), "Сводка"));
  auto reason = std::make_unique<qel::TRequestReasonContext>();
  reason->ReasonCode = 3;
  reason->Remark = "запрос суда";
  ui::AttachContext(owner, std::move(reason));
  // TO gets no value and must be missing from BINDATA, which lists just the parameters that hold
  // one.
  report::TRWFParamsStorage params({{"FROM", "date", "С даты", "null"}, {"TO", "date", "По дату", "null"}});
  params.SetValue("FROM", core::Variant("2026-01-01"));
  // ordered_json keeps the members in the order of the text. The plain json type sorts its keys,
  // and the check of the order below would then say nothing.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(InfoOf(&owner, true, &params));
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ver", "KODIDENTIF", "KODPROGRAM", "OPISSOBAUD", "BINDATA", "KODSODBIND",
                                            "KODKHRAN", "local", "KODOSNZAP", "AUJ_REMARK", "KTOVVEL"}));
  // The description is the name from the storage context, even though this run is local and has a
  // table title.
  EXPECT_EQ(json["OPISSOBAUD"], "Сводка");
  EXPECT_EQ(json["BINDATA"], "Параметры отчёта:\r\nFROM = 2026-01-01");
  EXPECT_EQ(json["KODKHRAN"], 55);
  EXPECT_EQ(json["local"], 1);
  EXPECT_EQ(json["KODOSNZAP"], 3);
  EXPECT_EQ(json["AUJ_REMARK"], "запрос суда");

  // The same owner still carries its contexts, so the empty answer comes from the missing
  // identification alone.
  qel::TLoginInfo::Free(Connection());
  EXPECT_EQ(InfoOf(&owner), "") << "without identification";
}

class SqlAuditReportRun : public SqlAuditWriter {
 protected:
  void SeedMore() override {
    // Stands for a run whose event was written before the test. It has kind 3 too, so the checks
    // on kind 3 below find its text or its code 900 next to whatever the test adds.
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(900)}, {"ВидСобАуд", SqlInt(3)},
                                {"ОписСобАуд", SqlText("Выполнен в фоне")}}));
  }
  // Fills what the run tests share. The times lie 1 minute 5 seconds apart, hence the duration of
  // 65 expected in AU_RPT. Owner and parameters are kept as pointers, so both must outlive the
  // record.
  report::TRWFExecutorResultParams Record(SqlAuditOwner& owner) {
    report::TRWFExecutorResultParams record;
    record.Owner = &owner;
    record.Connection = &Connection();
    record.StartExecute = core::EncodeDate(2026, 3, 10) + core::EncodeTime(9, 0, 0);
    record.FinishExecute = core::EncodeDate(2026, 3, 10) + core::EncodeTime(9, 1, 5);
    record.ParamsStorage = &params_;
    return record;
  }
  std::string ExportOf(const std::string& field) { return Column("AU_EXPRT", field); }
  // FROM has no value until a test sets one, so by default the parameter text of a run is empty.
  report::TRWFParamsStorage params_{{{"FROM", "date", "С даты", "null"}}};
};

TEST_F(SqlAuditReportRun, ALocalRunWritesItsEventReportRowObjectsAndTheProtocolOfItsFile) {
  SqlAuditOwner owner;
  // The context on the owner tells the audit which menu item started the run; the path and the
  // storage code 55 come from it.
  ui::AttachContext(owner, std::make_unique<ui::TDeskMenuContext>(Item("010101", 55), false));
  params_.SetValue("FROM", core::Variant("2026-01-01"));
  report::TRWFExecutorResultParams record = Record(owner);
  record.IsLocalReport = true;
  record.LocalTableTitle = "Лица";
  record.SourceRecordCount = 12;
  // A non-zero output kind together with a result file makes the audit protocol the file during
  // the run itself, without waiting for an export.
  record.OutputKind = 1;
  record.ResultFileName = ResultFile("a,b\r\n1,2\r\n");
  record.HasShownObjects = true;
  record.ShownObjects = {{"O_LICO", {core::Variant(701), core::Variant(701)}}};
  report::SendRWFExecuted(record);

  EXPECT_EQ(EventsOfKind(3, "ОписСобАуд"), "Лица: Сводка\\Отчёты|Выполнен в фоне");
  // The first ten characters are the date, so the nine after it are a space and the time. It is
  // 09:00:00, the start, and not the finish at 09:01:05.
  EXPECT_EQ(EventsOfKind(3, "ВремСобАуд").substr(10, 9), " 09:00:00") << "the run's start";
  EXPECT_EQ(TextOfBinary(3), "Параметры отчёта:\r\nFROM = 2026-01-01\r\nВыполнен на 12 записей");
  // Event 900 is excluded so that the result is the single code of the new event, which the
  // following checks use as the expected link.
  const std::string event = Column("AUDIT_EV", "КодСобАуд", Where("AUDIT_EV", "ВидСобАуд", "3") + " AND \"" +
                                                               NativeField("AUDIT_EV", "КодСобАуд") + "\" <> 900");
  EXPECT_EQ(Column("AU_RPT", "Событие"), event);
  EXPECT_EQ(Column("AU_RPT", "КодХран"), "55");
  EXPECT_EQ(Column("AU_RPT", "ДлитОтчет"), "65");
  EXPECT_EQ(Column("AU_RPT", "КодВыполн"), "1");
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "701");
  // The objects refer to the report row by its protocol code, not by the event code.
  EXPECT_EQ(Column("AURPTOBJ", "КодПротОтч"), Column("AU_RPT", "КодПротОтч"));
  // The output file is protocolled at once: kind 5 with the file, from the report, to a file.
  EXPECT_EQ(TextOfBinary(5), "a,b\r\n1,2\r\n");
  EXPECT_EQ(EventsOfKind(5, "КодСодБинД"), "1");
  EXPECT_EQ(EventsOfKind(5, "ОписСобАуд"), "Лица: Сводка\\Отчёты");
  // Source kind, previous event and destination kind. The previous event is the report run just
  // written, which makes the file the first copy in its chain.
  EXPECT_EQ(ExportOf("ОткудКопир") + "/" + ExportOf("ПредшСобыт") + "/" + ExportOf("КудаКопир"), "4/" + event + "/4");
}

TEST_F(SqlAuditReportRun, ARunWhoseEventWasWrittenElsewhereAddsNoRowsAndItsProtocolContinuesIt) {
  SqlAuditOwner owner;
  report::TRWFExecutorResultParams record = Record(owner);
  // A code given here tells the audit that the event exists already, so it adds neither a second
  // kind 3 event nor an AU_RPT row.
  record.AuditEventCode = 900;
  report::SendRWFExecuted(record);
  EXPECT_EQ(EventsOfKind(3, "КодСобАуд"), "900");
  EXPECT_EQ(Column("AU_RPT", "Событие"), "");
  // Output kind 0: the context waits on the owner for the person's export.
  ui::tWinClipExport clipboard;
  // The export finds the waiting context through the owner, so it must be given the same object
  // that the run was recorded with.
  ui::RunExport(&owner, clipboard, core::Bytes{'o', 'k'});
  EXPECT_EQ(TextOfBinary(5), "ok");
  // The export takes over the description of event 900, as its previous event.
  EXPECT_EQ(EventsOfKind(5, "ОписСобАуд"), "Выполнен в фоне");
  EXPECT_EQ(ExportOf("ОткудКопир") + "/" + ExportOf("ПредшСобыт") + "/" + ExportOf("КудаКопир"), "4/900/2");
}

TEST_F(SqlAuditReportRun, AMainMenuRunHasNoRecordsLineAndAnotherExporterNoDestination) {
  SqlAuditOwner owner;
  ui::AttachContext(owner, std::make_unique<ui::TDeskMenuContext>(Item("0102", 56), false));
  report::TRWFExecutorResultParams record = Record(owner);
  // Set on purpose although the run is not local: the count must not show up in the attachment.
  record.SourceRecordCount = 12;
  report::SendRWFExecuted(record);
  EXPECT_EQ(EventsOfKind(3, "ОписСобАуд"), "Гл. меню: Справки\\Справка|Выполнен в фоне");
  EXPECT_EQ(TextOfBinary(3), "") << "no parameter holds a value and a main-menu run has no records line";
  // An exporter of a type unknown to the audit, with nothing to write, so that the destination has
  // no matching kind.
  class SqlAuditOtherExport : public ui::tExporter {
   public:
    void Write(const core::Bytes&) override {}
  } other;
  ui::RunExport(&owner, other, core::Bytes{'x'});
  EXPECT_EQ(ExportOf("КудаКопир"), "0") << "no destination kind (the empty value)";
}

TEST_F(SqlAuditReportRun, WithoutIdentificationOrProtocolNoRowsAreWrittenButTheExportGoesOn) {
  SqlAuditOwner owner;
  report::TRWFExecutorResultParams record = Record(owner);
  // The run itself is switched off from the protocol while the person is still identified;
  // identification is released afterwards, before the export.
  record.ProtocolRun = false;
  report::SendRWFExecuted(record);
  EXPECT_EQ(EventsOfKind(3, "КодСобАуд"), "900");
  qel::TLoginInfo::Free(Connection());
  ui::tWinClipExport clipboard;
  ui::RunExport(&owner, clipboard, core::Bytes{'o', 'k'});
  // The exporter must receive its bytes unchanged even though no audit row is written for them.
  EXPECT_EQ(clipboard.Kept, (core::Bytes{'o', 'k'}));
  EXPECT_EQ(EventsOfKind(5, "КодСобАуд"), "");
}

// The report's rows are written before the format of the output is checked. An unsupported
// extension therefore raises an error but leaves the AU_RPT row in place.
TEST_F(SqlAuditReportRun, ATemplateResultOfAnotherFormatFailsAfterTheReportsRows) {
  SqlAuditOwner owner;
  report::TRWFByTemplateExecutorResultParams record;
  // Assigns just the base part of the derived record. The template fields are not touched and are
  // set on the lines that follow.
  static_cast<report::TRWFExecutorResultParams&>(record) = Record(owner);
  record.TemplateFileExt = ".odt";
  record.ResultFileName = ResultFile("odt");
  EXPECT_THROW(report::SendRWFExecuted(record), core::EContractFailed);
  EXPECT_EQ(Column("AU_RPT", "КодВыполн"), "1");
  EXPECT_EQ(EventsOfKind(5, "КодСобАуд"), "") << "no output protocol";
}

TEST_F(SqlAuditReportRun, ATemplateResultIsProtocolledAtOnceWithTheContentKindOfItsFormat) {
  struct Case {
    const char* Extension;
    const char* Kind;
  };
  // Events of earlier passes stay in the table, so the expected string grows with the loop: "2",
  // "2|2", "2|2|3", "2|2|3|4".
  std::string kinds;
  // ".DOCX" in capitals shows that the case of the extension does not matter; it shares kind 2
  // with ".rtf".
  for (const Case& c : {Case{".rtf", "2"}, Case{".DOCX", "2"}, Case{".xls", "3"}, Case{".pdf", "4"}}) {
    // A new owner per pass keeps contexts of the previous run out of the next one.
    SqlAuditOwner owner;
    report::TRWFByTemplateExecutorResultParams record;
    static_cast<report::TRWFExecutorResultParams&>(record) = Record(owner);
    record.TemplateFileExt = c.Extension;
    record.ResultFileName = ResultFile(c.Extension);
    report::SendRWFExecuted(record);
    kinds += kinds.empty() ? c.Kind : std::string("|") + c.Kind;
    EXPECT_EQ(EventsOfKind(5, "КодСодБинД"), kinds) << c.Extension;
  }
  EXPECT_EQ(ExportOf("КудаКопир"), "4|4|4|4");
}

class SqlAuditRequestReason : public SqlAuditWriter {
 protected:
  // The handler runs inside SendEvent, so an error it raises reaches the caller of Ask, which the
  // refusal test depends on.
  void Ask(core::TWBaseClass& object) {
    qel::TAskRequestReasonEvent ask{&object, &Connection()};
    core::SendEvent(nullptr, qel::evAskRequestReason, &ask);
  }
};

TEST_F(SqlAuditRequestReason, ADeskMenuReportAsksTheReasonAndCarriesItUnlessTheItemNeedsNone) {
  SqlAuditOwner asked;
  ui::AttachContext(asked, std::make_unique<ui::TDeskMenuContext>(Item("010101"), false));
  // The answer must be scripted before Ask opens the form. One form is scripted for the three
  // calls in this test, as the other two owners are not to be asked.
  port_->Expect(ui::TPromptKind::ModalForm, qel::SReasonFormCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  // The answer is typed into the form's own record, so the test goes through the
                  // fields that the dialog reads and not around them.
                  ui::TDataSet* record = form.FindComponentAs<ui::TDataSetComponent>("RequestReason")->DataSet();
                  record->FieldByName("КодОснЗап").set_Value(core::Variant(3));
                  record->FieldByName("Примечание").set_Value(core::Variant("запрос суда"));
                }));
  Ask(asked);
  auto* reason = ui::FindContextAs<qel::TRequestReasonContext>(asked, qel::kRequestReasonContextId);
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->ReasonCode, 3);
  EXPECT_EQ(reason->Remark, "запрос суда");

  SqlAuditOwner noReason;
  // The true flag marks a menu item that needs no reason. The next owner has no menu context at
  // all, and both must end without a reason context.
  ui::AttachContext(noReason, std::make_unique<ui::TDeskMenuContext>(Item("010101"), true));
  SqlAuditOwner notFromTheMenu;
  Ask(noReason);
  Ask(notFromTheMenu);
  EXPECT_EQ(ui::FindContext(noReason, qel::kRequestReasonContextId), nullptr);
  EXPECT_EQ(ui::FindContext(notFromTheMenu, qel::kRequestReasonContextId), nullptr);
}

TEST_F(SqlAuditRequestReason, ARefusedReasonStopsTheRun) {
  SqlAuditOwner asked;
  ui::AttachContext(asked, std::make_unique<ui::TDeskMenuContext>(Item("010101"), false));
  port_->Expect(ui::TPromptKind::ModalForm, qel::SReasonFormCaption, ui::TScriptedAnswer::Form(ui::mrCancel));
  try {
    Ask(asked);
    // Reached if Ask returns normally. It marks the test as failed, since a cancelled form has to
    // end in an error.
    ADD_FAILURE() << "the run went on";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SReasonRequired);
  }
  // A refusal must leave nothing on the owner that a later step could take for a given reason.
  EXPECT_EQ(ui::FindContext(asked, qel::kRequestReasonContextId), nullptr);
}

TEST_F(SqlAuditWriter, TheSqlAuditIsInstalledOnceWhateverTheNumberOfCalls) {
  // The handlers are in place before this test calls the installer, so both calls below are
  // repeats. Neither value of the argument may register a handler twice, or a run would be written
  // to the audit twice.
  EXPECT_EQ(core::AppEventList().Count(report::evRWFExecuted), 1u);
  qel::InstallSQLAuditHandlers(true);
  qel::InstallSQLAuditHandlers(false);
  EXPECT_EQ(core::AppEventList().Count(report::evRWFExecuted), 1u);
  EXPECT_EQ(core::AppEventList().Count(qel::evAuditDeskMenuRun), 1u);
  EXPECT_NE(ui::ImportClose, nullptr);
}

}  // namespace
