// The field-validator chain on record controllers the framework makes on the in-process
// route: what each table's controller gets, in order, from the chain, the named
// factories of other units (recorded here) and the dictionary-marked dates.
#include "qel/core/qelfieldvalidators.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "card_session.h"
#include "core/exceptions.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/recordcontrollercreated.h"
#include "ui/card.h"
#include "ui/recordcontroller.h"

namespace {

// What a controller holds, each validator by class and, for a date validator, its field.
std::vector<std::string> Attached(const ui::TDataSetRecordController& controller) {
  std::vector<std::string> names;
  for (const auto& validator : controller.Validators()) {
    std::string name = validator->ClassName();
    if (name == "TDenyDatesGreaterThanCurrentValidator")
      name += " " + static_cast<const qel::TDenyDatesGreaterThanCurrentValidator&>(*validator).FieldName();
    names.push_back(name);
  }
  return names;
}

class FieldValidatorChain : public qel_test::CardSession {
 protected:
  void SetUp() override {
    CardSession::SetUp();
    // Every named factory records its call as a validator-less entry.
    for (const std::string& name : qel::FieldValidatorsFactoryNames())
      qel::SetFieldValidatorsFactory(name, [this, name](ui::TDataSetRecordController&) { factories_.push_back(name); });
  }

  // The controller the framework makes for a fresh dataset of the table or object.
  std::vector<std::string> ValidatorsOf(const std::string& tableOrObject) {
    factories_.clear();
    datasets_.push_back(ui::CreateDataSet(Connection(), tableOrObject));
    // A table's dataset reports the name in the letter case it was given.
    if (datasets_.back()->GetTableSpec()) datasets_.back()->SetTableName(tableOrObject);
    return Attached(ui::CreateRecordController(*datasets_.back()));
  }

  std::vector<std::string> factories_;
  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
};

struct TChainCase {
  const char* Table;
  std::vector<std::string> Validators;
  std::vector<std::string> Factories;
};

TEST_F(FieldValidatorChain, EachTableGetsTheValidatorsOfItsFirstEntry) {
  const TChainCase cases[] = {
      {"OBJECT_PERSON", {"TPersonFieldsValidator"}, {}},
      // Persons are tested by the object name alone: the bare table gets no person
      // validators, only its dictionary-marked date.
      {"O_LICO", {"TDenyDatesGreaterThanCurrentValidator ДатаСмерт"}, {}},
      {"o_sobit",
       {},
       {"TEventFieldsValidator", "CreateEventDecisionEditableFieldsValidators", "TFVEventFillCauseCodeValidator"}},
      {"OBJECT_EVENT",
       {},
       {"TEventFieldsValidator", "CreateEventDecisionEditableFieldsValidators", "TFVEventFillCauseCodeValidator"}},
      {"O_ORGANZ", {"TOrganizationFieldsValidator"}, {}},
      {"OBJECT_ORGANIZATION", {"TOrganizationFieldsValidator"}, {}},
      {"o_tel", {"TPhoneNumberFieldValidator"}, {}},
      {"SU_IVS",
       {"TDenyDatesGreaterThanCurrentValidator ДатаДостав", "TDenyDatesGreaterThanCurrentValidator ДатаРегист",
        "TDenyDatesGreaterThanCurrentValidator ДатаРегУД", "TDenyDatesGreaterThanCurrentValidator ДатаДокУб",
        "TDenyDatesGreaterThanCurrentValidator ДатаНаправ"},
       {"TArticleFieldValidator"}},
      {"LC_D_PRF", {"TProfAccFieldsValidator", "TVAProfAcc_PersonLivesInAdmite"}, {}},
      {"NZ_FORML", {"TFFUASFieldsValidator"}, {}},
      {"A_RELAT", {"TRelationStopDateFieldsValidator"}, {}},
      {"SNILS", {"TSNILSValidator"}, {}},
      {"SU_ADM", {}, {"CreateFieldValidators_SU_ADM"}},
      {"O_ADRESS", {}, {"CreateFieldValidators_Address"}},
      {"USERS", {}, {"TUsersFieldsValidator"}},
      {"ADM_DIR", {}, {"CreateFieldValidators_ADM_DIR"}},
      {"OBJECT_WEAPON", {}, {"TWeaponFieldsValidator"}},
      // Weapons, too, only by the object name.
      {"O_ORUJ", {}, {}},
      // A table of no entry, without marked dates.
      {"SETTINGS", {}, {}},
  };
  for (const TChainCase& c : cases) {
    EXPECT_EQ(ValidatorsOf(c.Table), c.Validators) << c.Table;
    EXPECT_EQ(factories_, c.Factories) << c.Table;
  }
}

TEST_F(FieldValidatorChain, EmptyFactoriesAreSkippedAndTheEntryStillEndsTheWalk) {
  qel::SetFieldValidatorsFactory("TArticleFieldValidator", nullptr);
  EXPECT_EQ(ValidatorsOf("SU_IVS").size(), 5u);
  EXPECT_TRUE(factories_.empty());
  qel::ClearFieldValidatorsFactories();
  EXPECT_TRUE(ValidatorsOf("O_SOBIT").empty());
  EXPECT_TRUE(factories_.empty());
}

TEST_F(FieldValidatorChain, TheFactoryNamesAreThoseTheChainCallsAndNoOthers) {
  const std::vector<std::string> names = qel::FieldValidatorsFactoryNames();
  for (const char* name : {"CreateFieldValidators_SU_ADM", "CreateFieldValidators_IVS_ADV", "TIVS_MOVEFieldsValidator",
                           "CreateFieldValidators_XML_JOBS", "TArticleFieldValidator"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // Validators this unit builds itself are no factories to fill.
  for (const char* name : {"TPersonFieldsValidator", "TSNILSValidator"})
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_THROW(qel::SetFieldValidatorsFactory("TPersonFieldsValidator", [](ui::TDataSetRecordController&) {}),
               core::EContractFailed);
}

TEST_F(FieldValidatorChain, TheSchedulerValidatorsComeFirst) {
  std::vector<std::string> order;
  qel::SetSchedulerFieldValidatorsFactory([&](ui::TDataSetRecordController&) { order.push_back("scheduler"); });
  qel::SetFieldValidatorsFactory("CreateFieldValidators_SU_ADM",
                                 [&](ui::TDataSetRecordController&) { order.push_back("protocol"); });
  ValidatorsOf("SU_ADM");
  qel::SetSchedulerFieldValidatorsFactory(nullptr);
  EXPECT_EQ(order, (std::vector<std::string>{"scheduler", "protocol"}));
}

TEST_F(FieldValidatorChain, APersonCardRefusesAFutureBirthDateWhenPosted) {
  RegisterEmptyFrame("{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}");
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*persons, persons.get(), {}, ui::rcModify);
  ASSERT_NE(card, nullptr);
  ui::TDataSetRecordController* controller = ui::GetRecordController(persons.get());
  ASSERT_NE(controller, nullptr);
  // The card's dataset stands on the person's table, whose marked death date is checked too.
  EXPECT_EQ(Attached(*controller),
            (std::vector<std::string>{"TDenyDatesGreaterThanCurrentValidator ДатаСмерт", "TPersonFieldsValidator"}));
  persons->Edit();
  persons->FieldByName("ДатаРожден").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 11)));
  // The final check before the record is written.
  try {
    controller->ValidateRecord();
    ADD_FAILURE() << "not refused";
  } catch (const ui::EAbortValidation& e) {
    EXPECT_STREQ(e.what(), "Дата рождения (11.03.2026) не должна быть больше текущей (10.03.2026).");
  }
  persons->FieldByName("ДатаРожден").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 10)));
  EXPECT_NO_THROW(controller->ValidateRecord());
  persons->Cancel();
}

TEST_F(FieldValidatorChain, ADictionaryMarkedDateIsRefusedOnATableOfNoEntry) {
  std::unique_ptr<ui::TDataSet> persons = Open("O_LICO");
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*persons);
  persons->First();
  persons->Edit();
  persons->FieldByName("ДатаСмерт").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 4, 1)));
  port_->Expect(ui::TPromptKind::MessageBox, "Дата смерти (01.04.2026) не должна быть больше текущей (10.03.2026).",
                ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_FALSE(controller.Post());
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
