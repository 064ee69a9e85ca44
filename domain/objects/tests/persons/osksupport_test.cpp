// The card index of persons: the "ОСК" section of person cards and the reply item of
// PERSONS_OSK browsers, present only on a connection whose schema lists the table and whose
// user holds extra right 8.
#include "qel/objects/osksupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "mwclient/connection.h"
#include "qel/objects/relationsections.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/actions.h"
#include "ui/authorization.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

const char* const kOskUser = "020304";  // holds right 8
const char* const kOskPlainUser = "020305";
const char* const kOskPassword = "осктест";
// Serves as both the person's key and the key of its accounting object, so the two seeded rows
// belong together.
constexpr std::int64_t kOskPerson = 801;
// The storage code that the reply has to hand to the report slot; each entry of ordered_ begins
// with it.
constexpr int kOskStorage = 77;

// Nobody is logged in by SetUp; each test signs in the users it needs, on one or two connections
// to the same database. WithTable and WithReport let derived fixtures leave out one precondition
// at a time. The slot that would run the report is replaced, so an ordered reply ends as a line in
// ordered_.
class OskSupport : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  std::vector<std::string> ExtraTables() const override {
    if (!WithTable()) return {};
    return {R"({"name": "PERSONS_OSK", "caption": "Оперативно-справочная картотека", "record_id": ["КодОСК"],
               "fields": [{"name": "КодОСК", "type": "LARGEINT", "caption": "Код"},
                          {"name": "Фамилия", "type": "STRING", "size": 40, "caption": "Фамилия"},
                          {"name": "Имя", "type": "STRING", "size": 40, "caption": "Имя"},
                          {"name": "Отчество", "type": "STRING", "size": 40, "caption": "Отчество"},
                          {"name": "ДатаРожден", "type": "DATE", "caption": "Дата рождения"}]})"};
  }
  // Decides on the schema entry and on the rows alike. The two have to go together, since rows
  // cannot be inserted into a table that the schema does not have.
  virtual bool WithTable() const { return true; }
  virtual bool WithReport() const { return true; }
  void SetUp() override {
    QelSession::SetUp();
    // The slots are shared by the whole process, so their earlier state is kept for TearDown. The
    // lambda captures this fixture and must not stay installed after the fixture is gone.
    saved_ = qel::OskSlots();
    qel::OskSlots().BkgRWFReportExecution = [this](ui::TDravoConnection&, ui::TDataSet&, const core::Variant& storage,
                                                   const std::string& title) {
      ordered_.push_back(std::to_string(storage.AsInt64()) + " " + title);
    };
  }
  void TearDown() override {
    // The second connection works in the same dir_ as the session, so it is closed before the
    // session's own TearDown runs.
    other_.reset();
    qel::OskSlots() = saved_;
    QelSession::TearDown();
  }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    // Both accounts are made the same way, with the same level and password, so the extra right
    // added below is the only thing that sets them apart.
    for (const char* login : {kOskUser, kOskPlainUser}) {
      Dbinit(std::string("--add-account ") + login + " --level 3", std::string(kOskPassword) + "\n");
      qel_test::TRegionFixture user;
      user.UserLogin = login;
      Exec(qel_test::UserRows(user)[0]);
    }
    // The right is keyed by ЛичныйКод, which is read back from USERS, so this has to follow the
    // loop that creates the users. The plain user gets no such row.
    Exec(InsertSql("DOP_RTS", {{"ЛичныйКод", PersonalCode(kOskUser)}, {"КодПрав", SqlInt(8)}}));
    // This row ties the report to its storage code. Without it the reply item is still there but
    // disabled.
    if (WithReport())
      Exec(InsertSql("DM_ALIAS", {{"ИмяЭлемент", SqlText("760031A5-275F-4EE3-9FB6-658249871440")},
                                  {"КодХран", SqlInt(kOskStorage)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kOskPerson)}, {"КатгОбъект", SqlInt(1)},
                                {"КодОМ", qel_test::SqlCode(qel_test::TRegionFixture{}.Department)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(kOskPerson)}, {"КодОбъекта", SqlInt(kOskPerson)},
                              {"Фамилия", SqlText("Сидоров")}, {"Имя", SqlText("Пётр")},
                              {"Отчество", SqlText("Ильич")}, {"ДатаРожден", SqlDate("1970-04-22")}}));
    // The person above is seeded even without the table, because the test of that case opens a
    // person's card as well.
    if (!WithTable()) return;
    struct Row {
      int id;
      const char *surname, *name, *patronymic, *born;
    };
    // Rows 2 to 5 each differ from the person in exactly one field: the name, the birth date by
    // one day, the patronymic, and the surname by one added letter, which a match on the beginning
    // would let through. Row 6 has no birth date and serves the title of the reply.
    const Row rows[] = {
        {1, "Сидоров", "Пётр", "Ильич", "1970-04-22"},  // the same person
        {2, "Сидоров", "Павел", "Ильич", "1970-04-22"}, {3, "Сидоров", "Пётр", "Ильич", "1970-04-23"},
        {4, "Сидоров", "Пётр", "Иванович", "1970-04-22"}, {5, "Сидорова", "Пётр", "Ильич", "1970-04-22"},
        {6, "Бездатов", "Иван", "Иванович", nullptr},
    };
    for (const Row& r : rows) {
      qel_test::TFixtureValues values{{"КодОСК", SqlInt(r.id)},
                                      {"Фамилия", SqlText(r.surname)},
                                      {"Имя", SqlText(r.name)},
                                      {"Отчество", SqlText(r.patronymic)}};
      // A missing date is left out of the insert altogether, so the column is null.
      if (r.born) values.push_back({"ДатаРожден", SqlDate(r.born)});
      Exec(InsertSql("PERSONS_OSK", values));
    }
  }
  // The query runs on the database's own table and column names, hence the Native calls around the
  // logical ones. The result goes into the insert as a bare value.
  std::string PersonalCode(const std::string& login) {
    return Scalar("SELECT \"" + qel_test::NativeField("USERS", "ЛичныйКод") + "\" FROM \"" +
                  qel_test::NativeTable("USERS") + "\" WHERE \"" + qel_test::NativeField("USERS", "КодПольз.") +
                  "\" = '" + login + "'");
  }
  // A second connection to the same database, logged in by login.
  ui::TDravoConnection& SignInOther(const std::string& login) {
    // Only one such connection is held: a further call replaces it, and the reference returned
    // earlier is then dead.
    other_ = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    other_->set_Param("Schema", "NAX");
    other_->GetAuthorization()->LogIn(login, kOskPassword);
    return *other_;
  }
  // The person card on the connection, its property sections collected.
  std::unique_ptr<ui::tCommonViewEditForm> PersonCard(ui::TDravoConnection& connection,
                                                      std::unique_ptr<ui::TDataSet>& rows) {
    // The dataset goes out through rows because the card works over it. The caller has to declare
    // rows before the card, so that the card is destroyed first.
    rows = ui::CreateDataSet(connection, "OBJECT_PERSON");
    rows->Open();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
    EXPECT_NE(card, nullptr);
    if (!card) return card;
    ui::TComponent* list = card->FindComponent(qel::kPropertySectionList);
    // If the card brings no section list, an empty panel of that name stands in, so the sections
    // have somewhere to go.
    if (!list) list = card->Root().Add(std::make_unique<ui::TPanel>(qel::kPropertySectionList));
    qel::TEvent_CollectPropertySections collect{card.get(), list};
    // The event has no sender; the card and the list travel in its data. Sections are added by
    // whoever handles it, so a card index that does not exist simply adds none.
    core::SendEvent(nullptr, qel::evCollectPropertySections, &collect);
    return card;
  }
  static ui::TSection_Browser* OskSection(ui::tCommonViewEditForm& card) {
    // Gives null when the card has no such section, which is what the tests for a missing right
    // and a missing table expect.
    return card.FindComponentAs<ui::TSection_Browser>(qel::kOskSectionName);
  }
  std::vector<int> Listed(ui::TDravoConnection& connection, ui::TSection_Browser& section) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, qel::kOskTable);
    // The section sets its restriction before the dataset is opened. Skipping this step would list
    // all six seeded rows.
    ui::SectionPrepareDataSet(section, *rows);
    rows->Open();
    std::vector<int> ids;
    for (; !rows->Eof(); rows->Next()) ids.push_back(int(rows->FieldByName("КодОСК").AsInteger()));
    // Sorted, so the comparison does not depend on the order in which the rows arrive.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  static ui::TActionComponent* ReplyItem(ui::TTableBrowserForm& form) {
    return ui::FindAction(form.Browser()->PopupMenu(), qel::kOskReplyAction);
  }

  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> other_;
  qel::TOskSlots saved_;
  std::vector<std::string> ordered_;
};

// Both connections are open at once, so the card index has to belong to a connection and its user,
// not to the process: Find gives one for the first and null for the second.
TEST_F(OskSupport, ThePersonCardListsTheSamePersonsRecordsOnlyOnTheConnectionWithTheRight) {
  ui::TDravoConnection& entitled = SignIn(kOskUser, kOskPassword);
  ui::TDravoConnection& plain = SignInOther(kOskPlainUser);
  ASSERT_NE(qel::TOskSupport::Find(entitled), nullptr);
  EXPECT_EQ(qel::TOskSupport::Find(plain), nullptr);

  std::unique_ptr<ui::TDataSet> rows;
  std::unique_ptr<ui::tCommonViewEditForm> card = PersonCard(entitled, rows);
  ASSERT_NE(card, nullptr);
  ui::TSection_Browser* section = OskSection(*card);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->Caption, "ОСК");
  EXPECT_EQ(section->TableName, "PERSONS_OSK");
  EXPECT_EQ(Listed(entitled, *section), std::vector<int>{1}) << "one differing field hides a record";
  // A section kept past its card reads no freed card and lists nothing.
  std::unique_ptr<ui::TSection_Browser> kept(
      static_cast<ui::TSection_Browser*>(section->Owner()->ExtractComponent(section).release()));
  // The section was taken out of its owner, so it survives the card. With no person left to
  // compare with, it has to give an empty list, not an unrestricted one.
  card.reset();
  EXPECT_EQ(Listed(entitled, *kept), std::vector<int>{});
  kept.reset();

  std::unique_ptr<ui::TDataSet> otherRows;
  std::unique_ptr<ui::tCommonViewEditForm> otherCard = PersonCard(plain, otherRows);
  ASSERT_NE(otherCard, nullptr);
  EXPECT_EQ(OskSection(*otherCard), nullptr) << "the other connection's user has no right 8";

  // The other connection's logout leaves this one's card index alone; its own logout frees it.
  ui::TryGetAuthorization(plain)->LogOut();
  EXPECT_NE(qel::TOskSupport::Find(entitled), nullptr);
  ui::TryGetAuthorization(entitled)->LogOut();
  EXPECT_EQ(qel::TOskSupport::Find(entitled), nullptr);
}

TEST_F(OskSupport, TheBrowserItemOrdersTheReplyWithTheRecordsTitle) {
  ui::TDravoConnection& entitled = SignIn(kOskUser, kOskPassword);
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(entitled, "PERSONS_OSK", ui::kViewMode);
  ui::TActionComponent* item = ReplyItem(*form);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, "Отписка ОСК");
  ui::TDataSet& rows = *form->Browser()->DataSet();
  for (int wanted : {1, 6}) {
    // The item works on the browser's current row, so the loop has no body and only moves to the
    // wanted record. Reaching the end means the record is absent, which the assertion below
    // catches.
    for (rows.First(); !rows.Eof() && rows.FieldByName("КодОСК").AsInteger() != wanted; rows.Next()) {
    }
    ASSERT_FALSE(rows.Eof());
    EXPECT_TRUE(ui::ExecuteAction(*item));
  }
  // The count is asserted first because the lines below index into ordered_.
  ASSERT_EQ(ordered_.size(), 2u);
  // rfind from position 0 checks the beginning only. What follows the comma is not fixed in full;
  // the next line asks just that the birth year appears in it.
  EXPECT_EQ(ordered_[0].rfind("77 Отписка ОСК по Сидоров Пётр Ильич, ", 0), 0u) << ordered_[0];
  EXPECT_NE(ordered_[0].find("1970"), std::string::npos) << ordered_[0];
  EXPECT_EQ(ordered_[1], "77 Отписка ОСК по Бездатов Иван Иванович") << "no birth date, no comma part";

  // Another user's connection, without the right, gets no item.
  ui::TDravoConnection& plain = SignInOther(kOskPlainUser);
  std::unique_ptr<ui::TTableBrowserForm> otherForm = ui::CreateTableBrowserForm(plain, "PERSONS_OSK", ui::kViewMode);
  EXPECT_EQ(ReplyItem(*otherForm), nullptr);
}

// The table, the right and the recording slot stay as in the base fixture, so the missing report
// row is the only reason left for a disabled item.
class OskSupportWithoutReport : public OskSupport {
 protected:
  bool WithReport() const override { return false; }
};

TEST_F(OskSupportWithoutReport, WithoutTheReportInTheDeskMenuTheItemStaysDisabled) {
  ui::TDravoConnection& entitled = SignIn(kOskUser, kOskPassword);
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(entitled, "PERSONS_OSK", ui::kViewMode);
  ui::TActionComponent* item = ReplyItem(*form);
  ASSERT_NE(item, nullptr);
  // Being disabled shows in two ways: the update reports false, and executing the item anyway is
  // refused before the slot is reached, so ordered_ stays empty.
  EXPECT_FALSE(ui::UpdateAction(*item));
  EXPECT_FALSE(ui::ExecuteAction(*item));
  EXPECT_TRUE(ordered_.empty());
}

// The schema entry and the rows disappear together, while the user still holds right 8. The right
// alone must not be enough.
class OskSupportWithoutTable : public OskSupport {
 protected:
  bool WithTable() const override { return false; }
};

TEST_F(OskSupportWithoutTable, ADatabaseWithoutTheTableGetsNoCardIndexEvenWithTheRight) {
  ui::TDravoConnection& entitled = SignIn(kOskUser, kOskPassword);
  EXPECT_EQ(qel::TOskSupport::Find(entitled), nullptr);
  std::unique_ptr<ui::TDataSet> rows;
  std::unique_ptr<ui::tCommonViewEditForm> card = PersonCard(entitled, rows);
  // The person's card still has to open without the table; only its section is left out.
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(OskSection(*card), nullptr);
}

}  // namespace
