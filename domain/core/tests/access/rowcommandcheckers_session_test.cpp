// The row-command checkers that read the database, on a logged-in session: the duty-unit
// rights, the protocol's offender category for photos, the desk-menu items' owner, the
// responsible user of an accounting object and the plot texts' schema check.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "qel/core/checkerrights.h"
#include "access/rowcommandresponsibleuser.h"
#include "memorydataset.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/rowcommandcheckers.h"
#include "qel/core/rowcommandschemacheck.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/frameresource.h"
#include "ui/masterdetail.h"
#include "ui/scriptedinteraction.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// Serves as both the person's code and the object's code, which ties the O_LICO row to its
// A_OBJEKT row.
constexpr std::int64_t kPerson = 101;

std::optional<std::string> SessionRefusal(ui::TRowCommandAccessChecker& checker, ui::TDataSet& dataSet,
                                   ui::TRowCommand command) {
  // As the checkers are called directly, a denial arrives as an exception and not as a message
  // box; exceptions of other kinds are let through to fail the test.
  try {
    checker.CheckAccess(dataSet, command, false);
  } catch (const ui::EAccessDenied& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// Seeds one person and two offender categories on top of the region's rows. The tests add the rows
// their own checker reads.
class CheckerSession : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kPerson)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(kPerson)}, {"КодОбъекта", SqlInt(kPerson)}}));
    // Category 5 leads to object category 1, a person, and category 6 to object category 2, an
    // organization. The photo test depends on this pair.
    Exec(InsertSql("S_NARADM", {{"Категория", SqlInt(5)}, {"Название", SqlText("лицо")}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("S_NARADM",
                   {{"Категория", SqlInt(6)}, {"Название", SqlText("организация")}, {"КатгОбъект", SqlInt(2)}}));
  }
  void TearDown() override {
    // The desk-menu test installs a source that refers to its local variable, so it is dropped
    // before the session is taken down.
    qel::SetUserAccessLevelSource(nullptr);
    QelSession::TearDown();
  }
  // The query has no filter, so it gives the logged-in user's code as long as that user's row is
  // the one USERS returns first.
  std::int64_t PersonalCode() {
    return std::stoll(
        Scalar("SELECT " + qel_test::NativeField("USERS", "ЛичныйКод") + " FROM " + qel_test::NativeTable("USERS")));
  }
  std::unique_ptr<ui::TDataSet> Open(const std::string& table) {
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), table);
    data->Open();
    return data;
  }
  // The value goes into the statement without SqlInt or SqlText around it, so the caller must pass
  // a finished SQL literal, here plain digits.
  void SetObjectResponsible(const std::string& value) {
    Exec(qel_test::UpdateSql("A_OBJEKT", {{"Ответств.", value}}, "КодОбъекта", SqlInt(kPerson)));
  }
};

TEST_F(CheckerSession, DutyUnitTablesNeedTheUsersDutyRightStatusForEveryCommand) {
  // One row is inserted for the user and then updated by each case, so the user has a single
  // status at a time.
  Exec(InsertSql("DCH_RIGH", {{"ЛичныйКод", SqlInt(PersonalCode())}, {"Статус", SqlInt(3)}}));
  qel::TRowCommandDchRightAccessChecker checker;
  struct Case {
    const char* Table;
    int Status;
    bool Allowed;
  };
  // The status must match exactly and is no threshold: SB_RAION takes 3 and refuses 5, SB_UVD
  // takes 5 and refuses 7, and FAB3_SB takes 7 and refuses 3.
  const Case cases[] = {{"SB_RAION", 3, true}, {"SB_RAION", 5, false}, {"SB_UVD", 5, true},  {"SB_UVD", 7, false},
                        {"SBREGION", 7, true}, {"FAB3_SB", 7, true},   {"FAB3_SB", 3, false}};
  for (const Case& c : cases) {
    // The checker was made before the loop and is used again after each update, so it has to read
    // the status afresh for every check.
    Exec(qel_test::UpdateSql("DCH_RIGH", {{"Статус", SqlInt(c.Status)}}, "ЛичныйКод", SqlInt(PersonalCode())));
    std::unique_ptr<ui::TDataSet> rows = Open(c.Table);
    // View is in the list on purpose, since these tables are closed even to reading without the
    // right status.
    for (ui::TRowCommand command : {ui::rcInsert, ui::rcModify, ui::rcView})
      EXPECT_EQ(!SessionRefusal(checker, *rows, command).has_value(), c.Allowed)
          << c.Table << " status " << c.Status << " command " << command;
  }
}

// The photo's dataset says nothing about the offender. The checker has to go from the photo
// browser to the card around it, take the category there and look up its object category in
// S_NARADM.
TEST_F(CheckerSession, APhotoOnAProtocolCardNeedsAPersonsOffenderCategory) {
  qel::TRCAC_OB_PHOTO checker;
  for (const auto& [category, allowed] : {std::pair{5, true}, std::pair{6, false}}) {
    // The protocol is held in memory with the category as its one field, which spares the test a
    // full SU_ADM record. It is declared before the card and so outlives it.
    ui_test::TMemoryTestDataSet protocol(&Connection(), {ui_test::TextField("Категория", "INTEGER")},
                                         {{core::Variant(category)}});
    protocol.SetTableName("SU_ADM");
    protocol.Open();
    ui::tCommonViewEditForm card(&protocol, nullptr, ui::rcModify);
    // Add hands back the browser it has taken over; the dataset pointer stays good until the card
    // goes at the end of this round.
    ui::TDataSet* photos = card.Root().Add(std::make_unique<ui::TTableBrowser>(Open("OB_PHOTO"), nullptr))->DataSet();
    const std::optional<std::string> refusal = SessionRefusal(checker, *photos, ui::rcInsert);
    EXPECT_EQ(refusal,
              allowed ? std::nullopt : std::optional<std::string>("Невозможно внести фотографию для организации."))
        << "category " << category;
    // The category limits new photos alone: modify passes for the organization as well.
    EXPECT_FALSE(SessionRefusal(checker, *photos, ui::rcModify).has_value());
  }
  // Outside a protocol card the photo is free.
  EXPECT_FALSE(SessionRefusal(checker, *Open("OB_PHOTO"), ui::rcInsert).has_value());
}

TEST_F(CheckerSession, DeskMenuItemsChangeOnlyByTheirOwnerBelowLevelZero) {
  const std::int64_t own = PersonalCode();
  Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(1)}, {"КодТипРес", SqlInt(1)}, {"Ответств.", SqlInt(own)}}));
  // The owner is the user's own code plus one, so this item belongs to somebody else whatever code
  // the session's user has.
  Exec(InsertSql("DSKSTRG", {{"КодХран", SqlInt(2)}, {"КодТипРес", SqlInt(1)}, {"Ответств.", SqlInt(own + 1)}}));
  qel::TRCAC_DeskmenuStorage checker;
  std::optional<int> level;
  // The source returns the local variable as it stands at the call, so each case can set its level
  // without installing it again.
  qel::SetUserAccessLevelSource([&level](ui::TDravoConnection&) { return level; });
  struct Case {
    std::optional<int> Level;
    std::int64_t Item;
    ui::TRowCommand Command;
    bool Allowed;
  };
  // Level 0 may delete another user's item, while level 5 may change its own item 1 but not item
  // 2. An unknown level is treated like a level above zero, not like 0, so the delete is refused.
  // Insert passes, as a new item has no owner to compare.
  const Case cases[] = {{0, 2, ui::rcDelete, true},
                        {5, 1, ui::rcModify, true},
                        {5, 2, ui::rcModify, false},
                        {5, 2, ui::rcDelete, false},
                        {std::nullopt, 2, ui::rcDelete, false},
                        {5, 2, ui::rcInsert, true}};
  for (const Case& c : cases) {
    level = c.Level;
    // The selector narrows the table to the one item of the case, so the owner the checker finds
    // is that item's.
    std::unique_ptr<ui::TDataSet> item =
        ui::CreateDataSetSelector(Connection(), "DSKSTRG", {}, {{"КодХран", core::Variant(c.Item)}});
    EXPECT_EQ(!SessionRefusal(checker, *item, c.Command).has_value(), c.Allowed)
        << "level " << (c.Level ? std::to_string(*c.Level) : "unknown") << ", item " << c.Item;
  }
}

TEST_F(CheckerSession, AnAccountingObjectBelongsToItsResponsibleUser) {
  OnApp(ui::evGetRowCommandAccessCheckers, [](core::TComEvent& event) {
    // The event is passed on first, so the other handlers have filled the list before the
    // preparation works on the same payload.
    core::PassEvent(event);
    qel::QelPrepareRowCommandAccessCheckers(*event.DataAs<ui::TGetRowCommandAccessCheckersEvent>());
  });
  // The person is selected once and not reopened between cases, although the responsible user
  // changes in A_OBJEKT. The check therefore has to look up the accounting object each time.
  std::unique_ptr<ui::TDataSet> person =
      ui::CreateDataSetSelector(Connection(), "O_LICO", {}, {{"КодЛица", core::Variant(kPerson)}});
  struct Case {
    std::string Responsible;
    bool Allowed;
  };
  // A responsible code of 0 leaves the object open to the user, the user's own code allows the
  // change, and that code plus 7 stands for another user.
  const Case cases[] = {
      {"0", true}, {std::to_string(PersonalCode()), true}, {std::to_string(PersonalCode() + 7), false}};
  for (const Case& c : cases) {
    SetObjectResponsible(c.Responsible);
    EXPECT_EQ(ui::CheckRowCommandAccess(*person, ui::rcModify), c.Allowed) << "responsible " << c.Responsible;
    // View stays open in all three cases, including the one where the modify above is refused.
    EXPECT_TRUE(ui::CheckRowCommandAccess(*person, ui::rcView)) << "responsible " << c.Responsible;
  }
}

TEST_F(CheckerSession, PlotTextsChangeOnlyAsACardSectionsRows) {
  // The start-up installed the schema check.
  std::unique_ptr<ui::TDataSet> loose = Open("OB_D_FAB");
  // This dataset lies in no card and has no master, so modify and insert are refused. The photo
  // table below, opened in the same way, is not, so the rule depends on the table.
  EXPECT_FALSE(ui::CheckRowCommandAccess(*loose, ui::rcModify));
  EXPECT_FALSE(ui::CheckRowCommandAccess(*loose, ui::rcInsert));
  EXPECT_TRUE(ui::CheckRowCommandAccess(*loose, ui::rcView));
  EXPECT_TRUE(ui::CheckRowCommandAccess(*Open("OB_PHOTO"), ui::rcModify));
  std::unique_ptr<ui::TDataSet> object = Open("A_OBJEKT");
  ui::tCommonViewEditForm card(object.get(), nullptr, ui::rcModify);
  // The same table opened as a section of a card may be modified; its place in the card is what
  // differs from the loose dataset.
  ui::TDataSet* section = card.Root().Add(std::make_unique<ui::TSection_Browser>(Open("OB_D_FAB"), nullptr))->DataSet();
  EXPECT_TRUE(ui::CheckRowCommandAccess(*section, ui::rcModify));
  // A detail of the object's record changes them while its link follows the object's post.
  object->Open();
  std::unique_ptr<ui::TDataSet> detail = ui::CreateDataSet(Connection(), "OB_D_FAB");
  ui::TMasterDetailDataChangeHandler& link = ui::AttachMasterDetail(*detail, *object, {"КодОбъекта"}, {"КодОбъекта"});
  // The post flag decides: it is enough alone, and all the other flags together without it are
  // not. The link is changed in place, so each round tests the same detail dataset.
  for (const auto& [mode, allowed] : {std::pair<std::uint8_t, bool>{ui::kMasterDetailAllChanges, true},
                                      {ui::mdcPost, true},
                                      {static_cast<std::uint8_t>(ui::kMasterDetailAllChanges & ~ui::mdcPost), false}}) {
    link.SetChangeMode(mode);
    EXPECT_EQ(ui::CheckRowCommandAccess(*detail, ui::rcInsert), allowed) << int{mode};
    EXPECT_EQ(ui::CheckRowCommandAccess(*detail, ui::rcDelete), allowed) << int{mode};
  }
  // With the handler taken off, the loose dataset refused above may be modified, which shows that
  // the refusals came from this handler.
  qel::InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler(false);
  EXPECT_TRUE(ui::CheckRowCommandAccess(*loose, ui::rcModify));
  // The handler is shared by the process and was in place when the test began, so it is put back.
  qel::InstallRowCommandDBSchemaAccessChecker_CheckAccessHandler(true);
}

TEST_F(CheckerSession, TheStartedLibraryRegistersTheCheckersItHasByName) {
  ui::TRowCommandAccessCheckerList list;
  // TRCAC_ADM_MED is in the list although registering the core checkers alone does not provide it;
  // the started library brings more than those.
  for (const char* name : {"TRCAC_ADM_ADM", "TRowCommandBringChecker", "TRCAC_XML_JOBS", "TRCAC_ADM_MED"})
    EXPECT_TRUE(qel::AddRowCommandAccessChecker(list, name)) << name;
  EXPECT_FALSE(qel::AddRowCommandAccessChecker(list, "TRCAC_NoSuchChecker"));
  // Four names were added and the unknown one left no entry. The assertion also guards the access
  // to the first element.
  ASSERT_EQ(list.size(), 4U);
  EXPECT_STREQ(list.front()->ClassName(), "TRCAC_ADM_ADM");
}

// Group 124 of record groups of colour marks (S_GROKR) holds the antiques.
class WantedThing : public CheckerSession {
 protected:
  void SeedDatabase() override {
    CheckerSession::SeedDatabase();
    // Puts colour 7 into group 124, so a thing of colour 7 is an antique here and one of colour 1
    // is not.
    Exec(InsertSql("S_GROKR", {{"ГруппаЗап", SqlInt(124)}, {"Окраска", SqlInt(7)}}));
    // Ownership 3 belongs to object category 1, a person, and so calls for an owner; ownership 4
    // belongs to category 5 and does not.
    Exec(InsertSql("S_BELONG", {{"ПринадлВещ", SqlInt(3)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("S_BELONG", {{"ПринадлВещ", SqlInt(4)}, {"КатгОбъект", SqlInt(5)}}));
    // Makes relation type 50 a member of group 125, the group through which the owner is
    // recognized.
    Exec(InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(125)}, {"ТипСвязи", SqlInt(50)}}));
  }
  // The refusal of a wanted case declared on the thing's card; nothing when it passes.
  std::optional<std::string> Declare(int colour, const char* series) {
    // The thing exists in memory alone, under the code that the database rows for ownership and
    // relation use. Its number is Null in each call, so the series is the one thing that can
    // identify an ordinary thing.
    ui_test::TMemoryTestDataSet thing(
        &Connection(),
        {ui_test::TextField("КодВещи", "LARGEINT"), ui_test::TextField("КодОбъекта", "LARGEINT"),
         ui_test::TextField("Окраска", "INTEGER"), ui_test::TextField("Серия"), ui_test::TextField("НомерВещи")},
        {{core::Variant(kThing), core::Variant(kThing), core::Variant(colour),
          series ? core::Variant(series) : core::Variant::Null(), core::Variant::Null()}});
    thing.SetTableName("OBJECT_THING");
    thing.Open();
    ui::tCommonViewEditForm card(&thing, nullptr, ui::rcModify);
    // The checker works on the search row but judges the thing on the card, and this source is how
    // it gets from one to the other.
    qel::SetObjectSearchFormSource([&card](ui::TDataSet&) { return &card; });
    std::unique_ptr<ui::TDataSet> search = Open("OB_P_ROZ");
    qel::TRowCommandSearchAccessChecker checker;
    std::optional<std::string> refusal = SessionRefusal(checker, *search, ui::rcInsert);
    // The source holds a reference to the local card, so it has to go before the function returns.
    qel::SetObjectSearchFormSource(nullptr);
    return refusal;
  }
  static constexpr std::int64_t kThing = 202;
};

// The steps build on each other: each inserts or alters one row and declares the case again, so
// the refusal moves from the missing ownership to the missing owner and then disappears. Their
// order cannot be changed freely.
TEST_F(WantedThing, AnAntiqueNeedsItsOwnershipAndTheOwnersRelation) {
  // A thing that is no antique needs its number or series.
  EXPECT_EQ(Declare(1, nullptr), std::optional<std::string>(qel::SSearch_Thing));
  EXPECT_EQ(Declare(1, "АБ"), std::nullopt);
  // An antique needs its ownership, whatever its series.
  EXPECT_EQ(Declare(7, "АБ"), std::optional<std::string>("Укажите принадлежность антиквариата."));
  Exec(InsertSql("VES_RAR", {{"id_VES_RAR", SqlInt(1)}, {"КодВещи", SqlInt(kThing)}, {"ПринадлВещ", SqlInt(3)}}));
  // Ownership 3 is a person's, so the ownership demand is met and the missing owner is reported
  // instead. The Null series draws no complaint, since that demand is for things that are no
  // antiques.
  EXPECT_EQ(Declare(7, nullptr), std::optional<std::string>("Укажите Лицо - владельца вещи в разделе \"Лица\""));
  // A relation whose type is in the person owners' group names the owner.
  Exec(InsertSql(
      "A_RELAT",
      {{"id_RELAT", SqlInt(1)}, {"ТипСвязи", SqlInt(50)}, {"Связь от", SqlInt(kPerson)}, {"Связь к", SqlInt(kThing)}}));
  EXPECT_EQ(Declare(7, nullptr), std::nullopt);
  // Ownership of another category asks for no owner.
  Exec(qel_test::UpdateSql("VES_RAR", {{"ПринадлВещ", SqlInt(4)}}, "id_VES_RAR", SqlInt(1)));
  // The owner's relation is removed as well; otherwise the pass below could be owed to the owner
  // found before and not to the new ownership.
  Exec("DELETE FROM " + qel_test::NativeTable("A_RELAT"));
  EXPECT_EQ(Declare(7, nullptr), std::nullopt);
}

}  // namespace

namespace {

// The tables whose rows only the owner's card may change: until the context checker comes,
// a browser of any of them lets its rows be viewed and nothing else.
class DeniedByDefault : public CheckerSession {
 protected:
  void TearDown() override {
    // The factory is shared by the process, and the second test's factory refers to a local
    // variable, so it is cleared after each test.
    qel::SetContextRowCommandCheckerFactory(nullptr);
    // Checked while the session still stands: a prompt that was expected but not shown, or shown
    // but not expected, fails the test.
    EXPECT_EQ(port_->Problems(), "");
    CheckerSession::TearDown();
  }
  static std::vector<std::string> Tables() {
    return {"OB_P_OKR", "ADM_OKR", "SB_PATRL", "SB_UCHAS", "LC_RODST", "SU_AMMUN",
            "KAR_OPR",  "PRF_JUN", "CNVY_EMP", "OB_P_VN",  "LOC_CRDN"};
  }
  // The dataset is handed to the browser first and opened through it afterwards, so the browser is
  // already attached when the rows arrive.
  std::unique_ptr<ui::TTableBrowser> Browser(const std::string& table) {
    auto browser = std::make_unique<ui::TTableBrowser>("Browser_" + table);
    browser->SetDataSet(ui::CreateDataSet(Connection(), table));
    browser->DataSet()->Open();
    return browser;
  }
};

TEST_F(DeniedByDefault, ABrowserOfTheseTablesViewsItsRowsAndChangesNone) {
  for (const std::string& table : Tables()) {
    SCOPED_TRACE(table);
    std::unique_ptr<ui::TTableBrowser> browser = Browser(table);
    for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert, ui::rcModify, ui::rcDelete}) {
      // The answer has to be queued before the command runs, because the refusal opens its message
      // box during the call. One is queued per command, four for each of the eleven tables.
      port_->Expect(ui::TPromptKind::MessageBox, ui::UiText("AccessDenied"), ui::TScriptedAnswer::Button(ui::mrOk));
      // A refused command ends with mrNone, the result of a command that did not go through.
      EXPECT_EQ(browser->PerformRowCommand(command), ui::mrNone) << int(command);
    }
    // The check the row command runs first lets the view through (the cards themselves are
    // their owners' to test).
    EXPECT_TRUE(ui::CheckRowCommandAccess(*browser->DataSet(), ui::rcView));
  }
  // A table allowed by default keeps its commands.
  std::unique_ptr<ui::TTableBrowser> acts = Browser("O_TEL");
  // The counterpart to the loop: without it, a check that refused every table would pass this test
  // as well.
  EXPECT_TRUE(ui::CheckRowCommandAccess(*acts->DataSet(), ui::rcModify));
}

// Once the context checker is there, it alone decides (it allows the change inside the
// owner's card).
TEST_F(DeniedByDefault, TheContextCheckerTakesOverOnceItIsSet) {
  class TAllowing : public ui::TRowCommandAccessChecker {
    void CheckAccess(ui::TDataSet&, ui::TRowCommand, bool) override {}
  };
  std::vector<qel::TFormContextRule> asked;
  // Records each rule it is asked for and returns a checker that allows everything, so a refusal
  // afterwards could not come from the context checker.
  qel::SetContextRowCommandCheckerFactory(
      [&asked](qel::TFormContextRule rule, const std::vector<qel::TObjectsContextRule>&) {
        asked.push_back(rule);
        return std::make_unique<TAllowing>();
      });
  std::unique_ptr<ui::TTableBrowser> browser = Browser("PRF_JUN");
  // The same modify on PRF_JUN is refused in the test above, so the default refusal must have
  // given way to the factory's checker and not been added to it.
  EXPECT_TRUE(ui::CheckRowCommandAccess(*browser->DataSet(), ui::rcModify));
  // Comparing the whole vector also fixes the count: one check asks the factory once, with the
  // rule for tables denied by default.
  EXPECT_EQ(asked, std::vector<qel::TFormContextRule>{qel::FormContextRule_AllowExclusiveChange});
}

}  // namespace
