// The employee card's person link: a linked employee's name fields are locked; linking
// copies the person's names; unlinking unlocks them and keeps the values; a link dataset
// opened after the card is followed from its opening.
#include <gtest/gtest.h>

#include "qel/incidents/employeeperson.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class EmployeePerson : public qel_test::QelSession {
 protected:
  void TearDown() override {
    card_.reset();
    links_.reset();
    employee_.reset();
    QelSession::TearDown();
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(5)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(5)}, {"КодОбъекта", SqlInt(5)}, {"Фамилия", SqlText("Сидоров")},
                              {"Имя", SqlText("Пётр")}, {"Отчество", SqlText("Ильич")}}));
    for (int code : {77, 78})
      Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(code)}, {"ФИО опера", SqlText("Прежний")}}));
    Exec(InsertSql("LC_SOTR", {{"КодСотрудн", SqlInt(77)}, {"КодЛица", SqlInt(5)}}));
  }
  // The card of the employee with the link data source over LC_SOTR standing on its row
  // (a new row when it has none); open: the link dataset is open before the handler comes.
  void OpenCard(std::int64_t employee, bool open = true) {
    employee_ = ui::CreateDataSet(Connection(), "SO_OPER");
    employee_->Open();
    for (employee_->First(); !employee_->Eof(); employee_->Next())
      if (employee_->FieldByName("КодСотрудн").AsInteger() == employee) break;
    card_ = ui::CreateFormByCommand(*employee_, nullptr, "", ui::rcModify);
    ASSERT_NE(card_, nullptr);
    links_ = ui::CreateDataSet(Connection(), "LC_SOTR");
    auto source = std::make_unique<ui::TDataSourceComponent>("DataSource_LC_SOTR");
    source->LinkedDataSet = links_.get();
    card_->Root().Add(std::move(source));
    if (open) OpenLinks(employee);
    new qel::tfhEmployeePersonHandler(*card_);
  }
  void OpenLinks(std::int64_t employee) {
    links_->Open();
    for (links_->First(); !links_->Eof(); links_->Next())
      if (links_->FieldByName("КодСотрудн").AsInteger() == employee) return;
    links_->Insert();
    links_->FieldByName("КодСотрудн").set_Value(core::Variant(employee));
  }
  bool Locked() { return !ui::GetRecordController(employee_.get())->IsFieldEnabled("ФИО опера"); }
  std::string Name() { return employee_->FieldByName("ФИО опера").AsString(); }

  std::unique_ptr<ui::TDataSet> employee_;
  std::unique_ptr<ui::TDataSet> links_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
};

TEST_F(EmployeePerson, ALinkedEmployeeIsLockedWithoutItsNamesBeingTouched) {
  OpenCard(77);
  EXPECT_TRUE(Locked());
  EXPECT_EQ(Name(), "Прежний");
}

TEST_F(EmployeePerson, LinkingCopiesThePersonsNamesAndUnlinkingUnlocksAndKeepsThem) {
  OpenCard(78);
  EXPECT_FALSE(Locked());
  links_->FieldByName("КодЛица").set_Value(core::Variant(5));
  EXPECT_TRUE(Locked());
  EXPECT_EQ(Name(), "Сидоров");
  EXPECT_EQ(employee_->FieldByName("Имя").AsString(), "Пётр");
  EXPECT_EQ(employee_->FieldByName("Отчество").AsString(), "Ильич");
  links_->FieldByName("КодЛица").Clear();
  EXPECT_FALSE(Locked());
  EXPECT_EQ(Name(), "Сидоров");
  employee_->Cancel();
  links_->Cancel();
}

TEST_F(EmployeePerson, ALinkDataSetOpenedAfterTheCardIsFollowedFromItsOpening) {
  OpenCard(77, false);
  EXPECT_FALSE(Locked());
  OpenLinks(77);
  EXPECT_TRUE(Locked());
}

}  // namespace
