/*
 * Checks which plug-ins the browser of a table receives, whether a browser counts its rows, and
 * which OB_OWNER rows a user gets to see. Test plug-ins that merely carry a name are registered, a
 * user of level 5 or 6 signs in, a browser is created, and the names found on its plug-in host are
 * compared in order. Registration, sign-in and any slot a rule asks must therefore come before the
 * browser is made. The registry is shared beyond a single test, so the fixture empties it at the
 * end.
 */
#include "qel/core/tablebrowserplugins.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// A plug-in of the test, known by the name it was registered under.
class TNamedPlugIn : public ui::TTableBrowserPlugIn {
 public:
  TNamedPlugIn(ui::TTableBrowserPlugInHost& host, std::string name, std::string field)
      : ui::TTableBrowserPlugIn(host), Name(std::move(name)), Field(std::move(field)) {}
  std::string Name;
  // Taken from the "FieldName" property handed to the factory, and empty where the browser passes
  // none.
  std::string Field;
};

const char* const kLevel5 = "0102";
const char* const kLevel6 = "0103";
// Linked to the level-6 account alone, so OB_OWNER row 1 belongs to that user, while row 3 names
// employee 5.
constexpr std::int64_t kEmployee = 777;

// Accounts at levels 5 and 6 beside the administrator; OB_OWNER rows of the level-6
// user as the employee (1), as the responsible one (2), and of nobody of theirs (3).
class BrowserPlugIns : public qel_test::QelSession {
 protected:
  // The level of the user decides the outcome of these tests, so each signs in by itself and may
  // switch users midway.
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Dbinit(std::string("--add-account ") + kLevel5 + " --level 5", std::string(qel_test::kQelPassword) + "\n");
    Dbinit(std::string("--add-account ") + kLevel6 + " --level 6", std::string(qel_test::kQelPassword) + "\n");
    // Both accounts get the same department, so a difference between their results does not come
    // from there.
    for (const char* login : {kLevel5, kLevel6})
      Exec(qel_test::UpdateSql("USERS", {{"КодОМ", qel_test::SqlCode("0101")}}, "КодПольз.", qel_test::SqlCode(login)));
    Exec(qel_test::UpdateSql("USERS", {{"КодСотрудн", SqlInt(kEmployee)}}, "КодПольз.", qel_test::SqlCode(kLevel6)));
    // The personal code is not chosen here, so it is read back from the database, which works only
    // once the account has been added.
    const std::string personal = PersonalCodeOf(kLevel6);
    Exec(InsertSql("OB_OWNER",
                   {{"КодЗаписи", SqlInt(1)}, {"КодОбъекта", SqlInt(10)}, {"КодСотрудн", SqlInt(kEmployee)}}));
    Exec(InsertSql("OB_OWNER", {{"КодЗаписи", SqlInt(2)}, {"КодОбъекта", SqlInt(10)}, {"Ответств.", personal}}));
    Exec(InsertSql("OB_OWNER", {{"КодЗаписи", SqlInt(3)}, {"КодОбъекта", SqlInt(10)}, {"КодСотрудн", SqlInt(5)}}));
  }
  void TearDown() override {
    // NothingRegisteredAddsNothing depends on this: a factory left over from another test would
    // put its plug-in on those browsers.
    qel::ClearTableBrowserPlugIns();
    QelSession::TearDown();
  }
  std::string PersonalCodeOf(const std::string& login) {
    return Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " + qel_test::NativeTable("USERS") +
                  " WHERE " + qel_test::NativeField("USERS", "КодПольз.") + " = '" + login + "'");
  }
  // Each factory captures its name by value because it runs later, when a browser is created and
  // the loop variable is gone. The "FieldName" property is optional here; a missing one gives an
  // empty string.
  void RegisterNamed(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      qel::RegisterTableBrowserPlugIn(
          name, [name](ui::TTableBrowserPlugInHost& host, const qel::TPlugInProperties& properties) {
            auto field = properties.find("FieldName");
            host.AddPlugIn<TNamedPlugIn>(name, field == properties.end() ? "" : field->second);
          });
  }
  // The host may also carry plug-ins the test did not register, such as the saved-selection
  // commands. The cast leaves those out and keeps the host's order for the rest.
  static std::vector<std::string> Names(ui::TTableBrowser& browser) {
    std::vector<std::string> names;
    for (ui::TTableBrowserPlugIn* plugIn : browser.PlugInHost().PlugIns())
      if (auto* named = dynamic_cast<TNamedPlugIn*>(plugIn)) names.push_back(named->Name);
    return names;
  }
  // The names are copied out because the form, and the plug-ins with it, are destroyed on return.
  std::vector<std::string> PlugInsOf(const std::string& table) {
    std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), table, ui::kViewMode);
    return Names(*form->Browser());
  }
  static std::vector<std::int64_t> Keys(ui::TTableBrowser& browser) {
    std::vector<std::int64_t> keys;
    ui::TDataSet& data = *browser.DataSet();
    for (data.First(); !data.Eof(); data.Next()) keys.push_back(data.FieldByName("КодЗаписи").AsInteger());
    return keys;
  }
};

// The summary is registered last but expected first, so the order comes from the rules for the
// table and not from the registration. At level 6 the list is the same except for the photo
// export.
TEST_F(BrowserPlugIns, APersonBrowserGetsThePhotoExportOnlyUpToLevel5) {
  RegisterNamed({"TPersonReqPlugIn", "InstallLicoIdentificationPlugIn", "InstallLicoExportLastPhotoPlugIn",
                 "TSummaryInformationPlugIn"});
  SignIn(kLevel5);
  // An accounting-object table first gets the summary.
  EXPECT_EQ(PlugInsOf("O_LICO"),
            (std::vector<std::string>{"TSummaryInformationPlugIn", "TPersonReqPlugIn",
                                      "InstallLicoIdentificationPlugIn", "InstallLicoExportLastPhotoPlugIn"}));
  SignIn(kLevel6);
  EXPECT_EQ(PlugInsOf("O_LICO"), (std::vector<std::string>{"TSummaryInformationPlugIn", "TPersonReqPlugIn",
                                                           "InstallLicoIdentificationPlugIn"}));
}

// A rule may ask for a name nobody registered. That must be passed over without an error, so that
// the browser still opens.
TEST_F(BrowserPlugIns, NothingRegisteredAddsNothing) {
  SignIn(kLevel5);
  for (const char* table : {"O_LICO", "SU_ADM", "TEL_TRAF", "XML_JOBS"}) EXPECT_TRUE(PlugInsOf(table).empty()) << table;
}

// All the names are registered at once, so each table must pick out its own and leave the others.
// The relation plug-in is among them from the start, yet A_RELAT stays without it until the slot
// is filled.
TEST_F(BrowserPlugIns, TablesGetTheirPlugInsInOrder) {
  RegisterNamed({"TSU_ADM_FillKbkAndUinPlugIn", "TSU_ADM_GivePlacementPlugIn", "TSU_ADM_AcceptProtocolPlugin",
                 "TSU_ADM_ReturnProtocolPlugin", "TTelTrafHistogramPlugin", "TSearchAccrualForPaymentPlugin",
                 "TCancelInputFormatJobPlugIn", "TLinkBroughtPlugin", "TStopRelationPlugIn"});
  SignIn(kLevel5);
  EXPECT_EQ(PlugInsOf("SU_ADM"),
            (std::vector<std::string>{"TSU_ADM_FillKbkAndUinPlugIn", "TSU_ADM_GivePlacementPlugIn",
                                      "TSU_ADM_AcceptProtocolPlugin", "TSU_ADM_ReturnProtocolPlugin"}));
  EXPECT_EQ(PlugInsOf("TEL_TRAF"), (std::vector<std::string>{"TTelTrafHistogramPlugin"}));
  EXPECT_EQ(PlugInsOf("AD_PAYS"), (std::vector<std::string>{"TSearchAccrualForPaymentPlugin"}));
  EXPECT_EQ(PlugInsOf("XML_JOBS"), (std::vector<std::string>{"TCancelInputFormatJobPlugIn"}));
  EXPECT_EQ(PlugInsOf("SU_DOST"), (std::vector<std::string>{"TLinkBroughtPlugin"}));
  // Relations get theirs only while they may be changed.
  EXPECT_TRUE(PlugInsOf("A_RELAT").empty());
  // The rule asks this slot when a browser is created, so a new browser is needed to see the
  // change. With the slot left alone, relations count as not changeable.
  qel::TableBrowserPlugInSlots().RelationsDataSetIsChangeAllowed = [](ui::TDataSet&) { return true; };
  EXPECT_EQ(PlugInsOf("A_RELAT"), (std::vector<std::string>{"TStopRelationPlugIn"}));
}

TEST_F(BrowserPlugIns, ARecordListOfBroughtPersonsGetsNoLinkPlugIn) {
  RegisterNamed({"TLinkBroughtPlugin"});
  SignIn(kLevel5);
  ui::TTableBrowser list(ui::CreateDataSet(Connection(), "SU_DOST"), nullptr);
  // The name and the record-list flag are set before Announce, which is the moment the plug-ins
  // are handed out. The test above gives the same table its plug-in in an ordinary browser window,
  // so the flag makes the difference.
  list.TableName = "SU_DOST";
  list.IsRecordList = true;
  list.Announce();
  EXPECT_TRUE(Names(list).empty());
}

TEST_F(BrowserPlugIns, TheAddressBrowserDoesNotCountItsRows) {
  SignIn(kLevel5);
  std::unique_ptr<ui::TTableBrowserForm> addresses =
      ui::CreateTableBrowserForm(Connection(), "O_ADRESS", ui::kViewMode);
  // An empty optional means the total was not counted, which differs from a count of 0. OB_OWNER
  // below shows the usual case.
  EXPECT_FALSE(addresses->Browser()->TotalCount().has_value());
  std::unique_ptr<ui::TTableBrowserForm> owners = ui::CreateTableBrowserForm(Connection(), "OB_OWNER", ui::kViewMode);
  EXPECT_TRUE(owners->Browser()->TotalCount().has_value());
}

// A higher number is a lower right here, so level 6 is the restricted user. Row 1 matches by
// employee 777 and row 2 by the personal code in "Ответств."; row 3 matches neither and is seen
// only at level 5.
TEST_F(BrowserPlugIns, OwnersBelowLevel5SeeOnlyTheirOwnRows) {
  SignIn(kLevel6);
  std::unique_ptr<ui::TTableBrowserForm> mine = ui::CreateTableBrowserForm(Connection(), "OB_OWNER", ui::kViewMode);
  EXPECT_EQ(Keys(*mine->Browser()), (std::vector<std::int64_t>{1, 2}));
  SignIn(kLevel5);
  std::unique_ptr<ui::TTableBrowserForm> all = ui::CreateTableBrowserForm(Connection(), "OB_OWNER", ui::kViewMode);
  EXPECT_EQ(Keys(*all->Browser()), (std::vector<std::int64_t>{1, 2, 3}));
}

// A table whose rows may change department, and one that may not.
class DepartEditingPlugIn : public BrowserPlugIns {
 protected:
  // The two tables have the same fields, "КодОМ" included. They differ only in the attribute, so a
  // plug-in given to one and not the other must come from that mark.
  std::vector<std::string> ExtraTables() const override {
    return {R"({"name": "TST_DEPED", "caption": "Записи", "record_id": ["Код"],
                "attributes": {"{3D2A41C7-5E80-4B6F-9C13-8A7F0E26B5D4}": ""},
                "fields": [{"name": "Код", "type": "INTEGER", "caption": "Код"},
                           {"name": "КодОМ", "type": "CODE", "size": 6, "caption": "Орган"}]})",
            R"({"name": "TST_PLAIN", "caption": "Записи", "record_id": ["Код"],
                "fields": [{"name": "Код", "type": "INTEGER", "caption": "Код"},
                           {"name": "КодОМ", "type": "CODE", "size": 6, "caption": "Орган"}]})"};
  }
};

TEST_F(DepartEditingPlugIn, AMarkedTableGetsItForAUserWithTheRight) {
  qel::RegisterTableBrowserPlugIn("TDepartEditingPlugIn",
                                  [](ui::TTableBrowserPlugInHost& host, const qel::TPlugInProperties& properties) {
                                    // Reading the property with at() throws if it is missing, so
                                    // the browser has to pass "FieldName" for this plug-in.
                                    host.AddPlugIn<TNamedPlugIn>("TDepartEditingPlugIn", properties.at("FieldName"));
                                  });
  SignIn(kLevel5);
  EXPECT_TRUE(PlugInsOf("TST_DEPED").empty()) << "the right is not held";
  // The right is asked through this slot, so the table counts as not editable until it is filled,
  // whatever its attribute says.
  qel::TableBrowserPlugInSlots().DepartCodeEditRight = [](ui::TDravoConnection&) { return true; };
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "TST_DEPED", ui::kViewMode);
  // Beside the saved-selection commands every table with a whole-number key gets.
  std::vector<TNamedPlugIn*> plugIns;
  for (ui::TTableBrowserPlugIn* plugIn : form->Browser()->PlugInHost().PlugIns())
    if (auto* named = dynamic_cast<TNamedPlugIn*>(plugIn)) plugIns.push_back(named);
  ASSERT_EQ(plugIns.size(), 1u);
  EXPECT_EQ(plugIns[0]->Field, "КодОМ");
  // The right is still granted at this point, so only the missing attribute keeps the plug-in
  // away.
  EXPECT_TRUE(PlugInsOf("TST_PLAIN").empty());
}

}  // namespace
