// The relatives card: the kinship choice fits the sexes of the person and of the relative,
// and the relative choice fits the kinship.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "object_card_session.h"
#include "qel/objects/relativecard.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

class RelativeCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Persons: 1 a man, 2 a woman, 3 of no recorded sex.
    for (int person : {1, 2, 3}) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(person)}, {"КатгОбъект", SqlInt(1)},
                                  {"КодОМ", SqlCode("0101")}}));
      qel_test::TFixtureValues values = {{"КодЛица", SqlInt(person)}, {"КодОбъекта", SqlInt(person)},
                                         {"Фамилия", SqlText("Лицо")}};
      if (person < 3) values.push_back({"КодПола", SqlInt(person)});
      Exec(InsertSql("O_LICO", values));
    }
    // Kinships and the sex of the relative each names; 5 names none.
    for (const auto& [kinship, sex] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {5, 0}, {7, 2}, {8, 1},
                                                                        {21, 1}, {22, 2}}) {
      qel_test::TFixtureValues values = {{"Родство", SqlInt(kinship)}, {"Название", SqlText("родство")}};
      if (sex) values.push_back({"КодПола", SqlInt(sex)});
      Exec(InsertSql("S_RODSTV", values));
    }
  }
  void Set(const char* field, int value) {
    if (value)
      rows_->FieldByName(field).set_Value(core::Variant(value));
    else
      rows_->FieldByName(field).Clear();
  }
  using Keys = std::vector<std::int64_t>;

};

TEST_F(RelativeCard, TheKinshipsOfferedFollowTheSexesOfThePersonAndOfTheRelative) {
  OpenNewCard("LC_RODST");
  const Keys all = {1, 2, 5, 7, 8, 21, 22};
  EXPECT_EQ(Offered(qel::kKinshipFrame), all);
  struct Case { const char* field; int person; Keys offered; };
  const Case cases[] = {
      {"Родство от", 3, all},                 // no sex recorded: every kinship
      {"Родство от", 1, {2, 5, 7, 22}},
      {"Родство от", 2, {1, 5, 8, 21}},
      {"Родство от", 0, all},
      // The relative's sex leaves out the kinships of the other sex; one naming no sex stays.
      {"Родство к", 1, {1, 5, 8, 21}},
      {"Родство к", 2, {2, 5, 7, 22}},
      {"Родство к", 0, all},
  };
  for (const Case& c : cases) {
    Set(c.field, c.person);
    EXPECT_EQ(Offered(qel::kKinshipFrame), c.offered) << c.field << " " << c.person;
  }
  // Both restrictions hold together.
  Set("Родство от", 1);
  Set("Родство к", 2);
  EXPECT_EQ(Offered(qel::kKinshipFrame), (Keys{2, 5, 7, 22}));
}

TEST_F(RelativeCard, TheRelativesOfferedFollowTheKinship) {
  OpenNewCard("LC_RODST");
  struct Case { int kinship; Keys offered; };
  // A person of no recorded sex is never left out.
  for (const Case& c : {Case{2, {2, 3}}, Case{8, {1, 3}}, Case{5, {1, 2, 3}}, Case{0, {1, 2, 3}}}) {
    Set("Родство", c.kinship);
    EXPECT_EQ(Offered(qel::kKinshipToFrame), c.offered) << c.kinship;
  }
}

}  // namespace
