// The card preparation of the library on cards of the system's own database: the
// prepare-form dispatcher with its installer registry, the dataset behind a card, the late
// preparation and the notices of field controls. What later units attach is recorded
// through the slots and the registry.
#include "qel/core/qelprepareform.h"

#include <gtest/gtest.h>

#include "card_session.h"
#include "cards/comformh.h"
#include "core/exceptions.h"
#include "qel/core/qelformcreate.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/frameresource.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

constexpr const char* kThingFrame = "{8B822E81-7412-4053-AC6B-3E9E3AAE1559}";
constexpr const char* kPersonFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";

// Fixture that turns card preparation into a readable list. Each slot and registry entry appends a
// text to the inherited calls_, so a test compares the whole vector and thereby checks order,
// missing calls and extra calls at once.
class Dispatcher : public qel_test::CardSession {
 protected:
  void SetUp() override {
    CardSession::SetUp();
    RegisterEmptyFrame(kThingFrame);
    RegisterEmptyFrame(kPersonFrame);
    auto& s = qel::CardPreparationSlots();
    // The slot lambdas capture the fixture by pointer, so they may run only while this test object
    // lives.
    s.InstallDepartAccessCheck = [this](ui::tCommonViewEditForm&) { calls_.push_back("department lock"); };
    s.ThingKind = [this](ui::tCommonViewEditForm&, ui::TRowCommand c) { Note("thing kind", c); };
    s.ThingWeaponModel = [this](ui::tCommonViewEditForm&) { calls_.push_back("weapon model"); };
    // Hands back the form itself as the handler object, so the recorder creates nothing that would
    // need an owner.
    s.RelateSectionHandler = [this](ui::tCommonViewEditForm& form) {
      calls_.push_back("relations");
      return &form;
    };
    s.EventRelationControlSorter = [this](core::TWBaseClass&) { calls_.push_back("event relation sorter"); };
    s.RelateSectionRefreshHandler = [this](ui::tCommonViewEditForm&, ui::TRowCommand c) {
      Note("relation refresh", c);
    };
    s.ObjectSearchSection = [this](ui::tCommonViewEditForm&, ui::TRowCommand c) { Note("search section", c); };
    // Keeps the query as well as the section name, so that a test can run it later and judge the
    // rows it selects.
    s.DyeingSection = [this](ui::tCommonViewEditForm&, const std::string& section,
                             const stmtree::ICursorSpecificationPtr& query) {
      calls_.push_back("dyeing " + section);
      dyeing_ = query;
    };
    s.TableDataSourceRequery = [this](ui::tCommonViewEditForm&, const std::string& source, const std::string& key) {
      calls_.push_back("requery " + source + " " + key);
    };
    // Every entry of the registry records its call, and what the card holds then; the
    // areas' own installers make way for them.
    qel::ClearFormHandlersInstallers();
    // Setting an entry that is already filled throws EContractFailed, so the clearing above has to
    // come first. The table name is captured by value because the loop's reference ends before any
    // installer is called.
    for (const std::string& table : qel::FormHandlersInstallerTables())
      qel::SetFormHandlersInstaller(table, [this, table](ui::tCommonViewEditForm& form, ui::TRowCommand c) {
        Note("installer " + table, c);
        // The card gets this handler only when its installer runs. A "read-only" entry in calls_
        // therefore proves that the notice was sent after the installer, not before it.
        core::InstallEventHandler(&form, ui::evEditFormReadOnlyNotify, core::TEventHandler([this](core::TComEvent& e) {
          calls_.push_back("read-only " + e.DataAs<ui::tEvent_EditForm_ReadOnlyNotify>()->Reason);
        }));
      });
  }
  // Appends the command as its number: rcInsert gives 1, rcModify 2 and rcView 4, so the
  // thing-kind slot called for a modify card leaves "thing kind 2".
  void Note(const std::string& what, ui::TRowCommand command) {
    calls_.push_back(what + " " + std::to_string(command));
  }
  // Builds the card through the real form creation, with the same dataset as both record and
  // source. The caller owns the card but the dataset stays outside it, so tests declare the
  // dataset first and the card is destroyed before it. A null card is recorded as a failure
  // without stopping the test.
  std::unique_ptr<ui::tCommonViewEditForm> Card(ui::TDataSet& data, ui::TRowCommand command) {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(data, &data, {}, command);
    EXPECT_NE(card, nullptr);
    return card;
  }

  // Stays null until the DyeingSection slot has run, which is why its reader asserts on it first.
  stmtree::ICursorSpecificationPtr dyeing_;
};

// An installer call would show up as "installer OBJECT_THING 2". The exact comparison therefore
// proves that things are served by the slots alone, the two thing-specific ones coming before the
// department lock.
TEST_F(Dispatcher, AThingCardGetsTheObjectHandlersAndNoTableInstaller) {
  std::unique_ptr<ui::TDataSet> things = qel_test::CardSession::OpenOn("OBJECT_THING", qel_test::kThingObject);
  auto card = Card(*things, ui::rcModify);
  EXPECT_EQ(calls_, (std::vector<std::string>{"thing kind 2", "weapon model", "department lock", "relations",
                                              "relation refresh 2", "search section 2", "dyeing Okraska"}));
  // The colour section offers the marks of the thing's category only.
  ASSERT_NE(dyeing_, nullptr);
  // Runs the captured query against the test database, so the check rests on the marks really
  // selected and not on the wording of the condition.
  std::unique_ptr<ui::TDataSet> marks = Connection().CreateDataSet();
  marks->SetRequest(dyeing_);
  marks->Open();
  std::vector<std::string> codes;
  for (; !marks->Eof(); marks->Next()) codes.push_back(marks->FieldByName("КодОкраски").AsString());
  EXPECT_EQ(codes, std::vector<std::string>{"01"});
}

// Compared with a thing, the two thing slots are absent, the event relation sorter comes between
// the relations and their refresh, and the table's own installer runs last, after all object
// sections are in place.
TEST_F(Dispatcher, APersonCardSortsEventRelationsAndRunsItsInstaller) {
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
  auto card = Card(*persons, ui::rcModify);
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"department lock", "relations", "event relation sorter", "relation refresh 2",
                                      "search section 2", "dyeing Okraska", "installer OBJECT_PERSON 2"}));
}

// SU_ADM gets none of the object sections, so only the lock and the installer remain. The insert
// command reaches the installer as 1.
TEST_F(Dispatcher, AProtocolCardLocksTheDepartmentThenRunsItsInstaller) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcInsert);
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "installer SU_ADM 1"}));
}

// The mask is set on the field of the dataset handed in, so it is read from the dataset and not
// from a control. No installer entry appears in the list for this table.
TEST_F(Dispatcher, ASnilsCardGetsItsMaskAndRequeryOnly) {
  std::unique_ptr<ui::TDataSet> numbers = Open("SNILS");
  auto card = Card(*numbers, ui::rcModify);
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "requery LICO КодЛица"}));
  EXPECT_EQ(numbers->FieldByName("СНИЛС").EditMask, "999-999-999 99");
}

// Reads the same table twice, once to view and once to modify, to tie the read-only notice to the
// view command. The handler that records it is attached by the installer, so its place after
// "installer SU_ADM 4" is more than a matter of listing.
TEST_F(Dispatcher, AViewCardIsMarkedReadOnlyAfterItsInstaller) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcView);
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "installer SU_ADM 4", "read-only JIRCZUHW8"}));
  // Drops the first card's entries. That card is still alive on the same dataset while the second
  // one is built.
  calls_.clear();
  auto edited = Card(*protocols, ui::rcModify);
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "installer SU_ADM 2"}));
}

// Three record choices sit on one card: employees, objects and departments. The first two each get
// their own slot called once, before the department lock. The third is the counter-example, since
// a handler attached to it as well would add an extra entry.
TEST_F(Dispatcher, RecordChoicesOfEmployeesAndObjectsGetTheirChoiceHandlers) {
  auto& s = qel::CardPreparationSlots();
  s.NotDischargedEmployee = [this](ui::TDBInputController&) { calls_.push_back("not discharged"); };
  s.CheckInSearchOnSelect = [this](ui::TDBInputController&) { calls_.push_back("check in search"); };
  const std::string frame = "{B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2}";
  // The builder runs when the frame is created and makes new controls each time, whose ownership
  // passes to the parent.
  ui::RegisterFrameResource(frame, [](ui::TComponent& parent) {
    struct Choice {
      const char* Name;
      const char* Field;
      const char* Table;
      const char* Key;
    };
    for (const Choice& c : {Choice{"DBEditFrame_Employee", "КодПодразд", "SO_OPER", "КодСотрудн"},
                            Choice{"DBEditFrame_Object", "КодОргРеш.", "A_OBJEKT", "КодОбъекта"},
                            Choice{"DBEditFrame_Unit", "КодОМ", "SPR038", "КодПодразд"}}) {
      // The choice is completely described before it is added, so whoever sees it in the tree
      // already finds its source, field and table.
      auto choice = std::make_unique<ui::TDBObjectChoice>(c.Name);
      choice->DataSourceName = "DataSource_Main";
      choice->FieldName = c.Field;
      choice->TableName = c.Table;
      choice->KeyField = c.Key;
      parent.Add(std::move(choice));
    }
  });
  frames_.push_back(frame);
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcModify);
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"not discharged", "check in search", "department lock", "installer SU_ADM 2"}));
}

// SU_ADM is refused because SetUp has already given it an installer. The last two checks pin only
// the first and last table of the list, not its length or what lies between them.
TEST_F(Dispatcher, TheRegistryTakesEachListedTableOnce) {
  EXPECT_THROW(qel::SetFormHandlersInstaller("SU_ADM", [](ui::tCommonViewEditForm&, ui::TRowCommand) {}),
               core::EContractFailed);
  EXPECT_THROW(qel::SetFormHandlersInstaller("SETTINGS", [](ui::tCommonViewEditForm&, ui::TRowCommand) {}),
               core::EContractFailed);
  const std::vector<std::string>& tables = qel::FormHandlersInstallerTables();
  EXPECT_EQ(tables.front(), "OBJECT_PERSON");
  EXPECT_EQ(tables.back(), "AU_CARD");
}

// The entry is first emptied because SetUp filled it. A null installer is accepted by the registry
// and passed over by the dispatcher, while the department lock before it still runs.
TEST_F(Dispatcher, AnEmptyEntryIsSkipped) {
  qel::ClearFormHandlersInstallers();
  qel::SetFormHandlersInstaller("SU_ADM", nullptr);
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcModify);
  EXPECT_EQ(calls_, std::vector<std::string>{"department lock"});
}

// ---- the dataset behind a card, asked by the framework's row command

class CardDataSet : public qel_test::CardSession {
 protected:
  // Asks the scripted port for its problems before the base class tears down, so a test of this
  // fixture fails on them even if it never asks itself.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    CardSession::TearDown();
  }
  // A browser over the table's rows, standing on its first row (or on the object code).
  ui::TTableBrowser& Browser(const std::string& table, std::int64_t objectCode = 0) {
    // Replaces the browser of an earlier call, so a reference returned before is no longer valid.
    // The object code 0 means the whole table and cannot be used to look for an object.
    browser_ = std::make_unique<ui::TTableBrowser>("Browser_" + table);
    browser_->SetDataSet(objectCode ? OpenOn(table, objectCode) : Open(table));
    return *browser_;
  }
  // Runs the command on the browser, expecting its card; the step sees the card.
  void ExpectCard(ui::TTableBrowser& browser, ui::TRowCommand command,
                  const std::function<void(ui::tCommonViewEditForm&)>& step) {
    // Stays false when no form opens. Without it, the checks inside the step would be skipped and
    // the test would pass unnoticed.
    bool shown = false;
    // Answers the card with mrCancel after the step has looked at it, so nothing is confirmed. The
    // lambda may hold locals by reference because the modal form is answered before
    // PerformRowCommand returns. A form of another type makes the cast throw.
    ui::TScriptedAnswer answer = ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
      shown = true;
      step(dynamic_cast<ui::tCommonViewEditForm&>(form));
    });
    // The caption comes from a trial card, so every command expected here prepares its card twice.
    // Slots set by a test must therefore stand being called more than once.
    port_->Expect(ui::TPromptKind::ModalForm, CardCaption(browser, command), std::move(answer));
    browser.PerformRowCommand(command);
    EXPECT_TRUE(shown) << "no card for command " << int(command);
  }
  // The caption of the card the command shows, found by building it once without showing it.
  std::string CardCaption(ui::TTableBrowser& browser, ui::TRowCommand command) {
    // Receives the dataset if the command needs one of its own. It is declared before the card, so
    // it outlives it, and data may point either into it or to the browser's dataset.
    std::unique_ptr<ui::TDataSet> owned;
    ui::TDataSet* data = ui::PrepareRowCommand(*browser.DataSet(), command, &owned);
    auto card = ui::CreateFormByCommand(*data, browser.DataSet(), {}, command);
    const std::string caption = card ? card->Caption : std::string();
    // The card is destroyed first, so that it no longer follows the dataset when the edit is
    // cancelled.
    card.reset();
    // Preparing a modify or insert leaves the record open. Cancelling brings the dataset back to
    // browsing, so the real command that follows starts from the same state as the trial.
    if (data->State() == ui::dsEdit || data->State() == ui::dsInsert) data->Cancel();
    return caption;
  }
  // Runs the command on the browser, which must open nothing.
  void ExpectRefused(ui::TTableBrowser& browser, ui::TRowCommand command) {
    // Besides the empty modal result, the browser's dataset must still be browsing: a refused
    // insert may not leave a half-made record behind.
    EXPECT_EQ(browser.PerformRowCommand(command), ui::mrNone) << int(command);
    EXPECT_EQ(browser.DataSet()->State(), ui::dsBrowse) << int(command);
  }

  std::unique_ptr<ui::TTableBrowser> browser_;
};

// The rows of A_OBJEKT only stand for an object, so viewing or modifying one must lead to the
// table that really holds it. The browser stands on a thing, hence OBJECT_THING with the same
// object code. Copy and insert have no such target and open nothing.
TEST_F(CardDataSet, TheAbstractObjectShowsItsConcreteObjectAndRefusesNewOnes) {
  ui::TTableBrowser& objects = Browser("A_OBJEKT", qel_test::kThingObject);
  for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert}) ExpectRefused(objects, command);
  for (ui::TRowCommand command : {ui::rcModify, ui::rcView})
    ExpectCard(objects, command, [](ui::tCommonViewEditForm& card) {
      ASSERT_NE(card.DataSet(), nullptr);
      EXPECT_EQ(ui::GetTableName(*card.DataSet()), "OBJECT_THING");
      EXPECT_EQ(card.DataSet()->FieldByName("КодОбъекта").AsInteger(), qel_test::kThingObject);
      EXPECT_TRUE(card.DataSet()->get_Attr(qel::kNoSearchContextAttr).AsBool());
    });
}

// The row exists in A_OBJEKT, but no concrete table holds its object. No prompt is scripted, since
// the refusal must come without a message.
TEST_F(CardDataSet, AnAbstractObjectWithoutItsConcreteRowIsRefusedSilently) {
  ui::TTableBrowser& objects = Browser("A_OBJEKT", qel_test::kOrphanObject);
  ExpectRefused(objects, ui::rcView);
}

TEST_F(CardDataSet, ATableWithADatabaseObjectShowsTheObjectOnTheSameRecord) {
  // Gives the orphan object a vehicle row, so that the vehicle table has a record added by this
  // test.
  Exec(qel_test::InsertSql("O_AVTO", {{"КодАвтомоб", "104"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kOrphanObject)}}));
  ui::TTableBrowser& vehicles = Browser("O_AVTO");
  vehicles.DataSet()->Last();
  // The code is read from the row the browser really stands on, so the comparison follows the
  // cursor and not an assumed sort order.
  const std::int64_t code = vehicles.DataSet()->FieldByName("КодОбъекта").AsInteger();
  ExpectCard(vehicles, ui::rcModify, [code](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(ui::GetTableName(*card.DataSet()), "OBJECT_TRANSPORT");
    EXPECT_EQ(card.DataSet()->FieldByName("КодОбъекта").AsInteger(), code);
    EXPECT_EQ(card.DataSet()->State(), ui::dsEdit);
  });
}

// Walks through one case with and without a search context. The case belongs to a vehicle, which
// decides the table shown when viewing it, while a new case takes its table from the context.
TEST_F(CardDataSet, AWantedCaseWithoutASearchContextCannotBeMadeFromItsBrowser) {
  Exec(qel_test::InsertSql("OB_P_ROZ",
                           {{"КодРозДела", "7"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kVehicleObject)}}));
  ui::TTableBrowser& cases = Browser("OB_P_ROZ");
  // The search context comes with the object-search section; without it no new case is made:
  // a copy is refused silently, an insert already by the wanted-case checker (no object card).
  ExpectRefused(cases, ui::rcCopy);
  // Unlike the copy, the insert shows a message, so its answer has to be scripted before the
  // command runs.
  port_->Expect(ui::TPromptKind::MessageBox, ui::UiText("AccessDenied"), ui::TScriptedAnswer::Button(ui::mrOk));
  ExpectRefused(cases, ui::rcInsert);
  ExpectCard(cases, ui::rcView, [](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(ui::GetTableName(*card.DataSet()), "OBJECT_SEARCH_TRANSPORT");
    EXPECT_EQ(card.DataSet()->FieldByName("КодРозДела").AsInteger(), 7);
    EXPECT_TRUE(card.DataSet()->get_Attr(qel::kNoSearchContextAttr).AsBool());
  });

  // The context names persons although the current row is a vehicle's case. The copy then opens in
  // OBJECT_SEARCH_PERSON, which shows that the context decides and not the row being copied. The
  // attribute marking a missing context must be gone as well.
  qel::CardPreparationSlots().ObjectSearchContext = [](ui::TDataSet&) { return std::string("O_LICO"); };
  ExpectCard(cases, ui::rcCopy, [](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(ui::GetTableName(*card.DataSet()), "OBJECT_SEARCH_PERSON");
    EXPECT_EQ(card.DataSet()->State(), ui::dsInsert);
    EXPECT_FALSE(card.DataSet()->HasAttr(qel::kNoSearchContextAttr));
  });
}

// Asks the card's dataset, by event, whether two datasets show the same wanted case. The case
// source pairs with any of the three search tables tried, even though this case is a vehicle's. It
// does not pair with plain OBJECT_PERSON, and two datasets without the case source make no pair
// either.
TEST_F(CardDataSet, AWantedCaseDatasetAnswersWhichPairsShowOneCase) {
  Exec(qel_test::InsertSql("OB_P_ROZ",
                           {{"КодРозДела", "7"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kVehicleObject)}}));
  ui::TTableBrowser& cases = Browser("OB_P_ROZ");
  std::unique_ptr<ui::TDataSet> searchWeapon = ui::CreateDataSet(Connection(), "OBJECT_SEARCH_WEAPON");
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
  std::unique_ptr<ui::TDataSet> searchPerson = ui::CreateDataSet(Connection(), "OBJECT_SEARCH_PERSON");
  ExpectCard(cases, ui::rcView, [&](ui::tCommonViewEditForm& card) {
    struct Pair {
      ui::TDataSet* First;
      ui::TDataSet* Second;
      bool Result;
    };
    ui::TDataSet* source = cases.DataSet();
    for (const Pair& p : {Pair{source, card.DataSet(), true}, Pair{source, searchWeapon.get(), true},
                          Pair{source, searchPerson.get(), true}, Pair{source, persons.get(), false},
                          Pair{persons.get(), searchPerson.get(), false}}) {
      // Starts with the opposite of the expected answer. If the handler left Result alone, the
      // comparison would fail instead of passing by chance.
      ui::TObjectSearchPairEvent pair{p.First, p.Second, !p.Result};
      EXPECT_TRUE(core::SendEvent(card.DataSet(), ui::evIsObjectSearchPair, &pair));
      EXPECT_EQ(pair.Result, p.Result) << ui::GetTableName(*p.First) << " " << ui::GetTableName(*p.Second);
    }
  });
}

// The refusal can depend on the record: section 1 may be neither modified nor deleted, while
// section 2 of the same table opens for modifying. BUILDPAS refuses only by command, so copying
// fails and viewing works.
TEST_F(CardDataSet, TablesThatForbidACommandRefuseItFromTheBrowser) {
  Exec(qel_test::InsertSql("SO_OTDEL", {{"КодОтдПодр", "1"}, {"Название", qel_test::SqlText("Основной")}}));
  Exec(qel_test::InsertSql("SO_OTDEL", {{"КодОтдПодр", "2"}, {"Название", qel_test::SqlText("Второй")}}));
  ui::TTableBrowser& sections = Browser("SO_OTDEL");
  // Refused before the delete is even asked about.
  for (ui::TRowCommand command : {ui::rcModify, ui::rcDelete}) ExpectRefused(sections, command);
  // Counts the rows in the database itself, because a refused delete must leave both of them
  // there.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM \"" + qel_test::NativeTable("SO_OTDEL") + "\""), "2");
  sections.DataSet()->Next();
  ExpectCard(sections, ui::rcModify, [](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(card.DataSet()->FieldByName("КодОтдПодр").AsInteger(), 2);
  });

  Exec(qel_test::InsertSql("BUILDPAS", {{"id_BUILDPAS", "1"}}));
  ui::TTableBrowser& houses = Browser("BUILDPAS");
  ExpectRefused(houses, ui::rcCopy);
  ExpectCard(houses, ui::rcView, [](ui::tCommonViewEditForm&) {});
}

// Case 8 is entered in both tables, the common one with its person and the person's search table
// the browser shows. The card must lead to the combined object on that same case.
TEST_F(CardDataSet, ASearchObjectTableGetsItsObjectKeptInStepByTheSynchronizer) {
  Exec(qel_test::InsertSql("OB_P_ROZ",
                           {{"КодРозДела", "8"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kPersonObject)}}));
  Exec(qel_test::InsertSql("LC_P_ROZ", {{"КодРозДела", "8"}}));
  // Declared before the slot and the browser's commands, because each synchronizer writes to it by
  // reference when it is made and when it is destroyed.
  bool synchronizerAlive = false;
  struct Synchronizer : core::TWBaseClass {
    explicit Synchronizer(bool& alive) : alive_(alive) { alive_ = true; }
    ~Synchronizer() override { alive_ = false; }
    bool& alive_;
  };
  // Ownership passes to the caller, so the flag shows how long the caller keeps the object. The
  // trial card for the caption makes one too, and it is gone again before the real card is built.
  qel::CardPreparationSlots().SearchScrollingSynchronizer = [&](ui::TDataSet&, ui::TDataSet&) {
    return std::make_unique<Synchronizer>(synchronizerAlive);
  };
  ui::TTableBrowser& cases = Browser("LC_P_ROZ");
  ExpectCard(cases, ui::rcView, [&](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(ui::GetTableName(*card.DataSet()), "OBJECT_SEARCH_PERSON");
    EXPECT_EQ(card.DataSet()->FieldByName("КодРозДела").AsInteger(), 8);
    EXPECT_TRUE(synchronizerAlive) << "the synchronizer lives with the card's dataset";
  });
  EXPECT_FALSE(synchronizerAlive) << "and goes with it";
}

// Counterpart of ADetentionIsRefusedWithAWarning: with the full region fixture the insert opens
// its card and no warning is scripted.
TEST_F(CardDataSet, ADetentionInARegionWithATrafficPoliceCodeOpensItsCard) {
  ui::TTableBrowser& detentions = Browser("DETENREG");
  ExpectCard(detentions, ui::rcInsert, [](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(card.DataSet()->State(), ui::dsInsert);
  });
}

// The technical-data frame the framework gives cards of database objects raises its
// event, and accounting objects answer it with their two buttons.
TEST_F(CardDataSet, AnAccountingObjectCardShowsTheTechnicalDataButtonsAndOtherCardsNone) {
  // The person's card is looked at inside its technical-data panel, where the buttons must be. The
  // other card is searched from its root, so the buttons may not turn up anywhere in it.
  RegisterEmptyFrame(kPersonFrame);
  ui::TTableBrowser& persons = Browser("OBJECT_PERSON");
  ExpectCard(persons, ui::rcView, [](ui::tCommonViewEditForm& card) {
    auto* frame = card.FindComponentAs<ui::TTechDataFrame>("Panel_TechData");
    ASSERT_NE(frame, nullptr);
    ui::TActionComponent* delivery = ui::FindAction(*frame, "Action_InformationDelivery");
    ui::TActionComponent* category = ui::FindAction(*frame, "Action_AccessCategory");
    ASSERT_NE(delivery, nullptr);
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(delivery->Caption, "Выдача информации");
    EXPECT_EQ(category->Caption, "Категория доступа");
  });
  ui::TTableBrowser& rulings = Browser("ADM_DIR");
  ExpectCard(rulings, ui::rcView, [](ui::tCommonViewEditForm& card) {
    EXPECT_EQ(ui::FindAction(card.Root(), "Action_InformationDelivery"), nullptr);
    EXPECT_EQ(ui::FindAction(card.Root(), "Action_AccessCategory"), nullptr);
  });
}

class CardDataSetWithoutGIBDD : public CardDataSet {
 protected:
  // Seeds the rows itself instead of calling the inherited version, leaving out each statement
  // that names SLOVO3. The quotes are part of the searched text, so a table whose name merely
  // begins the same way would keep its rows.
  void SeedDatabase() override {
    const std::string slovo3 = "\"" + qel_test::NativeTable("SLOVO3") + "\"";
    for (const std::string& sql : qel_test::RegionFixture())
      if (sql.find(slovo3) == std::string::npos) Exec(sql);
    for (const std::string& sql : qel_test::CardObjectRows()) Exec(sql);
  }
};

TEST_F(CardDataSetWithoutGIBDD, ADetentionIsRefusedWithAWarning) {
  ui::TTableBrowser& detentions = Browser("DETENREG");
  for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert}) {
    // One answer is scripted in each round, because copy and insert each raise the warning anew.
    port_->Expect(ui::TPromptKind::MessageBox,
                  "Ввод записи отменён, поскольку для регионального тер.органа невозможно вычислить Код ГИБДД! "
                  "Обратитесь к администратору!",
                  ui::TScriptedAnswer::Button(ui::mrOk));
    ExpectRefused(detentions, command);
  }
}

// ---- late preparation and field controls

class LatePreparation : public Dispatcher {};

// The person's context is found by name, but on the other card the children are tested by type, so
// a context under a different name would be noticed too.
TEST_F(LatePreparation, APersonCardCarriesItsContext) {
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
  auto card = Card(*persons, ui::rcView);
  auto* context = card->FindComponentAs<ui::TContextComponent>("Context_A3YI823CC");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->ContextId, "A3YI823CC");
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto other = Card(*protocols, ui::rcView);
  for (ui::TComponent* child : other->Root().Children())
    EXPECT_EQ(dynamic_cast<ui::TContextComponent*>(child), nullptr) << child->Name();
}

// The form is put together by hand and the event sent by hand, which lets the test decide how
// often the late preparation runs. One section lies inside a panel to show that nested ones are
// reached. The SU_ADM section must keep its empty source. A second run throws, because the sources
// may be set only once.
TEST_F(LatePreparation, JobCardSectionsReadTheirAlternativeSourcesOnce) {
  std::unique_ptr<ui::TDataSet> jobs = Connection().CreateDataSet();
  jobs->SetTableName("SCH$JBPR");
  ui::tCommonViewEditForm form(jobs.get(), nullptr, ui::rcView);
  auto* panel = form.Root().Add(std::make_unique<ui::TPanel>("Panel_Inner"));
  auto* imports = panel->Add(std::make_unique<ui::TSection_Browser>("Section_Imports"));
  imports->TableName = "IMPAD";
  auto* exports = form.Root().Add(std::make_unique<ui::TSection_Browser>("Section_Exports"));
  exports->TableName = "EXP_XML_JOBS";
  auto* other = form.Root().Add(std::make_unique<ui::TSection_Browser>("Section_Other"));
  other->TableName = "SU_ADM";
  ui::TDataChangeFormPreparedEvent prepared{jobs.get(), &form.Root(), &form, ui::rcView};
  core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &prepared);
  EXPECT_EQ(imports->AlternativeSourceName, "IMPAD_VIEW");
  EXPECT_EQ(exports->AlternativeSourceName, "BHLLPM3OY");
  EXPECT_EQ(other->AlternativeSourceName, "");
  EXPECT_THROW(core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &prepared), core::EContractFailed);
}

// Unit 11 belongs to group 248 and unit 12 to group 5, so a request that filters by the group
// leaves 11 alone.
TEST_F(LatePreparation, APreventiveAddressCardChoosesDepartmentsOfGroup248) {
  for (int unit : {11, 12}) Exec(qel_test::InsertSql("SPR038", {{"КодПодразд", qel_test::SqlInt(unit)}}));
  Exec(qel_test::InsertSql("GRSPR038", {{"КодПодразд", "11"}, {"ГруппаЗап", "248"}}));
  Exec(qel_test::InsertSql("GRSPR038", {{"КодПодразд", "12"}, {"ГруппаЗап", "5"}}));
  std::unique_ptr<ui::TDataSet> addresses = Connection().CreateDataSet();
  addresses->SetTableName("PROFADR");
  ui::tCommonViewEditForm form(addresses.get(), nullptr, ui::rcModify);
  auto choice = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_Department");
  choice->DataSourceName = "DataSource_Main";
  choice->FieldName = "КодПодразд";
  choice->TableName = "SPR038";
  // The form takes ownership, and the plain pointer stays usable as long as the form lives.
  ui::TDBObjectChoice* department = form.Root().Add(std::move(choice));
  ui::TDataChangeFormPreparedEvent prepared{addresses.get(), &form.Root(), &form, ui::rcModify};
  core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &prepared);
  stmtree::IPredicatePtr request = department->GetRequest("G44LG3AE6");
  ASSERT_NE(request, nullptr);
  std::unique_ptr<ui::TDataSet> units = Connection().CreateDataSet();
  // The request is only a condition, so it is set into a select over SPR038 to see which units it
  // lets through.
  units->SetRequest(stmtree::Cursor()->SetSelect(
      stmtree::QuerySelect()->Column(stmtree::QRName("t", "КодПодразд"))->From("SPR038", "t")->Where(request)));
  units->Open();
  std::vector<std::int64_t> codes;
  for (; !units->Eof(); units->Next()) codes.push_back(units->Fields(0).AsInteger());
  EXPECT_EQ(codes, std::vector<std::int64_t>{11});
}

// Two controls of one record give a single message. Each control is already destroyed at the end
// of its round, so the announcement at the idle moment cannot lean on it.
TEST_F(LatePreparation, ACategorizedObjectIsAnnouncedOnceAtTheNextIdleMoment) {
  std::unique_ptr<ui::TDataSet> things = OpenOn("OBJECT_THING", qel_test::kThingObject);
  ui::tCommonViewEditForm form(things.get(), nullptr, ui::rcView);
  for (const char* name : {"Edit_1", "Edit_2"}) {
    ui::TDBEdit control(name);
    ui::TFieldControlPreparedEvent prepared{&control, things.get()};
    core::SendEvent(nullptr, ui::evFieldControlPrepared, &prepared);
  }
  EXPECT_EQ(port_->Problems(), "");
  // Scripted only now, after checking that the events themselves showed nothing. The first pump
  // uses up this answer, and the second must find nothing left to announce.
  port_->Expect(ui::TPromptKind::MessageBox, "Вы работаете с категорированным объектом\rДля служебного пользования.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  core::IdlePump();
  core::IdlePump();
  EXPECT_EQ(port_->Problems(), "");

  // An object without a category is not announced.
  std::unique_ptr<ui::TDataSet> vehicles = OpenOn("OBJECT_TRANSPORT", qel_test::kVehicleObject);
  ui::TDBEdit control("Edit_3");
  ui::TFieldControlPreparedEvent prepared{&control, vehicles.get()};
  core::SendEvent(nullptr, ui::evFieldControlPrepared, &prepared);
  core::IdlePump();
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
