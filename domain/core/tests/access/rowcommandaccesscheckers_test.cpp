/*
 * Runs the row-command checkers one by one on in-memory datasets, most of them without fields or
 * rows. The fixture registers the checkers before each test, Make takes a checker out of the
 * registry by class name, and Refusal turns its access exception into an optional text that the
 * cases compare. What a checker looks at is supplied through dataset attributes, a card around the
 * dataset, a field value or a replaceable source function. The last test leaves this path: it
 * joins the registry to the application event and collects checkers by table name, so the registry
 * has to be filled before that wiring is installed.
 */
#include "qel/core/rowcommandaccesscheckers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel/core/checkerrights.h"
#include "core/events.h"
#include "memorydataset.h"
#include "qel/core/accesscontrolwiring.h"
#include "qel/core/rowcommandcheckerbinding.h"
#include "qel/core/rowcommandcheckers.h"
#include "testconnection.h"
#include "ui/card.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace {

using ui_test::TextField;

// Nothing when the checker lets the command pass; the refusal's text otherwise.
std::optional<std::string> Refusal(ui::TRowCommandAccessChecker& checker, ui::TDataSet& dataSet,
                                   ui::TRowCommand command) {
  // Just EAccessDenied counts as a refusal. Another exception, such as ERowCommandError for an
  // impossible command, leaves this function and fails the test instead of looking like a denial.
  try {
    checker.CheckAccess(dataSet, command, false);
  } catch (const ui::EAccessDenied& e) {
    // A caught refusal gives an optional that holds a value whatever its text, so a refusal with
    // little or nothing to say still differs from the nullopt of a pass.
    return std::string(e.what());
  }
  return std::nullopt;
}

ui::TFieldInfo IntField(const std::string& name, const std::string& type = "INTEGER") {
  // The text-field helper fills in the description under the given type name; Size is then set to
  // 0 so that no text length stays on an integer column.
  ui::TFieldInfo info = TextField(name, type);
  info.Size = 0;
  return info;
}

// The connection the tests' datasets open on (its dictionary knows none of their tables).
ui_test::TTestConnection& TestConnection() {
  // The lambda runs once, at the first call, and the connection is not deleted afterwards, so it
  // is already connected when handed out and outlives the datasets of every test that opens on it.
  static ui_test::TTestConnection* connection = [] {
    auto* made = new ui_test::TTestConnection(ui_test::TMode::Client);
    made->Connect();
    return made;
  }();
  return *connection;
}

// An open dataset of the table with one row of the fields' values.
std::unique_ptr<ui::TDataSet> Row(const std::string& table, ui::TFieldInfoList fields = {},
                                  std::vector<core::Variant> values = {}) {
  std::vector<std::vector<core::Variant>> rows;
  // Called with a table name alone, this yields an open dataset with no fields and no rows, which
  // is enough for checkers that look at attributes. With fields, the values form one row in the
  // same order. The test for emptiness comes before the fields are moved into the dataset.
  if (!fields.empty()) rows.push_back(std::move(values));
  auto dataSet = std::make_unique<ui_test::TMemoryTestDataSet>(&TestConnection(), std::move(fields), std::move(rows));
  dataSet->SetTableName(table);
  dataSet->Open();
  return dataSet;
}

// Registry and right source are shared by the whole process, so each test starts from a fresh
// registration and leaves neither behind.
class RowCommandCheckers : public ::testing::Test {
 protected:
  void SetUp() override { qel::RegisterCoreRowCommandCheckers(true); }
  void TearDown() override {
    qel::ClearRowCommandCheckerRegistry();
    // The import-job test installs a source that refers to one of its local variables; dropping it
    // here keeps it from being called after that variable is gone.
    qel::SetUserExtraRightSource(nullptr);
  }
  std::unique_ptr<ui::TRowCommandAccessChecker> Make(const std::string& className) {
    ui::TRowCommandAccessCheckerList list;
    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value. An unknown name is therefore recorded and null returned; the callers dereference the
    // result at once, so they must pass a registered class name.
    EXPECT_TRUE(qel::AddRowCommandAccessChecker(list, className)) << className;
    return list.empty() ? nullptr : std::move(list.front());
  }
};

// Expected for a refusal that carries this text. It converts to an optional with a value, so it
// cannot compare equal to kPass, and a table row tells a denial from a pass even where no message
// matters.
constexpr auto kNoText = "";
const std::optional<std::string> kPass = std::nullopt;

TEST_F(RowCommandCheckers, CommandAttributesDecideRulingsMovementsAndProtocols) {
  struct Case {
    const char* Checker;
    const char* Table;
    const char* Attr;  // nullptr: none
    core::Variant Value;
    ui::TRowCommand Command;
    std::optional<std::string> Expected;
  };
  // The two protocol messages are spelled out in full, because the cases below must tell which of
  // the two reasons the checker gave, not merely that it refused.
  const std::string underAge =
      "Согласно ст. 2.3. КоАП РФ адмпротокол не может быть составлен на лицо, не достигшее 16-летия. Составьте "
      "протокол по ст. 5.35 КоАП РФ на родителей несовершеннолетнего лица.";
  const std::string dead = "Невозможно составить адмпротокол на умершего.";
  // For ADM_DIR and ADM_TRANS the attribute is a permit: absent, false, Null or the unreadable
  // text abc refuse, while true and the text True pass. For SU_ADM it works the other way round, a
  // true value being the reason to refuse an insert. On O_LICO the attribute blocks a copy even
  // with the value 0, and an insert still passes.
  const Case cases[] = {
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", nullptr, {}, ui::rcInsert, kNoText},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", nullptr, {}, ui::rcCopy, kNoText},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", "GR3N6LRGW", false, ui::rcInsert, kNoText},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", "GR3N6LRGW", core::Variant::Null(), ui::rcInsert, kNoText},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", "GR3N6LRGW", "abc", ui::rcInsert, kNoText},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", "GR3N6LRGW", "True", ui::rcInsert, kPass},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", "GR3N6LRGW", true, ui::rcCopy, kPass},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", nullptr, {}, ui::rcModify, kPass},
      {"TRowCommand_ADM_DIR_AccessChecker", "ADM_DIR", nullptr, {}, ui::rcDelete, kPass},
      {"TRowCommand_ADM_TRANS_AccessChecker", "ADM_TRANS", nullptr, {}, ui::rcCopy, kNoText},
      {"TRowCommand_ADM_TRANS_AccessChecker", "ADM_TRANS", nullptr, {}, ui::rcInsert, kNoText},
      {"TRowCommand_ADM_TRANS_AccessChecker", "ADM_TRANS", nullptr, {}, ui::rcModify, kNoText},
      {"TRowCommand_ADM_TRANS_AccessChecker", "ADM_TRANS", nullptr, {}, ui::rcDelete, kPass},
      {"TRowCommand_ADM_TRANS_AccessChecker", "ADM_TRANS", "2J04P4SZ5", true, ui::rcModify, kPass},
      {"TRowCommandAdmProtocolAccessChecker", "SU_ADM", "8XZ5HNTBG", true, ui::rcInsert, underAge},
      {"TRowCommandAdmProtocolAccessChecker", "SU_ADM", "AHLVRL63G", true, ui::rcInsert, dead},
      {"TRowCommandAdmProtocolAccessChecker", "SU_ADM", "8XZ5HNTBG", true, ui::rcModify, kPass},
      {"TRowCommandAdmProtocolAccessChecker", "SU_ADM", nullptr, {}, ui::rcInsert, kPass},
      {"TRowCommandNoDoubleChecker", "O_LICO", "79HOCCMYL", 0, ui::rcCopy, kNoText},
      {"TRowCommandNoDoubleChecker", "O_LICO", "79HOCCMYL", 0, ui::rcInsert, kPass},
  };
  for (const Case& c : cases) {
    // Each case gets its own dataset, so an attribute set for one case cannot decide the next.
    std::unique_ptr<ui::TDataSet> row = Row(c.Table);
    // A null name leaves the attribute unset, which is a different case from setting it to Null;
    // for an ADM_DIR insert both end in a refusal.
    if (c.Attr) row->set_Attr(c.Attr, c.Value);
    EXPECT_EQ(Refusal(*Make(c.Checker), *row, c.Command), c.Expected)
        << c.Checker << " " << (c.Attr ? c.Attr : "-") << " " << c.Value.DebugString() << " command " << c.Command;
  }
  // The dead person's text wins over the age, and a transferred protocol is not modified.
  std::unique_ptr<ui::TDataSet> both = Row("SU_ADM");
  both->set_Attr("8XZ5HNTBG", true);
  both->set_Attr("AHLVRL63G", true);
  EXPECT_EQ(Refusal(*Make("TRowCommandAdmProtocolAccessChecker"), *both, ui::rcInsert), dead);
  // The replaced test answers false for whatever dataset it is given. Modify, which the table
  // above passes for a row with the first attribute set, is now refused with the transfer text,
  // and the two attributes that govern insert play no part.
  qel::SetProtocolEditEnabledTest([](ui::TDataSet&) { return false; });
  EXPECT_EQ(Refusal(*Make("TRowCommandAdmProtocolAccessChecker"), *both, ui::rcModify),
            std::string(qel::SAdmProtocol_TransferredNoEdit));
}

TEST_F(RowCommandCheckers, ARulingOpenedBelowTheGivePlacementCardFindsTheAttributeOnItsMaster) {
  // The protocol is declared before the card, which gets a plain pointer to it, so the card is
  // destroyed first.
  std::unique_ptr<ui::TDataSet> protocol = Row("SU_ADM");
  auto card = std::make_unique<ui::tCommonViewEditForm>(protocol.get(), nullptr, ui::rcModify);
  auto browser = std::make_unique<ui::TTableBrowser>(Row("ADM_DIR"), nullptr);
  // The pointer is taken while the browser is still at hand; the next step moves the browser into
  // the card, which then keeps the dataset alive.
  ui::TDataSet* rulings = browser->DataSet();
  card->Root().Add(std::move(browser));
  // Lying below the card is not enough in itself: as long as neither dataset has the attribute,
  // the insert is refused.
  EXPECT_EQ(Refusal(*Make("TRowCommand_ADM_DIR_AccessChecker"), *rulings, ui::rcInsert), kNoText);
  // The attribute goes on the protocol and not on the rulings, so the pass that follows can only
  // come from a search that climbs from the browser to the card's dataset.
  protocol->set_Attr("GR3N6LRGW", true);
  EXPECT_EQ(Refusal(*Make("TRowCommand_ADM_DIR_AccessChecker"), *rulings, ui::rcInsert), kPass);
}

TEST_F(RowCommandCheckers, ImportJobsAreNeverCopiedOrDeletedAndModifiedOnlyWithTheRightWhileStatusOne) {
  bool right = false;
  // The source reads the local flag at the moment of the call, so one installation serves all
  // cases. It grants a single right name; a checker that asked for another one would be told no.
  qel::SetUserExtraRightSource(
      [&right](ui::TDravoConnection&, const std::string& name) { return right && name == qel::kRightInputFormat; });
  struct Case {
    bool Right;
    int Status;
    ui::TRowCommand Command;
    std::optional<std::string> Expected;
  };
  // Copy and delete are refused even with the right and status 1, insert needs no right, and view
  // needs neither. Modify needs both: at status 1 the right decides, and at status 2 a user who
  // has it is still stopped, with the message about the queued file.
  const Case cases[] = {
      {true, 1, ui::rcCopy, kNoText},
      {true, 1, ui::rcDelete, std::string(qel::SXmlJobs_NoDelete)},
      {false, 1, ui::rcInsert, kPass},
      {false, 1, ui::rcModify, kNoText},
      {true, 1, ui::rcModify, kPass},
      {true, 2, ui::rcModify, std::string("Файл поставлен на загрузку. Редактирование невозможно.")},
      {false, 2, ui::rcView, kPass},
  };
  for (const Case& c : cases) {
    right = c.Right;
    // The status is read from the record, so this dataset needs a real row with that field, unlike
    // the attribute cases.
    std::unique_ptr<ui::TDataSet> job = Row("XML_JOBS", {IntField("СтатусВыпЗагруз")}, {core::Variant(c.Status)});
    EXPECT_EQ(Refusal(*Make("TRCAC_XML_JOBS"), *job, c.Command), c.Expected)
        << "right " << c.Right << ", status " << c.Status << ", command " << c.Command;
  }
}

TEST_F(RowCommandCheckers, AWantedCarNeedsOneOfItsFourNumbers) {
  // These names are also the labels in the refusal. They are joined by a comma and a space and
  // closed with a period, and since the last label ends in a period of its own, the expected text
  // ends in two.
  const ui::TFieldInfoList fields = {TextField("N двигат."), TextField("N шасси"), TextField("N кузова"),
                                     TextField("N идентиф.")};
  std::unique_ptr<ui::TDataSet> bare =
      Row("OBJECT_TRANSPORT", fields,
          {core::Variant::Null(), core::Variant::Null(), core::Variant::Null(), core::Variant::Null()});
  // The third value alone is filled, the body number, which shows that one of the four suffices
  // and that it need not be the first.
  std::unique_ptr<ui::TDataSet> body =
      Row("OBJECT_TRANSPORT", fields, {core::Variant::Null(), core::Variant::Null(), "XTA2107", core::Variant::Null()});
  ui::tCommonViewEditForm bareCard(bare.get(), nullptr, ui::rcModify);
  ui::tCommonViewEditForm bodyCard(body.get(), nullptr, ui::rcModify);
  std::unique_ptr<ui::TDataSet> search = Row("OBJECT_SEARCH_TRANSPORT");
  ui::tCommonViewEditForm* shown = nullptr;
  // The search section's card is the incidents area's to name; without it there is none.
  EXPECT_EQ(Refusal(*Make("TRowCommandSearchAccessChecker"), *search, ui::rcInsert), kNoText);
  EXPECT_EQ(Refusal(*Make("TRowCommandSearchAccessChecker"), *search, ui::rcModify), kPass);
  // The source captures the pointer by reference, so assigning shown below switches the card the
  // checker sees without installing the source again.
  qel::SetObjectSearchFormSource([&shown](ui::TDataSet&) { return shown; });
  shown = &bodyCard;
  EXPECT_EQ(Refusal(*Make("TRowCommandSearchAccessChecker"), *search, ui::rcInsert), kPass);
  shown = &bareCard;
  const std::optional<std::string> refusal = Refusal(*Make("TRowCommandSearchAccessChecker"), *search, ui::rcInsert);
  // Stops the test here if the insert was let through, because the next step dereferences the
  // optional.
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(*refusal,
            "Для объявления розыска автомобиля должен быть известен хотя бы один из номеров: N двигат., N шасси, N "
            "кузова, N идентиф..");
  // The card without numbers is still the one shown, so the view passes on account of the command
  // and not of the card.
  EXPECT_EQ(Refusal(*Make("TRowCommandSearchAccessChecker"), *search, ui::rcView), kPass);
}

TEST_F(RowCommandCheckers, CuttingModifiersChangeOnlyFromALiveCuttingCardThatMayChange) {
  const std::string runFromCard = "Выполните команду из карточки \"Нарезка адмучастков\".";
  std::unique_ptr<ui::TDataSet> modifiers = Row("MDF_CUTT");
  // One checker instance serves the whole test while the attribute and the card change around it,
  // so its answers have to follow the dataset's state at each call.
  auto checker = Make("TModificatorsInAdmSiteCutRowCommandChecker");
  EXPECT_EQ(Refusal(*checker, *modifiers, ui::rcInsert), runFromCard);
  EXPECT_EQ(Refusal(*checker, *modifiers, ui::rcView), kPass);
  // An integer in the attribute names no card.
  modifiers->set_Attr("3NGCROQOC", core::Variant(12345));
  EXPECT_EQ(Refusal(*checker, *modifiers, ui::rcModify), runFromCard);
  {
    // The inner block ends the life of the cutting dataset while the modifiers still refer to it,
    // which is what the last check needs.
    std::unique_ptr<ui::TDataSet> cutting = Row("RIFLING");
    qel::SetAdmSiteCutCardDataSet(*modifiers, *cutting);
    EXPECT_EQ(Refusal(*checker, *modifiers, ui::rcDelete), kPass);
    // The card is alive but may not change. The refusal now has a different text from the one
    // given when there is no card, so the two reasons can be told apart.
    ui::CreateRecordController(*cutting).SetChangeEnabled(false);
    EXPECT_EQ(Refusal(*checker, *modifiers, ui::rcDelete), kNoText);
  }
  // The card's dataset is gone: the attribute reads as absent.
  EXPECT_EQ(Refusal(*checker, *modifiers, ui::rcCopy), runFromCard);
}

TEST_F(RowCommandCheckers, ViewPassesEveryCheckerButTheDutyUnitsOnes) {
  const char* const names[] = {"TRowCommandNoDoubleChecker",
                               "TRowCommandServiceRecordsAccessChecker",
                               "TRowCommandPersonChangedPassportDataAccessChecker",
                               "TRowCommandDocumentChangedAccessChecker",
                               "TRowCommandAdmProtocolAccessChecker",
                               "TRowCommandRelationChangeAccessChecker",
                               "TRowCommandAdressListsChangeAccessChecker",
                               "TModificatorsInAdmSiteCutRowCommandChecker",
                               "TRowCommandDchRightAccessChecker",
                               "TRowCommandSearchAccessChecker",
                               "TRowCommandBringChecker",
                               "TRCAC_OB_PHOTO",
                               "TRCAC_DeskmenuStorage",
                               "TRCAC_APPEAL_SUD",
                               "TRCAC_AdmSupervision",
                               "TRCAC_VN_PHOTO",
                               "TRCAC_XML_JOBS",
                               "TRCAC_DBObjectContextDependent",
                               "TRowCommand_ADM_DIR_AccessChecker",
                               "TRowCommand_ADM_TRANS_AccessChecker"};
  for (const char* name : names) {
    // SB_RAION is a duty unit's table; the others ignore the table for view.
    std::unique_ptr<ui::TDataSet> row = Row("SB_RAION");
    const bool duty = std::string(name) == "TRowCommandDchRightAccessChecker";
    // Presence of a refusal is compared with the duty flag, so one name in the list must refuse
    // the view and the other nineteen must pass it.
    EXPECT_EQ(Refusal(*Make(name), *row, ui::rcView).has_value(), duty) << name;
    // A command outside 0-4 is a clear error before anything is looked at.
    EXPECT_THROW(Make(name)->CheckAccess(*row, static_cast<ui::TRowCommand>(7), false), ui::ERowCommandError) << name;
  }
}

TEST_F(RowCommandCheckers, TheRegistryAddsOnlyWhatWasRegisteredAndHandsContextRulesToTheFactory) {
  ui::TRowCommandAccessCheckerList list;
  // The fixture's registration does not include this class, so the call reports false instead of
  // adding a placeholder.
  EXPECT_FALSE(qel::AddRowCommandAccessChecker(list, "TRCAC_ADM_MED"));
  qel::AddRowCommandAccessCheckers_Event(list);
  // Without a factory the two rules part: DenyChange adds nothing and returns false, since its
  // tables are open by default, while AllowExclusiveChange adds a checker of its own.
  EXPECT_FALSE(qel::AddContextRowCommandAccessChecker(list, qel::FormContextRule_DenyChange, {}));
  // A table denied by default is refused every change but view until the factory is set.
  EXPECT_TRUE(qel::AddContextRowCommandAccessChecker(list, qel::FormContextRule_AllowExclusiveChange, {}));
  // Drops the checkers gathered so far, so that the size below counts the one addition by name.
  list.clear();
  EXPECT_TRUE(list.empty());
  // Names are looked up without regard to case: the lower-case name yields a checker whose
  // ClassName is in the registered spelling.
  EXPECT_TRUE(qel::AddRowCommandAccessChecker(list, "trcac_xml_jobs"));
  ASSERT_EQ(list.size(), 1U);
  EXPECT_STREQ(list.front()->ClassName(), "TRCAC_XML_JOBS");

  std::vector<std::pair<qel::TFormContextRule, std::vector<qel::TObjectsContextRule>>> handed;
  // The factory records what it is handed and returns an arbitrary checker, since the test is
  // about the rules passed in and not about their verdict.
  qel::SetContextRowCommandCheckerFactory(
      [&handed](qel::TFormContextRule rule, const std::vector<qel::TObjectsContextRule>& rules) {
        handed.emplace_back(rule, rules);
        return std::make_unique<qel::TRowCommandNoDoubleChecker>();
      });
  int eventRowsAsked = 0;
  qel::SetEventRowCommandCheckersSource([&eventRowsAsked](ui::TRowCommandAccessCheckerList& checkers) {
    ++eventRowsAsked;
    checkers.push_back(std::make_unique<qel::TRowCommandNoDoubleChecker>());
  });
  // Through the binding of checkers to tables, joined to this registry as at start-up: a
  // default of denied gives AllowExclusiveChange, one of allowed DenyChange.
  qel::InstallAccessControlWiring(true);
  // Kept in a variable because the same handler has to be given again to take it off the event at
  // the end.
  core::TEventHandler binding(qel::OnGetRowCommandAccessCheckers);
  core::InstallAppEventHandler(ui::evGetRowCommandAccessCheckers, binding);
  // Four tables are collected but three rules are expected, as SU_ADM has no context rule. The
  // lower-case prf_jun shows that table names are matched without regard to case too.
  for (const char* table : {"prf_jun", "LC_RODST", "OBJECT_PERSON", "SU_ADM"})
    ui::CollectRowCommandAccessCheckers(*Row(table));
  EXPECT_EQ(eventRowsAsked, 0);
  ui::CollectRowCommandAccessCheckers(*Row("O_SOBIT"));
  EXPECT_EQ(eventRowsAsked, 1) << "the event table's rows get the event checkers";
  core::RemoveAppEventHandler(ui::evGetRowCommandAccessCheckers, binding);
  qel::InstallAccessControlWiring(false);
  // The entries are indexed next, so a wrong count must end the test. They stand in the order in
  // which the tables were collected.
  ASSERT_EQ(handed.size(), 3U);
  EXPECT_EQ(handed[0].first, qel::FormContextRule_AllowExclusiveChange);
  EXPECT_EQ(handed[0].second, (std::vector<qel::TObjectsContextRule>{{{"LC_D_PRF"}, qel::FormContext_EntityDetail}}));
  EXPECT_EQ(handed[1].first, qel::FormContextRule_AllowExclusiveChange);
  // Both rules of LC_RODST arrive in one call, each with its own context: two tables as entity
  // detail and PRW_PRES as entity relation.
  EXPECT_EQ(handed[1].second,
            (std::vector<qel::TObjectsContextRule>{{{"OBJECT_PERSON", "LC_D_PRF"}, qel::FormContext_EntityDetail},
                                                   {{"PRW_PRES"}, qel::FormContext_EntityRelation}}));
  EXPECT_EQ(handed[2].first, qel::FormContextRule_DenyChange);
  EXPECT_EQ(handed[2].second, (std::vector<qel::TObjectsContextRule>{{{"SO_KLCHK"}, qel::FormContext_EntityDetail}}));
}

}  // namespace
