// Calculated fields: added when the dataset makes its fields, computed by the dataset's
// "FQ7UXR3UX" handlers for the record it stands on or edits, read-only, never written.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/events.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/shellsurface.h"
#include "test_main_env.h"
#include "testconnection.h"

using namespace ui;
using namespace ui_test;

namespace {

// The handler that adds the field and the lookups in the tests share this name, so the two cannot
// drift apart.
const char* const kCalcFieldName = "РостТекст";

// Adds "РостТекст" whenever the dataset makes its fields and computes it from Рост.
class TCalcFieldHeightText : public core::TWBaseClass {
 public:
  // The fixture builds this object before it opens the dataset, because the field is added only in
  // answer to the bind event.
  explicit TCalcFieldHeightText(TDataSet& dataSet) : dataSet_(dataSet) {
    core::InstallEventHandler(&dataSet_, evDataSetBindFields, core::EventMethod(this, &TCalcFieldHeightText::OnBind));
    core::InstallEventHandler(&dataSet_, evDataSetCalcFields, core::EventMethod(this, &TCalcFieldHeightText::OnCalc));
  }
  ~TCalcFieldHeightText() override {
    core::RemoveEventHandler(&dataSet_, evDataSetBindFields, core::EventMethod(this, &TCalcFieldHeightText::OnBind));
    core::RemoveEventHandler(&dataSet_, evDataSetCalcFields, core::EventMethod(this, &TCalcFieldHeightText::OnCalc));
  }
  // Counts the runs of OnCalc, so that a test can show that reading a closed dataset starts no
  // calculation.
  int Calculations = 0;

 private:
  void OnBind(core::TComEvent& event) {
    // The event carries a flag, and with the flag clear the handler leaves the dataset's fields as
    // they are.
    if (!event.DataAs<TDataSetBindFieldsData>()->Flag) return;
    TFieldInfo info;
    info.Name = kCalcFieldName;
    info.TypeId = "STRING";
    info.Size = 24;
    dataSet_.AddCalculatedField(info);
  }
  void OnCalc(core::TComEvent&) {
    ++Calculations;
    // FieldByName gives the current value, which during an edit is the one in the edit buffer, so
    // the same code serves browsing and editing.
    TField& height = dataSet_.FieldByName("Рост");
    // Writing the field is accepted here because the call comes from within the calculation;
    // elsewhere the same set_Value raises EFieldError. A height of 180 becomes "180 см", and a
    // null height stays null instead of leaving a bare " см".
    dataSet_.FieldByName(kCalcFieldName).set_Value(height.IsNull() ? core::Variant::Null()
                                                                   : core::Variant(height.AsString() + " см"));
  }
  TDataSet& dataSet_;
};

class CalculatedFields : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Connect();
    AddPerson(connection_, 1, "Иванов", 180);
    AddPerson(connection_, 2, "Петров", 170);
    persons_ = std::make_unique<TTestDataSet>(&connection_);
    persons_->SetTableName("PERSONS");
    // The handlers have to be in place before Open, or the fields would be made without the
    // calculated one.
    heightText_ = std::make_unique<TCalcFieldHeightText>(*persons_);
    persons_->Open();
  }
  void TearDown() override {
    persons_.reset();
    heightText_.reset();
  }

  TTestConnection connection_;
  std::unique_ptr<TTestDataSet> persons_;
  std::unique_ptr<TCalcFieldHeightText> heightText_;
};

TEST_F(CalculatedFields, FollowTheRecordAndItsEditsAndStandBesideTheRequestsFields) {
  // This reference is used across Next, Edit and Post, but after Requery the field is looked up by
  // name again, since the fields are then made anew.
  TField& text = persons_->FieldByName(kCalcFieldName);
  EXPECT_TRUE(text.Calculated());
  EXPECT_TRUE(text.ReadOnly());
  EXPECT_FALSE(persons_->FieldByName("Рост").Calculated());
  EXPECT_EQ(persons_->FieldCount(), 8) << "the request's fields only";
  // Calculated fields have a count and an index of their own, so the first one is number 0 here
  // and not number 8 after the request's fields.
  ASSERT_EQ(persons_->CalculatedFieldCount(), 1);
  EXPECT_EQ(&persons_->CalculatedFields(0), &text);
  EXPECT_EQ(text.AsString(), "180 см");
  persons_->Next();
  EXPECT_EQ(text.AsString(), "170 см");
  // While editing the value follows the edit buffer, and the post writes the record only.
  persons_->Edit();
  // Nothing is posted yet, so "171 см" can only have come from the edit buffer; the stored height
  // is still 170.
  persons_->FieldByName("Рост").set_Value(171);
  EXPECT_EQ(text.AsString(), "171 см");
  // The text has moved from "170 см" to "171 см", yet the field does not report itself as changed
  // by the edit.
  EXPECT_FALSE(text.FieldChanged());
  persons_->FieldByName("Рост").Clear();
  EXPECT_TRUE(text.IsNull());
  persons_->FieldByName("Рост").set_Value(172);
  persons_->Post();
  EXPECT_EQ(text.AsString(), "172 см");
  auto stored = OpenTable(connection_, "PERSONS");
  // The edit was made after one Next, on the second and last row, so Last brings the fresh dataset
  // to the record that was posted.
  stored->Last();
  EXPECT_EQ(stored->FieldByName("Рост").AsInteger(), 172);
  EXPECT_EQ(stored->FindField(kCalcFieldName), nullptr) << "a dataset without the handler has none";
  // Made anew with the fields, the field is there once again.
  persons_->Requery();
  ASSERT_EQ(persons_->CalculatedFieldCount(), 1);
  // Requery puts the dataset back on its first row, hence 180 and not the 172 just posted.
  EXPECT_EQ(persons_->FieldByName(kCalcFieldName).AsString(), "180 см");
  // A closed dataset asks nothing.
  const int before = heightText_->Calculations;
  persons_->Close();
  EXPECT_TRUE(persons_->FieldByName(kCalcFieldName).get_Value().IsNull());
  EXPECT_EQ(heightText_->Calculations, before);
}

TEST_F(CalculatedFields, AreWrittenOnlyByTheirCalculation) {
  TField& text = persons_->FieldByName(kCalcFieldName);
  persons_->Edit();
  // The dataset is in edit state at this point, so the refusal comes from the field being
  // calculated and not from a missing Edit.
  EXPECT_EQ(MessageOf<EFieldError>([&] { text.set_Value("200 см"); }),
            "Поле \"РостТекст\" вычисляемое: его значение задаёт расчёт полей набора данных");
  persons_->Cancel();
  TFieldInfo twice;
  twice.Name = "ростТекст";
  twice.TypeId = "STRING";
  // The name differs from the existing field in the case of its first letter alone, which shows
  // that the duplicate check ignores case. The next call collides with a field of the request
  // instead.
  EXPECT_THROW(persons_->AddCalculatedField(twice), core::EContractFailed);
  EXPECT_THROW(persons_->AddCalculatedField(TFieldInfo{"Рост", "STRING"}), core::EContractFailed);
  // An edit frame shows the field but the person cannot type into it.
  std::unique_ptr<tCommonViewEditForm> card = CreateFormByCommand(*persons_, nullptr, {}, rcModify);
  ASSERT_NE(card, nullptr);
  auto frame = std::make_unique<TDBEditFrame>("DBEditFrame_HeightText");
  // The frame reaches the card's dataset through the name of this data source; the check on
  // DataSetOf below confirms that the name was resolved.
  frame->DataSourceName = "DataSource_Main";
  frame->FieldName = kCalcFieldName;
  TDBEditFrame* shown = card->Root().Add(std::move(frame));
  ASSERT_EQ(card->DataSetOf(*shown), persons_.get());
  EXPECT_EQ(card->DataSetOf(*shown)->FieldByName(shown->FieldName).AsString(), "180 см");
  // Typing is refused by the input with EShellError, before any EFieldError from the field could
  // arise.
  EXPECT_EQ(MessageOf<EShellError>([&] { TypeEditText(*card, "DBEditFrame_HeightText", "1"); }),
            "Поле ввода \"DBEditFrame_HeightText\" недоступно для изменения");
  EXPECT_EQ(persons_->FieldByName(kCalcFieldName).AsString(), "180 см");
  card->CloseCard(mrCancel);
}

}  // namespace
