// The linking request of user-defined card sections (a section lists only the rows tied to
// the card's record) and the USER_SECTIONS card with its tuner.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/log.h"
#include "dataschema/component_stream.h"
#include "qel/audit/usersectioncard.h"
#include "qel/audit/usersections.h"
#include "qel/core/datasetrequests.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "user_sections_session.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/recordcontroller.h"
#include "ui/requestdesigner.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/sectionlist.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlInt;
using qel_test::SqlText;

// Follows a linking request along its whole path: a factory with request XML and field parameters
// is stored in a browser layout, streamed into LAYOUT, rebuilt against the schema and bound to one
// card's record to restrict OB_P_ROZ. One fixture seeds finished layouts and reads what the card's
// sections list; the derived one starts from a null LAYOUT and works the tuner through scripted
// modal dialogs. Answers are queued on port_ before the action that opens the dialogs, and
// Problems() is read after it.
constexpr int kUscLicoCode = 401, kUscRozCode = 402;
// OBJ is only declared here and gets its value from the card: with OBJ = 9001 the condition keeps
// the rows whose КодОбъекта is 9001.
const char* const kUscLinkXml =
    "<request table=\"OB_P_ROZ\"><param name=\"OBJ\" type=\"LARGEINT\"/>"
    "<where op=\"and\"><compare field=\"КодОбъекта\" op=\"=\" param=\"OBJ\"/></where></request>";

// Each line of params reads parameter=card field, so OBJ=КодОбъекта fills OBJ from the card's
// record. The defaults make a link that fits the seeded tables; a test replaces one part to get a
// link that does not.
std::unique_ptr<qel::TUserSectionRequestFactory> UscLinkFactory(const std::string& xml = kUscLinkXml,
                                                                std::vector<std::string> params = {"OBJ=КодОбъекта"}) {
  auto factory = std::make_unique<qel::TUserSectionRequestFactory>();
  factory->RequestText = xml;
  factory->FieldParams = std::move(params);
  return factory;
}

// Produces the bytes LAYOUT holds for a browser on OB_P_ROZ with one column. The result is a
// finished copy, so the request need not outlive the call.
std::string UscLayoutBytes(const qel::TUserSectionRequestFactory* request) {
  ui::TTableBrowser browser;
  browser.TableName = "OB_P_ROZ";
  browser.LayoutName = "View";
  browser.Columns = {"Фабула"};
  const qel::TUserSectionTableBrowserLayout layout(browser, request);
  const core::Bytes bytes = dataschema::WriteComponentToBytes(layout);
  return std::string(bytes.begin(), bytes.end());
}

class UserSectionLinking : public qel_test::UserSectionsSession {
 protected:
  // The designer is set through a free function and not on the fixture, so without this reset the
  // next test would still run the lambda of this one.
  void TearDown() override {
    qel::SetUserSectionRequestDesigner({});
    UserSectionsSession::TearDown();
  }
  // Person 701 shares object 9001 with rows 11 and 12, person 702 shares 9002 with row 13, and
  // person 703 has no object, which gives a link with several rows, with one and with a null
  // value. The sections come last, after the S_TABLES codes their BASE_TABLE refers to.
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(kUscLicoCode)}, {"Таблица", SqlText("O_LICO")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(kUscRozCode)}, {"Таблица", SqlText("OB_P_ROZ")}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(701)}, {"КодОбъекта", SqlInt(9001)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(702)}, {"КодОбъекта", SqlInt(9002)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(703)}}));
    for (auto [id, object] : {std::pair{11, 9001}, {12, 9001}, {13, 9002}})
      Exec(InsertSql("OB_P_ROZ", {{"КодРозДела", SqlInt(id)}, {"КодОбъекта", SqlInt(object)}}));
    SeedSections();
  }
  // The part a derived fixture replaces to get other USER_SECTIONS rows over the same persons and
  // OB_P_ROZ rows.
  virtual void SeedSections() {
    Section(1, kUscLicoCode, "Розыск лица", SqlBlob(UscLayoutBytes(UscLinkFactory().get())));
    // Its request names a field the section table does not have (the schema changed).
    const auto stale = UscLinkFactory(
        "<request table=\"OB_P_ROZ\"><where op=\"and\"><isnull field=\"БылоПоле\"/></where></request>", {});
    Section(2, kUscLicoCode, "Устаревший запрос", SqlBlob(UscLayoutBytes(stale.get())));
  }
  // The card of the table's row whose field has the value.
  std::unique_ptr<ui::tCommonViewEditForm> Card(const std::string& table, const std::string& field, int value,
                                                ui::TRowCommand command = ui::rcView) {
    // The form is created over this dataset, so it is kept in a member that outlives the card. A
    // second call replaces it: a card from an earlier call has to be gone by then.
    rows_ = ui::CreateDataSet(Connection(), table);
    rows_->Open();
    // Leaving the loop by break keeps the cursor on the wanted row, which is the record the form
    // then shows.
    for (rows_->First(); !rows_->Eof(); rows_->Next())
      if (rows_->FieldByName(field).AsInteger() == value) break;
    // An ASSERT cannot be used in a function that returns a value, so a missing row is reported
    // here and the function goes on.
    EXPECT_FALSE(rows_->Eof()) << table << " has no row " << value;
    if (command == ui::rcModify) rows_->Edit();
    return ui::CreateFormByCommand(*rows_, nullptr, {}, command);
  }
  // The ids of the OB_P_ROZ rows the section lists.
  std::vector<int> ListedRows(ui::TSection_Browser& section) {
    // A dataset of its own shows what the section's condition lets through, without opening the
    // section's form. The section has to prepare it before Open, so that the condition is part of
    // what is read.
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "OB_P_ROZ");
    ui::SectionPrepareDataSet(section, *rows);
    rows->Open();
    std::vector<int> ids;
    for (; !rows->Eof(); rows->Next()) ids.push_back(int(rows->FieldByName("КодРозДела").AsInteger()));
    // The dataset is asked for no particular order; sorting lets callers compare with a plain
    // list.
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::unique_ptr<ui::TDataSet> rows_;
};

TEST_F(UserSectionLinking, ASectionListsOnlyTheRowsTiedToTheCardsRecord) {
  SignIn();
  struct Case {
    int person;
    std::vector<int> listed;
  };
  for (const Case& c : {Case{701, {11, 12}}, Case{702, {13}}, Case{703, {}}}) {
    std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO", "КодЛица", c.person);
    ASSERT_NE(card, nullptr);
    std::vector<ui::TSection_Browser*> sections = SectionsOf(*card);
    // The unusable section keeps its place on the card: a stale request costs it the table, not
    // the entry in the list.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0]->TableName, "OB_P_ROZ");
    EXPECT_EQ(ListedRows(*sections[0]), c.listed) << "person " << c.person << " (a null link field matches nothing)";
    // A request that no longer fits the schema: the section lists nothing of other records.
    EXPECT_EQ(int(ui::SectionStatus(*sections[1])), int(qel::kUserSectionNotTunedStatus));
    EXPECT_EQ(sections[1]->TableName, "");
  }
  int logged = 0;
  // Adds 1 for each log line that contains the title. Three cards have been opened by now, so
  // reading the sections anew for each card would give 3.
  for (const std::string& line : log_) logged += line.find("Устаревший запрос") != std::string::npos;
  EXPECT_EQ(logged, 1) << "the sections are read once per session";

  // The section's request is the card's own copy: with the card closed it reads no freed card
  // and, having no record to tie to, lists nothing rather than every row.
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO", "КодЛица", 701);
  ui::TSection_Browser* tuned = SectionsOf(*card)[0];
  // ExtractComponent hands over ownership, so the section survives the card. The release and the
  // cast only turn the owning pointer to the base into one to the section's own type.
  std::unique_ptr<ui::TSection_Browser> kept(
      static_cast<ui::TSection_Browser*>(tuned->Owner()->ExtractComponent(tuned).release()));
  // Checked while the card is still open: extraction alone leaves the link working, so the empty
  // list further down is due to the card's closing.
  EXPECT_EQ(ListedRows(*kept), (std::vector<int>{11, 12}));
  card.reset();
  EXPECT_EQ(ListedRows(*kept), std::vector<int>{});
}

TEST_F(UserSectionLinking, ARequestRebuildsFromItsStoredFormAndRefusesWhatDoesNotFit) {
  SignIn();
  const dataschema::IDBSchemaSpec& schema = *Connection().GetDBSchemaSpec();
  std::string error;
  struct Case {
    const char* what;
    std::unique_ptr<qel::TUserSectionRequestFactory> factory;
    bool rebuilt;
  };
  Case cases[] = {
      {"the link", UscLinkFactory(), true},
      {"not a request", UscLinkFactory("<nonsense"), false},
      {"an undeclared link parameter", UscLinkFactory(kUscLinkXml, {"OTHER=КодОбъекта"}), false},
      {"a link line without a field", UscLinkFactory(kUscLinkXml, {"OBJ"}), false},
      {"an unknown table", UscLinkFactory("<request table=\"NO_SUCH\"/>", {}), false},
  };
  // Rebuild reports a misfit in two ways at once, a null result and a text in error, and both are
  // compared with the same flag. error is shared by the cases, and the valid one runs first, while
  // the string is still empty; a valid case placed after a failing one would depend on Rebuild
  // clearing it.
  for (const Case& c : cases) {
    std::unique_ptr<qel::TUserSectionRequest> request = qel::TUserSectionRequest::Rebuild(*c.factory, schema, error);
    EXPECT_EQ(request != nullptr, c.rebuilt) << c.what;
    EXPECT_EQ(error.empty(), c.rebuilt) << c.what << ": " << error;
  }
  // A link field the card does not have is refused for that card.
  std::unique_ptr<qel::TUserSectionRequest> request =
      qel::TUserSectionRequest::Rebuild(*UscLinkFactory(kUscLinkXml, {"OBJ=НетТакогоПоля"}), schema, error);
  // Rebuild sees the schema but no card, so a field missing from the card gets past it. The
  // refusal comes from CopyFor, the first step that knows the card's dataset.
  ASSERT_NE(request, nullptr);
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "O_LICO");
  // A bare data source over a person dataset takes the place of a card, since it is all that
  // CopyFor is given.
  ui::TDataSourceComponent source("CardSource");
  source.SetLinkedDataSet(persons.get());
  EXPECT_THROW(request->CopyFor(source), core::EError);

  // A card value is carried as a value, never as SQL text.
  std::unique_ptr<qel::TUserSectionRequest> byName = qel::TUserSectionRequest::Rebuild(
      *UscLinkFactory("<request table=\"OB_P_ROZ\"><param name=\"N\" type=\"STRING\"/>"
                     "<where op=\"and\"><compare field=\"N в ГИЦ\" op=\"=\" param=\"N\"/></where></request>",
                     {"N=Фамилия"}),
      schema, error);
  ASSERT_NE(byName, nullptr) << error;
  persons->Open();
  persons->Edit();
  // Pasted into the SQL, this text would make the condition true for all three seeded rows.
  // Compared as a value it equals no N в ГИЦ, so the dataset comes out empty.
  persons->FieldByName("Фамилия").set_Value(core::Variant(std::string("x' OR '1'='1")));
  std::unique_ptr<qel::TUserSectionCardRequest> copy = byName->CopyFor(source);
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "OB_P_ROZ");
  // The condition is attached under the request's registered name before Open, so the first read
  // is already restricted.
  qel::AddDataSetRequest(*rows, qel::kUserSectionRequestName, copy->Build());
  rows->Open();
  EXPECT_TRUE(rows->IsEmpty());
  // Leaves edit mode without posting the changed surname.
  persons->Cancel();
}

// Section 5 begins with a null LAYOUT, so there is nothing to clear until a test has tuned it or
// written the field itself.
class UserSectionCard : public UserSectionLinking {
 protected:
  void SeedSections() override { Section(5, kUscLicoCode, "Новый", "NULL"); }
  static ui::TActionComponent& Action(ui::tCommonViewEditForm& card, const char* name) {
    auto* action = card.FindComponentAs<ui::TActionComponent>(name);
    EXPECT_NE(action, nullptr) << name;
    return *action;
  }
  // Reads what the card displays, not LAYOUT itself, and gives an empty string for null. For a
  // tuned section the text begins with the table name and a space, so callers compare the prefix
  // "OB_P_ROZ " and not the whole text.
  std::string SectionTable(ui::tCommonViewEditForm& card) {
    ui::TDataSet* info = card.FindComponentAs<ui::TDataSetComponent>(qel::kSectionLayoutInfoLink)->DataSet();
    const ui::TField& field = info->FieldByName(qel::kSectionTableField);
    return field.IsNull() ? std::string() : field.AsString();
  }
  // Only queues the answer; the dialog opens when the tune action runs, which is why table is
  // captured by value. The script chooses by leaving the cursor on the matching row, so the early
  // return is the selection, and answer decides whether it is confirmed or cancelled.
  void ExpectTableChoice(const std::string& table, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::ModalForm, qel::kSectionTableChoiceCaption,
                  ui::TScriptedAnswer::Form(answer, [table](ui::TForm& form) {
                    ui::TDataSet& tables =
                        *form.FindComponentAs<ui::TDataSetComponent>(qel::kSectionTableChoiceData)->DataSet();
                    for (tables.First(); !tables.Eof(); tables.Next())
                      if (tables.FieldByName("Таблица").AsString() == table) return;
                    ADD_FAILURE() << "not offered: " << table;
                  }));
  }
};

// The stages share one card and build on each other: a cancelled choice, a full tuning, a
// cancelled second tuning, then clearing. Each leaves the LAYOUT that the next one starts from, so
// their order matters.
TEST_F(UserSectionCard, TuningWritesTheBrowsersLayoutWithItsLinkAndClearingEmptiesIt) {
  SignIn();
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("USER_SECTIONS", "ID_Раздела", 5, ui::rcModify);
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->FindComponent("DBEditFrame_SectionTable"), nullptr) << "the card's own frame";
  // The field belongs to rows_ and not to the card, so the reference stays valid after the card is
  // destroyed at the end.
  ui::TField& layout = rows_->FieldByName("LAYOUT");
  // UpdateAction returns whether the action is enabled. On an editable record with a null LAYOUT,
  // tuning is enabled and clearing is not.
  EXPECT_TRUE(ui::UpdateAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_FALSE(ui::UpdateAction(Action(*card, qel::kClearSectionAction))) << "nothing to clear";
  EXPECT_EQ(SectionTable(*card), "");

  // Cancelling the table choice writes nothing.
  ExpectTableChoice("OB_P_ROZ", ui::mrCancel);
  // True means that the action ran, not that it stored something: a cancelled choice gives true as
  // well, so LAYOUT is checked separately.
  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_TRUE(layout.IsNull());

  // Tuned: the table, the layout and the link the designer gives.
  qel::SetUserSectionRequestDesigner([](qel::TUserSectionDesignRequest& design) {
    // A literal pins the name; a comparison with a constant would still pass after the constant
    // was changed. The external name below is pinned in the same way.
    EXPECT_EQ(design.RequestName, "UserSectionRequest_8B9M6Z7J4");
    EXPECT_EQ(design.DataSources.size(), 1u);
    std::string external;
    // The data source answers the event by writing through the pointer, so external stays empty if
    // nothing handles it.
    core::SendEvent(design.DataSources.at(0), qel::evDataSourceExternalName, &external);
    EXPECT_EQ(external, "EXTERNAL.UserSectionDataSource_8B9M6Z7J4");
    EXPECT_NE(design.DataSources.at(0)->DataSet()->FindField("КодОбъекта"), nullptr) << "the card table's fields";
    // The hook gives its result in design.Request, and returning true reports the design as
    // accepted.
    design.Request = UscLinkFactory();
    return true;
  });
  // Answers are queued in the order the dialogs open: the table choice first, then the tuner for
  // the chosen table.
  ExpectTableChoice("OB_P_ROZ");
  port_->Expect(ui::TPromptKind::ModalForm, qel::kSectionTunerCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  auto* hint = form.FindComponentAs<ui::TLabel>(qel::kSectionTunerHintLabel);
                  ASSERT_NE(hint, nullptr);
                  EXPECT_NE(hint->Caption.find("таблицы \"OB_P_ROZ "), std::string::npos) << hint->Caption;
                  EXPECT_NE(hint->Caption.find("с полями карточки \"O_LICO\""), std::string::npos) << hint->Caption;
                  ui::TTableBrowser* browser = static_cast<ui::TTableBrowserForm&>(form).Browser();
                  // The request command runs the designer set above, so the link is in force by
                  // the time the rows are counted.
                  EXPECT_TRUE(core::SendEvent(browser, qel::evBrowserRequestCommand));
                  // A column chosen inside the dialog, so that finding it in the stored layout
                  // proves the browser's state at OK was written.
                  browser->Columns = {"КодРозДела"};
                  // The browser shows what the link leaves for the card table's first record (701).
                  int listed = 0;
                  for (browser->DataSet()->First(); !browser->DataSet()->Eof(); browser->DataSet()->Next()) ++listed;
                  // Rows 11 and 12 remain; without the link row 13 would be counted too, giving 3.
                  EXPECT_EQ(listed, 2);
                }));
  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_EQ(port_->Problems(), "");
  ASSERT_FALSE(layout.IsNull());
  EXPECT_EQ(SectionTable(*card).rfind("OB_P_ROZ ", 0), 0u) << SectionTable(*card);
  {
    // Decodes LAYOUT itself instead of asking the card, so the checks apply to what a later reader
    // of the record gets.
    std::unique_ptr<dataschema::TPersistentComponent> read = dataschema::ReadComponentFromBytes(layout.AsBytes());
    // The cast gives null both for a component of another class and for no component at all, so
    // the one assertion below covers both.
    auto* stored = dynamic_cast<qel::TUserSectionTableBrowserLayout*>(read.get());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->UserSectionTableName, "OB_P_ROZ");
    EXPECT_EQ(stored->Columns, (std::vector<std::string>{"КодРозДела"}));
    ASSERT_NE(stored->UserSectionRequestFactory(), nullptr);
    EXPECT_EQ(stored->UserSectionRequestFactory()->FieldParams, (std::vector<std::string>{"OBJ=КодОбъекта"}));
  }

  // Tuning again starts from the stored layout: the request is back under its name; cancel keeps LAYOUT.
  const core::Bytes written = layout.AsBytes();
  // No table choice is queued this time: a LAYOUT that already names a table leads straight to the
  // tuner.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kSectionTunerCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& form) {
                  ui::TTableBrowser* browser = static_cast<ui::TTableBrowserForm&>(form).Browser();
                  EXPECT_EQ(browser->Columns, (std::vector<std::string>{"КодРозДела"}));
                  bool named = false;
                  // The place in the list does not matter; one entry under the request's name is
                  // enough.
                  for (const auto& [name, condition] : ui::DataSetLayout(*browser->DataSet())->Requests())
                    named = named || name == qel::kUserSectionRequestName;
                  EXPECT_TRUE(named);
                }));
  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_EQ(port_->Problems(), "");
  // Compared byte for byte, so even a rewrite with the same meaning but another encoding would
  // show.
  EXPECT_EQ(layout.AsBytes(), written);

  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kClearSectionAction)));
  EXPECT_TRUE(layout.IsNull());
  EXPECT_EQ(SectionTable(*card), "");

  // The card closed, its record is still written: nothing of the card is called.
  card.reset();
  // Setting the field would run any handler the card had left on it, and that handler would reach
  // into a destroyed form.
  layout.set_Value(core::Variant(written));
  // The record has been in edit mode since the card was opened, and the tuning above changed only
  // that pending record; Cancel drops it all.
  rows_->Cancel();
}

TEST_F(UserSectionCard, AViewedRecordCannotBeTunedOrCleared) {
  SignIn();
  // LAYOUT is filled before the card opens, so the disabled clear action below cannot be explained
  // by an empty field.
  Exec(qel_test::UpdateSql("USER_SECTIONS", {{"LAYOUT", SqlBlob(UscLayoutBytes(UscLinkFactory().get()))}}, "ID_Раздела", SqlInt(5)));
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("USER_SECTIONS", "ID_Раздела", 5, ui::rcView);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(SectionTable(*card).rfind("OB_P_ROZ ", 0), 0u) << SectionTable(*card);
  // The record is locked where the card has a record controller; without one, the view command
  // alone has to keep both actions disabled.
  if (ui::TDataSetRecordController* controller = ui::TCommonViewEditFormHandler(*card).GetRecordController())
    controller->SetRecordReadOnly(true);
  EXPECT_FALSE(ui::UpdateAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_FALSE(ui::UpdateAction(Action(*card, qel::kClearSectionAction)));
}

// No designer of its own set: the browser's request command (its Shift+F9 action) opens the
// framework's designer, which offers the card table's fields under the data source's
// external name and shows the request under its registered title.
TEST_F(UserSectionCard, TheBrowsersRequestCommandOpensTheFrameworksDesignerOnTheLinkingRequest) {
  SignIn();
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("USER_SECTIONS", "ID_Раздела", 5, ui::rcModify);
  ASSERT_NE(card, nullptr);
  ui::TField& layout = rows_->FieldByName("LAYOUT");
  // The tuner's dialog runs the browser's own action; the designer's answer is given.
  const auto tunerRunsTheRequestCommand = [](int listed) {
    return ui::TScriptedAnswer::Form(ui::mrOk, [listed](ui::TForm& form) {
      ui::TTableBrowser* browser = static_cast<ui::TTableBrowserForm&>(form).Browser();
      // Taking the action from the popup menu, and not sending the event directly, also checks
      // that the menu carries it with its shortcut.
      ui::TActionComponent* command = ui::FindAction(browser->PopupMenu(), ui::kBrowserRequestAction);
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(command->ShortCut, ui::kBrowserRequestShortCut);
      // The designer opens from inside this call, so the next queued answer is used up before it
      // returns, and the count below sees the designer's result.
      EXPECT_TRUE(ui::ExecuteAction(*command));
      int rows = 0;
      for (browser->DataSet()->First(); !browser->DataSet()->Eof(); browser->DataSet()->Next()) ++rows;
      EXPECT_EQ(rows, listed) << "the browser shows what the link leaves for the first card record";
    });
  };
  // shownText is what the designer must show on opening; text and params are what the script then
  // enters.
  const auto designer = [](const std::string& shownText, const std::string& text, const std::string& params,
                           int answer = ui::mrOk) {
    // Everything is captured by copy: the script runs when the dialog opens, long after the
    // strings behind the reference parameters are gone.
    return ui::TScriptedAnswer::Form(answer, [=](ui::TForm& form) {
      ui::TDataSet& sources = *form.FindComponentAs<ui::TDataSetComponent>(ui::kRequestsDesignerSources)->DataSet();
      bool offered = false;
      for (sources.First(); !sources.Eof(); sources.Next())
        offered = offered || (sources.FieldByName("Источник").AsString() == qel::kUserSectionDataSourceExternal &&
                              sources.FieldByName("Поле").AsString() == "КодОбъекта");
      EXPECT_TRUE(offered) << "the card's fields under the external name";
      ui::TDataSet& requests = *form.FindComponentAs<ui::TDataSetComponent>(ui::kRequestsDesignerRequests)->DataSet();
      // There is one row even when no link has been stored yet; its text is then empty, which is
      // what the first call expects as shownText.
      ASSERT_EQ(requests.RecordCount(), 1);
      requests.First();
      EXPECT_EQ(requests.FieldByName("Имя").AsString(), qel::kUserSectionRequestName);
      EXPECT_EQ(requests.FieldByName("Заголовок").AsString(), "Ограничение раздела");
      EXPECT_EQ(requests.FieldByName("Текст").AsString(), shownText);
      // The row is edited and posted whatever the answer is. With mrCancel the test therefore
      // shows that entered text is discarded, not merely that none was entered.
      requests.Edit();
      requests.FieldByName("Текст").set_Value(core::Variant(text));
      requests.FieldByName("Параметры").set_Value(core::Variant(params));
      requests.Post();
    });
  };
  // Decodes LAYOUT afresh on each call. The factory belongs to the component read here, which is
  // destroyed on return, so its two fields are copied into a new one. Null means that the layout
  // carries no request.
  const auto storedRequest = [&]() -> std::unique_ptr<qel::TUserSectionRequestFactory> {
    std::unique_ptr<dataschema::TPersistentComponent> read = dataschema::ReadComponentFromBytes(layout.AsBytes());
    auto* stored = dynamic_cast<qel::TUserSectionTableBrowserLayout*>(read.get());
    if (!stored || !stored->UserSectionRequestFactory()) return nullptr;
    auto copy = std::make_unique<qel::TUserSectionRequestFactory>();
    copy->RequestText = stored->UserSectionRequestFactory()->RequestText;
    copy->FieldParams = stored->UserSectionRequestFactory()->FieldParams;
    return copy;
  };

  // The designer opens from within the tuner, so the tuner is queued before it although it closes
  // last.
  ExpectTableChoice("OB_P_ROZ");
  port_->Expect(ui::TPromptKind::ModalForm, qel::kSectionTunerCaption, tunerRunsTheRequestCommand(2));
  port_->Expect(ui::TPromptKind::ModalForm, ui::kRequestsDesignerCaption, designer("", kUscLinkXml, "OBJ=КодОбъекта"));
  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_EQ(port_->Problems(), "");
  std::unique_ptr<qel::TUserSectionRequestFactory> request = storedRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->RequestText, kUscLinkXml);
  EXPECT_EQ(request->FieldParams, (std::vector<std::string>{"OBJ=КодОбъекта"}));

  // Tuned again: a cancelled designer keeps the request; an empty text removes it.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kSectionTunerCaption, tunerRunsTheRequestCommand(2));
  // The script enters an empty text and then cancels. If the cancel were ignored, the link would
  // vanish and the browser would show 3 rows instead of the 2 expected.
  port_->Expect(ui::TPromptKind::ModalForm, ui::kRequestsDesignerCaption,
                designer(kUscLinkXml, "", "", ui::mrCancel));
  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_EQ(port_->Problems(), "");
  ASSERT_NE(storedRequest(), nullptr);
  // With the request removed nothing restricts the browser, so rows 11, 12 and 13 are all listed.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kSectionTunerCaption, tunerRunsTheRequestCommand(3));
  port_->Expect(ui::TPromptKind::ModalForm, ui::kRequestsDesignerCaption, designer(kUscLinkXml, "", ""));
  EXPECT_TRUE(ui::ExecuteAction(Action(*card, qel::kTuneSectionAction)));
  EXPECT_EQ(port_->Problems(), "");
  // Removing the link is not the same as clearing the section: the layout stays stored and only
  // its request is gone.
  EXPECT_FALSE(layout.IsNull());
  EXPECT_EQ(storedRequest(), nullptr);
  rows_->Cancel();
}

}  // namespace
