// The dependent-fields enabler of a card over fields of two datasets, and the desk-menu
// report runner slot.
#include <gtest/gtest.h>

#include <memory>

#include "core/exceptions.h"
#include "memorydataset.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/card.h"
#include "ui/dependentfields.h"
#include "ui/deskmenureport.h"
#include "ui/recordcontroller.h"

using namespace ui;
using namespace ui_test;

namespace {

// Checks how the enabled state of fields in two datasets follows a leading field in one of them,
// and how a desk-menu report call reaches a registered runner. SetUp opens a stored table with two
// persons, an in-memory dataset that is already inserting a row, and a card over the stored table.
// The tests put handlers on the card, change the leading field and read the result back through
// each dataset's record controller. The runner test needs no card; it fills the shared runner slot
// and empties it again before it ends.
class DependentFields : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    AddPerson(c_, 1, "Иванов", 180);
    AddPerson(c_, 2, "Петров", 170);
    ds_ = OpenTable(c_, "PERSONS");
    TFieldInfo flag = TextField("Флаг", "BOOLEAN");
    memory_ = std::make_unique<TMemoryTestDataSet>(&c_, TFieldInfoList{flag});
    memory_->Open();
    memory_->Append();
    card_ = std::make_unique<tCommonViewEditForm>(ds_.get(), nullptr, rcModify);
  }
  // The card goes first because it was built on ds_ and its handlers were given pointers to both
  // datasets. The connection, a plain member, outlives them all.
  void TearDown() override {
    card_.reset();
    memory_.reset();
    ds_.reset();
  }
  // The controller pointer is used without a null test, so a record controller must already exist
  // for the dataset.
  bool Enabled(TDataSet& dataSet, const std::string& field) {
    return GetRecordController(&dataSet)->IsFieldEnabled(field);
  }

  TTestConnection c_{TMode::Server};
  std::unique_ptr<TTestDataSet> ds_;
  std::unique_ptr<TMemoryTestDataSet> memory_;
  std::unique_ptr<tCommonViewEditForm> card_;
};

TEST_F(DependentFields, FieldsOfBothDataSetsFollowTheLeadingFieldOnceSwitchedOn) {
  auto* handler = card_->AddHandler(std::make_unique<TFHBaseDependentFieldsEnable>(
      *card_, *ds_, "Активен", std::vector<TDependentField>{{ds_.get(), "Рост"}, {memory_.get(), "Флаг"}},
      LeadingFieldIsTrue, true));
  // Switched off, it marks nothing.
  EXPECT_TRUE(CreateRecordController(*ds_).IsFieldEnabled("Рост"));
  // Switching on applies the rule at once: both fields are disabled before anything is edited.
  handler->SetEnabled(true);
  EXPECT_FALSE(Enabled(*ds_, "Рост"));
  EXPECT_FALSE(Enabled(*memory_, "Флаг"));

  ds_->Edit();
  ds_->FieldByName("Активен").set_Value(true);
  EXPECT_TRUE(Enabled(*ds_, "Рост"));
  EXPECT_TRUE(Enabled(*memory_, "Флаг"));
  // Gives the flag a value, so that the null test after the disabling edit proves a clear and not
  // a field that was empty all along.
  memory_->FieldByName("Флаг").set_Value(true);

  // The person's edit that disables them clears both.
  ds_->FieldByName("Активен").set_Value(false);
  EXPECT_FALSE(Enabled(*ds_, "Рост"));
  EXPECT_TRUE(ds_->FieldByName("Рост").IsNull());
  EXPECT_TRUE(memory_->FieldByName("Флаг").IsNull());
  ds_->Cancel();

  // Moving to another record disables without clearing.
  ds_->Next();
  // 170 is the second person's height from SetUp. The rule was applied to the new record, but the
  // clearing was not.
  EXPECT_EQ(ds_->FieldByName("Рост").AsInteger(), 170);
  EXPECT_FALSE(Enabled(*ds_, "Рост"));

  // Switched off again, changes are no longer followed.
  handler->SetEnabled(false);
  ds_->Edit();
  ds_->FieldByName("Активен").set_Value(true);
  EXPECT_FALSE(Enabled(*ds_, "Рост"));
  ds_->Cancel();
}

TEST_F(DependentFields, TheCommonFormFollowsAFilledMasterOrItsRuleAndClearsNothing) {
  card_->AddHandler(std::make_unique<TFHDependentFieldsEnable>(*card_, "Фамилия", std::vector<std::string>{"Вес"}));
  // A rule replaces the filled test: the height of 180 is filled, yet the dependent field stays
  // disabled until the height is 2. IsNull comes first so that a cleared height is never read as a
  // number.
  card_->AddHandler(std::make_unique<TFHDependentFieldsEnable>(
      *card_, "Рост", std::vector<std::string>{"ДатаРожд"},
      [](const TField& height) { return !height.IsNull() && height.AsInteger() == 2; }));
  EXPECT_TRUE(Enabled(*ds_, "Вес"));
  EXPECT_FALSE(Enabled(*ds_, "ДатаРожд"));
  ds_->Edit();
  ds_->FieldByName("Вес").set_Value(80.5);
  ds_->FieldByName("Фамилия").Clear();
  EXPECT_FALSE(Enabled(*ds_, "Вес"));
  EXPECT_DOUBLE_EQ(ds_->FieldByName("Вес").AsFloat(), 80.5);
  ds_->FieldByName("Рост").set_Value(2);
  EXPECT_TRUE(Enabled(*ds_, "ДатаРожд"));
  ds_->Cancel();
}

TEST(DeskMenuReport, PrintingWithoutARuntimeSaysSoAndARegisteredRunnerGetsTheTemplate) {
  TTestConnection c{TMode::Server};
  c.Connect();
  auto ds = OpenTable(c, "PERSONS");
  EXPECT_FALSE(HasDeskMenuReportRunner());
  try {
    ExecReportByTemplateFromDeskMenuStorage(core::Variant(std::int64_t{42}), *ds, "Папка");
    ADD_FAILURE() << "printed without a runtime";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), SReportRuntimeNotBuilt);
  }
  core::Variant code;
  TDataSet* data = nullptr;
  std::string folder;
  // The runner writes to locals of this test by reference, so it must be out of the slot before
  // the test returns.
  SetDeskMenuReportRunner([&](const core::Variant& c, TDataSet& d, const std::string& f) {
    code = c;
    data = &d;
    folder = f;
  });
  ExecReportByTemplateFromDeskMenuStorage(core::Variant(std::int64_t{42}), *ds, "Папка");
  EXPECT_EQ(code.AsInt64(), 42);
  EXPECT_EQ(data, ds.get());
  EXPECT_EQ(folder, "Папка");
  // Setting a runner hands back the one it replaces, here the lambda, and a null runner empties
  // the slot.
  EXPECT_TRUE(static_cast<bool>(SetDeskMenuReportRunner(nullptr)));
  EXPECT_FALSE(HasDeskMenuReportRunner());
}

}  // namespace
