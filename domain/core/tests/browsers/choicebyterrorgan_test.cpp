// Record choices limited to the user's territorial organ: the CSV settings and their one
// warning, the default rule, the scope frames of the choice browser, the check of a
// chosen record, and the fixed narrowings of a few tables' choices.
#include "qel/core/choicebyterrorgan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/log.h"
#include "dataschema/configdefaults.h"
#include "qel/core/choicerestrictiondata.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datalink.h"
#include "ui/fieldvalidator.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/radiobutton.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace {

using qel::TRecordBelongSet;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;

// ---- one CSV line ---------------------------------------------------------------------------

TEST(ChoiceRestrictionLine, CellsGiveTheScopesAndTheDefault) {
  struct Case {
    const char* line;
    bool valid;
    TRecordBelongSet allowed;
    qel::TRecordBelong defaultBelong;
    const char* fieldDest;
  };
  using enum qel::TRecordBelong;
  // The cells are table, field, destination field, then own, subordinate and other. A mode cell is
  // 0, 1 or 1*, where the star marks the default. With one allowed mode the star may be left out,
  // while several modes need exactly one star: "1*;1;0" allows own and subordinate and starts at
  // own.
  const Case cases[] = {
      {"T;F;;1*;1;0", true, {belong_Own, belong_Subordinate}, belong_Own, ""},
      {"T;F;D;1;0;0", true, {belong_Own}, belong_Own, "D"},
      {"T;F;D;0;0;1", true, {belong_Other}, belong_Other, "D"},
      {"T;F;D;1;1*;1", true, {belong_Own, belong_Subordinate, belong_Other}, belong_Subordinate, "D"},
      {" T ; F ; D ; 1 ;0 ; 0 ", true, {belong_Own}, belong_Own, "D"},  // blanks around cells
      {"T;F;D;1;1;0", false, {}, belong_Own, ""},                       // two allowed, no star
      {"T;F;D;1*;1*;0", false, {}, belong_Own, ""},                     // two defaults
      {"T;F;D;0;0;0", false, {}, belong_Own, ""},                       // none allowed
      {"T;F;D;;1*;0", false, {}, belong_Own, ""},                       // empty cell
      {"T;F;D;0*;1;0", false, {}, belong_Own, ""},                      // star on a forbidden mode
      {"T;F;D;да;1;0", false, {}, belong_Own, ""},                      // other text
      {"T;F;D;1;0", false, {}, belong_Own, ""},                         // five cells
  };
  for (const Case& c : cases) {
    std::string table, field;
    qel::TChoiceRestrictionItem item;
    ASSERT_EQ(qel::ParseChoiceRestrictionLine(c.line, table, field, item), c.valid) << c.line;
    // The table name comes back even from a rejected line, which lets a warning name the table.
    // The other outputs are checked for valid lines only.
    EXPECT_EQ(table, "T") << c.line;
    if (!c.valid) continue;
    EXPECT_EQ(field, "F") << c.line;
    EXPECT_EQ(item.AllowedBelongs, c.allowed) << c.line;
    EXPECT_EQ(item.DefaultBelong, c.defaultBelong) << c.line;
    EXPECT_EQ(item.FieldDest, c.fieldDest) << c.line;
  }
}

// ---- the session ----------------------------------------------------------------------------

// Organs: 01 the region (the user's territorial organ; the user works in 0101), 0102 a
// territorial organ below it with its department 010201, 02 another region.
// LC_D_PRF (plain table) and O_SOBIT (accounting objects) hold one row per organ:
// key = 1 (01), 2 (0101), 3 (0102), 4 (010201), 5 (02).
class TerritorialChoice : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Adds a department together with the territorial organ it belongs to. An organ names itself,
    // as 0102 does, while 010201 points up to 0102.
    auto organ = [this](const char* code, const char* terr) {
      Exec(InsertSql("S_OVD", {{"КодОМ", SqlCode(code)}, {"Терр.орган", SqlCode(terr)}}));
    };
    organ("0102", "0102");
    organ("010201", "0102");
    organ("02", "02");
    const char* codes[] = {"01", "0101", "0102", "010201", "02"};
    // Both tables get the same keys and departments, so a different result under the same scope
    // comes from the kind of table and not from the data.
    for (int i = 0; i < 5; ++i) {
      Exec(InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(i + 1)}, {"КодОМ", SqlCode(codes[i])}}));
      Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(i + 1)}, {"КодОМ", SqlCode(codes[i])}}));
    }
    // A released professional-accounting record (id 2 has release data, 1 has none).
    Exec(qel_test::UpdateSql("LC_D_PRF", {{"id_OSV", SqlInt(77)}}, "id_PRF", SqlInt(2)));
  }
  // The settings are read when a client connection makes its DB link: the session logs in
  // again to read them.
  void SetSettings(const std::string& base, const std::string& addons = {}) {
    // An empty argument writes no row, so a test can set one of the two settings and leave the
    // other as it is. The rows must be in place before Login, which is when they are read.
    if (!base.empty()) Exec(qel_test::SettingBlobSql(qel::kChoiceRestrictionsSetting, base));
    if (!addons.empty()) Exec(qel_test::SettingBlobSql(qel::kChoiceRestrictionsAddonsSetting, addons));
    Login();
  }

  // A card form on cardTable whose choice of field picks from table.
  struct TCard {
    // The form owns the components. The two plain pointers below lead into it and are valid only
    // while the card is alive, so a test has to keep the whole TCard and not just Choice.
    std::unique_ptr<ui::TForm> Form;
    ui::TDataSet* DataSet = nullptr;
    ui::TDBObjectChoice* Choice = nullptr;
  };
  // Builds the smallest form in which a choice works: the data set, a data source that finds it by
  // name, and the choice that finds the source by name. The component names and the names assigned
  // here must therefore agree.
  TCard Card(const std::string& cardTable, const std::string& field, const std::string& table, const std::string& key,
             const std::string& caption = "&Запись") {
    TCard card;
    card.Form = std::make_unique<ui::TForm>("Card");
    auto* holder = card.Form->Root().Add(std::make_unique<ui::TDataSetComponent>("DataSet_Card"));
    holder->SetDataSet(ui::CreateDataSetSelector(Connection(), cardTable, {}, {}));
    card.DataSet = holder->DataSet();
    auto* source = card.Form->Root().Add(std::make_unique<ui::TDataSourceComponent>("DataSource_Card"));
    source->DataSetName = "DataSet_Card";
    auto choice = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_Choice");
    choice->DataSourceName = "DataSource_Card";
    choice->FieldName = field;
    choice->TableName = table;
    choice->KeyField = key;
    choice->Caption = caption;
    card.Choice = card.Form->Root().Add(std::move(choice));
    // Comes last because the table, field, key and caption must be set by then. Tests read the
    // choice's requests and attributes straight after Card returns, before any browser is opened.
    card.Choice->ResetControl();  // "55KF8CDYN"
    return card;
  }

  // Opens the choice's browser; inside runs while it is shown.
  void Browse(ui::TDBObjectChoice& choice, const std::function<void(ui::TForm&, ui::TTableBrowser&)>& inside) {
    // The expectation has to be queued before the click, since the form is shown and answered
    // inside EllipsisClick. The form is recognised by the choice's caption, and the cancel answer
    // closes it without picking a record.
    port_->Expect(ui::TPromptKind::ModalForm, choice.Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    inside(form, *form.FindComponentAs<ui::TTableBrowser>("TableBrowser"));
                  }));
    choice.EllipsisClick();
    EXPECT_EQ(port_->Problems(), "");
  }
  // A missing button also counts as not checked, so a test that expects a button to be there and
  // unchecked must look for it separately.
  static bool Checked(ui::TForm& form, const char* button) {
    auto* radio = dynamic_cast<ui::TRadioButton*>(form.FindComponent(button));
    return radio && radio->Checked;
  }
  // Walks the whole data set and leaves it at the end. The keys are sorted so that the comparisons
  // do not depend on the browser's row order.
  static std::vector<std::int64_t> Keys(ui::TDataSet& rows, const std::string& key) {
    std::vector<std::int64_t> keys;
    for (rows.First(); !rows.Eof(); rows.Next()) keys.push_back(rows.FieldByName(key).AsInteger());
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // The rows the choice offers, browsed without a scope switch.
  std::vector<std::int64_t> Offered(ui::TDBObjectChoice& choice) {
    std::vector<std::int64_t> keys;
    Browse(choice, [&](ui::TForm&, ui::TTableBrowser& browser) { keys = Keys(*browser.DataSet(), choice.KeyField); });
    return keys;
  }
  // Sends "JKSWYD1H9" for the chosen row key of the choice's table.
  void Validate(ui::TDBObjectChoice& choice, std::int64_t key) {
    // Reads the row by its key alone, without the choice's own requests. This lets a test hand
    // over a record that the browser would never have offered, as happens when the check is tried
    // on a row out of scope.
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(stmtree::Cursor()->SetSelect(
        stmtree::QuerySelect()
            ->Column(stmtree::SAsterisk("c"))
            ->From(choice.TableName, "c")
            ->Where(stmtree::Compare(stmtree::QRName("c", choice.KeyField), stmtree::coEqual,
                                     stmtree::Value(core::Variant(key))))));
    rows->Open();
    // The event carries a plain pointer to the rows, which this function keeps alive until the
    // handlers are done. A refusal leaves SendEvent as an exception.
    ui::TChoiceValidateFieldEvent validate{&choice, rows.get()};
    core::SendEvent(&choice, ui::evChoiceValidateField, &validate);
  }
  // Returns the text of a core::EError, or an empty string if nothing was thrown. Exceptions of
  // other types pass through and fail the test.
  static std::string Refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const core::EError& e) {
      return e.what();
    }
    return "";
  }
  // The answer of "H7ORLI9A8" for a choice.
  qel::TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams Ask(ui::TDBObjectChoice& choice) {
    // Calls the rule directly with fresh parameters, so what is compared is the answer itself and
    // not its effect on a browser.
    qel::TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams params;
    qel::TryGetChoiceByTerrOrgan(choice, params);
    return params;
  }
};

// The user's department has no S_OVD row, so the user has no territorial code.
class UserWithoutTerritorialCode : public TerritorialChoice {
 protected:
  void SeedDatabase() override {
    TerritorialChoice::SeedDatabase();
    // No organ row is seeded for 0199, so the lookup from the user's department to a territorial
    // organ finds nothing.
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("0199")}}, "КодПольз.", SqlCode(qel_test::kQelLogin)));
  }
};

// The user works in the region organ itself, and SO_OPER's department is preset to the
// user's department: the territorial organ.
class UserInTheTerritorialOrgan : public TerritorialChoice {
 protected:
  void SeedDatabase() override {
    TerritorialChoice::SeedDatabase();
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("01")}}, "КодПольз.", SqlCode(qel_test::kQelLogin)));
    Exec(qel_test::SettingBlobSql("nax.controls.kodom_specset", "SO_OPER;КодОМ;2\r\n"));
  }
};

// The full warning is this head, one CRLF-ended line for each table or setting key at fault, and
// the tail.
const char* const kBadTablesHead = "Ограничения по КодОМ для таблиц:\r\n";
const char* const kBadTablesTail = "находятся в некорректном состоянии! Обратитесь к разработчику.";

TEST_F(TerritorialChoice, BadLinesAreReportedOnceAtLoginAndTheBaseSettingWins) {
  std::vector<std::string> log;
  // The sink writes to the local log by reference, so the previous sink must be put back before
  // this test ends.
  core::LogSink previous = core::SetLogSink([&log](const std::string& line) { log.push_back(line); });
  // Each table appears once however many of its lines are bad, in order of table code and not of
  // the settings. A known table is shown by its title with the code in brackets, while XTAB has no
  // title and stands alone.
  const std::string expected = std::string(kBadTablesHead) + "Карточки учёта оружия (KART_OR)\r\n" +
                               "Отметки о ФППАН (NZ_FORML)\r\nXTAB\r\n" + kBadTablesTail;
  port_->Expect(ui::TPromptKind::MessageBox, expected, ui::TScriptedAnswer::Button(ui::mrOk));
  // NZ_FORML is reported for its repeated КодОМ key although each of its lines is well formed.
  // KART_OR fails for no star and then for two, XTAB for no allowed mode and then for an empty
  // cell. The blank line at the end is not reported.
  SetSettings(
      "NZ_FORML;id_PRF;;1*;1;0\r\n"
      "NZ_FORML;КодОМ;D;1;0;0\r\n"
      "NZ_FORML;КодОМ;D;0;0;1\r\n"  // repeated key: the first line counts
      "KART_OR;A;D;1;1;0\r\n"
      "KART_OR;B;D;1*;1*;0\r\n"
      "XTAB;F;D;0;0;0\r\n"
      "XTAB;G;D;;1*;0\r\n"
      "\r\n",
      "NZ_FORML;id_PRF;D;0;0;1\r\n"
      "LC_D_PRF;КодОМ;X;0;1;0\r\n");
  // Reported at login: the settings were read when the client's DB link was made.
  EXPECT_EQ(port_->Problems(), "");
  qel::TChoiceRestrictionData& data = qel::GetChoiceRestrictionData(Connection());
  core::SetLogSink(previous);
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end());
  // Read once: the same object, no second warning.
  EXPECT_EQ(&qel::GetChoiceRestrictionData(Connection()), &data);
  EXPECT_EQ(port_->Problems(), "");

  const qel::TChoiceRestrictionItem* item = nullptr;
  // The lower-case name shows that tables are found regardless of case. The addons line for this
  // key allows only other records, so the set checked next can only come from the base setting.
  ASSERT_TRUE(data.TryGetRestrictionItem("nz_forml", "id_PRF", item));  // base over addons
  EXPECT_EQ(item->AllowedBelongs, (TRecordBelongSet{qel::belong_Own, qel::belong_Subordinate}));
  // A repeated key spoils only the later line: the first one, "1;0;0", still applies even though
  // the table was named in the warning.
  ASSERT_TRUE(data.TryGetRestrictionItem("NZ_FORML", "КодОМ", item));
  EXPECT_EQ(item->AllowedBelongs, (TRecordBelongSet{qel::belong_Own}));
  ASSERT_TRUE(data.TryGetRestrictionItem("LC_D_PRF", "КодОМ", item));  // addons only
  // The line has no star, but its single allowed mode becomes the default.
  EXPECT_EQ(item->DefaultBelong, qel::belong_Subordinate);
  EXPECT_EQ(item->FieldDest, "X");
  // A rejected line leaves no item behind, so the lookup fails instead of giving a half-filled
  // rule.
  EXPECT_FALSE(data.TryGetRestrictionItem("KART_OR", "A", item));
}

TEST_F(TerritorialChoice, ABlobThatIsNoTextIsReportedByItsKey) {
  // The length is given because the bytes include a zero, at which a plain C string would end.
  Exec(qel_test::SettingBlobSql(qel::kChoiceRestrictionsAddonsSetting, std::string("\xff\xfe\x00\x01", 4)));
  port_->Expect(ui::TPromptKind::MessageBox,
                std::string(kBadTablesHead) + qel::kChoiceRestrictionsAddonsSetting + "\r\n" + kBadTablesTail,
                ui::TScriptedAnswer::Button(ui::mrOk));
  // Only the base text is passed, so the unreadable addons row written above stays in place for
  // the login to find.
  SetSettings("NZ_FORML;id_PRF;;1;0;0\r\n");
  qel::TChoiceRestrictionData& data = qel::GetChoiceRestrictionData(Connection());
  EXPECT_EQ(port_->Problems(), "");
  const qel::TChoiceRestrictionItem* item = nullptr;
  // One unreadable setting does not stop the other from being used.
  EXPECT_TRUE(data.TryGetRestrictionItem("NZ_FORML", "id_PRF", item));
}

TEST_F(TerritorialChoice, TheDefaultRuleTakesTablesWithADepartmentThatAreNoDirectories) {
  SetSettings("NZ_FORML;id_PRF;;1*;1;0\r\n");
  struct Case {
    const char* cardField;
    const char* table;
    const char* key;
    bool found;
    TRecordBelongSet allowed;
  };
  // A CSV line applies to a card field, not just to the chosen table: LC_D_PRF gets two scopes
  // through id_PRF, but only the default own scope through id_NZ_FORML.
  const Case cases[] = {
      {"id_PRF", "LC_D_PRF", "id_PRF", true, {qel::belong_Own, qel::belong_Subordinate}},  // the CSV line
      {"id_NZ_FORML", "LC_D_PRF", "id_PRF", true, {qel::belong_Own}},  // default: "КодОМ", no directory
      {"id_NZ_FORML", "S_OVD", "КодОМ", false, {}},                    // a directory table
      {"id_NZ_FORML", "SPR039", "ВидНаруш.", false, {}},               // no department
  };
  for (const Case& c : cases) {
    TCard card = Card("NZ_FORML", c.cardField, c.table, c.key);
    const auto answer = Ask(*card.Choice);
    EXPECT_EQ(answer.Found, c.found) << c.cardField << " " << c.table;
    // КодОМ is the destination field in every case, even when no restriction is found. The CSV
    // line leaves that cell empty, and the answer fills it in.
    EXPECT_EQ(answer.FieldDest, "КодОМ") << c.table;
    // The attribute marks a restricted choice, so it must be absent wherever the rule finds
    // nothing.
    EXPECT_EQ(card.Choice->HasAttr(qel::kChoiceByTerrOrganAttr), c.found) << c.table;
    if (c.found) {
      EXPECT_EQ(answer.AllowedBelongs, c.allowed) << c.table;
    }
  }
}

TEST_F(TerritorialChoice, OneScopeNarrowsTheListAtOnceWithoutAFrame) {
  // No setting is written here, so the default rule decides and allows own records only.
  TCard card = Card("NZ_FORML", "id_NZ_FORML", "LC_D_PRF", "id_PRF");
  EXPECT_NE(card.Choice->GetRequest(qel::kRequestTerritorial), nullptr);
  Browse(*card.Choice, [&](ui::TForm& form, ui::TTableBrowser& browser) {
    // With a single scope there is nothing to switch between, so the request narrows the list by
    // itself.
    EXPECT_EQ(form.FindComponent("Frame_ChoiceExternal"), nullptr);
    // LC_D_PRF is no accounting-object table: the rows of departments whose territorial
    // organ is the user's (01 and 0101).
    EXPECT_EQ(Keys(*browser.DataSet(), "id_PRF"), (std::vector<std::int64_t>{1, 2}));
  });
}

TEST_F(TerritorialChoice, OnlyAllRecordsGivesNoFrameAndNoRequest) {
  // Allowing only other records means no limit at all: the line overrides the default rule, which
  // would have kept rows 1 and 2.
  SetSettings("NZ_FORML;id_NZ_FORML;;0;0;1\r\n");
  TCard card = Card("NZ_FORML", "id_NZ_FORML", "LC_D_PRF", "id_PRF");
  EXPECT_EQ(card.Choice->GetRequest(qel::kRequestTerritorial), nullptr);
  Browse(*card.Choice, [&](ui::TForm& form, ui::TTableBrowser& browser) {
    EXPECT_EQ(form.FindComponent("Frame_ChoiceExternal"), nullptr);
    EXPECT_EQ(Keys(*browser.DataSet(), "id_PRF"), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  });
}

TEST_F(TerritorialChoice, TwoScopesGiveTheFrameOfTheTablesKindAndSwitch) {
  // The two lines give the two cards below different pairs of scopes and different defaults: own
  // first for the plain table, all records first for the accounting objects.
  SetSettings(
      "NZ_FORML;id_NZ_FORML;;1*;1;0\r\n"
      "NZ_FORML;КодОМ;;1;0;1*\r\n");
  {
    // A plain table: subordinate organs are those below the user's organ.
    TCard card = Card("NZ_FORML", "id_NZ_FORML", "LC_D_PRF", "id_PRF");
    Browse(*card.Choice, [&](ui::TForm& form, ui::TTableBrowser& browser) {
      auto* frame = dynamic_cast<ui::TFrame*>(form.FindComponent("Frame_ChoiceExternal"));
      // Inside a lambda a failed ASSERT leaves only the lambda, not the test. That is enough to
      // protect the lines below from a null pointer.
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->Height, 36);
      // The browser has to count the frame in its height: its own height plus the frame's 36.
      EXPECT_EQ(browser.CalcHeight(), browser.Height + 36);
      auto* subordinate = dynamic_cast<ui::TRadioButton*>(form.FindComponent("RadioButton_ShowSubordinate"));
      ASSERT_NE(subordinate, nullptr);
      EXPECT_EQ(subordinate->Caption, "п&одчинённых тер. органов");
      EXPECT_EQ(form.FindComponent("RadioButton_ShowOther"), nullptr);
      // A scope that is not allowed has neither a button nor an action, so it cannot be reached by
      // a shortcut either.
      EXPECT_EQ(ui::FindAction(form.Root(), "ShowOther"), nullptr);
      EXPECT_TRUE(Checked(form, "RadioButton_ShowOwn"));
      EXPECT_FALSE(Checked(form, "RadioButton_ShowSubordinate"));
      EXPECT_EQ(Keys(*browser.DataSet(), "id_PRF"), (std::vector<std::int64_t>{1, 2}));
      // Running the action must move the button mark and reload the rows together. The own rows 1
      // and 2 give way to 3 and 4, the departments of organ 0102, while row 5 in the other region
      // stays out.
      EXPECT_TRUE(ui::ExecuteAction(*ui::FindAction(form.Root(), "ShowSubordinate")));
      EXPECT_TRUE(subordinate->Checked);
      EXPECT_FALSE(Checked(form, "RadioButton_ShowOwn"));
      EXPECT_EQ(Keys(*browser.DataSet(), "id_PRF"), (std::vector<std::int64_t>{3, 4}));
    });
  }
  {
    // An accounting-object table starts at all records and compares its own department.
    TCard card = Card("NZ_FORML", "КодОМ", "O_SOBIT", "КодСобытия");
    EXPECT_EQ(card.Choice->GetRequest(qel::kRequestTerritorial), nullptr);  // all records allowed
    Browse(*card.Choice, [&](ui::TForm& form, ui::TTableBrowser& browser) {
      ASSERT_NE(form.FindComponent("Frame_ChoiceExternal"), nullptr);
      EXPECT_EQ(form.FindComponent("RadioButton_ShowSubordinate"), nullptr);
      EXPECT_EQ(dynamic_cast<ui::TRadioButton*>(form.FindComponent("RadioButton_ShowOwn"))->Caption,
                "&текущего тер. органа");
      EXPECT_TRUE(Checked(form, "RadioButton_ShowOther"));
      EXPECT_FALSE(Checked(form, "RadioButton_ShowOwn"));
      EXPECT_EQ(Keys(*browser.DataSet(), "КодСобытия"), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
      EXPECT_TRUE(ui::ExecuteAction(*ui::FindAction(form.Root(), "ShowOwn")));
      // Only row 1 has the department 01 itself. Row 2 is in 0101, which belongs to organ 01 and
      // would count as own in a plain table, but here the department code is compared directly.
      EXPECT_EQ(Keys(*browser.DataSet(), "КодСобытия"), (std::vector<std::int64_t>{1}));
      // Switching back must remove the narrowing completely, so all five rows return.
      EXPECT_TRUE(ui::ExecuteAction(*ui::FindAction(form.Root(), "ShowOther")));
      EXPECT_EQ(Keys(*browser.DataSet(), "КодСобытия"), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    });
  }
}

TEST_F(TerritorialChoice, TheSubordinateScopeOfAccountingObjectsKeepsTheOrganAndItsDepartments) {
  SetSettings("NZ_FORML;КодОМ;;1;1*;0\r\n");
  TCard card = Card("NZ_FORML", "КодОМ", "O_SOBIT", "КодСобытия");
  Browse(*card.Choice, [&](ui::TForm&, ui::TTableBrowser& browser) {
    // Here the scope takes in the user's organ too: 01, 0101, 0102 and 010201 all begin with 01,
    // and only 02 falls out. For the plain table the same scope gave just rows 3 and 4.
    EXPECT_EQ(Keys(*browser.DataSet(), "КодСобытия"), (std::vector<std::int64_t>{1, 2, 3, 4}));
  });
}

TEST_F(UserWithoutTerritorialCode, CannotBrowseNorValidateARestrictedChoice) {
  TCard card = Card("NZ_FORML", "id_NZ_FORML", "LC_D_PRF", "id_PRF");
  const std::string message =
      "Значение в этом поле не может быть изменено, т.к. у текущего пользователя указано некорректное значение поля "
      "КодОМ (ОП). Обратитесь к региональному администратору.";
  // The refusal comes before a browser opens, which is why no modal form is expected here.
  EXPECT_EQ(Refusal([&] { card.Choice->EllipsisClick(); }), message);
  // Row 1 would be within scope for a user of organ 01, so the missing code alone causes the
  // refusal. The check is run twice because EXPECT_THROW tests the type but does not give the
  // text.
  EXPECT_THROW(Validate(*card.Choice, 1), ui::EAbortValidation);
  EXPECT_EQ(Refusal([&] { Validate(*card.Choice, 1); }), message);
}

TEST_F(TerritorialChoice, ARecordOutsideTheScopeIsRefusedNamingTheFrame) {
  TCard card = Card("NZ_FORML", "id_NZ_FORML", "LC_D_PRF", "id_PRF", "&Профилактический учёт");
  // Row 2 is in 0101, whose organ is the user's 01. Row 3 has organ 0102 and row 5 is in region
  // 02, so both are refused.
  EXPECT_NO_THROW(Validate(*card.Choice, 2));
  EXPECT_THROW(Validate(*card.Choice, 3), ui::EAbortValidation);
  // The message shows the caption without its "&", which only marks the shortcut letter.
  EXPECT_EQ(Refusal([&] { Validate(*card.Choice, 5); }),
            "Поле \"Профилактический учёт\" некорректно заполнено, поскольку в нем указана запись, учтенная в ОП, "
            "запрещенном для выбора.");
  // The request is back after the check.
  EXPECT_NE(card.Choice->GetRequest(qel::kRequestTerritorial), nullptr);
}

TEST_F(TerritorialChoice, ProfessionalAccountingWithoutReleaseDataIsRefused) {
  struct Case {
    const char* cardTable;
    const char* subject;
  };
  // Both cards apply the same rule and differ only in the words of the message. Rows 1 and 2 both
  // belong to the user's organ, so the scope cannot explain why one passes and the other does not.
  for (const Case& c : {Case{"NZ_FORML", "ФППАН"}, Case{"NADZORLC", "поднадзорного"}}) {
    TCard card = Card(c.cardTable, "id_PRF", "LC_D_PRF", "id_PRF");
    EXPECT_NO_THROW(Validate(*card.Choice, 2)) << c.cardTable;
    EXPECT_EQ(Refusal([&] { Validate(*card.Choice, 1); }),
              std::string("Запись не может быть выбрана: в профучёте, заведённом на ") + c.subject +
                  ", должны быть заполнены данные об освобождении.")
        << c.cardTable;
  }
}

TEST_F(UserInTheTerritorialOrgan, ADepartmentPresetToTheOrganOffersOrgansOnly) {
  TCard card = Card("SO_OPER", "КодОМ", "S_OVD", "КодОМ");
  ASSERT_NE(card.Choice->GetRequest(qel::kRequestTerritorialOrgansOnly), nullptr);
  std::vector<std::string> organs;
  // The department is a code and not an integer, so Keys cannot read it. Each value is turned into
  // its hex text for the comparison.
  Browse(*card.Choice, [&](ui::TForm&, ui::TTableBrowser& browser) {
    ui::TDataSet& rows = *browser.DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      organs.push_back(dataschema::TCodeValue::FromVariant(rows.FieldByName("КодОМ").get_Value()).AsStorageHex());
  });
  std::sort(organs.begin(), organs.end());
  // Only departments that are their own territorial organ remain: 0101 and 010201 are dropped
  // because they belong to 01 and 0102.
  EXPECT_EQ(organs, (std::vector<std::string>{"01", "0102", "02"}));
}

TEST_F(TerritorialChoice, ADepartmentPresetBelowTheOrganOffersEveryDepartment) {
  Exec(qel_test::SettingBlobSql("nax.controls.kodom_specset", "SO_OPER;КодОМ;2\r\n"));
  // The preset is the same as for the user of the organ itself, but this user works in 0101. That
  // department is not an organ, and a list of organs only would leave it out.
  TCard card = Card("SO_OPER", "КодОМ", "S_OVD", "КодОМ");
  EXPECT_EQ(card.Choice->GetRequest(qel::kRequestTerritorialOrgansOnly), nullptr);
}

TEST_F(TerritorialChoice, OffenceKindsOfTheNewCodeWhenTheDefaultSaysSo) {
  TCard before = Card("SU_ADM", "ВидНаруш.", "SPR039", "ВидНаруш.");
  EXPECT_EQ(before.Choice->GetRequest(qel::kRequestNewCodeOffences), nullptr);
  // The default is set without reference to a connection or form, so it is cleared as soon as the
  // card is built to keep it from reaching other tests.
  dataschema::SetConfigDefault("НовыйКОАП", core::Variant(true));
  TCard after = Card("SU_ADM", "ВидНаруш.", "SPR039", "ВидНаруш.");
  dataschema::ClearConfigDefault("НовыйКОАП");
  // The default is already cleared here, yet the request is still there: it is decided when the
  // control is reset, not when the list opens.
  EXPECT_NE(after.Choice->GetRequest(qel::kRequestNewCodeOffences), nullptr);
}

// The fixed rules of a few card tables' choices.
TEST_F(TerritorialChoice, AmmunitionColouringsOfferTheColouringGroupOnly) {
  // Colourings 1 and 2 of the ammunition category 15, 3 of the category 16.
  for (const auto& [colouring, category] : {std::pair{1, "15"}, std::pair{2, "15"}, std::pair{3, "16"}})
    Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(colouring)}, {"КодОкраски", SqlCode(category)}}));
  TCard card = Card("AMM_OKR", "Окраска", "S_OKRAS", "Окраска");
  // The request must exist before the list is opened. Colouring 3, in category 16, is the row that
  // shows it at work.
  ASSERT_NE(card.Choice->GetRequest(qel::kRequestColouringGroup), nullptr);
  EXPECT_EQ(Offered(*card.Choice), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(TerritorialChoice, APreventionByAddressChoosesTheWorkInItsOwnBrowserForm) {
  TCard card = Card("PRA_L_A", "id_PRFWORK", "PROFWORK", "id_PRFWORK");
  EXPECT_EQ(card.Choice->BrowserFormId, "65F2TTL8F");
  TCard other = Card("PRA_L_A", "id_PRFADR", "PROFADR", "id_PRFADR");
  // The same card table with another field keeps a different form, so the rule depends on more
  // than the card table.
  EXPECT_NE(other.Choice->BrowserFormId, "65F2TTL8F");
}

// A new peculiarity is chosen within a notion asked first; a cancelled question opens no list.
TEST_F(TerritorialChoice, ANewPeculiarityIsChosenWithinTheNotionAskedFirst) {
  for (int notion : {1, 2}) Exec(InsertSql("S_OSOB", {{"Понятие", SqlInt(notion)}}));
  TCard card = Card("VN_OSOB", "Особен-сть", "S_OSOB", "Понятие");
  // The question belongs to a new record, so the card's data set is put into insert mode before
  // the choice is used.
  card.DataSet->Append();
  // Queued before Offered adds its own expectation, because one click shows the question first and
  // the list second.
  port_->Expect(ui::TPromptKind::ModalForm, "Категория особенности",
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  ui::TDataSet& notions = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                  // The answer is the row the cursor stands on when the form closes with OK, so
                  // the loop stops at notion 2. The end-of-data test keeps it from running on if
                  // that row is missing.
                  for (notions.First(); !notions.Eof() && notions.FieldByName("Понятие").AsInteger() != 2;)
                    notions.Next();
                }));
  // The rows the choice then offers are of the chosen notion (the browsed table's "Понятие").
  EXPECT_EQ(Offered(*card.Choice), (std::vector<std::int64_t>{2}));

  port_->Expect(ui::TPromptKind::ModalForm, "Категория особенности", ui::TScriptedAnswer::Button(ui::mrCancel));
  // Cancelling may end the click with an abort, which is accepted here. What matters is that no
  // second form was asked for.
  try {
    card.Choice->EllipsisClick();
  } catch (const ui::EAbort&) {
  }
  EXPECT_EQ(port_->Problems(), "") << "no list after the cancelled question";
}

TEST_F(TerritorialChoice, AProtocolChosenForABringingInHasItsOffenderCategoryDisabled) {
  TCard card = Card("DOST_ADM", "КодАдмНар.", "SU_ADM", "КодАдмНар.");
  // Starts as true, so the check at the end passes only if the browser was opened and its
  // controller reported the field as disabled.
  bool categoryEnabled = true;
  Browse(*card.Choice, [&](ui::TForm&, ui::TTableBrowser& browser) {
    ui::TDataSetRecordController* controller = ui::GetRecordController(browser.DataSet());
    ASSERT_NE(controller, nullptr);
    categoryEnabled = controller->IsFieldEnabled("Категория");
  });
  EXPECT_FALSE(categoryEnabled);
}

}  // namespace
