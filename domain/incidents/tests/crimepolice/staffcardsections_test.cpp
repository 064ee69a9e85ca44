// The criminal police's sections on the nickname and employee cards, opened as the program
// opens them on a criminal-police database: the nickname's operative information follows
// the card's record, the employee's group "КП" lists what the employee keeps, a card of a
// connection without the edition gets neither, and a closed card's request is not asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crimepolice_session.h"
#include "qel/core/dbspecificity.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "qel/incidents/staffcardsections.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// Opens nickname and employee cards over seeded rows and compares the keys their sections list
// with the keys the seed gave to that nickname or employee. The seed crosses two nicknames with
// two employees, so a section that filters by the wrong column lists a different set. StaffMoveTo
// puts a card's dataset on the wanted record before a section is opened, because the nickname
// section's request takes the record current at that moment. The last test keeps the dataset apart
// from the card, to open a second card on it.
constexpr std::int64_t kStaffLame = 31;  // nickname "Хромой": objects 801 and 803
constexpr std::int64_t kStaffBald = 32;  // nickname "Лысый": object 802
constexpr std::int64_t kStaffOther = 502;

// The set makes the comparison independent of row order, and a code listed twice counts once. The
// walk leaves the dataset at its end, not on the row it had before.
std::set<std::int64_t> StaffRowCodes(ui::TDataSet& rows, const char* field) {
  std::set<std::int64_t> codes;
  for (rows.First(); !rows.Eof(); rows.Next()) codes.insert(rows.FieldByName(field).AsInteger());
  return codes;
}

class StaffCardSections : public qel_test::CrimePoliceSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    const std::int64_t employee = qel_test::TRegionFixture{}.EmployeeCode;
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(kStaffOther)}, {"ФИО опера", SqlText("Петров")}}));
    Exec(InsertSql("SO_KLCHK", {{"КодКлички", SqlInt(kStaffLame)}, {"Кличка", SqlText("Хромой")}}));
    Exec(InsertSql("SO_KLCHK", {{"КодКлички", SqlInt(kStaffBald)}, {"Кличка", SqlText("Лысый")}}));
    // Nickname and receiver cut the rows differently: nickname 31 leads through objects 801 and
    // 803 to information 901 and 903, while the fixture's employee receives 901 alone. A mix-up of
    // the two filters therefore shows in the codes.
    struct {
      std::int64_t Object;
      std::int64_t Nickname;
      std::int64_t Info;
      std::int64_t Receiver;
    } const objects[] = {{801, kStaffLame, 901, employee}, {802, kStaffBald, 902, kStaffOther},
                         {803, kStaffLame, 903, kStaffOther}};
    for (const auto& o : objects) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(o.Object)}, {"КатгОбъект", SqlInt(18)}}));
      Exec(InsertSql("OB_P_NCK", {{"КодОбъекта", SqlInt(o.Object)}, {"КодКлички", SqlInt(o.Nickname)}}));
      Exec(InsertSql("O_INFO", {{"КодОпИнф", SqlInt(o.Info)}, {"КодОбъекта", SqlInt(o.Object)},
                                {"КодСотрудн", SqlInt(o.Receiver)},
                                {"Исход. N", SqlText(std::to_string(o.Info))}}));
    }
    // 901 is controlled by the other employee and realised by the fixture's; 902 the reverse.
    Exec(InsertSql("OI_D_KNT", {{"КодОпИнф", "901"}, {"КодСотрудн", SqlInt(kStaffOther)}, {"Реализует", SqlInt(employee)}}));
    // With the roles swapped between the two rows, the fixture's employee controls 902 and
    // realises 901. Reading the wrong one of the two columns would give the other section's
    // answer.
    Exec(InsertSql("OI_D_KNT", {{"КодОпИнф", "902"}, {"КодСотрудн", SqlInt(employee)}, {"Реализует", SqlInt(kStaffOther)}}));
    // One case file for each employee: 701 is expected on the fixture employee's card, and 702
    // would appear there only if the list were not filtered.
    Exec(InsertSql("O_DELO", {{"КодДела", "701"}, {"КодСотрудн", SqlInt(employee)}}));
    Exec(InsertSql("O_DELO", {{"КодДела", "702"}, {"КодСотрудн", SqlInt(kStaffOther)}}));
    Exec(InsertSql("O_OPF", {{"КодОПФ", "601"}, {"ПостНаУчет", SqlInt(employee)}}));
    // Pseudonym 41 is in touch with the fixture's employee, 42 with the other one.
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", "41"}, {"НазвПсевд", SqlText("Сокол")}, {"На связи", SqlInt(employee)}}));
    Exec(InsertSql("SO_PSEVD", {{"КодПсевд", "42"}, {"НазвПсевд", SqlText("Ворон")}, {"На связи", SqlInt(kStaffOther)}}));
  }

  // The card's dataset on the record whose key is code.
  static void StaffMoveTo(ui::tCommonViewEditForm& card, const char* key, std::int64_t code) {
    // This is the card's own dataset, so moving it changes the record that the card and its
    // sections work from.
    ui::TDataSet& data = *card.DataSet();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(key).AsInteger() == code) return;
    // FAIL returns from this helper only, which is why the helper is void. The calling test goes
    // on with the dataset at its end, and its later failures follow from this one.
    FAIL() << key << " " << code << " not on the card's dataset";
  }

  // Opens a second connection over the same directory as the fixture's, so it sees the same seeded
  // rows. Schema and login are set before Connect. The caller owns the connection and must keep it
  // alive longer than the datasets and cards made on it.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> StaffPlainLogin() {
    auto other = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    other->set_Param("Schema", "NAX");
    other->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
    other->Connect();
    return other;
  }
};

TEST_F(StaffCardSections, TheNicknameCardListsTheInformationOfTheObjectsBearingItsCurrentNickname) {
  ui::tCommonViewEditForm& card = Card("SO_KLCHK", ui::rcView);
  StaffMoveTo(card, "КодКлички", kStaffLame);
  auto* list = card.FindComponent(qel::kNicknameSectionList);
  ASSERT_NE(list, nullptr);
  auto* section = card.FindComponentAs<ui::TSection_Browser>(qel::kNicknameOperInfoSection);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->Parent(), list);
  EXPECT_EQ(section->Caption, "Оперинформация");
  EXPECT_EQ(section->TableName, "O_INFO");
  ui::OpenSection(*section);
  ASSERT_NE(section->DataSet(), nullptr);
  EXPECT_EQ(StaffRowCodes(*section->DataSet(), "КодОпИнф"), (std::set<std::int64_t>{901, 903}));

  // The request is built whenever the section prepares a dataset, for the card's record then.
  StaffMoveTo(card, "КодКлички", kStaffBald);
  std::unique_ptr<ui::TDataSet> again = ui::CreateDataSet(Connection(), "O_INFO");
  // Preparing comes before Open, since it is what puts the section's request on the dataset. A
  // separate dataset is used because the section's own one was already opened for nickname 31.
  ui::SectionPrepareDataSet(*section, *again);
  again->Open();
  EXPECT_EQ(StaffRowCodes(*again, "КодОпИнф"), (std::set<std::int64_t>{902}));
  // A nickname no object bears lists nothing.
  card.DataSet()->Append();
  // The code 99 is in no OB_P_NCK row. The record is not posted either, so the request must take
  // the value from the field as it stands in the unsaved record.
  card.DataSet()->FieldByName("КодКлички").set_Value(core::Variant(std::int64_t{99}));
  std::unique_ptr<ui::TDataSet> none = ui::CreateDataSet(Connection(), "O_INFO");
  ui::SectionPrepareDataSet(*section, *none);
  none->Open();
  EXPECT_TRUE(none->IsEmpty());
  // Drops the appended record, so the card's dataset is not left with an unsaved nickname 99.
  card.DataSet()->Cancel();
}

TEST_F(StaffCardSections, TheEmployeeCardsGroupListsWhatTheEmployeeKeeps) {
  ui::tCommonViewEditForm& card = Card("SO_OPER", ui::rcView);
  StaffMoveTo(card, "КодСотрудн", qel_test::TRegionFixture{}.EmployeeCode);
  auto* group = card.FindComponentAs<ui::TCaptionedPanel>(qel::kEmployeeCrimePoliceSection);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Caption, "КП");
  EXPECT_EQ(group->Parent(), card.FindComponent(qel::kEmployeeSectionList));
  std::vector<std::string> captions;
  for (ui::TComponent* child : group->Children())
    if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) captions.push_back(section->Caption);
  // Compared as a vector, so the order of the sections in the group matters as well as their
  // captions. Children that are not browsers are passed over.
  EXPECT_EQ(captions, (std::vector<std::string>{"Оперинформация", "Контроль оперинформации (как Контролирует)",
                                                "Контроль оперинформации (как Реализует)", "Дела оперучёта", "ОПФ",
                                                "Псевдонимы"}));
  // Each row names a section, the key column read from it and the codes seeded for the fixture's
  // employee. Control gives 902 and realization 901, from the two crossed OI_D_KNT rows.
  struct {
    const char* Section;
    const char* Key;
    std::vector<std::int64_t> Codes;
  } const cases[] = {
      {"Section_OperInfo", "КодОпИнф", {901}},
      {"Section_OperInfoControl", "КодОпИнф", {902}},
      {"Section_OperInfoRealization", "КодОпИнф", {901}},
      {"Section_CaseFiles", "КодДела", {701}},
      {"Section_Groups", "КодОПФ", {601}},
      {"Section_Pseudonyms", "КодПсевд", {41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Section);
    EXPECT_EQ(SectionKeys(*group, c.Section, c.Key), c.Codes);
  }
}

TEST_F(StaffCardSections, CardsOfAConnectionWithoutTheEditionGetNoCrimePoliceSections) {
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> plain = StaffPlainLogin();
  // Secures the premise: if this connection had the edition's handler, the absent sections below
  // would prove nothing about a connection without it.
  ASSERT_EQ(qel::FindDBSpecificityHandler(*plain, qel::kCriminalPoliceEdition), nullptr);
  for (const char* table : {"SO_KLCHK", "SO_OPER"}) {
    SCOPED_TRACE(table);
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(*plain, table);
    data->Open();
    // The card is built on a dataset of the plain connection, not on the fixture's. It is declared
    // after the dataset, so at the end of each turn it is destroyed first.
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data, data.get(), {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    // The nickname card has one list and the employee card the other, so whichever is found will
    // do. Without this check, a card that came up with no section list at all would also pass the
    // two null checks below.
    EXPECT_NE(card->FindComponent(qel::kNicknameSectionList) ? card->FindComponent(qel::kNicknameSectionList)
                                                             : card->FindComponent(qel::kEmployeeSectionList),
              nullptr)
        << "the card has its list";
    EXPECT_EQ(card->FindComponent(qel::kNicknameOperInfoSection), nullptr);
    EXPECT_EQ(card->FindComponent(qel::kEmployeeCrimePoliceSection), nullptr);
  }
}

// Operative information is viewed, not changed, inside a nickname's own card; in the
// employee's card and outside any card it may be changed.
TEST_F(StaffCardSections, OperativeInformationIsNotChangedInsideTheNicknamesOwnCard) {
  ui::tCommonViewEditForm& nickname = Card("SO_KLCHK", ui::rcView);
  StaffMoveTo(nickname, "КодКлички", kStaffLame);
  auto* section = nickname.FindComponentAs<ui::TSection_Browser>(qel::kNicknameOperInfoSection);
  ASSERT_NE(section, nullptr);
  ui::OpenSection(*section);
  ASSERT_NE(section->DataSet(), nullptr);
  // Makes sure there are rows, so that the refusals below cannot be put down to an empty list.
  ASSERT_FALSE(section->DataSet()->IsEmpty());
  ui::TDataSet& inNickname = *section->DataSet();
  EXPECT_TRUE(ui::CheckRowCommandAccess(inNickname, ui::rcView));
  for (ui::TRowCommand command : {ui::rcInsert, ui::rcModify, ui::rcDelete})
    EXPECT_FALSE(ui::CheckRowCommandAccess(inNickname, command)) << command;

  ui::tCommonViewEditForm& employee = Card("SO_OPER", ui::rcView);
  StaffMoveTo(employee, "КодСотрудн", qel_test::TRegionFixture{}.EmployeeCode);
  auto* keeps = employee.FindComponentAs<ui::TSection_Browser>("Section_OperInfo");
  ASSERT_NE(keeps, nullptr);
  ui::OpenSection(*keeps);
  ASSERT_NE(keeps->DataSet(), nullptr);
  // The table is O_INFO again, as in the nickname's card, so the different answer comes from the
  // card around the section.
  EXPECT_TRUE(ui::CheckRowCommandAccess(*keeps->DataSet(), ui::rcModify));

  std::unique_ptr<ui::TDataSet> outside = ui::CreateDataSet(Connection(), "O_INFO");
  outside->Open();
  EXPECT_TRUE(ui::CheckRowCommandAccess(*outside, ui::rcModify));
}

// The card's dataset outlives the card: after the card is closed, the dataset moves and a
// new card on it lists the new record's information through its own request.
TEST_F(StaffCardSections, AClosedNicknameCardLeavesItsDatasetToTheNextCard) {
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), "SO_KLCHK");
  data->Open();
  {
    // The card lives in this inner block while the dataset belongs to the test, so the card is
    // closed and destroyed with the dataset still open.
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data, data.get(), {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    auto* section = card->FindComponentAs<ui::TSection_Browser>(qel::kNicknameOperInfoSection);
    ASSERT_NE(section, nullptr);
    ui::OpenSection(*section);
    EXPECT_TRUE(card->CloseCard(ui::mrCancel));
  }
  // The end is tested before the field is read, so no value is taken past the last row. Next runs
  // only while the code differs, which leaves the dataset on the match.
  for (data->First(); !data->Eof() && data->FieldByName("КодКлички").AsInteger() != kStaffBald;) data->Next();
  ASSERT_FALSE(data->Eof());
  std::unique_ptr<ui::tCommonViewEditForm> next = ui::CreateFormByCommand(*data, data.get(), {}, ui::rcView);
  ASSERT_NE(next, nullptr);
  auto* section = next->FindComponentAs<ui::TSection_Browser>(qel::kNicknameOperInfoSection);
  ASSERT_NE(section, nullptr);
  ui::OpenSection(*section);
  // Information 902 belongs to nickname 32, to which the dataset moved after the first card was
  // gone. The codes 901 and 903 here would mean a request still made for nickname 31.
  EXPECT_EQ(StaffRowCodes(*section->DataSet(), "КодОпИнф"), (std::set<std::int64_t>{902}));
}

}  // namespace
