// Saved selections on a logged-in session: a filtered person browser that holds fewer rows
// than its filter selects stores every selected key; restoring offers only the user's own
// selections of the table and adds one restriction per restore; a text-key table gets no
// commands; a stored field name that is no field of the table is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "qel/core/datasetrequests.h"
#include "qel/objects/savedselect.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/scriptedinteraction.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlInt;
using qel_test::SqlText;

// The keys start at an odd number, so 301 is the first "Иванов" and 302 the first "Петров". The
// foreign selection seeded below points at 302.
constexpr int kSselFirstPerson = 301;
// With fourteen persons, each surname gets seven. Half the count is therefore also the number of
// rows the surname filter selects, and it must stay above the three rows fetched at a time, or
// nothing would be left unfetched when a selection is saved.
constexpr int kSselPersonCount = 14;
// Persons 301..314: the odd ones are "Иванов", the even ones "Петров".
bool SselIsIvanov(int key) { return key % 2 == 1; }

// The fixture seeds persons and one selection of another user, scripts the modal dialogs and reads
// the saved tables with plain SQL, so what a command stored is checked apart from the datasets
// that stored it. An expected dialog has to be queued on the port before the action that opens it
// is executed.
class SavedSelections : public qel_test::QelSession {
 protected:
  // The order matters: the table's code and the user's personal code are read before the foreign
  // selection, whose row is built from both.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // The database lists its tables in S_TABLES.
    personsCode_ = Scalar("SELECT \"" + NativeField("S_TABLES", "КодТаблицы") + "\" FROM \"" + NativeTable("S_TABLES") +
                          "\" WHERE \"" + NativeField("S_TABLES", "Таблица") + "\" = 'O_LICO'");
    // The code is pasted into the inserts as bare SQL text, so an empty one would break those
    // statements. The assertion stops the seeding here instead.
    ASSERT_FALSE(personsCode_.empty());
    for (int key = kSselFirstPerson; key < kSselFirstPerson + kSselPersonCount; ++key) {
      // Each person gets an object row under the same number, and it goes in first because the
      // person row refers to it through "КодОбъекта".
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(key)}, {"КатгОбъект", SqlInt(1)}}));
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(key)},
                                {"КодОбъекта", SqlInt(key)},
                                {"Фамилия", SqlText(SselIsIvanov(key) ? "Иванов" : "Петров")},
                                {"Имя", SqlText("Иван")}}));
    }
    // Kept as text because it is used both as an SQL literal in inserts and for comparison with
    // the stored owner. Appending "1" to it gives the foreign selection a different owner: 12
    // would become 121.
    personal_ = Scalar("SELECT \"" + NativeField("USERS", "ЛичныйКод") + "\" FROM \"" + NativeTable("USERS") +
                       "\" WHERE \"" + NativeField("USERS", "КодПольз.") + "\" = '" + qel_test::kQelLogin + "'");
    // A selection of the same table that another user saved.
    Exec(InsertSql("SSEL$CTG", {{"ID_СохрВыб", SqlInt(900)},
                                {"Название", SqlText("Чужая")},
                                {"ИмяПоля", SqlText("КодЛица")},
                                {"КодТаблицы", personsCode_},
                                {"Ответств.", personal_ + "1"}}));
    // The foreign selection holds only person 302, a "Петров", so its key could not pass unnoticed
    // among the "Иванов" keys the tests expect.
    Exec(InsertSql("SSEL$DATA", {{"ID_СохрВыб", SqlInt(900)}, {"ЗначКлюча", SqlInt(kSselFirstPerson + 1)}}));
  }

  // A person browser filtered to the "Иванов" rows, reading three rows at a time.
  std::unique_ptr<ui::TTableBrowserForm> FilteredPersons() {
    std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "O_LICO", ui::kViewMode);
    ui::TDataSet& rows = *form->Browser()->DataSet();
    qel::AddDataSetCondition(rows, "surname",
                             stmtree::Compare(stmtree::QRName(ui::kLayoutTableAlias, "Фамилия"), stmtree::coEqual,
                                              stmtree::Value(core::Variant(std::string("Иванов")))));
    // Three of the seven matching rows make up one portion, which leaves the dataset holding fewer
    // rows than its filter selects.
    rows.SetFetchMaxRecords(3);
    // The form may hand over a dataset that is already open. It then has to be queried again,
    // since its rows were read before the condition was added.
    if (rows.Active())
      rows.Requery();
    else
      rows.Open();
    return form;
  }
  // Gives null when the popup menu has no action of that name, which is how the tests see that a
  // table gets no commands.
  static ui::TActionComponent* SselAction(ui::TTableBrowserForm& form, const char* name) {
    return ui::FindAction(form.Browser()->PopupMenu(), name);
  }
  // Queues the answer to the name dialog of the next save. The name is captured by value because
  // the callback runs later, when the dialog is shown, and it is written into the dialog's
  // in-memory record just as given, spaces included.
  void ExpectName(const std::string& name, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kSaveSelectCaption,
                  ui::TScriptedAnswer::Form(answer, [name](ui::TForm& form) {
                    ui::TDataSet* record = form.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet")->DataSet();
                    record->FieldByName("Название").set_Value(core::Variant(name));
                  }));
  }
  // Answers the restore dialog: checks the titles offered, then stands on the named one.
  void ExpectChoice(const std::set<std::string>& offered, const std::string& chosen) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kRestoreSelectCaption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [offered, chosen](ui::TForm& form) {
                    ui::TTableBrowser* list = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    ASSERT_NE(list, nullptr);
                    ui::TDataSet& rows = *list->DataSet();
                    std::set<std::string> titles;
                    for (rows.First(); !rows.Eof(); rows.Next()) titles.insert(rows.FieldByName("Название").AsString());
                    EXPECT_EQ(titles, offered);
                    // The first pass ended past the last row, so a second one looks for the title.
                    // Returning from inside the loop leaves the cursor on the chosen row, which is
                    // the row the dialog's caller then takes as the choice.
                    for (rows.First(); !rows.Eof(); rows.Next())
                      if (rows.FieldByName("Название").AsString() == chosen) return;
                    ADD_FAILURE() << "not offered: " << chosen;
                  }));
  }
  // The keys come back as one comma-separated string and are compared as a set, so the order in
  // which they were stored does not matter.
  std::set<int> StoredKeys(const std::string& selection) {
    std::set<int> keys;
    std::string list = Scalar("SELECT group_concat(\"" + NativeField("SSEL$DATA", "ЗначКлюча") + "\") FROM \"" +
                              NativeTable("SSEL$DATA") + "\" WHERE \"" + NativeField("SSEL$DATA", "ID_СохрВыб") +
                              "\" = " + selection);
    // For "301,303" the first comma is at 3, which gives 301 and moves on to 4. No further comma
    // is found, so the end, 7, is taken instead, giving 303, and position 8 ends the loop. An
    // empty list never enters it.
    for (std::size_t at = 0; at < list.size();) {
      const std::size_t comma = std::min(list.find(',', at), list.size());
      keys.insert(std::stoi(list.substr(at, comma - at)));
      at = comma + 1;
    }
    return keys;
  }
  // Looks the category row up by its exact title. The tests read an empty result as no such row,
  // and the name goes into the statement unescaped, so it must contain no quote.
  std::string CategoryColumn(const std::string& field, const std::string& name) {
    return Scalar("SELECT \"" + NativeField("SSEL$CTG", field) + "\" FROM \"" + NativeTable("SSEL$CTG") +
                  "\" WHERE \"" + NativeField("SSEL$CTG", "Название") + "\" = '" + name + "'");
  }
  static std::set<int> Listed(ui::TDataSet& rows) {
    std::set<int> keys;
    for (rows.First(); !rows.Eof(); rows.Next()) keys.insert(static_cast<int>(rows.FieldByName("КодЛица").AsInteger()));
    return keys;
  }
  static int SavedRequestCount(ui::TDataSet& rows) {
    int count = 0;
    // A restore names its request with a common prefix, and rfind from position 0 matches only at
    // the start of the name. Other conditions, such as "surname", are not counted.
    for (const auto& request : ui::DataSetLayout(rows)->Requests())
      if (request.first.rfind(qel::kSavedSelectRequestPrefix, 0) == 0) ++count;
    return count;
  }

  std::string personal_;
  std::string personsCode_;
};

TEST_F(SavedSelections, SavingStoresEveryRowTheFilterSelectsAndRecordsTheOwner) {
  std::unique_ptr<ui::TTableBrowserForm> form = FilteredPersons();
  ui::TDataSet& rows = *form->Browser()->DataSet();
  // Fewer than seven rows may be loaded at this point. Otherwise a save that copied only the
  // loaded rows would pass the key comparison below as well.
  ASSERT_LT(rows.RecordCount(), kSselPersonCount / 2) << "the fixture must leave rows unfetched";
  ui::TActionComponent* save = SselAction(*form, "SaveSelect");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->Caption, "Сохранить выборку");
  EXPECT_EQ(save->ShortCut, 16467);
  ASSERT_NE(SselAction(*form, "RestoreSelect"), nullptr);
  EXPECT_EQ(SselAction(*form, "RestoreSelect")->Caption, "Восстановить выборку");

  ExpectName("  Ивановы  ");
  EXPECT_TRUE(ui::ExecuteAction(*save));
  const std::string id = CategoryColumn("ID_СохрВыб", "Ивановы");
  ASSERT_FALSE(id.empty()) << "the name is trimmed";
  std::set<int> expected;
  for (int key = kSselFirstPerson; key < kSselFirstPerson + kSselPersonCount; ++key)
    if (SselIsIvanov(key)) expected.insert(key);
  EXPECT_EQ(StoredKeys(id), expected);
  EXPECT_EQ(CategoryColumn("ИмяПоля", "Ивановы"), "КодЛица");
  EXPECT_EQ(CategoryColumn("КодТаблицы", "Ивановы"), personsCode_);
  EXPECT_EQ(CategoryColumn("Ответств.", "Ивановы"), personal_);

  // Cancelling the name writes nothing.
  ExpectName("Отменённая", ui::mrCancel);
  EXPECT_TRUE(ui::ExecuteAction(*save));
  // The two rows are the foreign selection and "Ивановы". The action reports true even when the
  // dialog is cancelled, so only the count shows that nothing was written.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("SSEL$CTG") + "\""), "2");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SavedSelections, RestoringOffersOnlyTheUsersOwnAndAddsARestrictionEachTime) {
  std::unique_ptr<ui::TTableBrowserForm> saving = FilteredPersons();
  ExpectName("Ивановы");
  ASSERT_TRUE(ui::ExecuteAction(*SselAction(*saving, "SaveSelect")));
  // The restore below works in a new browser without the surname filter, so the narrowing from
  // fourteen persons to seven can come only from the stored keys.
  saving.reset();

  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "O_LICO", ui::kViewMode);
  ui::TDataSet& rows = *form->Browser()->DataSet();
  if (!rows.Active()) rows.Open();
  EXPECT_EQ(Listed(rows).size(), static_cast<std::size_t>(kSselPersonCount));
  // "Чужая" belongs to the same table but has another owner, so its absence from the offered
  // titles shows the filter by user.
  ExpectChoice({"Ивановы"}, "Ивановы");
  ASSERT_TRUE(ui::ExecuteAction(*SselAction(*form, "RestoreSelect")));
  std::set<int> ivanovs;
  for (int key = kSselFirstPerson; key < kSselFirstPerson + kSselPersonCount; ++key)
    if (SselIsIvanov(key)) ivanovs.insert(key);
  EXPECT_EQ(Listed(rows), ivanovs);
  EXPECT_EQ(SavedRequestCount(rows), 1);

  ExpectChoice({"Ивановы"}, "Ивановы");
  ASSERT_TRUE(ui::ExecuteAction(*SselAction(*form, "RestoreSelect")));
  EXPECT_EQ(SavedRequestCount(rows), 2) << "each restore has a request of its own name";
  // Both requests restrict to the same seven keys, so together they leave the list as it was.
  EXPECT_EQ(Listed(rows), ivanovs);

  // Cancelling the choice changes nothing.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kRestoreSelectCaption, ui::TScriptedAnswer::Button(ui::mrCancel));
  ASSERT_TRUE(ui::ExecuteAction(*SselAction(*form, "RestoreSelect")));
  EXPECT_EQ(SavedRequestCount(rows), 2);
  EXPECT_EQ(port_->Problems(), "");
}

// The row is inserted directly, with the user's own code and the right table, so the dialog does
// offer it. The refusal comes only once it is chosen, and it must leave no request in the layout.
TEST_F(SavedSelections, AStoredFieldNameThatIsNoFieldOfTheTableIsRefused) {
  Exec(InsertSql("SSEL$CTG", {{"ID_СохрВыб", SqlInt(901)},
                              {"Название", SqlText("Испорченная")},
                              {"ИмяПоля", SqlText("1=1) OR (1")},
                              {"КодТаблицы", personsCode_},
                              {"Ответств.", personal_}}));
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "O_LICO", ui::kViewMode);
  ui::TDataSet& rows = *form->Browser()->DataSet();
  if (!rows.Active()) rows.Open();
  ExpectChoice({"Испорченная"}, "Испорченная");
  try {
    ui::ExecuteAction(*SselAction(*form, "RestoreSelect"));
    ADD_FAILURE() << "restored";
  } catch (const core::EError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Выборка сохранена для поля \"1=1) OR (1\", которого нет в таблице \"O_LICO\"");
  }
  EXPECT_EQ(SavedRequestCount(rows), 0);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SavedSelections, ATableMissingFromTheDirectoryStopsTheSaveAndATextKeyTableGetsNoCommands) {
  std::unique_ptr<ui::TTableBrowserForm> text = ui::CreateTableBrowserForm(Connection(), "DM_ALIAS", ui::kViewMode);
  EXPECT_EQ(SselAction(*text, "SaveSelect"), nullptr);
  EXPECT_EQ(SselAction(*text, "RestoreSelect"), nullptr);

  // The persons' code is now gone from the directory, although the browser still opens. The save
  // has to fail on looking the code up, before it writes a category row.
  Exec("DELETE FROM \"" + NativeTable("S_TABLES") + "\"");
  std::unique_ptr<ui::TTableBrowserForm> form = FilteredPersons();
  ExpectName("Ивановы");
  try {
    ui::ExecuteAction(*SselAction(*form, "SaveSelect"));
    ADD_FAILURE() << "saved";
  } catch (const core::EError& e) {
    EXPECT_EQ(std::string(e.what()), "Не найдена запись в таблице S_TABLES со значением Таблица = O_LICO");
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("SSEL$CTG") + "\""), "1") << "only the other user's";
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(SavedSelections, AFailingRowInsertRollsBackTheCategoryRow) {
  std::unique_ptr<ui::TTableBrowserForm> form = FilteredPersons();
  // Unlike in FilteredPersons, no requery follows the added condition, so the open browser keeps
  // its rows and the bad column is first met by the save.
  ui::TDataSet& rows = *form->Browser()->DataSet();
  // A restriction the database cannot run: the insert of the rows fails after the
  // category row was written.
  qel::AddDataSetCondition(rows, "broken",
                           stmtree::Compare(stmtree::Expression("no_such_column"), stmtree::coEqual,
                                            stmtree::Value(core::Variant(1))));
  ExpectName("Сломанная");
  EXPECT_ANY_THROW(ui::ExecuteAction(*SselAction(*form, "SaveSelect")));
  // The category row is written before the key rows, so finding neither here shows that both
  // inserts are undone together.
  EXPECT_EQ(CategoryColumn("ID_СохрВыб", "Сломанная"), "");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + NativeTable("SSEL$DATA") + "\""), "1") << "only the other user's";
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
