// The record-choice dialog and the display rules of choice lists, on a marked table of the
// test's own (rows hidden by "НеПоказыв.", rows that may not be chosen by "НеВыбирать"),
// and the dependent record-choice field on a card of a second test table.
#include <gtest/gtest.h>

#include <set>

#include "browsers/selectshowhandler.h"
#include "core/exceptions.h"
#include "qel/core/dependentchoicefield.h"
#include "qel/core/dialogrecordselector.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"

namespace {

using namespace stmtree;
using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr const char* kMarks = "TST_MARKS";
constexpr const char* kMarksCaption = "Отмеченные записи";
constexpr const char* kCards = "TST_CARD";

// Both marker columns are BOOLEAN and may stay Null, so a row has three states for each marker:
// true, false and not filled in. The rows seeded below use all three.
const char* const kMarksTable = R"json({"name": "TST_MARKS", "caption": "Отмеченные записи",
  "record_id": ["КодЗаписи"], "fields": [
  {"name": "КодЗаписи", "type": "INTEGER", "caption": "Код записи"},
  {"name": "Название", "type": "STRING", "size": 40, "caption": "Название"},
  {"name": "Группа", "type": "STRING", "size": 10, "caption": "Группа"},
  {"name": "НеПоказыв.", "type": "BOOLEAN", "caption": "Не показывать"},
  {"name": "НеВыбирать", "type": "BOOLEAN", "caption": "Не выбирать"}]})json";
// This table has neither "НеПоказыв." nor "НеВыбирать", so it also serves as the counterexample
// that must get no guard. Its "КодЗаписи" is a plain integer that holds a key of TST_MARKS once a
// record is chosen.
const char* const kCardsTable = R"json({"name": "TST_CARD", "caption": "Карточки с выбором",
  "record_id": ["КодКарты"], "fields": [
  {"name": "КодКарты", "type": "INTEGER", "caption": "Код карты"},
  {"name": "Группа", "type": "STRING", "size": 10, "caption": "Группа"},
  {"name": "КодЗаписи", "type": "INTEGER", "caption": "Запись"}]})json";

// id, name, group, not shown, not choosable ("" leaves the marker Null).
std::string Mark(int id, const char* group, const char* hidden, const char* locked) {
  qel_test::TFixtureValues values{
      {"КодЗаписи", SqlInt(id)}, {"Название", SqlText("Запись " + std::to_string(id))}, {"Группа", SqlText(group)}};
  // The column is left out of the INSERT altogether, since writing "0" would store false and the
  // Null case would go untested.
  if (*hidden) values.push_back({"НеПоказыв.", hidden});
  if (*locked) values.push_back({"НеВыбирать", locked});
  return InsertSql(kMarks, values);
}

// The expected keys in the tests are worked out by hand from the four seeded rows: 1, 3 and 4 are
// listed, 3 is locked, group A is record 1 and group B is records 2, 3 and 4. Adding a row or
// changing a marker or group means going through those expectations again.
class RecordChoice : public qel_test::QelSession {
 protected:
  std::vector<std::string> ExtraTables() const override { return {kMarksTable, kCardsTable}; }
  void SeedDatabase() override {
    Exec(Mark(1, "A", "", ""));    // listed, may be chosen (markers Null)
    Exec(Mark(2, "B", "1", "0"));  // hidden
    Exec(Mark(3, "B", "0", "1"));  // listed, may not be chosen
    Exec(Mark(4, "B", "0", "0"));  // listed
    // The card starts with both the group and the record empty, so the dependent choice begins
    // without a master value.
    Exec(InsertSql(kCards, {{"КодКарты", SqlInt(1)}}));
  }

  // Finds the browser by its component name. The result is a reference, so the form passed in must
  // hold a "TableBrowser".
  static ui::TTableBrowser& BrowserOf(ui::TForm& form) {
    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
    EXPECT_NE(browser, nullptr);
    return *browser;
  }
  // Walks the browser's own dataset, so it sees the rows the dialog offers and leaves the cursor
  // past the last one. A script that then needs a current row has to call StandOn after it. The
  // set makes the comparison independent of row order.
  static std::set<std::int64_t> Listed(ui::TTableBrowser& browser) {
    std::set<std::int64_t> keys;
    ui::TDataSet& data = *browser.DataSet();
    for (data.First(); !data.Eof(); data.Next()) keys.insert(data.FieldByName("КодЗаписи").AsInteger());
    return keys;
  }
  // Returning from inside the loop is what leaves the cursor on the wanted row. If the key is not
  // listed, the test is marked failed and the cursor stays at the end.
  static void StandOn(ui::TTableBrowser& browser, std::int64_t key) {
    ui::TDataSet& data = *browser.DataSet();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КодЗаписи").AsInteger() == key) return;
    ADD_FAILURE() << "no row " << key;
  }
  // The table gets the alias "m" here, so the condition passed in must qualify its fields with "m"
  // too.
  ICursorSpecificationPtr MarksWhere(IPredicatePtr condition) {
    return Cursor()->SetSelect(QuerySelect()->Column(SAsterisk("m"))->From(kMarks, "m")->Where(condition));
  }
};

// No seeded row has the key 99, so the request selects nothing. Both scripted dialogs expect the
// table's caption because SetCaption is not called. Only the cancel of the second dialog ends the
// choice, which then returns false and hands out no dataset.
TEST_F(RecordChoice, AnEmptyListCannotBeConfirmedAndTheCaptionFallsBackToTheTitle) {
  // Starts as true so that the check at the end also fails if the script never runs.
  bool okEnabled = true;
  port_->Expect(ui::TPromptKind::ModalForm, kMarksCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  okEnabled = form.FindComponentAs<ui::TWActionsButton>("Ok")->Enabled;
                  EXPECT_TRUE(Listed(BrowserOf(form)).empty());
                }));
  // The OK by keyboard was refused: the dialog is shown again.
  port_->Expect(ui::TPromptKind::ModalForm, kMarksCaption, ui::TScriptedAnswer::Button(ui::mrCancel));
  std::unique_ptr<ui::TDataSet> chosen;
  EXPECT_FALSE(qel::CreateDialogRecordSelector(&Connection(), kMarks)
                   ->SetRequest(MarksWhere(Compare(QRName("m", "КодЗаписи"), coEqual, Value(core::Variant(99)))))
                   .Choice(chosen));
  EXPECT_FALSE(okEnabled);
  EXPECT_EQ(chosen, nullptr);
  EXPECT_EQ(port_->Problems(), "");
}

// The first answer confirms while standing on row 3, whose "НеВыбирать" is true, so the choice is
// refused and the dialog comes up again. That is why two dialogs with the same caption are
// scripted for one call of Choice. The second answer stands on row 1 and is accepted.
TEST_F(RecordChoice, HiddenRowsAreNotListedAndALockedRowIsRefusedWithAHint) {
  auto selector = std::make_shared<qel::TDialogRecordSelector>();
  selector->SetConnection(&Connection());
  selector->SetTableName(kMarks).SetCaption("Выбор записи").SetHeaderText("Выберите запись");
  port_->Expect(ui::TPromptKind::ModalForm, "Выбор записи", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  ui::TTableBrowser& browser = BrowserOf(form);
                  // Row 2 is missing because its "НеПоказыв." is true. Row 1 stays although its
                  // marker is Null, so only a true marker hides a row.
                  EXPECT_EQ(Listed(browser), (std::set<std::int64_t>{1, 3, 4}));
                  EXPECT_TRUE(form.FindComponentAs<ui::TWActionsButton>("Ok")->Enabled);
                  // Only a header text was set, so its label shows while the footer label stays
                  // hidden.
                  EXPECT_TRUE(form.FindComponentAs<ui::TLabel>("Label_HeaderText")->Visible);
                  EXPECT_FALSE(form.FindComponentAs<ui::TLabel>("Label_FooterText")->Visible);
                  // This has to come after Listed, which moves the cursor to the end of the rows.
                  StandOn(browser, 3);
                }));
  port_->Expect(ui::TPromptKind::ModalForm, "Выбор записи", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  StandOn(BrowserOf(form), 1);  // its "НеВыбирать" is Null
                }));
  std::unique_ptr<ui::TDataSet> chosen;
  ASSERT_TRUE(selector->Choice(chosen));
  ASSERT_NE(chosen, nullptr);
  // The result holds the chosen row alone, not the whole list positioned on it.
  EXPECT_EQ(chosen->RecordCount(), 1);
  EXPECT_EQ(chosen->FieldByName("КодЗаписи").AsInteger(), 1);
  EXPECT_EQ(chosen->FieldByName("Название").AsString(), "Запись 1");
  const std::vector<ui::TShownItem> hints = port_->Shown(ui::TPromptKind::Hint);
  // The refusal of row 3 gives the one hint; accepting row 1 adds none.
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].Text, qel::kNotChoosableHint);
  // The buttons are sized by the fixed text metric: 10 characters of 7 pixels plus 20.
  EXPECT_EQ(selector->Dialog()->OkButton().Caption, "Продолжить");
  EXPECT_EQ(selector->Dialog()->OkButton().Width, 90);
  EXPECT_EQ(selector->Dialog()->CancelButton().Caption, "Отмена");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(RecordChoice, AGridThatConfirmsItselfRefusesALockedRowSilently) {
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), kMarks);
  ui::TTableBrowser browser(std::move(data), std::make_unique<ui::TBrowserGrid>("Grid"));
  // No dialog is passed to the handler here, so there is no OK button or closing form to refuse
  // the row. The refusal must come through the grid's own ConfirmChoice.
  browser.Grid()->ConfirmsChoice = true;
  qel::InstallSelectShowHandler(browser);
  browser.DataSet()->Open();
  StandOn(browser, 3);
  EXPECT_FALSE(browser.Grid()->ConfirmChoice());
  StandOn(browser, 4);
  EXPECT_TRUE(browser.Grid()->ConfirmChoice());
  // After one refused and one accepted choice there is exactly one hint, so the user is told of
  // the refusal here as well.
  EXPECT_EQ(port_->Shown(ui::TPromptKind::Hint).size(), 1u);
}

// The marker is fetched through the dataset's field collection: also when the list names
// its fields after the guard was made, and no longer once the guard has gone with its
// browser while the dataset lives on.
TEST_F(RecordChoice, TheGuardHasTheMarkerFetchedByAListThatNamesItsFieldsWhileItLives) {
  ui::TTableBrowser browser(ui::CreateDataSet(Connection(), kMarks), std::make_unique<ui::TBrowserGrid>("Grid"));
  ui::TDataSet& rows = *browser.DataSet();
  {
    // The guard belongs to this dialog. The inner block ends both, while the browser and its
    // dataset, declared outside, live on for the second half of the test.
    ui::TForm dialog("MarksDialog");
    qel::InstallSelectShowHandler(browser, &dialog);
    // The names are set after the guard was installed and before the dataset opens, and
    // "НеВыбирать" is not among them. Only the guard can bring that field in.
    ui::DataSetLayout(rows)->SetFieldNames({"КодЗаписи", "Название"});
    rows.Open();
    EXPECT_NE(rows.FindField("НеВыбирать"), nullptr);
    EXPECT_EQ(ui::DataSetLayout(rows)->FieldNames(), (std::vector<std::string>{"КодЗаписи", "Название"}))
        << "the layout keeps its own names";
    StandOn(browser, 3);
    // The event starts with CanClose true and the result mrOk, so a false value afterwards can
    // only come from a handler that refused the close.
    ui::TCloseQueryEvent query{ui::mrOk, true};
    core::SendEvent(&dialog, ui::evFormCloseQuery, &query);
    EXPECT_FALSE(query.CanClose) << "the fetched marker refuses the locked row";
    // The set of fetched fields is settled when the dataset opens, so it must be closed here for
    // the next Open to show the list without the guard.
    rows.Close();
  }
  // The guard went with its dialog; the list fetches what it names.
  rows.Open();
  EXPECT_EQ(rows.FindField("НеВыбирать"), nullptr);
  EXPECT_NE(rows.FindField("Название"), nullptr);
}

// ConfirmsChoice is set as in the grid test above, so the missing marker fields are what keeps the
// handler off the grid and the layout free of requests.
TEST_F(RecordChoice, ATableWithoutMarkersGetsNoRequestAndNoGuard) {
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), kCards);
  ui::TTableBrowser browser(std::move(data), std::make_unique<ui::TBrowserGrid>("Grid"));
  browser.Grid()->ConfirmsChoice = true;
  qel::InstallSelectShowHandler(browser);
  EXPECT_FALSE(ui::DataSetLayout(*browser.DataSet())->HasRequests());
  EXPECT_FALSE(core::HasEventHandlers(browser.Grid(), ui::evGridChoice));
}

TEST_F(RecordChoice, ViewHidesCancelAndABrowserFrameMustHoldItsBrowser) {
  port_->Expect(ui::TPromptKind::ModalForm, kMarksCaption, ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  EXPECT_FALSE(form.FindComponentAs<ui::TWActionsButton>("Cancel")->Visible);
                }));
  // View runs the same dialog without handing out a record, so it returns the modal result, and OK
  // is the one button left.
  EXPECT_EQ(qel::CreateDialogRecordSelector(&Connection(), kMarks)->View(), ui::mrOk);
  EXPECT_EQ(port_->Problems(), "");

  const std::string frame = "{7E1B6C55-2F0A-4D7B-9E40-3C1D2A6B8F01}";
  // The frame holds nothing but a panel, so the selector finds no table browser in it and Choice
  // must throw. The registration is undone by hand below because the fixture does not track it.
  ui::RegisterFrameResource(frame, [](ui::TComponent& parent) { parent.Add(std::make_unique<ui::TPanel>("Other")); });
  std::unique_ptr<ui::TDataSet> chosen;
  EXPECT_THROW(qel::CreateDialogRecordSelector(&Connection(), kMarks)->SetBrowserFrame(frame).Choice(chosen),
               core::EContractFailed);
  ui::UnRegisterFrameResource(frame);
  EXPECT_THROW(qel::CreateDialogRecordSelector()->SetConnection(nullptr), core::EContractFailed);
}

// The two expectations are nested, not consecutive: the script of the list performs the view
// command, which opens the card, and the card takes the second answer while the list is still
// open. Both windows carry the table's caption.
TEST_F(RecordChoice, ACardOpenedFromTheListIsReachedThroughARecordChoice) {
  bool fromChoice = false;
  port_->Expect(ui::TPromptKind::ModalForm, kMarksCaption, ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  BrowserOf(form).PerformRowCommand(ui::rcView);
                }));
  port_->Expect(ui::TPromptKind::ModalForm, kMarksCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  // The cast to a reference throws if the window is not a card, so a wrong second
                  // window cannot pass unnoticed.
                  fromChoice = qel::IsRecordChoiceCard(dynamic_cast<ui::tCommonViewEditForm&>(form));
                }));
  qel::CreateDialogRecordSelector(&Connection(), kMarks)->View();
  EXPECT_TRUE(fromChoice);
  EXPECT_EQ(port_->Problems(), "");
  // A card of the same table made directly, without a list behind it, must not count as reached
  // through a choice.
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), kMarks);
  data->Open();
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateForm(*data, ui::rcView);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(qel::IsRecordChoiceCard(*card));
}

// Puts a record choice on a modify card of TST_CARD and ties it to "Группа". Writing that master
// field then makes the handler look at what the choice offers and fill or clear "КодЗаписи".
class DependentChoice : public RecordChoice {
 protected:
  void SetUp() override {
    RecordChoice::SetUp();
    data_ = ui::CreateDataSet(Connection(), kCards);
    data_->Open();
    card_ = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcModify);
    ASSERT_NE(card_, nullptr);
    auto choice = std::make_unique<ui::TDBObjectChoice>("Choice_Record");
    choice->DataSourceName = "DataSource_Main";
    choice->FieldName = "КодЗаписи";
    choice->TableName = kMarks;
    choice->KeyField = "КодЗаписи";
    // The card takes ownership; choice_ is a plain pointer that is valid only as long as card_
    // lives.
    choice_ = card_->Root().Add(std::move(choice));
    // The assignment looks the choice up by its component name, so the choice must already be on
    // the card. An unknown name throws, as the last test shows.
    qel::SetupDependentChoiceFieldAssignment(*card_, "Группа", "Choice_Record");
    data_->Edit();
  }
  void TearDown() override {
    // The card works on data_, so it must go first, and both must go before the session closes.
    card_.reset();
    data_.reset();
    RecordChoice::TearDown();
  }
  // The choice offers the rows of the group; then the master takes the value.
  void SetGroup(const core::Variant& group) {
    // The request has to be in place before the master is written, because that write sets off the
    // look at the candidates. A Null group sets no request, so there the empty master alone must
    // clear the field.
    if (!group.IsNull()) choice_->SetRequest("group", Compare(QRName("t", "Группа"), coEqual, Value(group)));
    data_->FieldByName("Группа").set_Value(group);
  }
  core::Variant Dependent() { return data_->FieldByName("КодЗаписи").get_Value(); }

  std::unique_ptr<ui::TDataSet> data_;
  std::unique_ptr<ui::tCommonViewEditForm> card_;
  ui::TDBObjectChoice* choice_ = nullptr;
};

// Group B has three rows in the table, of which 3 and 4 are not hidden, so it has several
// candidates with or without the hidden row.
TEST_F(DependentChoice, OneCandidateFillsTheFieldNoneOrSeveralClearIt) {
  SetGroup(core::Variant("A"));  // record 1 alone
  EXPECT_EQ(Dependent().AsInt64(), 1);
  SetGroup(core::Variant("B"));  // records 2, 3 and 4
  EXPECT_TRUE(Dependent().IsNull());
  // A value is put back before each clearing case; otherwise the Null afterwards could just be
  // left over from the case before.
  data_->FieldByName("КодЗаписи").set_Value(core::Variant(4));
  SetGroup(core::Variant("Z"));  // none
  EXPECT_TRUE(Dependent().IsNull());
  data_->FieldByName("КодЗаписи").set_Value(core::Variant(4));
  SetGroup(core::Variant::Null());
  EXPECT_TRUE(Dependent().IsNull());
}

TEST_F(DependentChoice, ADisabledDependentFieldIsLeftAlone) {
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*data_);
  // With the field disabled, record 4 must stay although group A has the single candidate 1, which
  // would otherwise be written.
  controller.SetFieldEnabled(nullptr, "TEST", "КодЗаписи", false);
  data_->FieldByName("КодЗаписи").set_Value(core::Variant(4));
  SetGroup(core::Variant("A"));
  EXPECT_EQ(Dependent().AsInt64(), 4);
  EXPECT_THROW(qel::SetupDependentChoiceFieldAssignment(*card_, "Группа", "NoSuchChoice"), core::EContractFailed);
}

}  // namespace
