// Unification of duplicates from the browsers, on a logged-in session: manual mode over
// persons and documents (a group, its members, the dubious marks and the relation in one
// transaction, or nothing at all), the retry rule of the database procedures, and list mode
// over staff records with its leading-record dialog.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appserver/server.h"
#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/resourcestore.h"
#include "identity/identitycalls.h"
#include "qel/audit/recordidentity.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "reqkit/storedrequest.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordlist.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Persons 31..35 (31 reliable; 33 and 34 unified already), documents 41..43, staff 1..3.
enum TIdnObject : int {
  // These are object numbers. The matching keys in O_LICO and O_DOC are 100 higher, so object 31
  // is person 131. The last digit doubles as the day of the record's change date.
  kIdnReliablePerson = 31,
  kIdnPlainPerson = 32,
  kIdnUnifiedA = 33,
  kIdnUnifiedB = 34,
  kIdnThirdPerson = 35,
  kIdnDocumentA = 41,
  kIdnDocumentB = 42,
  kIdnDocumentC = 43,
};
// The refusing rule is added and removed under this one name, which lets TearDown clear it even
// when a test stops early.
const char* const kIdnRefusedRule = "identity test refusal";

// A test first calls Browser(), since Menu(), List() and Link() all work on the form it creates.
// The answers to the prompts are scripted before Link(), and Written() then shows what reached the
// tables.
class IdentitySession : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The user's personal code is read first because the assessment row below needs it. It is kept
    // as text, spliced into the insert and later compared with the group's responsible person.
    personal_ = Scalar("SELECT \"" + NativeField("USERS", "ЛичныйКод") + "\" FROM \"" + NativeTable("USERS") +
                       "\" WHERE \"" + NativeField("USERS", "КодПольз.") + "\" = '" + qel_test::kQelLogin + "'");
    // Object 31 is given the change date 2025-12-01 and object 42 the date 2025-12-02. No number
    // ends in 0, so the built day is valid for each of them.
    for (int object : {31, 32, 33, 34, 35, 41, 42, 43})
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(object)},
                                  {"ДатаИзмен.", SqlDate("2025-12-0" + std::to_string(object % 10))},
                                  {"ВремяИзмен", SqlText("1872-01-01 08:30:00")}}));
    // Person keys differ from their objects: the group holds the keys, the marks the objects.
    for (int object : {31, 32, 33, 34, 35})
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(object + 100)},
                                {"КодОбъекта", SqlInt(object)},
                                {"Фамилия", SqlText("Дубль" + std::to_string(object))}}));
    // Documents follow the same scheme as the persons: object 41 has the key 141.
    for (int object : {41, 42, 43})
      Exec(InsertSql("O_DOC", {{"КодДокум", SqlInt(object + 100)},
                               {"КодОбъекта", SqlInt(object)},
                               {"N докум", SqlText(std::to_string(object) + "0000")}}));
    Exec(InsertSql("OBJ_ASSE", {{"КодОбъекта", SqlInt(kIdnReliablePerson)},
                                {"Достоверн", SqlInt(1)},
                                {"ОтвДостов", personal_},
                                {"ДатаДостов", SqlDate("2026-01-15")}}));
    // Group 900 holds the keys 133 and 134. With it the seeded state reads "1/2+0/1/1" in
    // Written(): one group, two person members, no document member, one mark and one relation.
    Exec(InsertSql("DBL_HEAD", {{"id_header", SqlInt(900)}, {"id_type", SqlInt(2)}}));
    for (int object : {kIdnUnifiedA, kIdnUnifiedB})
      Exec(InsertSql("DBL_PERS", {{"id_header", SqlInt(900)}, {"КодЛица", SqlInt(object + 100)}}));
    // A relation of the documents' duplicate type already links 43 to 42.
    Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(700)},
                               {"ТипСвязи", SqlInt(5318)},
                               {"Связь от", SqlInt(kIdnDocumentC)},
                               {"Связь к", SqlInt(kIdnDocumentB)}}));
    for (int alias : {1, 2}) Exec(InsertSql("SO_PSEVD", {{"КодПсевд", SqlInt(alias)}, {"Псевдоним", SqlText("Псевдоним")}}));
    for (int staff : {1, 2, 3})
      Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(staff)}, {"ФИО опера", SqlText("Сотрудник" + std::to_string(staff))}}));
  }
  // The access rule and the queued procedure answers belong to the process and not to the session,
  // so anything left over would reach the next test. Queueing an empty list drops the answers that
  // were not used up.
  void TearDown() override {
    appserver::RemoveProcessTableAccessRule(kIdnRefusedRule);
    for (const std::string& procedure : {std::string(qel::kLockRecordsProcedure),
                                         qel::AddIdnInfoProcedure(qel::IdentityLinkTables()[0]),
                                         qel::DelLeadingItemProcedure(qel::IdentityLinkTables()[0])})
      qel::QueueIdentityProcedureAnswers(procedure, {});
    // The form is built on the session's connection and has to go before the session is taken
    // down.
    form_.reset();
    QelSession::TearDown();
  }

  // Each call replaces the form, and the browser belongs to the form, so references from an
  // earlier call become invalid.
  ui::TTableBrowser& Browser(const char* table) {
    form_ = ui::CreateTableBrowserForm(Connection(), table, ui::kViewMode);
    ui::TDataSet& rows = *form_->Browser()->DataSet();
    if (!rows.Active()) rows.Open();
    return *form_->Browser();
  }
  // Throwing on a missing menu gives the test a readable failure instead of a null dereference in
  // the calls that follow.
  ui::TBrwH_LinkRecordsMenuHandler& Menu() {
    ui::TBrwH_LinkRecordsMenuHandler* menu = qel::FindIdentityListMenu(*form_->Browser());
    if (!menu) throw std::runtime_error("the browser has no identity menu");
    return *menu;
  }
  // Lists the records of the browser whose field holds the values, in that order.
  void List(const char* field, const std::vector<int>& values) {
    ui::TDataSet& rows = *form_->Browser()->DataSet();
    for (int value : values) {
      // The search starts from the first row for each value, so the list follows the order of the
      // values and not that of the table. That matters because the first two entries decide what
      // is unified and which way the relation points.
      for (rows.First(); !rows.Eof(); rows.Next())
        if (rows.FieldByName(field).AsInteger() == value) break;
      // ASSERT leaves only this helper, and the calling test goes on.
      ASSERT_FALSE(rows.Eof()) << value;
      // The menu takes the row the cursor stands on, which is why the loop above breaks on the
      // match.
      EXPECT_TRUE(Menu().AddCurrentRow()) << value;
    }
  }
  // Folds three outcomes into one string: the two return values and the text of an exception.
  // "linked" only means that LinkRecords returned true; a pair refused as already unified and a
  // cancelled leader dialog give it as well, so tests check the tables too.
  std::string Link() {
    try {
      return Menu().LinkRecords() ? "linked" : "not linked";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Prompts are announced in the order in which they are to appear, before the call that raises
  // them.
  void ExpectMessage(const std::string& text, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::MessageBox, text, ui::TScriptedAnswer::Button(answer));
  }
  std::string Count(const char* table, const std::string& where = "1 = 1") {
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }
  // Builds one condition with the native field name; conditions can be joined with AND, as the
  // relation checks do.
  std::string Is(const char* table, const char* field, int value) {
    return "\"" + NativeField(table, field) + "\" = " + std::to_string(value);
  }
  // Every table the manual mode writes, as "head/members/marks/relations".
  std::string Written() {
    return Count("DBL_HEAD") + "/" + Count("DBL_PERS") + "+" + Count("DBL_DOC") + "/" + Count("OBJ_ASSE") + "/" +
           Count("A_RELAT");
  }

  std::string personal_;
  std::unique_ptr<ui::TTableBrowserForm> form_;
};

TEST_F(IdentitySession, TwoPersonsBecomeOneGroupTheUnassessedOneDubiousAndRelated) {
  Browser("O_LICO");
  List("КодОбъекта", {kIdnReliablePerson, kIdnPlainPerson});
  // The question comes first and the confirmation after the write, so the two are announced in
  // this order.
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectMessage(qel::SUnified);
  EXPECT_EQ(Link(), "linked");
  EXPECT_EQ(Menu().List().size(), 0u) << "a linked list closes";
  // Against the seeded "1/2+0/1/1" this is one more group, two members, one mark and one relation.
  // There is one mark and not two because person 31 already has an assessment row.
  EXPECT_EQ(Written(), "2/4+0/2/2");
  // The group count of 2 was checked just above, so the one that is not 900 must be the new group.
  const std::string header = Scalar("SELECT \"" + NativeField("DBL_HEAD", "id_header") + "\" FROM \"" +
                                    NativeTable("DBL_HEAD") + "\" WHERE \"" + NativeField("DBL_HEAD", "id_header") +
                                    "\" <> 900");
  EXPECT_NE(header, "900");
  // The first four columns are joined without separators: "1212" stands for assessment 1, type 2,
  // state 1 and united 2. The time of day is stored on the fixed date 1872-01-01, apart from the
  // date column.
  EXPECT_EQ(Scalar("SELECT \"" + NativeField("DBL_HEAD", "id_assesm") + "\" || \"" + NativeField("DBL_HEAD", "id_type") +
                   "\" || \"" + NativeField("DBL_HEAD", "id_state") + "\" || \"" + NativeField("DBL_HEAD", "id_united") +
                   "\" || ' ' || \"" + NativeField("DBL_HEAD", "ОтвОтожд") + "\" || ' ' || \"" +
                   NativeField("DBL_HEAD", "ДатаОтожд") + "\" || ' ' || \"" + NativeField("DBL_HEAD", "ВремяОтожд") +
                   "\" FROM \"" + NativeTable("DBL_HEAD") + "\" WHERE \"" + NativeField("DBL_HEAD", "id_header") +
                   "\" = " + header),
            "1212 " + personal_ + " 2026-03-10 00:00:00 1872-01-01 10:00:00");
  // The members by their person keys, with their records' change stamps.
  EXPECT_EQ(Scalar("SELECT group_concat(\"" + NativeField("DBL_PERS", "КодЛица") + "\" || ' ' || \"" +
                   NativeField("DBL_PERS", "ДатаИзмОтж") + "\", ', ') FROM \"" + NativeTable("DBL_PERS") +
                   "\" WHERE \"" + NativeField("DBL_PERS", "id_header") + "\" = " + header),
            "131 2025-12-01 00:00:00, 132 2025-12-02 00:00:00");
  // "10" means reliable 1 and dubious 0. A null in either column would make the whole
  // concatenation null, so the 0 is a stored value.
  EXPECT_EQ(Scalar("SELECT \"" + NativeField("OBJ_ASSE", "Достоверн") + "\" || \"" +
                   NativeField("OBJ_ASSE", "Сомнительн") + "\" FROM \"" + NativeTable("OBJ_ASSE") + "\" WHERE " +
                   Is("OBJ_ASSE", "КодОбъекта", kIdnReliablePerson)),
            "10")
      << "the reliable person keeps its row";
  // Read as reliable 0, dubious 1 and method 1, followed by the time of the mark.
  EXPECT_EQ(Scalar("SELECT \"" + NativeField("OBJ_ASSE", "Достоверн") + "\" || \"" +
                   NativeField("OBJ_ASSE", "Сомнительн") + "\" || \"" + NativeField("OBJ_ASSE", "id_met_dub") +
                   "\" || ' ' || \"" + NativeField("OBJ_ASSE", "ВремяСомн") + "\" FROM \"" + NativeTable("OBJ_ASSE") +
                   "\" WHERE " + Is("OBJ_ASSE", "КодОбъекта", kIdnPlainPerson)),
            "011 2026-03-10 10:00:00");
  // The relation runs from the record listed first to the one listed second.
  EXPECT_EQ(Count("A_RELAT", Is("A_RELAT", "ТипСвязи", 5305) + " AND " + Is("A_RELAT", "Связь от", kIdnReliablePerson) +
                                 " AND " + Is("A_RELAT", "Связь к", kIdnPlainPerson)),
            "1");

  // The same pair again, and a pair unified before: refused, nothing written.
  for (const std::vector<int>& pair : {std::vector<int>{kIdnPlainPerson, kIdnReliablePerson},
                                       std::vector<int>{kIdnUnifiedA, kIdnUnifiedB}}) {
    // The first pair is listed in reverse, 32 before 31, so the check for an existing group must
    // not depend on the order.
    List("КодОбъекта", pair);
    ExpectMessage(qel::SLinkQuestion, ui::mrYes);
    ExpectMessage(qel::SAlreadyUnified);
    // The refusal is still reported as "linked"; the unchanged counts below are what proves that
    // nothing was written.
    EXPECT_EQ(Link(), "linked");
    EXPECT_EQ(Written(), "2/4+0/2/2") << pair[0];
  }
  // Answered No: nothing asked further, the list stays.
  List("КодОбъекта", {kIdnPlainPerson, kIdnThirdPerson});
  // No is the one answer here that makes LinkRecords return false, and both records stay listed
  // for another attempt.
  ExpectMessage(qel::SLinkQuestion, ui::mrNo);
  EXPECT_EQ(Link(), "not linked");
  EXPECT_EQ(Menu().List().size(), 2u);
  EXPECT_EQ(Written(), "2/4+0/2/2");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(IdentitySession, AFailureAtTheLastWriteLeavesNoRowOfTheUnification) {
  // The engine refuses the relation, the unification's last write.
  appserver::AddProcessTableAccessRule(kIdnRefusedRule, [](const appserver::TTableAccessRequest& request) {
    // The rule turns down a single operation, an insert into A_RELAT. The group, the members and
    // the marks are written before it is reached, which leaves the transaction something to undo.
    return !(request.Access == appserver::TTableAccess::Insert && core::SameText(request.Table.Name(), "A_RELAT"));
  });
  Browser("O_LICO");
  List("КодОбъекта", {kIdnPlainPerson, kIdnThirdPerson});
  // Just the question is announced; a success message after the failure would be an unexpected
  // prompt.
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  // ORA-01031 is Oracle's code for insufficient privileges, the form in which the refused insert
  // reaches the caller.
  EXPECT_NE(Link().find("ORA-01031"), std::string::npos);
  // These are exactly the seeded counts.
  EXPECT_EQ(Written(), "1/2+0/1/1") << "no group, member, mark or relation left behind";
  EXPECT_EQ(Count("OBJ_ASSE", Is("OBJ_ASSE", "КодОбъекта", kIdnPlainPerson)), "0");

  // Once the engine takes the relation again, the same list unifies.
  appserver::RemoveProcessTableAccessRule(kIdnRefusedRule);
  // The records are not listed again, so this also shows that a failed attempt keeps the list.
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectMessage(qel::SUnified);
  EXPECT_EQ(Link(), "linked");
  // Neither person had an assessment, so two marks are added to the seeded one, giving 3.
  EXPECT_EQ(Written(), "2/4+0/3/2");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(IdentitySession, TheRecordLockFollowsTheRetryRule) {
  Browser("O_LICO");
  const std::string lock = qel::kLockRecordsProcedure;
  // Ten busy answers make up one full series, after which the user is asked whether to go on.
  std::vector<int> tenBusy(10, qel::kIdentityProcedureBusy);

  // Busy twice, then free: no question.
  qel::QueueIdentityProcedureAnswers(lock, {1, 1});
  List("КодОбъекта", {kIdnPlainPerson, kIdnThirdPerson});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectMessage(qel::SUnified);
  EXPECT_EQ(Link(), "linked");
  EXPECT_EQ(Written(), "2/4+0/3/2");

  // Busy ten times: asked; No aborts with nothing written.
  qel::QueueIdentityProcedureAnswers(lock, tenBusy);
  List("КодОбъекта", {kIdnReliablePerson, kIdnThirdPerson});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SLockRetryQuestion, ui::TScriptedAnswer::Button(ui::mrNo));
  // Giving up raises an exception, whose text Link() returns.
  EXPECT_EQ(Link(), qel::SUnificationAborted);
  EXPECT_EQ(Written(), "2/4+0/3/2");

  // Busy ten times, Yes: the next series succeeds.
  qel::QueueIdentityProcedureAnswers(lock, tenBusy);
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SLockRetryQuestion, ui::TScriptedAnswer::Button(ui::mrYes));
  ExpectMessage(qel::SUnified);
  EXPECT_EQ(Link(), "linked");
  // One group, two members and one relation are added, but no mark: 31 had its row from the start
  // and 35 was marked in the first round.
  EXPECT_EQ(Written(), "3/6+0/3/3");

  // An answer the procedures never give is refused with its code.
  qel::QueueIdentityProcedureAnswers(lock, {7});
  List("КодОбъекта", {kIdnPlainPerson, kIdnUnifiedA});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  EXPECT_EQ(Link(), "Процедура IDN_LOCK_RECORDS.LockRecords_A_OBJECT вернула неизвестный ответ 7");
  EXPECT_EQ(Written(), "3/6+0/3/3");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(IdentitySession, DocumentsKeepAnExistingRelationAndAListLinksItsFirstTwo) {
  Browser("O_DOC");
  // Three listed: only the first two are unified; their relation exists the other way round.
  List("КодОбъекта", {kIdnDocumentC, kIdnDocumentB, kIdnDocumentA});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectMessage(qel::SUnified);
  EXPECT_EQ(Link(), "linked");
  // One group, two document members and two marks are new, while the relation count stays at 1.
  // The listed order is 43 then 42, the seeded relation has the same two ends, and it counts as
  // the existing link.
  EXPECT_EQ(Written(), "2/2+2/3/1") << "the relation 43 -> 42 is not doubled";
  // Document 41 was listed third and its key 141 must not appear among the members.
  EXPECT_EQ(Count("DBL_DOC", Is("DBL_DOC", "КодДокум", kIdnDocumentA + 100)), "0");

  // A listed record deleted meanwhile leaves one: the error names the selected field.
  List("КодОбъекта", {kIdnDocumentA, kIdnDocumentB});
  // The row is deleted after it was listed, so the list still holds it and the keys are missing
  // only when they are looked up.
  Exec("DELETE FROM \"" + NativeTable("O_DOC") + "\" WHERE " + Is("O_DOC", "КодОбъекта", kIdnDocumentA));
  // The question is asked before the keys are read, so the user has already agreed when the error
  // comes.
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  EXPECT_EQ(Link(), core::Format(qel::SNoKeyValues, {std::string("КодДокум")}));
  EXPECT_EQ(Written(), "2/2+2/3/1");
  EXPECT_EQ(port_->Problems(), "");
}

TEST(IdentityRequests, TheStoredRequestsAreFoundWithoutRegardToCaseAndDeclareTheirParametersInOrder) {
  // The names are given in differing letter case to show that the lookup ignores it.
  const struct {
    const char* Name;
    const char* Table;
    std::vector<std::string> Params;
  } cases[] = {{"dbl_pers_persons_doubles", "DBL_PERS", {"KodLica1", "KodLica2"}},
               {"DBL_DOC_documents_doubles", "DBL_DOC", {"KodDokum1", "KodDokum2"}},
               {"a_relat_objects_doubles", "A_RELAT", {"KodObekt1", "KodObekt2", "TipSvyazi_"}}};
  for (const auto& c : cases) {
    const reqkit::TStoredRequest request = reqkit::ReadStoredRequest(qel::IdentityRequestXml(c.Name));
    EXPECT_EQ(request.MainTable, c.Table);
    std::vector<std::string> params;
    for (const reqkit::TStoredParam& p : request.Params) params.push_back(p.Name);
    // Whole vectors are compared, so the order of the parameters is checked along with their
    // names.
    EXPECT_EQ(params, c.Params) << c.Name;
  }
  EXPECT_THROW(qel::IdentityRequestXml("dbl_missing"), dataschema::EResourceError);
  // A text that does not parse is refused at load, naming the request.
  try {
    // The text leaves both of its elements open, so the XML parser itself rejects it. It is handed
    // straight to the reader because the stored requests are well formed.
    qel::detail::ReadIdentityRequest("dbl_pers_persons_doubles", "<request table=\"DBL_PERS\"><where>");
    ADD_FAILURE() << "a broken request was read";
  } catch (const reqkit::EBadStoredRequest& e) {
    // The message begins with the request's name, which tells a maintainer which resource to look
    // at.
    EXPECT_EQ(std::string(e.what()),
              "Запрос \"dbl_pers_persons_doubles\": Некорректный сохранённый запрос: документ не является правильным XML");
  }
}

// Both routes to the server: the procedures are the engine's in process and in the
// application server's own process alike.
class IdentityRoutes : public IdentitySession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  // The override turns the test's parameter into the route the session is opened on.
  qel_test::TRoute Route() const override { return GetParam(); }
};

TEST_P(IdentityRoutes, APairOfPersonsIsUnifiedOnEitherRoute) {
  Browser("O_LICO");
  List("КодОбъекта", {kIdnPlainPerson, kIdnThirdPerson});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectMessage(qel::SUnified);
  EXPECT_EQ(Link(), "linked");
  // The same counts as for this pair in process: one group, two members, two marks and one
  // relation.
  EXPECT_EQ(Written(), "2/4+0/3/2");
  EXPECT_EQ(port_->Problems(), "");
}

// Without this line the parameterised test would not run; it produces one run for each route,
// named by RouteName.
INSTANTIATE_TEST_SUITE_P(Routes, IdentityRoutes, qel_test::kBothRoutes, qel_test::RouteName);

// List mode over staff records.
class ListIdentity : public IdentitySession {
 protected:
  // The leading-record dialog: optionally picks a record of the List browser as the leader,
  // checks what the List browser shows, then closes with the answer.
  void ExpectLeadingDialog(int answer, int pick, std::string* listed = nullptr, std::string* lead = nullptr) {
    // The lambda copies the two pointers and writes through them when the dialog appears, so the
    // strings they point to must outlive the call to Link().
    port_->Expect(ui::TPromptKind::ModalForm, "", ui::TScriptedAnswer::Form(answer, [=](ui::TForm& form) {
                    auto* list = form.FindComponentAs<ui::TTableBrowser>("List_TableBrowser");
                    auto* leader = form.FindComponentAs<ui::TTableBrowser>("Lead_TableBrowser");
                    ASSERT_TRUE(list && leader);
                    // Both lists are read before a leader is picked, so they describe the dialog
                    // as it opened. Keys() leaves the cursor at the end, and the search below
                    // therefore starts again from the first row.
                    if (listed) *listed = Keys(*list->DataSet());
                    if (lead) *lead = Keys(*leader->DataSet());
                    // A pick of 0 leaves the leader as the dialog offers it, which may be none.
                    if (pick == 0) return;
                    ui::TDataSet& rows = *list->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next())
                      if (rows.FieldByName("КодСотрудн").AsInteger() == pick) break;
                    // The button takes the row the cursor stands on in the List browser, so the
                    // positioning above must come first.
                    core::SendEvent(form.FindComponent("Select_Leading_Button"), ui::evControlClick, nullptr);
                  }));
  }
  static std::string Keys(ui::TDataSet& rows) {
    std::vector<std::string> keys;
    for (rows.First(); !rows.Eof(); rows.Next()) keys.push_back(rows.FieldByName("КодСотрудн").AsString());
    // Sorting makes the result independent of the browser's order. The keys are compared as text,
    // which is enough for the single digits used here.
    std::sort(keys.begin(), keys.end());
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : " ") + key;
    return text;
  }
  std::string Links() {
    // Each link reads "leader>led", ordered by the table's second column. On an empty table
    // group_concat yields null, which COALESCE turns into an empty string so that the comparison
    // with "" works.
    return Scalar("SELECT COALESCE(group_concat(\"vedushhij\" || '>' || \"" + NativeField("HIS_OPER", "Ведомый") +
                  "\", ' '), '') FROM (SELECT * FROM \"" + NativeTable("HIS_OPER") + "\" ORDER BY 2)");
  }
};

TEST_F(ListIdentity, TheChosenLeaderLeadsTheListedRecordsAndCanBeCancelled) {
  Browser("SO_OPER");
  List("КодСотрудн", {1, 2});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  std::string listed;
  std::string lead;
  ExpectLeadingDialog(ui::mrOk, 2, &listed, &lead);
  EXPECT_EQ(Link(), "linked");
  EXPECT_EQ(listed, "1 2");
  EXPECT_EQ(lead, "") << "no leader yet when the dialog opened";
  EXPECT_EQ(Links(), "2>1");

  // 3 joins: its group shows 1, its leader 2 and 3; the leader is offered already.
  List("КодСотрудн", {3, 1});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  // The pick is 0 and the answer OK: leader 2, found through record 1, is already in place and is
  // simply confirmed.
  ExpectLeadingDialog(ui::mrOk, 0, &listed, &lead);
  EXPECT_EQ(Link(), "linked");
  EXPECT_EQ(listed, "1 2 3");
  EXPECT_EQ(lead, "2");
  // Record 3 is attached to the existing leader 2 and not to record 1 with which it was listed, so
  // the links stay one level deep.
  EXPECT_EQ(Links(), "2>1 2>3");

  // Cancelling: a record that leads nobody only informs; the leader's rows go on Yes.
  ui::TActionComponent* cancel = ui::FindAction(*form_->Browser(), "actCancelLeading");
  ASSERT_NE(cancel, nullptr);
  ui::TDataSet& rows = *form_->Browser()->DataSet();
  // The loop has no body; it only moves the cursor to record 3, because the action works on the
  // current row.
  for (rows.First(); !rows.Eof() && rows.FieldByName("КодСотрудн").AsInteger() != 3; rows.Next()) {
  }
  ExpectMessage(qel::SNotLeading);
  EXPECT_TRUE(ui::ExecuteAction(*cancel));
  for (rows.First(); !rows.Eof() && rows.FieldByName("КодСотрудн").AsInteger() != 2; rows.Next()) {
  }
  // The number in the question is how many records are led, here 1 and 3. In the later test with a
  // single led record the same question carries 1.
  const std::string question = core::Format(qel::SCancelLeadQuestion, {std::string("2")});
  ExpectMessage(question, ui::mrNo);
  // The action reports true even after No, so the links have to be compared to see that nothing
  // was deleted.
  EXPECT_TRUE(ui::ExecuteAction(*cancel));
  EXPECT_EQ(Links(), "2>1 2>3");
  ExpectMessage(question, ui::mrYes);
  ExpectMessage(qel::SLeadCancelled);
  EXPECT_TRUE(ui::ExecuteAction(*cancel));
  EXPECT_EQ(Links(), "");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ListIdentity, WithoutALeaderOrWhenTheDatabaseStaysBusyNothingIsRecorded) {
  Browser("SO_OPER");
  List("КодСотрудн", {1, 3});
  // OK with no leader: told, and the dialog comes again; then cancelled.
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  // The three prompts form one sequence: OK without a leader, the message about it, and the dialog
  // once more, this time cancelled.
  ExpectLeadingDialog(ui::mrOk, 0);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SNoLeadingChosen, ui::TScriptedAnswer::Button(ui::mrOk));
  ExpectLeadingDialog(ui::mrCancel, 0);
  EXPECT_EQ(Link(), "linked");
  EXPECT_EQ(Links(), "");

  // Busy ten times, then given up: nothing recorded, nothing more said.
  List("КодСотрудн", {1, 3});
  // The busy answers go to the procedure that records the links, not to the record lock of the
  // manual mode.
  qel::QueueIdentityProcedureAnswers(qel::AddIdnInfoProcedure(qel::IdentityLinkTables()[0]),
                                     std::vector<int>(10, qel::kIdentityProcedureBusy));
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectLeadingDialog(ui::mrOk, 3);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SAddIdnRetryQuestion, ui::TScriptedAnswer::Button(ui::mrNo));
  // Giving up here ends quietly and counts as "linked", whereas giving up on the record lock
  // raises an error.
  EXPECT_EQ(Link(), "linked");
  EXPECT_EQ(Links(), "");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ListIdentity, AliasesKeepTheirIdentitiesInTheirOwnLinkTable) {
  Browser("SO_PSEVD");
  List("КодПсевд", {1, 2});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  // The dialog is scripted in place because ExpectLeadingDialog looks rows up by the staff key,
  // and aliases have a key field of their own.
  port_->Expect(ui::TPromptKind::ModalForm, "", ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("List_TableBrowser")->DataSet();
                  for (rows.First(); !rows.Eof() && rows.FieldByName("КодПсевд").AsInteger() != 1; rows.Next()) {
                  }
                  core::SendEvent(form.FindComponent("Select_Leading_Button"), ui::evControlClick, nullptr);
                }));
  EXPECT_EQ(Link(), "linked");
  // Alias 1 was picked as the leader, so it leads alias 2.
  EXPECT_EQ(Scalar("SELECT group_concat(\"vedushhij\" || '>' || \"" + NativeField("HIS_PSVD", "Ведомый") + "\") FROM \"" +
                   NativeTable("HIS_PSVD") + "\""),
            "1>2");
  EXPECT_EQ(Links(), "") << "the staff links are another table";
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ListIdentity, AProcedureFailingHalfWayLeavesTheLinksAsTheyWere) {
  // The starting link, 2 leading 1, gives the procedure a row to delete before it fails.
  Exec(InsertSql("HIS_OPER", {{"Ведущий", SqlInt(2)}, {"Ведомый", SqlInt(1)}}));
  Browser("SO_OPER");
  // 3 is to lead 1: the procedure deletes 1's row to 2, then fails.
  List("КодСотрудн", {1, 3});
  qel::QueueIdentityProcedureAnswers(qel::AddIdnInfoProcedure(qel::IdentityLinkTables()[0]),
                                     {qel::kIdentityProcedureFailsMidway});
  ExpectMessage(qel::SLinkQuestion, ui::mrYes);
  ExpectLeadingDialog(ui::mrOk, 3);
  // The procedure's message has to come through to the caller; the search allows other text around
  // it.
  EXPECT_NE(Link().find("Процедура idn_records.Add_SO_OPER_Idn_Info прервана после первого изменения"),
            std::string::npos);
  // The deleted row is back, so the procedure's first change was undone together with the rest.
  EXPECT_EQ(Links(), "2>1");

  // Cancelling the leader fails the same way: its rows stay.
  qel::QueueIdentityProcedureAnswers(qel::DelLeadingItemProcedure(qel::IdentityLinkTables()[0]),
                                     {qel::kIdentityProcedureFailsMidway});
  ui::TDataSet& rows = *form_->Browser()->DataSet();
  for (rows.First(); !rows.Eof() && rows.FieldByName("КодСотрудн").AsInteger() != 2; rows.Next()) {
  }
  ExpectMessage(core::Format(qel::SCancelLeadQuestion, {std::string("1")}), ui::mrYes);
  // The failure leaves the action as an exception. Its type is left open, since what matters here
  // is that the link below is still there.
  EXPECT_ANY_THROW(ui::ExecuteAction(*ui::FindAction(*form_->Browser(), "actCancelLeading")));
  EXPECT_EQ(Links(), "2>1");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
