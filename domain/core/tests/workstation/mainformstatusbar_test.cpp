// The status bar panels of the logged-in employee and department, filled at login and
// emptied at logout on a middleware session.
#include "qel/core/mainformstatusbar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/authorization.h"
#include "ui/components.h"
#include "ui/displaycontrols.h"
#include "ui/form.h"

namespace {

using qel_test::SqlInt;
using qel_test::SqlText;

// Drives the panels through events: ShowMainForm builds a form, with or without the bar, and sends
// evMainFormShown, after which SignIn and LogOut change the bar's texts in place. LoginInSetUp
// answers false so that a test can show the form first and compare the panels before and after the
// login. The handlers are installed once the base session stands and removed before it goes down,
// and the form is destroyed ahead of both.
class StatusBar : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(qel_test::UpdateSql(
        "SO_OPER", {{"ФИО опера", SqlText("Петров")}, {"Имя", SqlText("Пётр")}, {"Отчество", SqlText("Ильич")}},
        "КодСотрудн", SqlInt(qel_test::TRegionFixture().EmployeeCode)));
  }
  void SetUp() override {
    QelSession::SetUp();
    qel::InstallExtendedInfoToStatusBar();
    qel::InstallExtendedInfoToStatusBar();  // once is enough
  }
  void TearDown() override {
    main_.reset();
    qel::RemoveExtendedInfoToStatusBar();
    QelSession::TearDown();
  }
  ui::TTBXStatusBar* ShowMainForm(bool withStatusBar) {
    main_ = std::make_unique<ui::TForm>("MainForm");
    ui::TTBXStatusBar* bar = nullptr;
    if (withStatusBar) {
      bar = main_->Root().Add(std::make_unique<ui::TTBXStatusBar>(qel::kMainStatusBarName));
      bar->Panels = {"Готово", "NUM", "Сервер"};
    }
    core::SendEvent(nullptr, qel::evMainFormShown, main_.get());
    return bar;
  }
  std::unique_ptr<ui::TForm> main_;
};

TEST_F(StatusBar, LoginFillsTheTwoPanelsAndLogoutEmptiesThem) {
  ui::TTBXStatusBar* bar = ShowMainForm(true);
  // Two empty panels go in before the last one, so "Сервер" moves from index 2 to index 4. The
  // exact comparison would also show a second pair added by the repeated install.
  EXPECT_EQ(bar->Panels, (std::vector<std::string>{"Готово", "NUM", "", "", "Сервер"}));
  SignIn();
  EXPECT_EQ(bar->Panels, (std::vector<std::string>{"Готово", "NUM", "Сотрудник: Петров Пётр Ильич",
                                                   "Отдел полиции: \"Отдел полиции № 1\"", "Сервер"}));
  Connection().GetAuthorization()->LogOut();
  EXPECT_EQ(bar->Panels, (std::vector<std::string>{"Готово", "NUM", "", "", "Сервер"}));
  main_.reset();  // the panels' object goes with the main form: a later login finds none
  SignIn();
}

TEST_F(StatusBar, AMissingRowLeavesItsPanelEmpty) {
  // The department's text does not depend on the employee's row, so only panel 2 stays empty.
  Exec("DELETE FROM " + qel_test::NativeTable("SO_OPER"));
  ui::TTBXStatusBar* bar = ShowMainForm(true);
  SignIn();
  EXPECT_EQ(bar->Panels[2], "");
  EXPECT_EQ(bar->Panels[3], "Отдел полиции: \"Отдел полиции № 1\"");
}

TEST_F(StatusBar, MainFormWithoutTheBarGetsNothingAndAnotherKindIsRefused) {
  ShowMainForm(false);
  // The bar is looked for, not created, and the login that follows has to pass without panels.
  EXPECT_EQ(main_->Root().Children().size(), 0u);
  SignIn();
  main_ = std::make_unique<ui::TForm>("MainForm");
  // The label carries the bar's name, so the lookup finds it and the refusal must come from the
  // type check.
  main_->Root().Add(std::make_unique<ui::TLabel>(qel::kMainStatusBarName));
  try {
    core::SendEvent(nullptr, qel::evMainFormShown, main_.get());
    ADD_FAILURE() << "a label was taken for the status bar";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Компонент \"MainStatusBar\" должен быть типа \"TTBXStatusBar\".");
  }
}

}  // namespace
