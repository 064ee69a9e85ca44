// The department-editing item of browsers of tables whose rows may change department.
#include "qel/objects/accobjplugins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
  bool LoginInSetUp() const override { return false; }
  // A table of the test alone, so that the dictionary below is the test's own.
  std::vector<std::string> ExtraTables() const override {
    return {R"({"name": "DEPED_PLACEHOLDER", "caption": "x", "record_id": ["K"],
               "fields": [{"name": "K", "type": "INTEGER", "caption": "K"}]})"};
  }
  void AdjustDictionary(nlohmann::json& d) const override {
    for (auto& table : d["tables"])
      if (table["name"] == "OB_P_ROZ") table["attributes"][qel::kDepartEditingTableMark] = "1";
  }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Dbinit(std::string("--add-account ") + kDepEdPlainUser + " --level 3", std::string(kDepEdPassword) + "\n");
    qel_test::TRegionFixture plain;
    plain.UserLogin = kDepEdPlainUser;
    Exec(qel_test::UserRows(plain)[0]);
    Exec(InsertSql("DOP_RTS", {{"ЛичныйКод", PersonalCode(qel_test::kQelLogin)}, {"КодПрав", SqlInt(1)}}));
    Exec(InsertSql("OB_P_ROZ", {{"КодРозДела", SqlInt(11)}, {"КодОМ", SqlCode("0101")}}));
    // Counts the writes of OB_P_ROZ rows, so that a write of the same value shows too.
    const std::string table = qel_test::NativeTable("OB_P_ROZ");
    Exec("CREATE TABLE DEPED_WRITES (N INTEGER)");
    Exec("INSERT INTO DEPED_WRITES VALUES (0)");
    Exec("CREATE TRIGGER DEPED_COUNT AFTER UPDATE ON \"" + table + "\" BEGIN UPDATE DEPED_WRITES SET N = N + 1; END");
  }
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
  static ui::TActionComponent* EditItem(ui::TTableBrowserForm& form) {
    return ui::FindAction(form.Browser()->PopupMenu(), qel::kEditDepartCodeAction);
  }
  // Answers the dialog: checks the preset, then chooses department (none: keeps it).
  void ExpectDialog(int answer, const std::string& department = {}) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kEditDepartCaption,
                  ui::TScriptedAnswer::Form(answer, [department](ui::TForm& form) {
                    ASSERT_NE(form.FindComponentAs<ui::TDBObjectChoice>(qel::kEditDepartChoice), nullptr);
                    ui::TDataSet& memory =
                        *form.FindComponentAs<ui::TDataSetComponent>(qel::kEditDepartMemoryData)->DataSet();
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
  EXPECT_EQ(Writes(), "1");
  EXPECT_EQ(StoredDepartment(), "01");
}

TEST_F(DepartEditing, AUserWithoutTheRightGetsNoItem) {
  ui::TDravoConnection& connection = SignIn(kDepEdPlainUser, kDepEdPassword);
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(connection, "OB_P_ROZ", ui::kViewMode);
  EXPECT_EQ(EditItem(*form), nullptr);
}

}  // namespace
