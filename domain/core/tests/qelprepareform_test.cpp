// The card preparation of the library on cards of the system's own database: the
// prepare-form dispatcher with its installer registry, the dataset behind a card, the late
// preparation and the notices of field controls. What later units attach is recorded
// through the slots and the registry.
#include "qel/core/qelprepareform.h"

#include <gtest/gtest.h>

#include "card_session.h"
#include "core/exceptions.h"
#include "qel/core/comformh.h"
#include "qel/core/qelformcreate.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

// SetUp registers both ids as empty frames, so the handlers can be watched without the real card
// layouts.
constexpr const char* kThingFrame = "{8B822E81-7412-4053-AC6B-3E9E3AAE1559}";
constexpr const char* kPersonFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";

// Each slot set here and each registry entry only writes a line into calls_. The tests compare the
// whole list, so a call that is missing, extra or out of order fails them.
class Dispatcher : public qel_test::CardSession {
 protected:
  void SetUp() override {
    CardSession::SetUp();
    RegisterEmptyFrame(kThingFrame);
    RegisterEmptyFrame(kPersonFrame);
    // The slots are filled after the base set-up, so that these recorders are the ones in place
    // when a card is created.
    auto& s = qel::CardPreparationSlots();
    s.InstallDepartAccessCheck = [this](ui::tCommonViewEditForm&) { calls_.push_back("department lock"); };
    s.ThingKind = [this](ui::tCommonViewEditForm&, ui::TRowCommand c) { Note("thing kind", c); };
    s.ThingWeaponModel = [this](ui::tCommonViewEditForm&) { calls_.push_back("weapon model"); };
    // This slot has to return an object. The form itself will do, as the tests only care that the
    // step took place.
    s.RelateSectionHandler = [this](ui::tCommonViewEditForm& form) {
      calls_.push_back("relations");
      return &form;
    };
    s.EventRelationControlSorter = [this](core::TWBaseClass&) { calls_.push_back("event relation sorter"); };
    s.RelateSectionRefreshHandler = [this](ui::tCommonViewEditForm&, ui::TRowCommand c) {
      Note("relation refresh", c);
    };
    s.ObjectSearchSection = [this](ui::tCommonViewEditForm&, ui::TRowCommand c) { Note("search section", c); };
    // The query is kept as well as the name, so that a test can run it and see which marks the
    // section would offer.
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
    // The table name is captured by value because the loop variable is only a reference. Clearing
    // the registry first is necessary, as setting an entry that is already filled throws.
    for (const std::string& table : qel::FormHandlersInstallerTables())
      qel::SetFormHandlersInstaller(table, [this, table](ui::tCommonViewEditForm& form, ui::TRowCommand c) {
        Note("installer " + table, c);
        // The notice is recorded only if the installer has already attached this handler. A card
        // marked read-only too early would leave no line, which is how the order of the two steps
        // is tested.
        core::InstallEventHandler(&form, ui::evEditFormReadOnlyNotify, core::TEventHandler([this](core::TComEvent& e) {
          calls_.push_back("read-only " + e.DataAs<ui::tEvent_EditForm_ReadOnlyNotify>()->Reason);
        }));
      });
  }
  // The command is written as its number: in the expected lists below 1 is rcInsert, 2 is rcModify
  // and 4 is rcView.
  void Note(const std::string& what, ui::TRowCommand command) {
    calls_.push_back(what + " " + std::to_string(command));
  }
  // The check is an EXPECT because ASSERT macros cannot be used in a function that returns a
  // value.
  std::unique_ptr<ui::tCommonViewEditForm> Card(ui::TDataSet& data, ui::TRowCommand command) {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(data, &data, {}, command);
    EXPECT_NE(card, nullptr);
    return card;
  }

  stmtree::ICursorSpecificationPtr dyeing_;
};

TEST_F(Dispatcher, AThingCardGetsTheObjectHandlersAndNoTableInstaller) {
  std::unique_ptr<ui::TDataSet> things = qel_test::CardSession::OpenOn("OBJECT_THING", qel_test::kThingObject);
  auto card = Card(*things, ui::rcModify);
  // No "installer" line may appear, since the thing card is handled by the slots alone. The kind
  // and the weapon model come even before the department lock.
  EXPECT_EQ(calls_, (std::vector<std::string>{"thing kind 2", "weapon model", "department lock", "relations",
                                              "relation refresh 2", "search section 2", "dyeing Okraska"}));
  // The colour section offers the marks of the thing's category only.
  ASSERT_NE(dyeing_, nullptr);
  // The recorded query is executed against the seeded database, so the test judges the rows it
  // yields and not how it is written.
  std::unique_ptr<ui::TDataSet> marks = Connection().CreateDataSet();
  marks->SetRequest(dyeing_);
  marks->Open();
  std::vector<std::string> codes;
  for (; !marks->Eof(); marks->Next()) codes.push_back(marks->FieldByName("КодОкраски").AsString());
  EXPECT_EQ(codes, std::vector<std::string>{"01"});
}

TEST_F(Dispatcher, APersonCardSortsEventRelationsAndRunsItsInstaller) {
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
  auto card = Card(*persons, ui::rcModify);
  // Compared with the thing card there is no kind or weapon model step. The sorter comes between
  // the relations and their refresh, and the table's own installer runs last.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"department lock", "relations", "event relation sorter", "relation refresh 2",
                                      "search section 2", "dyeing Okraska", "installer OBJECT_PERSON 2"}));
}

TEST_F(Dispatcher, AProtocolCardLocksTheDepartmentThenRunsItsInstaller) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcInsert);
  // An ordinary table goes straight from the department lock to its installer, with none of the
  // relation, search or colour steps that objects get.
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "installer SU_ADM 1"}));
}

TEST_F(Dispatcher, ASnilsCardGetsItsMaskAndRequeryOnly) {
  std::unique_ptr<ui::TDataSet> numbers = Open("SNILS");
  auto card = Card(*numbers, ui::rcModify);
  // No installer line is expected here, although SetUp filled every table that the registry lists.
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "requery LICO КодЛица"}));
  // The mask is set on the dataset's field itself, so it can be read without looking for an edit
  // control on the card.
  EXPECT_EQ(numbers->FieldByName("СНИЛС").EditMask, "999-999-999 99");
}

TEST_F(Dispatcher, AViewCardIsMarkedReadOnlyAfterItsInstaller) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcView);
  // The read-only line stands last, after the installer has attached its handler.
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "installer SU_ADM 4", "read-only JIRCZUHW8"}));
  // The list is emptied so that the second card is judged alone. It shows the same steps without
  // the notice, so the mark belongs to viewing and not to the table.
  calls_.clear();
  auto edited = Card(*protocols, ui::rcModify);
  EXPECT_EQ(calls_, (std::vector<std::string>{"department lock", "installer SU_ADM 2"}));
}

TEST_F(Dispatcher, RecordChoicesOfEmployeesAndObjectsGetTheirChoiceHandlers) {
  auto& s = qel::CardPreparationSlots();
  s.NotDischargedEmployee = [this](ui::TDBInputController&) { calls_.push_back("not discharged"); };
  s.CheckInSearchOnSelect = [this](ui::TDBInputController&) { calls_.push_back("check in search"); };
  const std::string frame = "{B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2}";
  // The frame holds three record choices that differ in the table they choose from. The one on
  // "SPR038" is the counterexample and must add no line to the list.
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
  // The two choice handlers come before the department lock, so they run while the controls are
  // being prepared and not in the card's own later steps.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"not discharged", "check in search", "department lock", "installer SU_ADM 2"}));
}

TEST_F(Dispatcher, TheRegistryTakesEachListedTableOnce) {
  // SetUp has already filled this entry, so a second installer for the same table is refused
  // instead of silently replacing the first.
  EXPECT_THROW(qel::SetFormHandlersInstaller("SU_ADM", [](ui::tCommonViewEditForm&, ui::TRowCommand) {}),
               core::EContractFailed);
  // An unlisted table is refused with the same exception, so a misspelt name cannot register an
  // installer that would never run.
  EXPECT_THROW(qel::SetFormHandlersInstaller("SETTINGS", [](ui::tCommonViewEditForm&, ui::TRowCommand) {}),
               core::EContractFailed);
  const std::vector<std::string>& tables = qel::FormHandlersInstallerTables();
  // The two ends of the list are pinned down, so a table put in front of the first or after the
  // last one is noticed.
  EXPECT_EQ(tables.front(), "OBJECT_PERSON");
  EXPECT_EQ(tables.back(), "XML_JOBS");
}

TEST_F(Dispatcher, AnEmptyEntryIsSkipped) {
  qel::ClearFormHandlersInstallers();
  // A null installer is accepted when it is registered, so the dispatcher has to test the entry
  // before calling it.
  qel::SetFormHandlersInstaller("SU_ADM", nullptr);
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto card = Card(*protocols, ui::rcModify);
  EXPECT_EQ(calls_, std::vector<std::string>{"department lock"});
}

// ---- the dataset behind a card

class CardDataSet : public qel_test::CardSession {
 protected:
  // Sends "16W9E8GST"; answers whether it was handled.
  bool Prepare(qel::TPrepareObjectSearchSectionEvent& data) {
    // The event is sent to no particular object, so application-wide handlers answer it. False
    // means that none of them took it, not that the command was refused; a refusal arrives as
    // EAbort.
    return core::SendEvent(nullptr, qel::evPrepareObjectSearchSection, &data);
  }
  // The result fields keep their initial values, so the tests can tell what the handler wrote.
  // Source is a plain pointer, and the dataset has to outlive the returned structure.
  qel::TPrepareObjectSearchSectionEvent Ask(ui::TDataSet& source, const std::string& table, ui::TRowCommand command) {
    qel::TPrepareObjectSearchSectionEvent data;
    data.Source = &source;
    data.TableName = table;
    data.RowCommand = command;
    return data;
  }
};

TEST_F(CardDataSet, TheAbstractObjectShowsItsConcreteObject) {
  std::unique_ptr<ui::TDataSet> objects = OpenOn("A_OBJEKT", qel_test::kThingObject);
  // Copying and inserting are stopped for the abstract table by EAbort, and the result must still
  // be empty after the exception.
  for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert}) {
    auto data = Ask(*objects, "A_OBJEKT", command);
    EXPECT_THROW(Prepare(data), ui::EAbort) << int(command);
    EXPECT_EQ(data.DataSet, nullptr);
  }
  for (ui::TRowCommand command : {ui::rcModify, ui::rcView}) {
    auto data = Ask(*objects, "A_OBJEKT", command);
    EXPECT_TRUE(Prepare(data));
    ASSERT_NE(data.DataSet, nullptr);
    // The abstract row leads to the dataset of its concrete kind, placed on the same object code.
    EXPECT_EQ(ui::GetTableName(*data.DataSet), "OBJECT_THING");
    EXPECT_EQ(data.DataSet->FieldByName("КодОбъекта").AsInteger(), qel_test::kThingObject);
    EXPECT_TRUE(data.DataSet->get_Attr(qel::kNoSearchContextAttr).AsBool());
    EXPECT_EQ(data.Flag, 0);
  }
  auto removal = Ask(*objects, "A_OBJEKT", ui::rcDelete);
  // Deletion is left unhandled and gets no dataset of its own, but the handler still sets Flag to
  // 1, while the replaced card keeps 0.
  EXPECT_FALSE(Prepare(removal));
  EXPECT_EQ(removal.DataSet, nullptr);
  EXPECT_EQ(removal.Flag, 1);
}

TEST_F(CardDataSet, AnAbstractObjectWithoutItsConcreteRowIsRefusedSilently) {
  std::unique_ptr<ui::TDataSet> objects = OpenOn("A_OBJEKT", qel_test::kOrphanObject);
  auto data = Ask(*objects, "A_OBJEKT", ui::rcView);
  EXPECT_THROW(Prepare(data), ui::EAbort);
  EXPECT_EQ(data.DataSet, nullptr);
  // The refusal must be silent: nothing was scripted for the port, so a message box here would be
  // reported as a problem.
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(CardDataSet, AWantedCaseFollowsItsSearchContextOrItsObject) {
  // Case 7 belongs to the vehicle object. With no search context that object alone decides which
  // table is shown, hence the transport one below.
  Exec(qel_test::InsertSql("OB_P_ROZ",
                           {{"КодРозДела", "7"}, {"КодОбъекта", qel_test::SqlInt(qel_test::kVehicleObject)}}));
  std::unique_ptr<ui::TDataSet> cases = Open("OB_P_ROZ");
  // Without a search context a new case cannot be made here.
  for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert}) {
    auto data = Ask(*cases, "OB_P_ROZ", command);
    EXPECT_THROW(Prepare(data), ui::EAbort);
  }
  auto view = Ask(*cases, "OB_P_ROZ", ui::rcView);
  EXPECT_TRUE(Prepare(view));
  ASSERT_NE(view.DataSet, nullptr);
  EXPECT_EQ(ui::GetTableName(*view.DataSet), "OBJECT_SEARCH_TRANSPORT");
  EXPECT_TRUE(view.DataSet->get_Attr(qel::kNoSearchContextAttr).AsBool());
  // The mark goes onto the new dataset only. On the source it would affect whatever is opened from
  // that dataset later.
  EXPECT_FALSE(cases->HasAttr(qel::kNoSearchContextAttr));

  // The context names a person table although the case belongs to a vehicle. The insert then
  // succeeds and gives the person dataset, so the context takes precedence over the object.
  qel::CardPreparationSlots().ObjectSearchContext = [](ui::TDataSet&) { return std::string("O_LICO"); };
  auto inContext = Ask(*cases, "OB_P_ROZ", ui::rcInsert);
  EXPECT_TRUE(Prepare(inContext));
  ASSERT_NE(inContext.DataSet, nullptr);
  EXPECT_EQ(ui::GetTableName(*inContext.DataSet), "OBJECT_SEARCH_PERSON");
  EXPECT_FALSE(inContext.DataSet->HasAttr(qel::kNoSearchContextAttr));

  // The dataset made answers which pairs show one wanted case.
  std::unique_ptr<ui::TDataSet> searchWeapon = ui::CreateDataSet(Connection(), "OBJECT_SEARCH_WEAPON");
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
  std::unique_ptr<ui::TDataSet> searchPerson = ui::CreateDataSet(Connection(), "OBJECT_SEARCH_PERSON");
  struct Pair {
    ui::TDataSet* First;
    ui::TDataSet* Second;
    bool Result;
  };
  // The pairs hold the plain case table against three search tables, which match, and two pairs
  // with the plain person table, which do not.
  for (const Pair& p : {Pair{cases.get(), view.DataSet.get(), true}, Pair{cases.get(), searchWeapon.get(), true},
                        Pair{cases.get(), searchPerson.get(), true}, Pair{cases.get(), persons.get(), false},
                        Pair{persons.get(), searchPerson.get(), false}}) {
    // The result starts as the opposite of what is expected, so a handler that claims the event
    // without writing an answer fails the check.
    qel::TObjectSearchPairEvent pair{p.First, p.Second, !p.Result};
    EXPECT_TRUE(core::SendEvent(view.DataSet.get(), qel::evIsObjectSearchPair, &pair));
    EXPECT_EQ(pair.Result, p.Result) << ui::GetTableName(*p.First) << " " << ui::GetTableName(*p.Second);
  }
}

TEST_F(CardDataSet, TablesThatForbidACommandRefuseSilently) {
  Exec(qel_test::InsertSql("SO_OTDEL", {{"КодОтдПодр", "1"}, {"Название", qel_test::SqlText("Основной")}}));
  Exec(qel_test::InsertSql("SO_OTDEL", {{"КодОтдПодр", "2"}, {"Название", qel_test::SqlText("Второй")}}));
  std::unique_ptr<ui::TDataSet> sections = Open("SO_OTDEL");
  // The dataset stands on section 1, which may be neither changed nor deleted.
  for (ui::TRowCommand command : {ui::rcModify, ui::rcDelete}) {
    auto data = Ask(*sections, "SO_OTDEL", command);
    EXPECT_THROW(Prepare(data), ui::EAbort);
  }
  // Moves on to section 2, where the same command is left to the ordinary path. The rule depends
  // on the row and not on the table alone.
  sections->Next();
  auto second = Ask(*sections, "SO_OTDEL", ui::rcModify);
  EXPECT_FALSE(Prepare(second));
  // The source is still the sections dataset, so the refusal rests on the table name passed in the
  // event.
  auto copy = Ask(*sections, "BUILDPAS", ui::rcCopy);
  EXPECT_THROW(Prepare(copy), ui::EAbort);
  auto view = Ask(*sections, "BUILDPAS", ui::rcView);
  EXPECT_FALSE(Prepare(view));
}

TEST_F(CardDataSet, ASearchObjectTableGetsItsObjectAndTheSynchronizer) {
  std::unique_ptr<ui::TDataSet> cases = Open("LC_P_ROZ");
  // The slot stores the address of the dataset it was given, and the comparison below shows that
  // it was the new search dataset and not the source.
  ui::TDataSet* synchronized = nullptr;
  qel::CardPreparationSlots().SearchScrollingSynchronizer = [&synchronized](ui::TDataSet&, ui::TDataSet& search) {
    synchronized = &search;
    return std::make_unique<core::TWBaseClass>();
  };
  auto data = Ask(*cases, "LC_P_ROZ", ui::rcView);
  EXPECT_TRUE(Prepare(data));
  ASSERT_NE(data.DataSet, nullptr);
  EXPECT_EQ(ui::GetTableName(*data.DataSet), "OBJECT_SEARCH_PERSON");
  EXPECT_EQ(synchronized, data.DataSet.get());
  // The object returned by the slot is handed on in the event, so that whoever asked can keep it
  // together with the dataset.
  EXPECT_NE(data.Synchronizer, nullptr);
}

TEST_F(CardDataSet, ADetentionNeedsTheRegionsTrafficPoliceCode) {
  std::unique_ptr<ui::TDataSet> detentions = Open("DETENREG");
  auto data = Ask(*detentions, "DETENREG", ui::rcInsert);
  // The seeded region has its "SLOVO3" row, so the insert is not held up and the event is left
  // unhandled, with no message.
  EXPECT_FALSE(Prepare(data));
  EXPECT_EQ(port_->Problems(), "");
}

// Repeats the seeding without the "SLOVO3" rows, so the code needed for a detention cannot be
// found. The base version is not called, since it would bring those rows back; that is why the
// card objects are added here too.
class CardDataSetWithoutGIBDD : public CardDataSet {
 protected:
  void SeedDatabase() override {
    const std::string slovo3 = "\"" + qel_test::NativeTable("SLOVO3") + "\"";
    // A statement is dropped when it contains the table's quoted native name. The quotes keep a
    // longer name that merely begins the same way from matching.
    for (const std::string& sql : qel_test::RegionFixture())
      if (sql.find(slovo3) == std::string::npos) Exec(sql);
    for (const std::string& sql : qel_test::CardObjectRows()) Exec(sql);
  }
};

TEST_F(CardDataSetWithoutGIBDD, ADetentionIsRefusedWithAWarning) {
  std::unique_ptr<ui::TDataSet> detentions = Open("DETENREG");
  for (ui::TRowCommand command : {ui::rcCopy, ui::rcInsert}) {
    // One answer is scripted per command, so both copying and inserting have to warn before they
    // give up.
    port_->Expect(ui::TPromptKind::MessageBox,
                  "Ввод записи отменён, поскольку для регионального тер.органа невозможно вычислить Код ГИБДД! "
                  "Обратитесь к администратору!",
                  ui::TScriptedAnswer::Button(ui::mrOk));
    auto data = Ask(*detentions, "DETENREG", command);
    EXPECT_THROW(Prepare(data), ui::EAbort);
    EXPECT_EQ(data.DataSet, nullptr);
  }
  auto view = Ask(*detentions, "DETENREG", ui::rcView);
  // Viewing needs no code, so it passes without a warning even though the region's row is absent.
  EXPECT_FALSE(Prepare(view));
  EXPECT_EQ(port_->Problems(), "");
}

// ---- late preparation and field controls

class LatePreparation : public Dispatcher {};

TEST_F(LatePreparation, APersonCardCarriesItsContext) {
  std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
  auto card = Card(*persons, ui::rcView);
  auto* context = card->FindComponentAs<ui::TContextComponent>("Context_A3YI823CC");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->ContextId, "A3YI823CC");
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  auto other = Card(*protocols, ui::rcView);
  // The protocol card is the counterexample. Its root's direct children are searched by type, so a
  // context of another name would be found as well.
  for (ui::TComponent* child : other->Root().Children())
    EXPECT_EQ(dynamic_cast<ui::TContextComponent*>(child), nullptr) << child->Name();
}

TEST_F(LatePreparation, JobCardSectionsReadTheirAlternativeSourcesOnce) {
  std::unique_ptr<ui::TDataSet> jobs = Connection().CreateDataSet();
  jobs->SetTableName("SCH$JBPR");
  // The form is built directly and the notice is sent by hand below, so the test decides how many
  // times the preparation runs.
  ui::tCommonViewEditForm form(jobs.get(), nullptr, ui::rcView);
  // One section sits inside a panel and the other directly on the root, so the preparation has to
  // search the whole tree and not just the first level.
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
  // A second notice for the same form meets sources that are already set and is rejected as a
  // breach of contract, so the preparation may run only once per card.
  EXPECT_THROW(core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &prepared), core::EContractFailed);
}

TEST_F(LatePreparation, APreventiveAddressCardChoosesDepartmentsOfGroup248) {
  // Department 11 is put into group 248 and department 12 into group 5. Without the second one, a
  // filter that let everything through would also pass.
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
  // Add returns a plain pointer while the form keeps the ownership, so the choice can still be
  // asked after the move.
  ui::TDBObjectChoice* department = form.Root().Add(std::move(choice));
  ui::TDataChangeFormPreparedEvent prepared{addresses.get(), &form.Root(), &form, ui::rcModify};
  core::SendEvent(nullptr, ui::evDataChangeFormPrepared, &prepared);
  stmtree::IPredicatePtr request = department->GetRequest("G44LG3AE6");
  ASSERT_NE(request, nullptr);
  std::unique_ptr<ui::TDataSet> units = Connection().CreateDataSet();
  // The predicate is placed in a query of the test's own and run. The alias "t" given here is the
  // one under which the condition has to find its columns.
  units->SetRequest(stmtree::Cursor()->SetSelect(
      stmtree::QuerySelect()->Column(stmtree::QRName("t", "КодПодразд"))->From("SPR038", "t")->Where(request)));
  units->Open();
  std::vector<std::int64_t> codes;
  for (; !units->Eof(); units->Next()) codes.push_back(units->Fields(0).AsInteger());
  EXPECT_EQ(codes, std::vector<std::int64_t>{11});
}

TEST_F(LatePreparation, ACategorizedObjectIsAnnouncedOnceAtTheNextIdleMoment) {
  std::unique_ptr<ui::TDataSet> things = OpenOn("OBJECT_THING", qel_test::kThingObject);
  ui::tCommonViewEditForm form(things.get(), nullptr, ui::rcView);
  for (const char* name : {"Edit_1", "Edit_2"}) {
    // Each control dies at the end of its pass, before the idle pump runs, so the delayed
    // announcement must not depend on the control that caused it.
    ui::TDBEdit control(name);
    ui::TFieldControlPreparedEvent prepared{&control, things.get()};
    core::SendEvent(nullptr, ui::evFieldControlPrepared, &prepared);
  }
  // Nothing may be shown yet. The message is scripted only after this check, so an announcement
  // made at once would be reported here.
  EXPECT_EQ(port_->Problems(), "");
  port_->Expect(ui::TPromptKind::MessageBox, "Вы работаете с категорированным объектом\rДля служебного пользования.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  // The first pump shows the single message for both controls. The second has no scripted answer
  // left, so a repeated announcement would turn up as a problem.
  core::IdlePump();
  core::IdlePump();
  EXPECT_EQ(port_->Problems(), "");

  // An object without a category is not announced.
  std::unique_ptr<ui::TDataSet> vehicles = OpenOn("OBJECT_TRANSPORT", qel_test::kVehicleObject);
  ui::TDBEdit control("Edit_3");
  // The vehicle goes through the same notice and the same idle pump, so its silence is due to the
  // object and not to a step left out.
  ui::TFieldControlPreparedEvent prepared{&control, vehicles.get()};
  core::SendEvent(nullptr, ui::evFieldControlPrepared, &prepared);
  core::IdlePump();
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
