// A card section announces that it is about to show its records before it reads them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/schemabuilder.h"
#include "testconnection.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

TEST(SectionShowRecords, TheEventComesBeforeTheRecordsAreReadFirstAndAgain) {
  ui_test::TTestConnection connection;
  connection.Connect();
  ui_test::AddPerson(connection, 1, "Иванов", 180);
  std::unique_ptr<ui_test::TTestDataSet> rows = ui_test::OpenTable(connection, "PERSONS");
  rows->Close();
  ui::TSection_Browser section("Section_Persons");
  section.SetDataSet(std::move(rows));
  std::vector<std::string> seen;
  core::TEventHandler watch([&](core::TComEvent& event) {
    seen.push_back(section.DataSet()->Active() ? "open" : "closed");
    core::PassEvent(event);
  });
  core::InstallEventHandler(&section, ui::evSectionShowRecords, watch);
  ui::SectionShowRecords(section);
  EXPECT_EQ(seen, std::vector<std::string>{"closed"});
  EXPECT_TRUE(section.DataSet()->Active());
  EXPECT_EQ(section.DataSet()->RecordCount(), 1);
  // The second read sees a person added in between.
  ui_test::AddPerson(connection, 2, "Петров", 170);
  ui::SectionShowRecords(section);
  EXPECT_EQ(seen, (std::vector<std::string>{"closed", "open"}));
  EXPECT_EQ(section.DataSet()->RecordCount(), 2);
  core::RemoveEventHandler(&section, ui::evSectionShowRecords, watch);
  // A section without a dataset only announces.
  ui::TSection_Browser empty("Section_Organizations");
  bool announced = false;
  core::TEventHandler note([&](core::TComEvent& event) {
    announced = true;
    core::PassEvent(event);
  });
  core::InstallEventHandler(&empty, ui::evSectionShowRecords, note);
  ui::SectionShowRecords(empty);
  EXPECT_TRUE(announced);
}

// The layout kind: the section's attribute unless a handler answers.
TEST(SectionLayoutKind, AHandlersAnswerComesBeforeTheSectionsAttribute) {
  ui::TSection_Browser section("Section_X");
  EXPECT_EQ(ui::SectionLayoutKind(section), "");
  section.set_Attr(ui::kLayoutKindAttr, core::Variant(std::string("O_LICO")));
  EXPECT_EQ(ui::SectionLayoutKind(section), "O_LICO");
  core::InstallEventHandler(&section, ui::evSectionLayoutKind, core::TEventHandler([](core::TComEvent& e) {
                              e.DataAs<ui::TSectionLayoutKindEvent>()->LayoutKind = "O_SOBIT";
                              e.Handled = true;
                            }));
  EXPECT_EQ(ui::SectionLayoutKind(section), "O_SOBIT");
}

// Opening sections of a card: owners (the card's table) and their items, linked by the
// owner's "Связь" to the item's "Владелец".
dataschema::IDBSchemaSpecPtr SectionOpenSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("OWNERS")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Связь", "INTEGER")
      .Field("Имя", "STRING", 40)
      .Table("ITEMS")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Владелец", "INTEGER")
      .Field("Имя", "STRING", 40)
      .Field("Текст", "STRING", 40)
      .Build();
}

class SectionOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Connect();
    connection_.Exec(
        "INSERT INTO OWNERS VALUES (1, 10, 'Первый'), (2, 20, 'Второй');"
        "INSERT INTO ITEMS VALUES (1, 10, 'а', 'а'), (2, 10, 'б', 'б'), (3, 20, 'в', 'в');");
    owners_ = ui::CreateDataSet(connection_, "OWNERS");
    owners_->Open();
    card_ = std::make_unique<ui::tCommonViewEditForm>(owners_.get(), nullptr, ui::rcModify);
    items_ = card_->Root().Add(std::make_unique<ui::TSection_Browser>("Section_Items"));
    items_->TableName = "ITEMS";
    items_->MasterFields = "Связь";
    items_->DetailFields = "Владелец";
  }
  std::string Shown() const {
    ui::TDataSet& rows = *items_->DataSet();
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next()) out += rows.FieldByName("Текст").AsString();
    return out;
  }
  ui_test::TTestConnection connection_{ui_test::TMode::Server, SectionOpenSchema()};
  std::unique_ptr<ui::TDataSet> owners_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
  ui::TSection_Browser* items_ = nullptr;
};

TEST_F(SectionOpening, TheSectionPreparesItsDataSetAndFormOnceAndShowsTheCardRecordsRowsEachTime) {
  std::vector<std::string> seen;
  core::InstallEventHandler(items_, ui::evSectionPrepareDataSet, core::TEventHandler([&](core::TComEvent& e) {
                              auto* rows = e.DataAs<ui::TDataSet>();
                              seen.push_back(std::string("dataset ") + (rows->Active() ? "open" : "closed"));
                              EXPECT_NE(ui::GetRecordController(rows), nullptr);
                              core::PassEvent(e);
                            }));
  core::InstallEventHandler(items_, ui::evSectionPrepareForm, core::TEventHandler([&](core::TComEvent& e) {
                              auto* form = dynamic_cast<ui::TTableBrowserForm*>(e.DataAs<ui::TForm>());
                              ASSERT_NE(form, nullptr);
                              EXPECT_EQ(form->Browser(), items_);
                              EXPECT_EQ(form->Browser()->DataSet(), items_->DataSet());
                              seen.push_back("form");
                              core::PassEvent(e);
                            }));
  ui::TForm& form = ui::OpenSection(*items_);
  EXPECT_EQ(&form, items_->SectionForm());
  EXPECT_EQ(seen, (std::vector<std::string>{"dataset closed", "form"}));
  EXPECT_TRUE(ui::IsSectionDataSet(items_->DataSet()));
  EXPECT_EQ(Shown(), "аб");
  owners_->Next();
  EXPECT_EQ(Shown(), "в") << "the rows follow the card's record";
  // Opened again: nothing is prepared twice, the rows are read again.
  connection_.Exec("INSERT INTO ITEMS VALUES (4, 20, 'г', 'г')");
  ui::TDataSet* rows = items_->DataSet();
  EXPECT_EQ(&ui::OpenSection(*items_), &form);
  EXPECT_EQ(items_->DataSet(), rows);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(Shown(), "вг");
  // A section outside any card cannot open.
  ui::TSection_Browser stray("Section_Stray");
  stray.TableName = "ITEMS";
  EXPECT_THROW(ui::OpenSection(stray), core::EContractFailed);
}

TEST_F(SectionOpening, ANewRowTakesTheLinkedValueFixedUnlessTheFieldEventSaysOtherwise) {
  ui::OpenSection(*items_);
  ui::TDataSet& rows = *items_->DataSet();
  rows.Insert();
  EXPECT_EQ(rows.FieldByName("Владелец").get_Value().AsInt(), 10);
  EXPECT_FALSE(ui::GetRecordController(&rows)->IsFieldEnabled("Владелец"));
  EXPECT_TRUE(rows.FieldByName("Имя").IsNull()) << "a field outside the link is left alone";
  rows.Cancel();
  // A handler of the per-field question frees the linked field and takes the card's name.
  std::vector<std::string> asked;
  core::InstallEventHandler(&rows, ui::evSectionFieldFromMaster, core::TEventHandler([&](core::TComEvent& e) {
                              auto* question = e.DataAs<ui::TFieldQuestion>();
                              const std::string name = question->Field->FieldName();
                              asked.push_back(name + (question->Answer ? "+" : "-"));
                              if (name == "Владелец" || name == "Имя") {
                                question->Answer = name == "Имя";
                                e.Handled = true;
                                return;
                              }
                              core::PassEvent(e);
                            }));
  rows.Insert();
  EXPECT_EQ(asked, (std::vector<std::string>{"ID-", "Владелец+", "Имя-", "Текст-"}));
  EXPECT_TRUE(rows.FieldByName("Владелец").IsNull());
  EXPECT_EQ(rows.FieldByName("Имя").AsString(), "Первый");
  EXPECT_TRUE(ui::GetRecordController(&rows)->IsFieldEnabled("Имя"));
  rows.Cancel();
}

TEST_F(SectionOpening, ANewCardRecordIsPostedFirstUnlessTheSectionNeedsNoStoredRecord) {
  struct Case {
    const char* name;
    bool limited;
    bool postNewMaster;
    bool refuse;
    bool posted;
  };
  const Case cases[] = {
      {"request-limited", true, true, false, true},
      {"request-limited, setting off", true, false, false, false},
      {"not request-limited", false, true, false, false},
      {"the post refused", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = std::make_unique<ui::TSection_Browser>(std::string("Section_") + c.name);
    section->TableName = "ITEMS";
    if (c.limited) {
      section->MasterFields = "Связь";
      section->DetailFields = "Владелец";
    }
    section->PostNewMaster = c.postNewMaster;
    ui::TSection_Browser* opened = card_->Root().Add(std::move(section));
    core::TEventHandler refuse([](core::TComEvent&) { throw core::EError("Нельзя"); });
    if (c.refuse) core::InstallEventHandler(owners_.get(), ui::evDataSetBeforePost, refuse);
    owners_->Insert();
    owners_->FieldByName("ID").set_Value(core::Variant(3));
    owners_->FieldByName("Связь").set_Value(core::Variant(20));
    if (c.refuse) {
      EXPECT_THROW(ui::OpenSection(*opened), core::EError);
      EXPECT_EQ(opened->DataSet(), nullptr);
      EXPECT_EQ(opened->SectionForm(), nullptr);
      core::RemoveEventHandler(owners_.get(), ui::evDataSetBeforePost, refuse);
    } else {
      ui::OpenSection(*opened);
    }
    EXPECT_EQ(owners_->State() == ui::dsInsert, !c.posted);
    if (owners_->State() == ui::dsInsert) owners_->Cancel();
    connection_.Exec("DELETE FROM OWNERS WHERE ID = 3");
  }
}

}  // namespace
