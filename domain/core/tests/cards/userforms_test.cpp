// Card forms of user-defined tables from USER_FORMS on a middleware session, and the XML
// the stored forms may hold: only known component kinds and properties, no DTD or entity.
#include "qel/core/userforms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/frameresource.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlText;

// Checks how a card form stored as XML in USER_FORMS becomes live components. The fixture stores
// this one form for two tables and installs a hook naming the user-defined ones. Ask then sends
// the event that looks a table's form up and leaves the built control in the event. Build bypasses
// the database and runs the converter and the frame reader directly, so malformed texts need no
// row. The names and values below are repeated as expectations in
// UserDefinedTableGetsItsStoredCard and must change together with it.
const char* const kForm =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Form><Container class=\"TCaptionedPanel\" name=\"Panel_User\">"
    "<Property name=\"Caption\">Сведения</Property><Property name=\"Height\">120</Property>"
    "<Property name=\"Visible\">True</Property>"
    "<Component class=\"TDBEditFrame\" name=\"DBEditFrame_Name\">"
    "<Property name=\"FieldName\">Имя</Property><Property name=\"Align\">alTop</Property></Component>"
    "</Container></Form>";

core::Bytes Bytes(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

// What a stored form becomes: the converter's text built by the frame reader.
std::unique_ptr<ui::TComponent> Build(const std::string& xml) {
  // A refusal may come from the conversion or from the build after it; the cases only require that
  // Build as a whole throws ui::EFormError.
  const core::Bytes text = qel::UserFormXmlToComponentText(Bytes(xml));
  return ui::BuildComponentResource(std::string(text.begin(), text.end()), "test", ui::TComponent::StaticClass());
}

class UserForms : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("USER_FORMS", {{"ИмяТаблицы", SqlText("SO_OPER")}, {"Карточка", qel_test::SqlBlob(kForm)}}));
    // S_OVD gets a card although the hook does not name it, so a lookup that ignored the hook
    // would find a form there and fail the test.
    Exec(InsertSql("USER_FORMS", {{"ИмяТаблицы", SqlText("S_OVD")}, {"Карточка", qel_test::SqlBlob(kForm)}}));
  }
  void SetUp() override {
    QelSession::SetUp();
    // REKV_OVD is named here but has no stored card, the reverse of S_OVD.
    qel::SetUserDefinedTableTest(
        [](const dataschema::ITableSpec& table) { return table.Name() == "SO_OPER" || table.Name() == "REKV_OVD"; });
  }
  void TearDown() override {
    // The hook outlives the test object, so it is taken away before the session is torn down.
    qel::SetUserDefinedTableTest(nullptr);
    QelSession::TearDown();
  }
  bool Ask(const std::string& table, qel::TGetUserFormForTableEvent& event) {
    data_ = ui::CreateDataSet(Connection(), table);
    // The event holds only a raw pointer, so the fixture keeps the data set alive. The next Ask
    // replaces data_, after which an earlier event's DataSet must not be used.
    event.DataSet = data_.get();
    return core::SendEvent(nullptr, qel::evGetUserFormForTable, &event);
  }
  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(UserForms, UserDefinedTableGetsItsStoredCard) {
  qel::TGetUserFormForTableEvent event;
  ASSERT_TRUE(Ask("SO_OPER", event));
  auto* panel = dynamic_cast<ui::TCaptionedPanel*>(event.Control.get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Name(), "Panel_User");
  EXPECT_EQ(panel->Caption, "Сведения");
  EXPECT_EQ(panel->Height, 120);
  auto* edit = dynamic_cast<ui::TDBEditFrame*>(panel->FindComponent("DBEditFrame_Name"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->FieldName, "Имя");
  EXPECT_EQ(edit->Align, ui::alTop);
  // A table of the dictionary's own description, and a user-defined one without a row.
  qel::TGetUserFormForTableEvent own, none;
  // A card needs both conditions: S_OVD has a row but is not user-defined, REKV_OVD is
  // user-defined but has no row. Neither is an error: the event stays unhandled and Control null.
  EXPECT_FALSE(Ask("S_OVD", own));
  EXPECT_FALSE(Ask("REKV_OVD", none));
  EXPECT_EQ(own.Control, nullptr);
  EXPECT_EQ(none.Control, nullptr);
}

TEST_F(UserForms, BadStoredFormsAreRefusedWithAClearError) {
  struct Case {
    const char* Name;
    std::string Xml;
    const char* Text;  // part of the error's text
  };
  // Text is the fragment that names the offender, so a refusal for some other reason does not
  // pass. The height "12px", for instance, must be refused under "Height" and not read as 12.
  const Case cases[] = {
      {"not XML", "Карточка: поле Имя", "не является XML"},
      {"external entity",
       "<!DOCTYPE Form [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><Form><Container class=\"TLabel\" name=\"L\">"
       "<Property name=\"Caption\">&x;</Property></Container></Form>",
       "DTD"},
      {"internal entity", "<!DOCTYPE Form [<!ENTITY x \"y\">]><Form><Container class=\"TLabel\" name=\"L\"/></Form>",
       "DTD"},
      {"no container", "<Form><Panel/></Form>", "Container"},
      {"unknown element", "<Form><Container class=\"TPanel\" name=\"P\"><Script/></Container></Form>", "Script"},
      {"unknown kind", "<Form><Container class=\"TShellRunner\" name=\"P\"/></Form>", "TShellRunner"},
      {"unknown property",
       "<Form><Container class=\"TPanel\" name=\"P\"><Property name=\"OnClick\">x</Property></Container></Form>",
       "OnClick"},
      {"bad number",
       "<Form><Container class=\"TPanel\" name=\"P\"><Property name=\"Height\">12px</Property></Container></Form>",
       "Height"},
  };
  for (const Case& c : cases) {
    try {
      Build(c.Xml);
      // A non-fatal failure, so the remaining cases still run.
      ADD_FAILURE() << c.Name << " was accepted";
    } catch (const ui::EFormError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << c.Name << ": " << e.what();
    }
  }
}

TEST_F(UserForms, ABadRowOfTheTableLoadsNothing) {
  // There is no WHERE, so both stored cards are replaced.
  Exec("UPDATE " + qel_test::NativeTable("USER_FORMS") + " SET " + qel_test::NativeField("USER_FORMS", "Карточка") +
       " = " + qel_test::SqlBlob("<Form><Container class=\"TShellRunner\" name=\"P\"/></Form>"));
  qel::TGetUserFormForTableEvent event;
  // The converter's error passes through the event to the sender instead of reading as "no form",
  // and no half-built control is left behind.
  EXPECT_THROW(Ask("SO_OPER", event), ui::EFormError);
  EXPECT_EQ(event.Control, nullptr);
}

}  // namespace
