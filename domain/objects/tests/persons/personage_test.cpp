// The person card's age rules on the fixed day 2026-03-10: full years in DataSet_Age
// (birthday today counts, a future or missing birth date leaves it empty) and the marks of
// the administrative-protocol section (16 today: none, 16 tomorrow: under 16, deceased by
// date of death or whereabouts 9, no birth date: none).
#include "qel/objects/personage.h"

#include <gtest/gtest.h>

#include "qel/core/rowcommandaccesscheckers.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// One row serves as both the seeded O_LICO record and the outcome expected for it; a null date
// leaves its column out of the insert.
struct TPersonAgeCase {
  std::int64_t Person;
  const char* Birth;  // nullptr: none
  const char* Death;
  int Whereabouts;
  const char* Years;  // "" : empty
  const char* Mark;   // "" : none
};

// Ids must run from 1 without gaps, because the test finds a row by person - 1 (person 5 reads
// element 4). Row 6 was 9 at death but expects 10, so years are counted to the fixed day and not
// to the date of death. Row 4 has no years yet still carries a mark.
const TPersonAgeCase kPersonAgeCases[] = {
    {1, "2010-03-10 00:00:00", nullptr, 0, "16", ""},
    {2, "2010-03-11 00:00:00", nullptr, 0, "15", "8XZ5HNTBG"},
    {3, nullptr, nullptr, 0, "", ""},
    {4, "2027-01-01 00:00:00", nullptr, 0, "", "8XZ5HNTBG"},
    {5, "1950-12-31 00:00:00", nullptr, 9, "75", "AHLVRL63G"},
    {6, "2015-06-01 00:00:00", "2025-01-01 00:00:00", 0, "10", "AHLVRL63G"},
};

class PersonAge : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const TPersonAgeCase& c : kPersonAgeCases) {
      qel_test::TFixtureValues values{{"КодЛица", SqlInt(c.Person)}, {"КодОбъекта", SqlInt(c.Person)},
                                      {"Фамилия", SqlText("Лицо")}, {"ТекущПреб.", SqlInt(c.Whereabouts)}};
      if (c.Birth) values.push_back({"ДатаРожден", SqlText(c.Birth)});
      if (c.Death) values.push_back({"ДатаСмерт", SqlText(c.Death)});
      if (c.Person == 1) values.push_back({"КодПола", SqlInt(2)});  // the only person whose sex is known
      Exec(InsertSql("O_LICO", values));
    }
  }
  // Call this before installing a handler, since TFHFullYearsAge throws on a card without
  // DataSource_Age. The card is built on data_, so a test keeps it as a local, which is destroyed
  // before the fixture's members.
  std::unique_ptr<ui::tCommonViewEditForm> Card() {
    data_ = ui::CreateDataSet(Connection(), "O_LICO");
    data_->Open();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcView);
    EXPECT_NE(card, nullptr);
    auto memory = std::make_unique<ui::TDataSetComponent>("DataSet_Age");
    ui::TFieldInfo years;
    years.Name = "ПолныхЛет";
    years.TypeId = "INTEGER";
    memory->SetDataSet(ui::MakeMemoryDataSet({years}));
    card->Root().Add(std::move(memory));
    auto source = std::make_unique<ui::TDataSourceComponent>("DataSource_Age");
    // Must equal the component name given above; the test reaches the memory dataset through this
    // source.
    source->DataSetName = "DataSet_Age";
    card->Root().Add(std::move(source));
    section_ = card->Root().Add(std::make_unique<ui::TSection_Browser>("AdmProtocols"));
    return card;
  }
  std::unique_ptr<ui::TDataSet> data_;
  // Owned by the card's component tree, so it is valid only while that card lives.
  ui::TSection_Browser* section_ = nullptr;
};

TEST_F(PersonAge, FullYearsAndProtocolMarksFollowThePersonTheCardStandsOn) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card();
  // The test calls neither handler directly: moving data_ has to refresh the years, and preparing
  // the section has to set the mark.
  new qel::TFHPerson_CheckAge(*card);
  new qel::TFHFullYearsAge(*card);
  for (data_->First(); !data_->Eof(); data_->Next()) {
    const std::int64_t person = data_->FieldByName("КодЛица").AsInteger();
    const TPersonAgeCase& c = kPersonAgeCases[person - 1];
    SCOPED_TRACE(person);
    // Null becomes an empty string, which keeps "no age" distinct from an age of 0.
    const ui::TField& years = card->DataSetOfSource("DataSource_Age")->FieldByName("ПолныхЛет");
    EXPECT_EQ(years.IsNull() ? std::string() : std::to_string(years.AsInteger()), c.Years);

    // A new form and dataset for each person, so no mark carries over from the previous one.
    ui::TTableBrowserForm protocols;
    protocols.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "SU_ADM"));
    ui::SectionPrepareForm(*section_, protocols);
    ui::TDataSet& section = *protocols.Browser()->DataSet();
    // The dead mark is looked up first and wins if both are present; person 6, dead and under
    // sixteen, expects it.
    const std::string mark = section.HasAttr(qel::kAttrPersonDead)          ? qel::kAttrPersonDead
                             : section.HasAttr(qel::kAttrPersonUnderSixteen) ? qel::kAttrPersonUnderSixteen
                                                                             : "";
    EXPECT_EQ(mark, c.Mark);
  }
}

// The day is passed in, so no card is needed. Born on 1 April 2010 gives 15: the month decides
// before the day. Born today is 0 years, born tomorrow is no value, and both count as under
// sixteen.
TEST_F(PersonAge, BirthdaysAroundTheDayAndLeapDays) {
  const core::TDateTime today = core::EncodeDate(2026, 3, 10);
  const struct {
    core::TDateTime Birth;
    std::optional<int> Years;
    bool Under16;
  } cases[] = {
      {core::EncodeDate(2010, 3, 10), 16, false},
      {core::EncodeDate(2010, 3, 11), 15, true},
      {core::EncodeDate(2010, 4, 1), 15, true},
      {core::EncodeDate(2026, 3, 10), 0, true},
      {core::EncodeDate(2026, 3, 11), std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qel::FullYears(c.Birth, today), c.Years) << c.Birth;
    EXPECT_EQ(qel::IsUnderSixteen(c.Birth, today), c.Under16) << c.Birth;
  }
  // Born on a leap day: 16 on 29 February of a leap year, not yet the day before.
  EXPECT_FALSE(qel::IsUnderSixteen(core::EncodeDate(2008, 2, 29), core::EncodeDate(2024, 2, 29)));
  EXPECT_TRUE(qel::IsUnderSixteen(core::EncodeDate(2008, 2, 29), core::EncodeDate(2024, 2, 28)));
  // 2026 - 2008 is 18, less one because 28 February comes before the birthday's 29th.
  EXPECT_EQ(qel::FullYears(core::EncodeDate(2008, 2, 29), core::EncodeDate(2026, 2, 28)), 17);
}

TEST_F(PersonAge, ANewAppearanceRecordTakesThePersonsSexWhenKnown) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card();
  auto* exterior = card->Root().Add(std::make_unique<ui::TSection_Browser>("Vneshnost"));
  new qel::TFHExterior_PresetSex(*card);
  for (const auto& [person, sex] : {std::pair{std::int64_t{1}, std::string("2")}, std::pair{std::int64_t{2}, std::string()}}) {
    SCOPED_TRACE(person);
    // There is no end-of-data check, so the person sought must be among the seeded rows.
    for (data_->First(); data_->FieldByName("КодЛица").AsInteger() != person; data_->Next()) {
    }
    ui::TTableBrowserForm appearance;
    appearance.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "OB_P_VN"));
    ui::SectionPrepareForm(*exterior, appearance);
    ui::TDataSet& records = *appearance.Browser()->DataSet();
    records.Open();
    // Has to come before Insert, or the new record would start without its presets.
    ui::CreateRecordController(records);  // the controller applies the presets of a new record
    records.Insert();
    const ui::TField& field = records.FieldByName("КодПола");
    EXPECT_EQ(field.IsNull() ? std::string() : std::to_string(field.AsInteger()), sex);
    records.Cancel();
  }
}

// Builds the form without Card(), which would add the missing source.
TEST_F(PersonAge, FullYearsNeedsTheAgeDataSource) {
  data_ = ui::CreateDataSet(Connection(), "O_LICO");
  data_->Open();
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcView);
  EXPECT_THROW(new qel::TFHFullYearsAge(*card), core::EError);
}

}  // namespace
