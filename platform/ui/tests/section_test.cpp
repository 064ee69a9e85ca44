// A card section announces that it is about to show its records before it reads them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "testconnection.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/components.h"
#include "ui/layout.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

// Follows a card section from the announcement that it will show records to its opened form.
// SectionShowRecords sends an event and then opens or rereads the section's dataset. OpenSection
// finds the card, posts a new card record where the section needs it stored, prepares a dataset
// linked to the current record and a form, and reuses both on later calls. Handlers on the
// section, its dataset or the application can step in on the way. The SectionOpening fixture gives
// these tests one card of two persons with a journal section.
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
  // With neither an attribute nor a handler the kind is empty, not an error.
  EXPECT_EQ(ui::SectionLayoutKind(section), "");
  section.set_Attr(ui::kLayoutKindAttr, core::Variant(std::string("O_LICO")));
  EXPECT_EQ(ui::SectionLayoutKind(section), "O_LICO");
  // The attribute set above stays in place, so the new answer shows which of the two has priority.
  core::InstallEventHandler(&section, ui::evSectionLayoutKind, core::TEventHandler([](core::TComEvent& e) {
                              e.DataAs<ui::TSectionLayoutKindEvent>()->LayoutKind = "O_SOBIT";
                              e.Handled = true;
                            }));
  EXPECT_EQ(ui::SectionLayoutKind(section), "O_SOBIT");
}

// Opening sections of a card of persons: the journal rows whose "Операция" is the
// person's "Рост".
class SectionOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    connection_.Connect();
    // The heights 10 and 20 act as link keys: journal rows 1 and 2 carry 10 and belong to the
    // first person, row 3 carries 20 and belongs to the second.
    ui_test::AddPerson(connection_, 1, "Иванов", 10);
    ui_test::AddPerson(connection_, 2, "Петров", 20);
    connection_.Exec("INSERT INTO JOURNAL VALUES (1, 'а', 10), (2, 'б', 10), (3, 'в', 20)");
    persons_ = ui::CreateDataSet(connection_, "PERSONS");
    // The sort makes the order certain: the tests rely on person 1 being current after Open and on
    // Next leading to person 2.
    ui::DataSetLayout(*persons_)->AddSort("ID");
    persons_->Open();
    card_ = std::make_unique<ui::tCommonViewEditForm>(persons_.get(), nullptr, ui::rcModify);
    // The card owns the section; journal_ is a borrowed pointer that stays valid as long as card_
    // does.
    journal_ = card_->Root().Add(std::make_unique<ui::TSection_Browser>("Section_Journal"));
    journal_->TableName = "JOURNAL";
    // The master field is read from the card's record and the detail field is matched in the
    // section's table.
    journal_->MasterFields = "Рост";
    journal_->DetailFields = "Операция";
  }
  // Joins the "Таблица" letters of the rows in order, which gives a short fingerprint of what the
  // section shows. It needs a section already opened with a table, and leaves the dataset at its
  // end.
  std::string Shown() const {
    ui::TDataSet& rows = *journal_->DataSet();
    std::string out;
    for (rows.First(); !rows.Eof(); rows.Next()) out += rows.FieldByName("Таблица").AsString();
    return out;
  }
  ui_test::TTestConnection connection_;
  std::unique_ptr<ui::TDataSet> persons_;
  // Declared after persons_, so the card is destroyed before the dataset it edits.
  std::unique_ptr<ui::tCommonViewEditForm> card_;
  ui::TSection_Browser* journal_ = nullptr;
};

TEST_F(SectionOpening, TheSectionPreparesItsDataSetAndFormOnceAndShowsTheCardRecordsRowsEachTime) {
  std::vector<std::string> seen;
  core::InstallEventHandler(journal_, ui::evSectionPrepareDataSet, core::TEventHandler([&](core::TComEvent& e) {
                              auto* rows = e.DataAs<ui::TDataSet>();
                              // At this moment the dataset must still be closed, so that a handler
                              // can change it before the rows are read, and its record controller
                              // must already be attached.
                              seen.push_back(std::string("dataset ") + (rows->Active() ? "open" : "closed"));
                              EXPECT_NE(ui::GetRecordController(rows), nullptr);
                              core::PassEvent(e);
                            }));
  core::InstallEventHandler(journal_, ui::evSectionPrepareForm, core::TEventHandler([&](core::TComEvent& e) {
                              auto* form = dynamic_cast<ui::TTableBrowserForm*>(e.DataAs<ui::TForm>());
                              ASSERT_NE(form, nullptr);
                              // When the form is announced, its browser is the section itself and
                              // the dataset is already in place.
                              EXPECT_EQ(form->Browser(), journal_);
                              EXPECT_EQ(form->Browser()->DataSet(), journal_->DataSet());
                              seen.push_back("form");
                              core::PassEvent(e);
                            }));
  ui::TForm& form = ui::OpenSection(*journal_);
  EXPECT_EQ(&form, journal_->SectionForm());
  // The order is part of the contract: first the dataset, still closed, then the form.
  EXPECT_EQ(seen, (std::vector<std::string>{"dataset closed", "form"}));
  EXPECT_TRUE(ui::IsSectionDataSet(journal_->DataSet()));
  EXPECT_EQ(Shown(), "аб");
  persons_->Next();
  EXPECT_EQ(Shown(), "в") << "the rows follow the card's record";
  // Opened again: nothing is prepared twice, the rows are read again.
  connection_.Exec("INSERT INTO JOURNAL VALUES (4, 'г', 20)");
  // Remembered so that the second opening can be shown to keep the same dataset object, not an
  // equal one.
  ui::TDataSet* rows = journal_->DataSet();
  EXPECT_EQ(&ui::OpenSection(*journal_), &form);
  EXPECT_EQ(journal_->DataSet(), rows);
  EXPECT_EQ(seen.size(), 2u);
  // Person 2 is current, so the rows with key 20 are shown: the old one and the one just inserted.
  EXPECT_EQ(Shown(), "вг");
  // A section outside any card cannot open.
  ui::TSection_Browser stray("Section_Stray");
  stray.TableName = "JOURNAL";
  // The table name is set, so what is lacking here is the card.
  EXPECT_THROW(ui::OpenSection(stray), core::EContractFailed);
}

TEST_F(SectionOpening, ANewRowTakesTheLinkedValueFixedUnlessTheFieldEventSaysOtherwise) {
  ui::OpenSection(*journal_);
  ui::TDataSet& rows = *journal_->DataSet();
  // A handler of the per-field question leaves the linked field free.
  std::vector<std::string> asked;
  // The question arrives with a proposed answer, logged as a plus or minus. Setting it to false
  // and marking the event handled keeps the master's value out of the field.
  core::TEventHandler keepFree([&](core::TComEvent& e) {
    auto* question = e.DataAs<ui::TFieldQuestion>();
    asked.push_back(question->Field->FieldName() + (question->Answer ? "+" : "-"));
    question->Answer = false;
    e.Handled = true;
  });
  // The handler belongs on the section's dataset, not on the section, and must be there before the
  // row is started.
  core::InstallEventHandler(&rows, ui::evSectionFieldFromMaster, keepFree);
  rows.Insert();
  // One entry: just the linked field is asked about, and the proposal is to fill it.
  EXPECT_EQ(asked, std::vector<std::string>{"Операция+"});
  EXPECT_TRUE(rows.FieldByName("Операция").IsNull());
  EXPECT_TRUE(ui::GetRecordController(&rows)->IsFieldEnabled("Операция"));
  rows.Cancel();
  core::RemoveEventHandler(&rows, ui::evSectionFieldFromMaster, keepFree);
  // Unanswered, the row takes the card record's value, fixed; the other fields are left alone.
  rows.Insert();
  // Person 1 is current, and the linked value is the height, 10.
  EXPECT_EQ(rows.FieldByName("Операция").get_Value().AsInt(), 10);
  // Fixed means disabled in the record controller, so the row cannot be moved to another master by
  // editing.
  EXPECT_FALSE(ui::GetRecordController(&rows)->IsFieldEnabled("Операция"));
  EXPECT_TRUE(rows.FieldByName("Таблица").IsNull());
  rows.Cancel();
  // The fixing belonged to the cancelled row: the rows of the section are free again.
  EXPECT_TRUE(ui::GetRecordController(&rows)->IsFieldEnabled("Операция"));
  // A row started once the card's record moved takes the new record's value.
  persons_->Next();
  rows.Insert();
  // The value is read from the card when the row starts, not remembered from the opening of the
  // section.
  EXPECT_EQ(rows.FieldByName("Операция").get_Value().AsInt(), 20);
  rows.Cancel();
}

TEST_F(SectionOpening, ANewCardRecordIsPostedFirstUnlessTheSectionNeedsNoStoredRecord) {
  // The flag limited says whether the section is linked by fields, refuse makes the post fail, and
  // posted is the expected outcome.
  struct Case {
    const char* name;
    bool limited;
    bool postNewMaster;
    bool refuse;
    bool posted;
  };
  // Both conditions must hold for the card's new record to be posted: the section is linked to it
  // and PostNewMaster is on. Turning off either leaves the record unposted.
  const Case cases[] = {
      {"request-limited", true, true, false, true},
      {"request-limited, setting off", true, false, false, false},
      {"not request-limited", false, true, false, false},
      {"the post refused", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = std::make_unique<ui::TSection_Browser>(std::string("Section_") + c.name);
    section->TableName = "JOURNAL";
    if (c.limited) {
      section->MasterFields = "Рост";
      section->DetailFields = "Операция";
    }
    section->PostNewMaster = c.postNewMaster;
    ui::TSection_Browser* opened = card_->Root().Add(std::move(section));
    // Throwing from the before-post event stands for a record that cannot be stored.
    core::TEventHandler refuse([](core::TComEvent&) { throw core::EError("Нельзя"); });
    if (c.refuse) core::InstallEventHandler(persons_.get(), ui::evDataSetBeforePost, refuse);
    // Puts the card on a record not yet stored, which is the state in question when the section
    // opens.
    persons_->Insert();
    persons_->FieldByName("ID").set_Value(core::Variant(3));
    persons_->FieldByName("Рост").set_Value(core::Variant(20));
    if (c.refuse) {
      EXPECT_THROW(ui::OpenSection(*opened), core::EError);
      // A refused post must leave the section as it was, with no dataset and no form half made.
      EXPECT_EQ(opened->DataSet(), nullptr);
      EXPECT_EQ(opened->SectionForm(), nullptr);
      core::RemoveEventHandler(persons_.get(), ui::evDataSetBeforePost, refuse);
    } else {
      ui::OpenSection(*opened);
    }
    // A posted record leaves the insert state, so the two sides must be opposites.
    EXPECT_EQ(persons_->State() == ui::dsInsert, !c.posted);
    // Both ways of cleaning up are needed: an unposted record is cancelled and a posted one is
    // deleted from the table, so the next case can insert ID 3 again.
    if (persons_->State() == ui::dsInsert) persons_->Cancel();
    connection_.Exec("DELETE FROM PERSONS WHERE ID = 3");
  }
}

// Sections whose form is a card layout of their own: a stored frame with one edit frame
// of a field that does not exist until a handler names it.
constexpr const char* kSectionCardLayoutFrame = "{7A51C0E2-3B9D-4F61-A8C4-55D0E3B7C912}";

// Builds the stored layout. The field name is a placeholder that has to be replaced before the
// frame binds, and the data source name is resolved by the form that holds the frame.
void SectionCardLayoutBuilder(ui::TComponent& parent) {
  auto edit = std::make_unique<ui::TDBEditFrame>("DBEditFrame_Value");
  edit->DataSourceName = "DataSource_Main";
  edit->FieldName = "Layout_Field";
  parent.Add(std::move(edit));
}

TEST_F(SectionOpening, ACardLayoutSectionEditsTheCardRecordOrItsLinkedRowThroughTheFramesFieldsAfterRenaming) {
  ui::RegisterFrameResource(kSectionCardLayoutFrame, &SectionCardLayoutBuilder);
  // A destructor does the cleanup because a failing ASSERT returns early, which would leave the
  // layout registered for later tests.
  struct TUnregister {
    ~TUnregister() { ui::UnRegisterFrameResource(kSectionCardLayoutFrame); }
  } unregister;
  // Each section's handler names the layout's field before the frame binds.
  auto renameTo = [](const std::string& field, bool* boundBefore) {
    // The field is captured by value, since the handler is used after renameTo has returned. The
    // flag is a pointer, so its variable must exist while the section is being opened.
    return core::TEventHandler([field, boundBefore](core::TComEvent& e) {
      core::PassEvent(e);
      auto* edit = e.DataAs<ui::TForm>()->FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Value");
      // Inside the handler this leaves just the handler; the test itself goes on.
      ASSERT_NE(edit, nullptr);
      *boundBefore = edit->InputController() != nullptr;
      edit->FieldName = field;
    });
  };
  struct Case {
    const char* name;
    const char* table;  // "" the card's own record
    const char* field;
    const char* shown;
  };
  // The first case names no table, so the frame edits the card's person. The second links JOURNAL
  // by the height 10 and shows its first row.
  for (const Case& c : {Case{"Section_OwnRecord", "", "Фамилия", "Иванов"},
                        Case{"Section_LinkedRow", "JOURNAL", "Таблица", "а"}}) {
    SCOPED_TRACE(c.name);
    auto* section = card_->Root().Add(std::make_unique<ui::TSection_Browser>(c.name));
    section->CardLayout = kSectionCardLayoutFrame;
    section->TableName = c.table;
    if (*c.table) {
      section->MasterFields = "Рост";
      section->DetailFields = "Операция";
    }
    // Starts as true so that the check for false also proves that the handler ran.
    bool boundBefore = true;
    core::InstallEventHandler(section, ui::evSectionPrepareForm, renameTo(c.field, &boundBefore));
    ui::TForm& form = ui::OpenSection(*section);
    EXPECT_EQ(dynamic_cast<ui::TTableBrowserForm*>(&form), nullptr) << "a card layout, not a list";
    EXPECT_FALSE(boundBefore) << "the handler saw the frame before it bound";
    auto* edit = form.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Value");
    ASSERT_NE(edit, nullptr);
    EXPECT_NE(edit->InputController(), nullptr);
    ui::TDataSet* edited = form.DataSetOf(*edit);
    ASSERT_NE(edited, nullptr);
    // The same layout and data source name lead to different datasets, depending on whether the
    // section has a table.
    EXPECT_EQ(edited == persons_.get(), !*c.table) << "the card's own record, else the section's linked rows";
    // Without a table of its own the section gets no dataset at all.
    EXPECT_EQ(section->DataSet() == nullptr, !*c.table);
    // Reads through the name the handler gave. With the layout's own field name there would be
    // nothing to read.
    EXPECT_EQ(edited->FieldByName(edit->FieldName).AsString(), c.shown);
    // Opened again, the same form.
    EXPECT_EQ(&ui::OpenSection(*section), &form);
  }
  // A layout the store does not hold is named in the error.
  auto* missing = card_->Root().Add(std::make_unique<ui::TSection_Browser>("Section_Missing"));
  missing->CardLayout = "{00000000-0000-0000-0000-00000000DEAD}";
  // Caught by hand because the text of the error is checked too: it has to name the layout.
  try {
    ui::OpenSection(*missing);
    ADD_FAILURE() << "no error";
  } catch (const ui::EFormError& e) {
    EXPECT_NE(std::string(e.what()).find("{00000000-0000-0000-0000-00000000DEAD}"), std::string::npos);
  }
  // The failed opening leaves no form behind.
  EXPECT_EQ(missing->SectionForm(), nullptr);
}

// A card layout's edit frames are the card's: announced as its own are, after the section
// named their fields, and as read-only as the card, also when the card turns read-only later.
TEST_F(SectionOpening, ACardLayoutsEditFramesAreAnnouncedAsTheCardsAndAreReadOnlyOnAViewCard) {
  ui::RegisterFrameResource(kSectionCardLayoutFrame, &SectionCardLayoutBuilder);
  // What the application handler saw at the moment of the event. It is copied, because the frame
  // changes afterwards when it binds.
  struct TAnnounced {
    std::string Field;
    ui::tCommonViewEditForm* Card;
    bool BoundBefore;
  };
  std::vector<TAnnounced> announced;
  core::TEventHandler onPrepared([&announced](core::TComEvent& e) {
    core::PassEvent(e);
    auto* data = e.DataAs<ui::TEditFramePreparedEvent>();
    auto* edit = dynamic_cast<ui::TDBEditFrame*>(data->Frame);
    // The handler hears of frames across the application, so it picks out the layout's one by type
    // and name.
    if (edit && edit->Name() == "DBEditFrame_Value")
      announced.push_back({edit->FieldName, data->Form, edit->InputController() != nullptr});
  });
  core::InstallAppEventHandler(ui::evEditFramePrepared, onPrepared);
  // The handler writes into announced. This object is declared after both, so it is destroyed
  // first and removes the handler while they still exist.
  struct TUndo {
    core::TEventHandler& handler;
    ~TUndo() {
      core::RemoveAppEventHandler(ui::evEditFramePrepared, handler);
      ui::UnRegisterFrameResource(kSectionCardLayoutFrame);
    }
  } undo{onPrepared};

  // The same steps run on an editable card and on a view card; typing must succeed on the first
  // and be refused on the second.
  for (ui::TRowCommand command : {ui::rcModify, ui::rcView}) {
    SCOPED_TRACE(command == ui::rcView ? "view card" : "edit card");
    announced.clear();
    std::unique_ptr<ui::tCommonViewEditForm> card =
        command == ui::rcView ? std::make_unique<ui::tViewForm>(persons_.get(), nullptr)
                              : std::make_unique<ui::tCommonViewEditForm>(persons_.get(), nullptr, command);
    auto* section = card->Root().Add(std::make_unique<ui::TSection_Browser>("Section_Own"));
    // No table is given, so the frame edits the card's own person.
    section->CardLayout = kSectionCardLayoutFrame;
    // The rename happens while the form is prepared, ahead of the announcement, which is why the
    // announced field is already the real one.
    core::InstallEventHandler(section, ui::evSectionPrepareForm, core::TEventHandler([](core::TComEvent& e) {
                                core::PassEvent(e);
                                e.DataAs<ui::TForm>()->FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Value")->FieldName =
                                    "Фамилия";
                              }));
    ui::TForm& form = ui::OpenSection(*section);
    ASSERT_EQ(announced.size(), 1u) << "once per edit frame";
    EXPECT_EQ(announced[0].Field, "Фамилия") << "announced under the name the section gave it";
    // The card is reported as the owner, although the frame sits in the section's form.
    EXPECT_EQ(announced[0].Card, card.get());
    EXPECT_FALSE(announced[0].BoundBefore) << "announced before it binds, as the card's own frames";
    EXPECT_EQ(ui::FindCardOfForm(form), card.get());
    auto* edit = form.FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Value");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->ReadOnly, command == ui::rcView);
    if (command == ui::rcView) {
      // The refusal comes before anything is touched: the name keeps its value and the dataset
      // does not even enter the edit state.
      EXPECT_THROW(ui::TypeEditText(form, "DBEditFrame_Value", "Сидоров"), ui::EShellError);
      EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Иванов");
      EXPECT_EQ(persons_->State(), ui::dsBrowse);
      continue;
    }
    ui::TypeEditText(form, "DBEditFrame_Value", "Сидоров");
    // The typed text is in the record before any post.
    EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Сидоров");
    // Restores "Иванов", which the last check relies on, and ends the edit before the card turns
    // read-only.
    persons_->Cancel();
    // Made read-only afterwards, the card refuses typing in its section's layout too.
    ui::NotifyEditFormReadOnly(*card, true, "проверка");
    // The section's form was opened while the card was editable, so the change has to reach a
    // layout that is already bound.
    EXPECT_THROW(ui::TypeEditText(form, "DBEditFrame_Value", "Сидоров"), ui::EShellError);
    EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Иванов");
  }
  // A form no card owns.
  ui::TForm loose;
  EXPECT_EQ(ui::FindCardOfForm(loose), nullptr);
}

}  // namespace
