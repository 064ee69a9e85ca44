// The department-editing item of browsers of tables whose rows may change department, and
// the file items of OB_FILE browsers.
#include "qel/objects/accobjplugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/files.h"
#include "os/opener.h"

#include "core/format.h"
#include "qel/core/choicebyterrorgan.h"
#include "qel/core/tablebrowserplugins.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;

const char* const kDepEdPlainUser = "030405";  // without right 1
const char* const kDepEdPassword = "отделтест";

class DepartEditing : public qel_test::QelSession {
 protected:
  // Signing in is left to the tests, because one of them enters as the user without the right.
  bool LoginInSetUp() const override { return false; }
  // A table of the test alone, so that the dictionary below is the test's own.
  std::vector<std::string> ExtraTables() const override {
    return {R"({"name": "DEPED_PLACEHOLDER", "caption": "x", "record_id": ["K"],
               "fields": [{"name": "K", "type": "INTEGER", "caption": "K"}]})"};
  }
  void AdjustDictionary(nlohmann::json& d) const override {
    // The loop variable has to be a reference, since a copy would take the mark and leave the
    // dictionary unchanged.
    for (auto& table : d["tables"])
      if (table["name"] == "OB_P_ROZ") table["attributes"][qel::kDepartEditingTableMark] = "1";
  }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    // The second user needs both this account for signing in and a USERS row. No right is granted
    // to it below, and that is what the test of the missing item rests on.
    Dbinit(std::string("--add-account ") + kDepEdPlainUser + " --level 3", std::string(kDepEdPassword) + "\n");
    qel_test::TRegionFixture plain;
    plain.UserLogin = kDepEdPlainUser;
    Exec(qel_test::UserRows(plain)[0]);
    // The right is tied to the personal code, which is read back from USERS, so the region rows
    // must already be in place.
    Exec(InsertSql("DOP_RTS", {{"ЛичныйКод", PersonalCode(qel_test::kQelLogin)}, {"КодПрав", SqlInt(1)}}));
    // The only row seeded into the table. StoredDepartment has no WHERE and depends on that.
    Exec(InsertSql("OB_P_ROZ", {{"КодРозДела", SqlInt(11)}, {"КодОМ", SqlCode("0101")}}));
    // Counts the writes of OB_P_ROZ rows, so that a write of the same value shows too.
    const std::string table = qel_test::NativeTable("OB_P_ROZ");
    Exec("CREATE TABLE DEPED_WRITES (N INTEGER)");
    Exec("INSERT INTO DEPED_WRITES VALUES (0)");
    // The trigger fires for updates and not for inserts, once for each updated row, so the row
    // seeded above leaves the counter at 0.
    Exec("CREATE TRIGGER DEPED_COUNT AFTER UPDATE ON \"" + table + "\" BEGIN UPDATE DEPED_WRITES SET N = N + 1; END");
  }
  // The code comes back as text and goes unquoted into the insert of the right.
  std::string PersonalCode(const std::string& login) {
    return Scalar("SELECT \"" + qel_test::NativeField("USERS", "ЛичныйКод") + "\" FROM \"" +
                  qel_test::NativeTable("USERS") + "\" WHERE \"" + qel_test::NativeField("USERS", "КодПольз.") +
                  "\" = '" + login + "'");
  }
  std::string StoredDepartment() {
    return Scalar("SELECT \"" + qel_test::NativeField("OB_P_ROZ", "КодОМ") + "\" FROM \"" +
                  qel_test::NativeTable("OB_P_ROZ") + "\"");
  }
  std::string Writes() { return Scalar("SELECT N FROM DEPED_WRITES"); }
  // Null means that the browser offers no such item, which is the expected outcome for the user
  // without the right.
  static ui::TActionComponent* EditItem(ui::TTableBrowserForm& form) {
    return ui::FindAction(form.Browser()->PopupMenu(), qel::kEditDepartCodeAction);
  }
  // Opens the dialog and cancels it; answers whether its choice offered organs only.
  bool ChoiceOffersOrgansOnly() {
    // Signs in by itself, so the tests using this helper do not do so beforehand.
    ui::TDravoConnection& connection = SignIn();
    std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(connection, "OB_P_ROZ", ui::kViewMode);
    ui::TActionComponent* item = EditItem(*form);
    EXPECT_NE(item, nullptr);
    // Two flags are needed: restricted stays false both when the dialog came without the
    // restriction and when it did not come at all. shown tells the two apart.
    bool restricted = false, shown = false;
    port_->Expect(ui::TPromptKind::ModalForm, qel::kEditDepartCaption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& dialog) {
                    auto* choice = dialog.FindComponentAs<ui::TDBObjectChoice>(qel::kEditDepartChoice);
                    ASSERT_NE(choice, nullptr);
                    shown = true;
                    // The presence of the request under this name decides, and its content is not
                    // looked at.
                    restricted = choice->GetRequest(qel::kRequestTerritorialOrgansOnly) != nullptr;
                  }));
    // The null check is repeated because the EXPECT above does not stop the function. An ASSERT
    // cannot be used in a function that returns bool.
    EXPECT_TRUE(item && ui::ExecuteAction(*item));
    EXPECT_TRUE(shown);
    return restricted;
  }
  // Answers the dialog: checks the preset, then chooses department (none: keeps it).
  void ExpectDialog(int answer, const std::string& department = {}) {
    // The department is captured by value, as the answer is given only when the action runs, after
    // this function has returned.
    port_->Expect(ui::TPromptKind::ModalForm, qel::kEditDepartCaption,
                  ui::TScriptedAnswer::Form(answer, [department](ui::TForm& form) {
                    ASSERT_NE(form.FindComponentAs<ui::TDBObjectChoice>(qel::kEditDepartChoice), nullptr);
                    ui::TDataSet& memory =
                        *form.FindComponentAs<ui::TDataSetComponent>(qel::kEditDepartMemoryData)->DataSet();
                    // Holds as long as the stored value is still 0101. After a run that wrote
                    // "01", this helper could not be used again without changing the expected
                    // preset.
                    EXPECT_EQ(memory.FieldByName("КодОМ").AsString(), "0101") << "the record's own department";
                    if (!department.empty()) memory.FieldByName("КодОМ").set_Value(core::Variant(department));
                  }));
  }
};

TEST_F(DepartEditing, AnotherDepartmentIsWrittenTheSameOneOrACancelWritesNothing) {
  ui::TDravoConnection& connection = SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(connection, "OB_P_ROZ", ui::kViewMode);
  ui::TActionComponent* item = EditItem(*form);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Caption, "Редактировать поле КодОМ");

  // Another department is chosen and then cancelled, while the next run accepts the preset
  // unchanged. These are the two ways that must leave the row alone, and the counter is read once
  // for both.
  ExpectDialog(ui::mrCancel, "01");
  EXPECT_TRUE(ui::ExecuteAction(*item));
  ExpectDialog(ui::mrOk);
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(Writes(), "0");
  EXPECT_EQ(StoredDepartment(), "0101");

  ExpectDialog(ui::mrOk, "01");
  EXPECT_TRUE(ui::ExecuteAction(*item));
  EXPECT_EQ(port_->Problems(), "");
  // Exactly one update for the three runs, and it belongs to the last one.
  EXPECT_EQ(Writes(), "1");
  EXPECT_EQ(StoredDepartment(), "01");
}

// The user works in the territorial organ 01, and OB_P_ROZ's department (a field of the
// department domain here) is preset to the user's department: the choice offers organs only.
class DepartEditingInTheOrgan : public DepartEditing {
 protected:
  void AdjustDictionary(nlohmann::json& d) const override {
    // The base version sets the table mark, and without it the browser would have no item to open
    // the dialog with.
    DepartEditing::AdjustDictionary(d);
    for (auto& table : d["tables"])
      if (table["name"] == "OB_P_ROZ")
        for (auto& field : table["fields"])
          if (field["name"] == "КодОМ") field["domain"] = "КодОМ";
  }
  void SeedDatabase() override {
    // The base seed comes first, because the update below needs the user's row to exist.
    DepartEditing::SeedDatabase();
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("01")}}, "КодПольз.", SqlCode(qel_test::kQelLogin)));
    Exec(qel_test::SettingBlobSql("nax.controls.kodom_specset", "OB_P_ROZ;КодОМ;2\r\n"));
  }
};

TEST_F(DepartEditingInTheOrgan, TheDepartmentChoiceOffersOrgansOnlyWhereTheTablePresetsTheUsersOrgan) {
  EXPECT_TRUE(ChoiceOffersOrgansOnly());
  // The helper cancels the dialog, so looking at the choice must not count as a write.
  EXPECT_EQ(Writes(), "0");
}

TEST_F(DepartEditing, WithoutAPresetToTheUsersOrganTheChoiceOffersEveryDepartment) {
  // The same table and the same user as in the test above, but without the field's domain, the
  // preset setting and the move to organ 01. The restriction must come from those.
  EXPECT_FALSE(ChoiceOffersOrgansOnly());
}

TEST_F(DepartEditing, AUserWithoutTheRightGetsNoItem) {
  // The table carries the mark here too, so the missing item can be put down to the user.
  ui::TDravoConnection& connection = SignIn(kDepEdPlainUser, kDepEdPassword);
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(connection, "OB_P_ROZ", ui::kViewMode);
  EXPECT_EQ(EditItem(*form), nullptr);
}

class ObFilePlugIns : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SetUp() override {
    QelSession::SetUp();
    // The opener is replaced by one that just notes the path, so no program starts during the
    // tests and they can check what would have been opened.
    previousOpener_ = os::SetFileOpener([this](const std::string& path) { opened_.push_back(path); });
  }
  void TearDown() override {
    // The replacement refers to this fixture, so the previous opener has to be back before the
    // object is destroyed.
    os::SetFileOpener(previousOpener_);
    std::error_code ignored;
    // These are the two targets the tests enter in the save dialog. A file that does not exist is
    // no error for this call, so the list suits either test.
    for (const char* file : {"/obfile-saved.txt", "/obfile-nodata.txt"})
      std::filesystem::remove(core::GetPrivateTempDir() + file, ignored);
    QelSession::TearDown();
  }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    struct Row {
      int id;
      const char *name, *extension, *binary;
    };
    // One row per situation: 1 has data but no name, 2 has a name but no data, 3 has a path for a
    // name and a script extension, and 4 is an ordinary file. A null binary is stored as SQL NULL,
    // not as an empty blob.
    const Row rows[] = {{1, "", "txt", "пусто"},
                        {2, "отчёт", "txt", nullptr},
                        {3, "../../x", "sh", "echo hi"},
                        {4, "справка", "txt", "текст справки"}};
    for (const Row& r : rows)
      Exec(InsertSql("OB_FILE", {{"КодФайла", SqlInt(r.id)},
                                 {"ИмяФайла", qel_test::SqlText(r.name)},
                                 {"Расширение", qel_test::SqlText(r.extension)},
                                 {"Binary", r.binary ? qel_test::SqlBlob(r.binary) : "NULL"}}));
  }
  std::unique_ptr<ui::TTableBrowserForm> Files() {
    return ui::CreateTableBrowserForm(Connection(), "OB_FILE", ui::kViewMode);
  }
  // Returns with the data set standing on the wanted row, which the file items then work on. If
  // the id is not found, the failure is recorded and the set is left at its end.
  static void StandOn(ui::TTableBrowserForm& form, int id) {
    ui::TDataSet& rows = *form.Browser()->DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      if (rows.FieldByName("КодФайла").AsInteger() == id) return;
    ADD_FAILURE() << "no file row " << id;
  }
  static ui::TActionComponent& Item(ui::TTableBrowserForm& form, const char* name) {
    ui::TActionComponent* action = ui::FindAction(form.Browser()->PopupMenu(), name);
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }
  static std::string Content(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  os::TFileOpener previousOpener_;
  std::vector<std::string> opened_;
};

TEST_F(ObFilePlugIns, ARowWithoutANameDisablesBothItemsAndARowWithoutDataDoesNothing) {
  SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = Files();
  StandOn(*form, 1);
  // Row 1 does have data, so it is the empty name that disables the items.
  EXPECT_FALSE(ui::UpdateAction(Item(*form, qel::kObFileSaveAction)));
  EXPECT_FALSE(ui::UpdateAction(Item(*form, qel::kObFileViewAction)));
  StandOn(*form, 2);
  // The action counts as executed although there is nothing to show, so the proof is that the
  // opener was not called.
  EXPECT_TRUE(ui::ExecuteAction(Item(*form, qel::kObFileViewAction)));
  EXPECT_TRUE(opened_.empty());
  const std::string target = core::GetPrivateTempDir() + "/obfile-nodata.txt";
  // The save dialog still appears for a row without data. It is accepted with a path, and the
  // missing file afterwards shows that not even an empty one is written.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kObFileSaveDialogCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [target](ui::TForm& form) {
                  form.FindComponentAs<ui::TDataSetComponent>(qel::kObFileSaveDialogData)
                      ->DataSet()
                      ->FieldByName("FileName")
                      .set_Value(core::Variant(target));
                }));
  EXPECT_TRUE(ui::ExecuteAction(Item(*form, qel::kObFileSaveAction)));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ObFilePlugIns, SavingWritesTheChosenFileAndViewingOpensASafeCopy) {
  SignIn();
  std::unique_ptr<ui::TTableBrowserForm> form = Files();
  StandOn(*form, 4);
  const std::string target = core::GetPrivateTempDir() + "/obfile-saved.txt";
  port_->Expect(ui::TPromptKind::ModalForm, qel::kObFileSaveDialogCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [target](ui::TForm& form) {
                  // Filter and proposed name are both built from the row: "справка" with "txt"
                  // gives "справка.txt" and the filter "*.txt|*.txt".
                  EXPECT_EQ(form.get_Attr(qel::kObFileSaveFilterAttr).AsString(), "*.txt|*.txt");
                  ui::TField& name = form.FindComponentAs<ui::TDataSetComponent>(qel::kObFileSaveDialogData)
                                         ->DataSet()
                                         ->FieldByName("FileName");
                  EXPECT_EQ(name.AsString(), "справка.txt");
                  // The full path replaces the proposed name, so the content check below proves
                  // that the person's choice decides the place.
                  name.set_Value(core::Variant(target));
                }));
  EXPECT_TRUE(ui::ExecuteAction(Item(*form, qel::kObFileSaveAction)));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(Content(target), "текст справки");

  EXPECT_TRUE(ui::ExecuteAction(Item(*form, qel::kObFileViewAction)));
  ASSERT_EQ(opened_.size(), 1u);
  const std::filesystem::path shown(opened_[0]);
  EXPECT_EQ(shown.filename(), "справка.txt");
  // Two steps up from the file lies the private temporary folder, so the copy sits in a subfolder
  // of its own. That lets it keep the plain name "справка.txt".
  EXPECT_EQ(shown.parent_path().parent_path(), std::filesystem::path(core::GetPrivateTempDir()));
  EXPECT_EQ(Content(opened_[0]), "текст справки");

  // "../../x" with "sh": written as x.sh in a fresh folder of the private one, never opened.
  StandOn(*form, 3);
  port_->Expect(ui::TPromptKind::MessageBox, core::Format(qel::kObFileNotOpenedText, {std::string("x.sh")}));
  EXPECT_TRUE(ui::ExecuteAction(Item(*form, qel::kObFileViewAction)));
  EXPECT_EQ(port_->Problems(), "");
  // The one entry is still the file of row 4, so the refused script added none.
  EXPECT_EQ(opened_.size(), 1u);
}

TEST(ObFileNames, NamesAreReducedToAPlainBaseAndExtension) {
  struct Case {
    const char *name, *extension, *safe;
    bool mayRun;
  };
  // Path parts are dropped with either kind of slash, so "../../x" with "sh" becomes "x.sh". A
  // name with nothing left, like "..", becomes "file", and a slash inside an extension is removed,
  // "t/x" giving "tx". With an empty extension the name keeps its own, as in "b.pdf". The last
  // column shows that "hidden", which has no extension, counts as runnable, and that "EXE" does so
  // in capitals.
  const Case cases[] = {
      {"../../x", "sh", "x.sh", true},     {"..\\..\\отчёт", "doc", "отчёт.doc", false},
      {"..", "txt", "file.txt", false},    {".hidden", "", "hidden", true},
      {"a/b.pdf", "", "b.pdf", false},     {"list", "t/x", "list.tx", false},
      {"run", "EXE", "run.EXE", true},
  };
  for (const Case& c : cases) {
    const std::string safe = qel::ObFileSafeName(c.name, c.extension);
    EXPECT_EQ(safe, c.safe) << c.name;
    // The question is put to the reduced name, not to the raw one, since that is the name the file
    // would be written under.
    EXPECT_EQ(qel::ObFileMayRun(safe), c.mayRun) << safe;
  }
}

}  // namespace
