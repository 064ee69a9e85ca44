// The weapon control card: numbers within the territorial department and the registration
// year (cards outside the control numbering do not count), the quittance that follows the
// number, the owner a licensed card names, and the event only a card in input may change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "object_card_session.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/useraccesslevel.h"
#include "qel/core/weaponcardnumbering.h"
#include "qel/objects/weaponcontrolcard.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// The expected numbers in the tests are worked out from the rows seeded here, so a row added or
// changed in SeedDatabase shifts the maxima and the next free numbers checked below.
class WeaponControlCard : public qel_test::ObjectCardSession {
 protected:
  // Department 02 gets its own S_OVD row so that cards of two departments can be told apart.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode("02")},
                             {"Терр.орган", SqlCode("02")},
                             {"СетевАдрес", SqlInt(1700)},
                             {"ОтдМилиции", SqlText("Другой орган")}}));
    // This 77 is the part before the slash in the quittance numbers expected below, such as 77/12
    // and 77/4; it is stored for department 01.
    Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode("01")}, {"КодУДиР", SqlText("77")}}));
    struct Card {
      int key;
      const char* depart;
      const char* date;
      int number;
      bool controlled;
    };
    // Each row guards one limit of the search. For department 01 in 2026 the counted numbers are
    // 1, 2 and 3. The uncontrolled 9 and the 7 of 2025 are both larger, and 5 belongs to
    // department 02, so a lost filter would show up as a wrong maximum. Cards 3 and 5 lie on the
    // last day of their years.
    const Card cards[] = {
        {1, "01", "2026-01-10", 1, true}, {2, "01", "2026-02-10", 2, true},
        {3, "01", "2026-12-31", 3, true}, {4, "01", "2026-03-01", 9, false},  // outside the control numbering
        {5, "01", "2025-12-31", 7, true}, {6, "02", "2026-05-05", 5, true},
    };
    for (const Card& c : cards)
      Exec(InsertSql("KART_OR", {{"КодКарточ.", SqlInt(c.key)},
                                 {"КодОМ", SqlCode(c.depart)},
                                 {"ДатаРегист", SqlDate(c.date)},
                                 {"N карточки", SqlInt(c.number)},
                                 {"Контр.РегN", SqlInt(c.controlled ? 1 : 0)},
                                 {"КодТипаУч", SqlInt(1)}}));
  }
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  static core::Variant Date(int year, int month, int day) {
    return core::Variant::FromDateTime(core::EncodeDate(year, month, day));
  }
  // The code is passed as one raw byte under the type CODE, so Depart(1) stands for the department
  // seeded as "01".
  static dataschema::TFieldValue Depart(std::uint8_t code) {
    dataschema::TFieldValue value;
    value.SetTypeId("CODE");
    value.SetAsVariant(core::Variant(core::Bytes{code}));
    return value;
  }
};

// The date asked about is 1 June, yet the 3 of 2026 comes from a card dated 31 December: the date
// only selects the year and does not cut off later cards. A department or year without counted
// cards gives 0, as for 2027 and department 3.
TEST_F(WeaponControlCard, TheLargestNumberIsTheDepartmentsOfTheYearAmongControlledCards) {
  struct Case {
    std::uint8_t depart;
    int year;
    std::int64_t max;
  };
  const Case cases[] = {{1, 2026, 3}, {1, 2025, 7}, {1, 2027, 0}, {2, 2026, 5}, {3, 2026, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(qel::GetMaxKART_OR_CardNo(Connection(), Depart(c.depart), Date(c.year, 6, 1)), c.max)
        << int(c.depart) << " " << c.year;
  EXPECT_EQ(qel::FormKART_OR_QuittanceNumber(Connection(), 12, Depart(1)), "77/12");
}

TEST_F(WeaponControlCard, ANewCardIsNumberedByItsDateAndItsQuittanceFollowsTheNumber) {
  // The numbers below hold only for a user of department 01, so the test stops here if the session
  // belongs to another one.
  ASSERT_EQ(qel::GetCurrentUserTerritorialDepartCode(Connection()).AsVariant().AsBytes(), (core::Bytes{0x01}));
  OpenNewCard("KART_OR");
  ASSERT_NE(card_, nullptr);
  // Setting the date fills the number with the year's maximum plus one, 3 + 1 = 4, and the
  // quittance is rebuilt from it.
  Field("ДатаРегист").set_Value(Date(2026, 3, 1));
  EXPECT_EQ(Field("N карточки").AsInteger(), 4);
  EXPECT_EQ(Field("Номер квитанции").AsString(), "77/4");
  Field("N карточки").set_Value(core::Variant(10));  // typed by hand
  EXPECT_EQ(Field("Номер квитанции").AsString(), "77/10");
  // There are no cards in 2027, so the number is 0 + 1 = 1, and it replaces the 10 typed by hand.
  Field("ДатаРегист").set_Value(Date(2027, 1, 5));  // a new year starts again
  EXPECT_EQ(Field("N карточки").AsInteger(), 1);
  EXPECT_EQ(Field("Номер квитанции").AsString(), "77/1");
}

TEST_F(WeaponControlCard, ALicensedCardNamesItsOwner) {
  OpenNewCard("KART_OR");
  ASSERT_NE(card_, nullptr);
  struct Case {
    bool licensed, organization;
    std::int64_t person, company;
    const char* field;
    const char* refusal;
  };
  // An empty refusal means that validation must pass. The first two rows show that either field
  // reports the missing owner of an organisation's card; the fifth shows that a company alone does
  // not do when the card is not an organisation's.
  const Case cases[] = {
      {true, true, 0, 0, "КодЛица", qel::SControlCardNeedsOrganizationOrHead},
      {true, true, 0, 0, "КодОрганиз", qel::SControlCardNeedsOrganizationOrHead},
      {true, true, 5, 0, "КодЛица", ""},  // a head alone
      {true, true, 0, 8, "КодЛица", ""},  // an organisation alone
      {true, false, 0, 8, "КодЛица", qel::SControlCardNeedsOwner},
      {true, false, 5, 0, "КодОрганиз", ""},
      {false, false, 0, 0, "КодЛица", ""},  // not licensed: no owner needed
  };
  // One card serves all the rows, so each pass sets both flags and both owner fields again and
  // nothing carries over from the row before.
  for (const Case& c : cases) {
    Field("УчетЛРР").set_Value(core::Variant(c.licensed));
    Field("Ведомств.").set_Value(core::Variant(c.organization));
    // Zero in the table stands for an empty field, which is cleared and not set to the number 0.
    for (const auto& [field, value] : {std::pair{"КодЛица", c.person}, std::pair{"КодОрганиз", c.company}})
      if (value)
        Field(field).set_Value(core::Variant(value));
      else
        Field(field).Clear();
    std::string refusal;
    try {
      ui::GetRecordController(rows_.get())->ValidateField(Field(c.field));
    } catch (const ui::EAbortValidation& refused) {
      refusal = refused.what();
    }
    EXPECT_EQ(refusal, c.refusal) << c.licensed << c.organization << " " << c.person << " " << c.company << " "
                                  << c.field;
  }
}

// Users of access level 0 change the event of any card; others only of a card in input.
class WeaponControlCardEvent : public WeaponControlCard, public ::testing::WithParamInterface<int> {
 protected:
  // Only the level 0 run uses the login of the base set-up; the other user needs the account that
  // SeedDatabase creates and logs in from SetUp.
  bool LoginInSetUp() const override { return GetParam() == 0; }
  void SeedDatabase() override {
    WeaponControlCard::SeedDatabase();
    if (GetParam() == 0) return;
    Dbinit("--add-account 0505 --level 5", "секрет\n");
    qel_test::TRegionFixture user;
    user.UserLogin = "0505";
    Exec(qel_test::UserRows(user)[0]);
  }
  void SetUp() override {
    WeaponControlCard::SetUp();
    if (GetParam() != 0) Login("0505", "секрет");
  }
  bool EventEnabled(ui::TRowCommand command) {
    // The old card was built over the old dataset, so it is released before rows_ is replaced on
    // the second call of a test.
    card_.reset();
    rows_ = ui::CreateDataSet(Connection(), "KART_OR");
    rows_->Open();
    // The dataset enters its insert or edit state before the form is created with the matching
    // command.
    if (command == ui::rcInsert)
      rows_->Insert();
    else
      rows_->Edit();
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", command);
    EXPECT_NE(card_, nullptr);
    return ui::GetRecordController(rows_.get())->IsFieldEnabled("КодСобытия");
  }
};

TEST_P(WeaponControlCardEvent, OnlyACardInInputMayChangeItsEventBelowLevelZero) {
  const int level = GetParam();
  ASSERT_EQ(qel::GetUserAccessLevel(Connection()), level);
  EXPECT_TRUE(EventEnabled(ui::rcInsert));
  EXPECT_EQ(EventEnabled(ui::rcModify), level == 0);
}

// The parameter is both the expected level and the choice of login. The extra account is created
// with level 5, so another nonzero value would also need a change in SeedDatabase.
INSTANTIATE_TEST_SUITE_P(Levels, WeaponControlCardEvent, ::testing::Values(0, 5));

}  // namespace
