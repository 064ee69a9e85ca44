// A card requeries its table browser or table data source once at the next idle run after
// its record's field changed, however many changes came before.
#include "qel/core/requeryonfieldchange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/idle.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlText;

class RequeryOnFieldChange : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
  }
  void TearDown() override {
    card_.reset();
    employee_.reset();
    QelSession::TearDown();
  }
  ui::tCommonViewEditForm& OpenEmployeeCard() {
    employee_ = ui::CreateDataSet(Connection(), "SO_OPER");
    employee_->Open();
    card_ = ui::CreateFormByCommand(*employee_, nullptr, "", ui::rcModify);
    return *card_;
  }
  std::unique_ptr<ui::TDataSet> Departments() {
    auto data = ui::CreateDataSet(Connection(), "S_OVD");
    data->Open();
    return data;
  }
  void AddDepartment(const std::string& code) {
    Exec(InsertSql("S_OVD",
                   {{"КодОМ", SqlCode(code)}, {"Терр.орган", SqlCode("01")}, {"ОтдМилиции", SqlText("Новый")}}));
  }
  static int Rows(ui::TDataSet& data) {
    int rows = 0;
    for (data.First(); !data.Eof(); data.Next()) ++rows;
    return rows;
  }

  std::unique_ptr<ui::TDataSet> employee_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
};

TEST_F(RequeryOnFieldChange, TwoChangesBeforeTheIdleRunRequeryOnce) {
  for (const bool browser : {true, false}) {
    SCOPED_TRACE(browser ? "table browser" : "table data source");
    ui::tCommonViewEditForm& card = OpenEmployeeCard();
    ui::TDataSet* watched = nullptr;
    qel::TFHRequeryDataSourceOnFieldChange* handler = nullptr;
    if (browser) {
      auto* grid = card.Root().Add(std::make_unique<ui::TTableBrowser>("TableBrowser_Departments"));
      grid->SetDataSet(Departments());
      watched = grid->DataSet();
      handler = qel::InstallTableBrowserRequery(card, "TableBrowser_Departments", "Имя");
    } else {
      auto holder = card.Root().Add(std::make_unique<ui::TDataSetComponent>("DataSet_Departments"));
      holder->SetDataSet(Departments());
      auto* source = card.Root().Add(std::make_unique<ui::TDataSourceComponent>("DataSource_Departments"));
      source->DataSetName = "DataSet_Departments";
      watched = holder->DataSet();
      handler = qel::InstallTableDataSourceRequery(card, "DataSource_Departments", "Имя");
    }
    const int before = Rows(*watched);
    AddDepartment(browser ? "0102" : "0103");
    core::IdlePump();  // nothing changed: no requery
    EXPECT_EQ(Rows(*watched), before);
    EXPECT_FALSE(handler->RequeryPending());
    card.DataSet()->Edit();
    card.DataSet()->FieldByName("Имя").set_Value(core::Variant("Иван"));
    card.DataSet()->FieldByName("Имя").set_Value(core::Variant("Пётр"));
    card.DataSet()->FieldByName("Отчество").set_Value(core::Variant("Ильич"));  // not watched
    EXPECT_TRUE(handler->RequeryPending());
    core::IdlePump();
    EXPECT_EQ(Rows(*watched), before + 1);
    EXPECT_FALSE(handler->RequeryPending());
    AddDepartment(browser ? "0104" : "0105");
    core::IdlePump();  // the two changes made one requery
    EXPECT_EQ(Rows(*watched), before + 1);
    card_.reset();
  }
}

TEST_F(RequeryOnFieldChange, TheComponentMustBeOfItsKind) {
  ui::tCommonViewEditForm& card = OpenEmployeeCard();
  EXPECT_THROW(qel::InstallTableBrowserRequery(card, "DataSource_Main", "Имя"), core::EContractFailed);
  EXPECT_THROW(qel::InstallTableBrowserRequery(card, "TableBrowser_None", "Имя"), core::EContractFailed);
  EXPECT_THROW(qel::InstallTableDataSourceRequery(card, "DataSource_None", "Имя"), core::EContractFailed);
}

}  // namespace

// The card preparation puts the requery on the patrol register card (its crew browser
// follows "КодПатруля") and on the SNILS card (its person data source "LICO" follows
// "КодЛица"): opened from a browser, the card reads the component's rows again once the
// watched field changes.
TEST_F(RequeryOnFieldChange, PatrolAndSnilsCardsReadTheirDetailAgainWhenTheKeyChanges) {
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", "501"}, {"КатгОбъект", "1"}}));
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", "502"}, {"КатгОбъект", "1"}}));
  Exec(InsertSql("O_LICO", {{"КодЛица", "501"}, {"КодОбъекта", "501"}}));
  Exec(InsertSql("O_LICO", {{"КодЛица", "502"}, {"КодОбъекта", "502"}}));
  Exec(InsertSql("SNILS", {{"КодЛица", "501"}, {"СНИЛС", SqlText("112-233-445 95")}}));
  Exec(InsertSql("SU_PATRL", {{"КодПатруля", "71"}, {"КодОМ", SqlCode(qel_test::TRegionFixture{}.Department)}}));
  Exec(InsertSql("SOST_PAT", {{"id_SOST_PAT", "1"}, {"КодПатруля", "71"}, {"КодСотрудн", "5102"}}));
  struct Case {
    const char* Table;
    const char* Component;
    const char* Field;
    int NewValue;
  };
  for (const Case& c : {Case{"SU_PATRL", "SOST_PAT_TableBrowser", "КодПатруля", 72},
                        Case{"SNILS", "LICO", "КодЛица", 502}}) {
    SCOPED_TRACE(c.Table);
    ui::TTableBrowser browser(std::string("Browser_") + c.Table);
    browser.SetDataSet(ui::CreateDataSet(Connection(), c.Table));
    browser.DataSet()->Open();
    bool shown = false;
    port_->Expect(ui::TPromptKind::ModalForm, browser.DataSet()->GetTableSpec()->Caption(),
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    shown = true;
                    auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                    ui::TDataSet* detail = nullptr;
                    if (auto* grid = card.FindComponentAs<ui::TTableBrowser>(c.Component)) detail = grid->DataSet();
                    if (auto* source = card.FindComponentAs<ui::TDataSourceComponent>(c.Component))
                      detail = source->DataSet();
                    ASSERT_NE(detail, nullptr) << c.Component;
                    // The counter outlives this answer: the handler stays on the detail, which
                    // is read again when the card is cancelled and closed after it.
                    auto reads = std::make_shared<int>(0);
                    core::InstallEventHandler(detail, ui::evDataSetAfterOpen,
                                              core::TEventHandler([reads](core::TComEvent&) { ++*reads; }));
                    core::IdlePump();
                    EXPECT_EQ(*reads, 0);
                    card.DataSet()->FieldByName(c.Field).set_Value(core::Variant(c.NewValue));
                    // A detail linked to the card reads its rows at once; the requery is the
                    // idle run's own read.
                    const int beforeIdle = *reads;
                    core::IdlePump();
                    EXPECT_EQ(*reads, beforeIdle + 1) << "the card's " << c.Component << " was not read again";
                  }));
    browser.PerformRowCommand(ui::rcModify);
    EXPECT_TRUE(shown);
  }
  EXPECT_EQ(port_->Problems(), "");
}

// A card form without the component (a user-defined one may leave it out) opens without
// the requery.
TEST_F(RequeryOnFieldChange, ACardWithoutTheComponentOpensWithoutTheRequery) {
  ui::tCommonViewEditForm& card = OpenEmployeeCard();
  EXPECT_EQ(qel::InstallCardTableDataSourceRequery(card, "LICO", "КодЛица"), nullptr);
  EXPECT_EQ(qel::InstallCardTableBrowserRequery(card, "SOST_PAT_TableBrowser", "КодПатруля"), nullptr);
  auto* grid = card.Root().Add(std::make_unique<ui::TTableBrowser>("TableBrowser_Departments"));
  grid->SetDataSet(Departments());
  EXPECT_NE(qel::InstallCardTableBrowserRequery(card, "TableBrowser_Departments", "Имя"), nullptr);
}
