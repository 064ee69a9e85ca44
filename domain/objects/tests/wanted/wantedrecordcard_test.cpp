// The wanted-record card of things and documents: the registration categories offered
// follow the wanted object's kind, the plot must be filled, and the departments follow the
// employees who put the object on the list and took it off.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "object_card_session.h"
#include "qel/objects/wantedrecordcard.h"
#include "qel_fixture.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;

class WantedRecordCard : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Objects: 1 a document (category 10), 2 a thing (11), 3 a person (1).
    for (const auto& [object, category] : {std::pair{1, 10}, std::pair{2, 11}, std::pair{3, 1}})
      Exec(InsertSql("A_OBJEKT",
                     {{"КодОбъекта", SqlInt(object)}, {"КатгОбъект", SqlInt(category)}, {"КодОМ", SqlCode("0101")}}));
    // Registration categories: 1 for documents, 2 for things, 3 for neither.
    for (const auto& [category, documents, things] : {std::tuple{1, 1, 0}, std::tuple{2, 0, 1}, std::tuple{3, 0, 0}})
      Exec(InsertSql("SPR065",
                     {{"КатгУчВещи", SqlInt(category)}, {"РозДокум", SqlInt(documents)}, {"РозВещи", SqlInt(things)}}));
  }
  ui::TField& Field(const char* name) { return rows_->FieldByName(name); }
  ui::TDataSetRecordController& Controller() { return *ui::GetRecordController(rows_.get()); }
};

TEST_F(WantedRecordCard, TheCategoriesOfferedFollowTheWantedObject) {
  OpenNewCard("OB_P_ROZ");
  ASSERT_NE(card_, nullptr);
  struct Case {
    int object;
    std::vector<std::int64_t> offered;
  };
  const Case cases[] = {{1, {1}}, {2, {2}}, {3, {1, 2, 3}}, {1, {1}}, {0, {1, 2, 3}}};
  for (const Case& c : cases) {
    if (c.object)
      Field("КодОбъекта").set_Value(core::Variant(c.object));
    else
      Field("КодОбъекта").Clear();
    Controller().PrepareRecord();
    EXPECT_EQ(Offered(qel::kWantedCategoryFrame), c.offered) << c.object;
  }
}

TEST_F(WantedRecordCard, AnEmptyPlotIsRefusedOnSaving) {
  OpenNewCard("OB_P_ROZ");
  ASSERT_NE(card_, nullptr);
  EXPECT_EQ(RecordRefusal(), qel::SWantedPlotRequired);
  Field("Фабула").set_Value(core::Variant("похищен из квартиры"));
  Field("N докум").set_Value(core::Variant("12"));  // the record's own required field
  EXPECT_NO_THROW(Controller().ValidateRecord());
}

TEST_F(WantedRecordCard, TheDepartmentsFollowWhoPutTheObjectOnTheListAndWhoTookItOff) {
  OpenNewCard("OB_P_ROZ");
  ASSERT_NE(card_, nullptr);
  const qel_test::TRegionFixture region;
  Field("КодСотрудн").set_Value(core::Variant(region.EmployeeCode));
  EXPECT_EQ(Field("КодПодразд").AsInteger(), region.ActivityLine);
  EXPECT_TRUE(Field("ПодрСнятУч").IsNull());
  Field("СотрСнятУч").set_Value(core::Variant(region.EmployeeCode));
  EXPECT_EQ(Field("ПодрСнятУч").AsInteger(), region.ActivityLine);
}

}  // namespace
