// Cards of the criminal police's case files and organised groups, opened over a real
// database with their frames: what the case type shows and clears, the basis event's
// registration data, the choices' restrictions, the validators, and the group's leader
// written before a post.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "qel/incidents/crimepolicecards.h"
#include "qel/incidents/crimepolicetriggers.h"
#include "choice_offers.h"
#include "crimepolice_session.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr std::int64_t kCpcEvent = 7100;    // a registered event of organ "0101"
constexpr std::int64_t kCpcPerson = 7200;   // the leader of kCpcGroup
constexpr std::int64_t kCpcGroup = 7300;    // an organised group
constexpr std::int64_t kCpcCaseFile = 7400; // a stored case file of type 5
constexpr int kCpcGroupCategory = 17;

core::Variant CpcDay(int y, int m, int d) { return core::Variant::FromDateTime(core::EncodeDate(y, m, d)); }
core::Variant CpcInt(std::int64_t value) { return core::Variant(value); }

// Each test opens cards through the base session on rows written by SeedDatabase. The helpers
// below look at a card in three ways: whether a field's frame is visible, whether the record
// controller lets the field be edited, and what the final validation says. The three can differ: a
// field may be in sight and still locked.
class CrimePoliceCards : public qel_test::CrimePoliceSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    int category = kCpcGroupCategory;
    // The categories are handed out by the running counter, so O_OPF gets 17, O_INFO 18 and O_DELO
    // 19. The case file seeded below takes its category as kCpcGroupCategory + 2, so reordering
    // this list would give that object the wrong category.
    for (const char* table : {"O_OPF", "O_INFO", "O_DELO"})
      Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(category++)}, {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(table)}, {"Твор.Падеж", SqlText(table)}}));
    // The leader relation runs from category 1, the person's, to the group's category. The A_RELAT
    // row below follows the same direction, person in "Связь от" and group in "Связь к".
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(qel::kRelTypeGroupLeader)}, {"НазвСвязи", SqlText("Лидер")},
                              {"Откуда", SqlInt(1)}, {"Куда", SqlInt(kCpcGroupCategory)}}));
    // The organ's code is stored with the accounting object, while the number and the date are
    // stored in O_SOBIT. The basis event test expects values from both rows, so both must exist.
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kCpcEvent)}, {"КатгОбъект", SqlInt(2)},
                                {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kCpcEvent)}, {"КодОбъекта", SqlInt(kCpcEvent)},
                               {"N регистр", SqlText("1234")}, {"ДатаРегист", SqlDate("2026-02-05")}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kCpcPerson)}, {"КатгОбъект", SqlInt(1)}}));
    // The three name parts are what the leader test expects to see shortened to "Иванов П. С.".
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(kCpcPerson)}, {"КодОбъекта", SqlInt(kCpcPerson)},
                              {"Фамилия", SqlText("Иванов")}, {"Имя", SqlText("Пётр")},
                              {"Отчество", SqlText("Сергеевич")}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kCpcGroup)}, {"КатгОбъект", SqlInt(kCpcGroupCategory)}}));
    for (std::int64_t object : {kCpcGroup, kCpcCaseFile}) Exec(InsertSql("OB_D_DOP", {{"КодОбъекта", SqlInt(object)}}));
    // The stored leader differs from the person in the relation on purpose of the test: only a
    // write taken from the relation can turn "Петров" into "Иванов П. С.".
    Exec(InsertSql("O_OPF", {{"КодОПФ", SqlInt(kCpcGroup)}, {"КодОбъекта", SqlInt(kCpcGroup)},
                             {"Название", SqlText("Группа")}, {"Лидер", SqlText("Петров")}}));
    Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(1)}, {"ТипСвязи", SqlInt(qel::kRelTypeGroupLeader)},
                               {"Связь от", SqlInt(kCpcPerson)}, {"Связь к", SqlInt(kCpcGroup)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kCpcCaseFile)}, {"КатгОбъект", SqlInt(kCpcGroupCategory + 2)}}));
    // Type 1 together with a filled person is the pair that
    // AStoredCaseFileOfAnotherTypeKeepsItsHiddenPerson needs, since on a new record choosing type
    // 1 clears the person.
    Exec(InsertSql("O_DELO", {{"КодДела", SqlInt(kCpcCaseFile)}, {"КодОбъекта", SqlInt(kCpcCaseFile)},
                              {"КодТипаДОУ", SqlInt(1)}, {"КодЛица", SqlInt(kCpcPerson)},
                              {"N дела", SqlText("Д-1")}}));
    // Colourings of category "1" and another; articles of the new criminal code and others.
    for (auto [colour, category] : {std::pair{31, "01"}, {32, "02"}, {33, "01"}})
      Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(colour)}, {"КодОкраски", SqlCode(category)}}));
    // An article must have both flags to be offered: 41 and 44 do, 42 lacks the new code and 43 is
    // not criminal. Of the colourings above, 31 and 33 are of category "01" and 32 is not.
    for (auto [article, newCode, criminal] : {std::tuple{41, 1, 1}, {42, 0, 1}, {43, 1, 0}, {44, 1, 1}})
      Exec(InsertSql("S_STAT", {{"КодСтатьи", SqlInt(article)}, {"НовКодекс", SqlInt(newCode)}, {"УК", SqlInt(criminal)}}));
  }
  ui::tCommonViewEditForm& CaseFile(ui::TRowCommand command) {
    return Card("OBJECT_DOU", command);
  }
  std::set<std::int64_t> CpcOffered(ui::tCommonViewEditForm& card, const char* choiceName) {
    return qel_test::OfferedKeys(Connection(), card, choiceName);
  }
  // The final check of the card's record: the refusal's text, "" when accepted.
  static std::string CpcRefusal(ui::TDataSet& data) {
    // Only EAbortValidation counts as a refusal. Another exception leaves the helper and fails the
    // test instead of passing for a validator's text.
    try {
      ui::GetRecordController(&data)->ValidateRecord();
    } catch (const ui::EAbortValidation& error) {
      return error.what();
    }
    return {};
  }
  static bool Shown(ui::tCommonViewEditForm& card, const char* field) {
    ui::TDBEditFrame* frame = card.FindEditFrame(field);
    // The expectation does not stop the helper, which then returns false. A missing frame
    // therefore fails the test even where the caller expects the field to be hidden.
    EXPECT_NE(frame, nullptr) << field;
    return frame && frame->Visible;
  }
  static bool Editable(ui::tCommonViewEditForm& card, const char* field) {
    // The answer comes from the dataset's record controller and not from the frame, so it can be
    // asked for a hidden field as well.
    return ui::GetRecordController(card.DataSet())->IsFieldEnabled(field);
  }
};

TEST_F(CrimePoliceCards, TheCaseFileFrameHoldsOneEditFramePerGovernedFieldAndTheTwoSectionLists) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
  for (const char* field : {"КодЛица", "КодСобытия", "КодСтатьи", "Часть", "Пункты", "N рег.Соб", "ДатаРегСоб", "КодОМСоб"})
    EXPECT_NE(card.FindEditFrame(field), nullptr) << field;
  // The same frame must be found by the field it edits and by its component name, so a second
  // frame bound to the same field under another name would not go unnoticed here.
  EXPECT_EQ(card.FindEditFrame("КодЛица"), card.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Person"));
  EXPECT_EQ(card.FindEditFrame("КодСобытия"), card.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Reason"));
  auto* links = card.FindComponentAs<ui::TCaptionedPanel>("SectionListLinks");
  auto* properties = card.FindComponentAs<ui::TCaptionedPanel>("SectionListProperties");
  ASSERT_NE(links, nullptr);
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(links->Caption, "Связи");
  std::vector<std::string> sections;
  // Other child components are skipped by the cast. The captions are compared as an ordered list,
  // so moving a section fails the test just as removing one does, and the "&" in the first caption
  // is part of the compared text.
  for (ui::TComponent* child : properties->Children())
    if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) sections.push_back(section->Caption);
  EXPECT_EQ(sections, (std::vector<std::string>{"Окр&аска", "Фото", "Доп.сведения", "Файл-документы", "ОКВЭД"}));
  auto* fab = card.FindComponentAs<ui::TDataSourceComponent>("DataSource_OB_D_FAB");
  ASSERT_NE(fab, nullptr);
  EXPECT_NE(fab->DataSet(), nullptr);
}

TEST_F(CrimePoliceCards, TheCaseFileChoicesOfferTheIncidentColouringsAndTheNewCodesArticles) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
  // Colouring 32 is left out because its category is "02".
  EXPECT_EQ(CpcOffered(card, "DBEditFrame_Incident"), (std::set<std::int64_t>{31, 33}));
  EXPECT_EQ(CpcOffered(card, "DBEditFrame_ArticleId"), (std::set<std::int64_t>{41, 44}));
}

TEST_F(CrimePoliceCards, ASearchCaseShowsThePersonAndAnotherTypeHidesAndClearsIt) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  // A new record has no type: neither the person nor the basis event.
  EXPECT_FALSE(Shown(card, "КодЛица"));
  EXPECT_FALSE(Editable(card, "КодЛица"));
  // Setting the field in the dataset is enough to make the card react; no control is touched and
  // nothing is posted.
  data.FieldByName("КодТипаДОУ").set_Value(CpcInt(qel::kCaseTypeSearch));
  EXPECT_TRUE(Shown(card, "КодЛица"));
  EXPECT_TRUE(Editable(card, "КодЛица"));
  EXPECT_FALSE(Shown(card, "КодСобытия"));
  // Article and registration fields stay in sight, locked, while the type takes none.
  EXPECT_TRUE(Shown(card, "КодСтатьи"));
  EXPECT_FALSE(Editable(card, "КодСтатьи"));
  data.FieldByName("КодЛица").set_Value(CpcInt(kCpcPerson));
  // The person is filled first so that the change of type has something to clear. Hiding the frame
  // alone would leave a value in the record that the user can no longer see.
  data.FieldByName("КодТипаДОУ").set_Value(CpcInt(1));
  EXPECT_FALSE(Shown(card, "КодЛица"));
  EXPECT_TRUE(data.FieldByName("КодЛица").IsNull());
}

TEST_F(CrimePoliceCards, AStoredCaseFileOfAnotherTypeKeepsItsHiddenPerson) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcModify);
  ui::TDataSet& data = *card.DataSet();
  // The seeded case file is the only row in O_DELO. The check stops the test if the card stands on
  // another record, where the lines below would prove nothing.
  ASSERT_EQ(data.FieldByName("КодДела").AsInteger(), kCpcCaseFile);
  EXPECT_FALSE(Shown(card, "КодЛица"));
  // Opening a stored record hides the person without clearing it. Clearing belongs to a change of
  // type made in the card, so merely looking at an old case file must not lose data.
  EXPECT_EQ(data.FieldByName("КодЛица").AsInteger(), kCpcPerson);
}

TEST_F(CrimePoliceCards, AChosenBasisEventGivesItsRegistrationData) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  data.FieldByName("КодСобытия").set_Value(CpcInt(kCpcEvent));
  EXPECT_EQ(data.FieldByName("N рег.Соб").AsString(), "1234");
  EXPECT_EQ(data.FieldByName("ДатаРегСоб").get_Value(), CpcDay(2026, 2, 5));
  // This value comes from the event's A_OBJEKT row, unlike the number and the date above, which
  // come from O_SOBIT.
  EXPECT_EQ(data.FieldByName("КодОМСоб").AsString(), "0101");
  // An event the database lacks leaves them as they are.
  data.FieldByName("КодСобытия").set_Value(CpcInt(kCpcEvent + 1));
  // Event 7101 is not seeded, so the lookup finds nothing and the number of event 7100 stays.
  EXPECT_EQ(data.FieldByName("N рег.Соб").AsString(), "1234");
}

TEST_F(CrimePoliceCards, TheCaseFileDependentFieldsFollowTheirLeadingFields) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  struct {
    const char* Leading;
    core::Variant Value;
    std::vector<const char*> Dependents;
  } const cases[] = {{"ЗаведеноУД", core::Variant(true), {"N Уг.дела", "ДатаРегУД"}},
                     {"ДатаПрекр.", CpcDay(2026, 3, 1), {"ОсновПрекр"}},
                     {"Продл. до", CpcDay(2026, 3, 1), {"ДопПродлен"}}};
  // The three cases share one new record. Each one checks that its dependents are locked just
  // before its leading field is set, which also shows that the earlier cases did not unlock them.
  for (const auto& c : cases) {
    for (const char* field : c.Dependents) EXPECT_FALSE(Editable(card, field)) << field;
    data.FieldByName(c.Leading).set_Value(c.Value);
    for (const char* field : c.Dependents) EXPECT_TRUE(Editable(card, field)) << field;
  }
}

TEST_F(CrimePoliceCards, TheCaseFileValidatorsRefuseWhatTheTypeAndTheDatesForbid) {
  using TFill = std::function<void(ui::TDataSet&)>;
  const auto set = [](const char* field, core::Variant value) {
    // The returned function runs long after this call has ended, so it must capture by value. The
    // field name is a pointer and stays valid because the callers pass string literals.
    return [=](ui::TDataSet& data) { data.FieldByName(field).set_Value(value); };
  };
  // The dates are judged against a current day of 2026-03-10: 2026-03-11 is refused as tomorrow
  // here, and the group's test accepts 2026-03-10. Each refused case breaks one rule and supplies
  // what the others ask for, such as a reason next to a stop date, so that the expected text is
  // the one reported.
  struct {
    const char* Name;
    std::vector<TFill> Fill;
    std::string Refusal;  // "" accepted; otherwise a part of the text
  } const cases[] = {
      {"a plain case file", {}, ""},
      {"a search case without person", {set("КодТипаДОУ", CpcInt(5))}, qel::SDOUPersonRequired},
      {"a search case with person", {set("КодТипаДОУ", CpcInt(5)), set("КодЛица", CpcInt(kCpcPerson))}, ""},
      {"type 2 without basis", {set("КодТипаДОУ", CpcInt(2))}, qel::SDOUBasisRequired},
      {"type 2 on an event", {set("КодТипаДОУ", CpcInt(2)), set("КодСобытия", CpcInt(kCpcEvent))}, ""},
      {"stopped without reason", {set("ДатаПрекр.", CpcDay(2026, 3, 1))}, qel::SDOUStopReasonRequired},
      {"stopped with reason", {set("ДатаПрекр.", CpcDay(2026, 3, 1)), set("ОсновПрекр", CpcInt(1))}, ""},
      {"registered tomorrow", {set("ДатаРегист", CpcDay(2026, 3, 11))}, "регистрации ДОУ"},
      {"stopped before registration",
       {set("ДатаРегист", CpcDay(2026, 3, 1)), set("ДатаПрекр.", CpcDay(2026, 2, 1)), set("ОсновПрекр", CpcInt(1))},
       "прекращения"},
      {"extended before registration", {set("ДатаРегист", CpcDay(2026, 3, 1)), set("Продл. до", CpcDay(2026, 2, 1))},
       "продления"},
      {"criminal case before registration",
       {set("ДатаРегист", CpcDay(2026, 3, 1)), set("ДатаРегУД", CpcDay(2026, 2, 1))}, "заведения УД"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
    ui::TDataSet& data = *card.DataSet();
    // Every case starts from a valid registration date, so the plain case has nothing to refuse.
    // The fills run afterwards in list order and may replace it, as "registered tomorrow" does.
    data.FieldByName("ДатаРегист").set_Value(CpcDay(2026, 3, 1));
    for (const TFill& fill : c.Fill) fill(data);
    const std::string refusal = CpcRefusal(data);
    // An empty expectation needs its own branch: find("") returns 0 for whatever text it searches,
    // so the check below would accept a refusal where none is expected.
    if (c.Refusal.empty())
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << refusal;
    // The record was never posted; cancelling drops the insert before the next case opens its own
    // card.
    data.Cancel();
  }
}

TEST_F(CrimePoliceCards, AClosedCaseFileCardLeavesItsDatasetWorking) {
  ui::tCommonViewEditForm& card = CaseFile(ui::rcInsert);
  ui::TDataSet* data = card.DataSet();
  // The dataset pointer was taken before the card is destroyed and is used after it, so the
  // dataset must outlive the card. A handler still bound to the dead card would be called by the
  // next two assignments.
  cards_.clear();
  data->FieldByName("КодТипаДОУ").set_Value(CpcInt(qel::kCaseTypeSearch));
  data->FieldByName("КодСобытия").set_Value(CpcInt(kCpcEvent));
  EXPECT_TRUE(data->FieldByName("N рег.Соб").IsNull());  // the card's handlers went with it
  // The type asks for a person and none was set, so the refusal shows that validation does not
  // depend on the card being open.
  EXPECT_EQ(CpcRefusal(*data), qel::SDOUPersonRequired);  // the controller's validators stay
  data->Cancel();
}

// The additional information, activities and ethnic composition sections list the rows of
// the card's own record only.
TEST_F(CrimePoliceCards, TheDetailSectionsOfCaseFileAndGroupListTheCardsOwnRows) {
  // Rows under 9999 belong to no seeded case file or group. They are there to be filtered out;
  // without them a section that lists the whole table would pass.
  const std::int64_t other = 9999;
  for (std::int64_t caseFile : {kCpcCaseFile, other}) {
    Exec(InsertSql("DEL_DOP", {{"КодДела", SqlInt(caseFile)}, {"ДопСведен.", SqlText("Сведения")}}));
    Exec(InsertSql("DL_ACTIV", {{"КодДела", SqlInt(caseFile)}, {"КодОКВЭД", SqlText("01.1")}}));
  }
  // A second activity for the same case file makes its expected count 2, while the foreign row
  // would make it 3.
  Exec(InsertSql("DL_ACTIV", {{"КодДела", SqlInt(kCpcCaseFile)}, {"КодОКВЭД", SqlText("02.2")}}));
  for (std::int64_t group : {kCpcGroup, other})
    Exec(InsertSql("ETN_SOST", {{"КодОПФ", SqlInt(group)}, {"КодНацион.", SqlInt(1)}, {"Численность", SqlInt(3)}}));
  struct {
    const char* Object;
    const char* Section;
    const char* Key;
    std::int64_t Code;
    std::size_t Rows;
  } const cases[] = {
      {"OBJECT_DOU", "DopInfo", "КодДела", kCpcCaseFile, 1},
      {"OBJECT_DOU", "okved", "КодДела", kCpcCaseFile, 2},
      {"OBJECT_OPF", "EtnSostav", "КодОПФ", kCpcGroup, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Section);
    ui::tCommonViewEditForm& card = Card(c.Object, ui::rcView);
    ASSERT_EQ(card.DataSet()->FieldByName(c.Key).AsInteger(), c.Code);
    // The parentheses build a list of c.Rows copies of c.Code, for example {7400, 7400} for
    // "okved". It checks the number of rows and the owner of each in one comparison.
    EXPECT_EQ(SectionKeys(card, c.Section, c.Key), std::vector<std::int64_t>(c.Rows, c.Code));
  }
}

TEST_F(CrimePoliceCards, TheGroupTakesItsLeaderFromTheLeaderRelationBeforeEachPost) {
  ui::tCommonViewEditForm& card =
      Card("OBJECT_OPF", ui::rcModify);
  ui::TDataSet& data = *card.DataSet();
  ASSERT_EQ(data.FieldByName("КодОПФ").AsInteger(), kCpcGroup);
  // Opening the card for editing does not touch the stored leader; the replacement comes with the
  // post.
  EXPECT_EQ(data.FieldByName("Лидер").AsString(), "Петров");
  // The edit changes a different field, so the new leader cannot come from the edit itself.
  data.FieldByName("Название").set_Value(core::Variant(std::string("Группа-2")));
  data.Post();
  // The value is read from the table and not from the dataset, which proves that it was saved. No
  // condition is needed because the database holds a single group.
  EXPECT_EQ(Scalar("SELECT \"" + qel_test::NativeField("O_OPF", "Лидер") + "\" FROM \"" +
                   qel_test::NativeTable("O_OPF") + "\""),
            "Иванов П. С.");
  EXPECT_NE(card.FindComponentAs<ui::TCaptionedPanel>("SectionListLinks"), nullptr);
}

TEST_F(CrimePoliceCards, TheGroupsDatesKeepTheirOrderAndDoNotPassToday) {
  struct {
    const char* Name;
    // A null stop date in the last case leaves the registration date as the only thing to refuse.
    core::Variant Registered, Stopped;
    const char* Refusal;  // "" accepted; otherwise a part of the text
  } const cases[] = {
      {"in order", CpcDay(2026, 1, 1), CpcDay(2026, 3, 10), ""},
      {"stopped before registration", CpcDay(2026, 2, 1), CpcDay(2026, 1, 1), "прекращения"},
      {"registered tomorrow", CpcDay(2026, 3, 11), core::Variant::Null(), "Дата регистрации"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ui::tCommonViewEditForm& card =
        Card("OBJECT_OPF", ui::rcInsert);
    ui::TDataSet& data = *card.DataSet();
    data.FieldByName("ДатаРегист").set_Value(c.Registered);
    data.FieldByName("ДатаПрекр.").set_Value(c.Stopped);
    const std::string refusal = CpcRefusal(data);
    // Refusal is a C string here, so its first character tells whether it is empty. The empty case
    // is compared exactly, because a search for "" would succeed in any text.
    if (*c.Refusal == 0)
      EXPECT_EQ(refusal, "");
    else
      EXPECT_NE(refusal.find(c.Refusal), std::string::npos) << refusal;
    data.Cancel();
  }
}

}  // namespace
