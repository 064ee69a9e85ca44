// The event card's colouring and decision controls: the scene's colouring a region may ask
// for before a save, the service line of a colouring, the decision button, the
// notification fields that open with a decision and the plot copied into the summary.
#include <gtest/gtest.h>

#include "event_card_session.h"
#include "qel/core/checkerrights.h"
#include "qel/core/currentuserparams.h"
#include "qel/incidents/decisionmaker.h"
#include "qel/incidents/dutycontrols.h"
#include "qel/incidents/eventcolouring.h"
#include "qel/incidents/eventdecisionbutton.h"
#include "qel/incidents/eventplot.h"
#include "qel/admpractice/eventtriggers.h"
#include "qel/incidents/eventdecisiongroups.h"
#include "qel/incidents/eventpatrolcrew.h"
#include "qel/incidents/eventplotcopy.h"
#include "qel/incidents/eventprotocolnumber.h"
#include "ui/tablebrowser.h"
#include "ui/components.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kOwnEvent;
using incidents_test::SqlCode;
using incidents_test::SqlDate;
using incidents_test::SqlInt;
using incidents_test::SqlText;

constexpr std::int64_t kColourScene = 40;     // category 2, the scene
constexpr std::int64_t kColourOther = 41;     // category 5
constexpr std::int64_t kColourTheft = 50;     // articles of lines 7 (three) and 8 (one)
constexpr std::int64_t kColourNoArticle = 51;

// Seeds the reference tables the colouring rules read and offers helpers that write rows directly
// by SQL. The tests call these helpers before opening the card on the event concerned, so that the
// card loads the prepared state instead of holding an older copy of it.
class EventColouring : public incidents_test::EventCardSession {
 protected:
  void SetUp() override {
    // The region's requisites are those of its territorial organ.
    dataschema::SetConfigDefault("РегТерОрган", dataschema::TCodeValue::FromHex("01").AsVariant());
    EventCardSession::SetUp();
  }
  void TearDown() override {
    EventCardSession::TearDown();
    // The default is set by a free function and belongs to no fixture object, so it would stay in
    // force for later tests in the same process if it were not cleared here.
    dataschema::ClearConfigDefault("РегТерОрган");
  }
  void SeedMore() override {
    // With this value on region 01, TryGetIsNeedCommitPlace is expected to report true. It is
    // seeded for the whole fixture, so a test that wants a final save to succeed also has to give
    // its event a scene colouring.
    Exec(qel_test::UpdateSql("REK_REG", {{"МестоСовер", SqlInt(1)}}, "КодОМ", SqlCode("01")));
    Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(kColourScene)}, {"КодОкраски", SqlCode("02")}}));
    Exec(InsertSql("S_OKRAS", {{"Окраска", SqlInt(kColourOther)}, {"КодОкраски", SqlCode("05")}}));
    for (std::int64_t article : {101, 102, 103, 104})
      Exec(InsertSql("S_STAT", {{"КодСтатьи", SqlInt(article)}, {"Окраска", SqlInt(kColourTheft)}}));
    for (std::int64_t article : {101, 102, 103})
      Exec(InsertSql("S_ST_LIN", {{"КодСтатьи", SqlInt(article)}, {"Часть", SqlInt(0)}, {"ЛинияСлуж.", SqlInt(7)}}));
    Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(kOwnEvent)}, {"Фабула", SqlText("Кража велосипеда")}}));
    Exec(InsertSql("S_ST_LIN", {{"КодСтатьи", SqlInt(104)}, {"Часть", SqlInt(0)}, {"ЛинияСлуж.", SqlInt(8)}}));
  }
  // An event of 0101 with its plot, as a saved event has one.
  void AddPlottedEvent(std::int64_t id) {
    AddEvent(id, "0101", 2, std::to_string(id), "2026-03-01");
    Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(id)}, {"Фабула", SqlText("Фабула")}}));
  }
  // Colourings linked through OB_P_OKR are stored apart from the Окраска field of O_SOBIT, which
  // SetEvent can write. The check on saving is tested with these rows, the locking of the field
  // with the other.
  void AddColouring(std::int64_t object, std::int64_t colouring) {
    Exec(InsertSql("OB_P_OKR", {{"КодОбъекта", SqlInt(object)}, {"Окраска", SqlInt(colouring)}}));
  }
  // The values are SQL literals, not plain text: callers pass the output of SqlInt, SqlCode or
  // SqlDate, or a bare number such as "101" that is already valid SQL.
  void SetEvent(const qel_test::TFixtureValues& values, std::int64_t event = kOwnEvent) {
    Exec(qel_test::UpdateSql("O_SOBIT", values, "КодСобытия", std::to_string(event)));
  }
  // The post's outcome: "" when stored, else the refusal raised or shown.
  std::string PostShown(ui::TDataSet& event) {
    // A refusal can arrive as an exception or as a false result with the reason shown through the
    // port. Both become one string here, so a test can search for the expected message without
    // knowing which way was taken.
    try {
      if (ui::GetRecordController(&event)->Post()) return {};
    } catch (const core::EError& error) {
      return error.what();
    }
    std::string errors;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Error)) errors += item.Text;
    // The word stands for a refusal without text, because an empty string would read as a
    // successful save.
    return errors.empty() ? "refused" : errors;
  }
};

TEST_F(EventColouring, TheSceneColouringIsRequiredOnlyOfTheFinalSave) {
  struct Case {
    const char* name;
    std::int64_t colouring;  // 0: none
    bool stored;
  };
  bool needed = false;
  ASSERT_TRUE(qel::TryGetIsNeedCommitPlace(Connection(), needed));
  ASSERT_TRUE(needed);
  const Case cases[] = {{"no colouring", 0, false}, {"another category", kColourOther, false},
                        {"the scene's category", kColourScene, true}};
  std::int64_t event = 8010;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++event;
    AddPlottedEvent(event);
    if (c.colouring) AddColouring(event, c.colouring);
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, event);
    ui::TDataSet& data = *card.DataSet();
    // An ordinary field is changed so that the post has something to save; in the stored case its
    // new value also shows that the row really reached the table.
    data.FieldByName("Заявитель").set_Value(core::Variant(std::string("Иванов")));
    const std::string shown = PostShown(data);
    if (c.stored) {
      EXPECT_EQ(shown, "");
      EXPECT_EQ(Stored("O_SOBIT", "Заявитель", "КодСобытия", event), "Иванов");
    } else {
      EXPECT_NE(shown.find(qel::SCommitPlaceColouringRequired), std::string::npos) << shown;
      EXPECT_EQ(data.State(), ui::dsEdit);
      EXPECT_EQ(card.ActiveControl(), card.FindComponent(qel::kColouringSection));
    }
  }
  // A new event is saved provisionally before a section opens: no colouring is asked then.
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  ui::TDataSet& data = *card.DataSet();
  FillNewEvent(data, 8201);
  // The plot has a dataset of its own and is filled separately, so that the later refusal is about
  // the colouring and not about an absent plot.
  DataSetOf(card, qel::kPlotDataSource).FieldByName(qel::kPlotField).set_Value(core::Variant(std::string("Кража")));
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  controller.PrePost();
  EXPECT_EQ(controller.PrePostState(), ui::ppsPosted);
  // The same record that PrePost accepted is refused by the full post, which shows that the check
  // is tied to the kind of save and not to the record's contents.
  EXPECT_NE(PostShown(data).find(qel::SCommitPlaceColouringRequired), std::string::npos);
}

TEST_F(EventColouring, AColouringSectionMissingFromTheCardIsReported) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  // The fixture gives kOwnEvent no OB_P_OKR row, so the save asks for a colouring. With the
  // section disabled there is nowhere to send the focus, and a different message from the usual
  // one is expected.
  card.FindComponent(qel::kColouringSection)->Enabled = false;
  ui::TDataSet& data = *card.DataSet();
  data.FieldByName("Заявитель").set_Value(core::Variant(std::string("Петров")));
  EXPECT_NE(PostShown(data).find(qel::SColouringSectionUnavailable), std::string::npos);
}

TEST_F(EventColouring, TheColouringSetsTheLineMostOfItsArticlesBelongTo) {
  EXPECT_EQ(qel::ServiceLineOfColouring(Connection(), core::Variant(kColourTheft)).AsInt(), 7);
  EXPECT_TRUE(qel::ServiceLineOfColouring(Connection(), core::Variant(kColourNoArticle)).IsNull());
  // A starting line of 3, which no article seeded here uses, keeps the two outcomes apart: it
  // stays 3 after a colouring without articles and becomes 7 after the theft colouring. A null
  // lookup therefore must not clear the field.
  SetEvent({{"ЛинияСлуж.", SqlInt(3)}});
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& data = *card.DataSet();
  data.FieldByName("Окраска").set_Value(core::Variant(kColourNoArticle));
  EXPECT_EQ(data.FieldByName("ЛинияСлуж.").AsInteger(), 3);
  data.FieldByName("Окраска").set_Value(core::Variant(kColourTheft));
  EXPECT_EQ(data.FieldByName("ЛинияСлуж.").AsInteger(), 7);
}

TEST_F(EventColouring, TheColouringLocksOnceSetUnlessTheDecisionsNameNoArticle) {
  struct Case {
    const char* name;
    const char* articleOfEvent;  // "" none
    bool decisionOfArticleZero;
    bool editable;
  };
  // The cases run on events 8031 to 8033, each with a colouring already set. The last has no
  // article on the event, only a decision row whose article is 0, and that row is enough to lock
  // the field.
  const Case cases[] = {{"no article anywhere", "", false, true},
                        {"an article on the event", "101", false, false},
                        {"a decision of article 0", "", true, false}};
  std::int64_t event = 8030;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++event;
    AddPlottedEvent(event);
    SetEvent({{"Окраска", SqlInt(kColourOther)}}, event);
    if (*c.articleOfEvent) SetEvent({{"КодСтатьи", c.articleOfEvent}}, event);
    if (c.decisionOfArticleZero)
      Exec(InsertSql("SB_RESH", {{"id_SB_RESH", SqlInt(event * 10)},
                                 {"КодСобытия", SqlInt(event)},
                                 {"КодРешения", SqlInt(1)},
                                 {"КодСтатьи", SqlInt(0)}}));
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, event);
    EXPECT_EQ(ui::GetRecordController(card.DataSet())->IsFieldEnabled("Окраска"), c.editable);
  }
  // Empty colouring: always editable.
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  EXPECT_TRUE(ui::GetRecordController(card.DataSet())->IsFieldEnabled("Окраска"));
}

TEST_F(EventColouring, TheDecisionButtonFollowsTheRightToChangeOrAnAddedEvent) {
  AddPlottedEvent(8041);
  // Decision code 26 sets the third case apart: the card is opened for viewing, yet the button is
  // enabled, while viewing kOwnEvent leaves it disabled.
  SetEvent({{"КодРешения", SqlInt(26)}}, 8041);
  struct Case {
    const char* name;
    ui::TRowCommand command;
    std::int64_t event;
    bool enabled;
  };
  const Case cases[] = {{"editing", ui::rcModify, kOwnEvent, true},
                        {"viewing", ui::rcView, kOwnEvent, false},
                        {"viewing an event added to another", ui::rcView, 8041, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::tCommonViewEditForm& card = OpenEventCard(c.command, c.event);
    auto* button = card.FindComponentAs<ui::TWActionsButton>(qel::kDecisionButton);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Enabled, c.enabled);
  }
}

// Signed in through the authorization, the decision button also needs the user's table
// right on the events.
TEST_F(EventColouring, TheDecisionButtonNeedsTheTableRightOfASignedInUser) {
  SignIn();
  // The source is a global callback, and the one installed below refers to the local vector asked,
  // so it must not outlive this test. A destructor removes it even when an ASSERT leaves the
  // function early.
  struct TSourceReset {
    ~TSourceReset() { qel::SetUserTableRightSource(nullptr); }
  } reset;
  std::vector<std::string> asked;
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held);
    // The answer is captured by value because it belongs to one round of the loop, while the
    // questions are collected by reference over both rounds. The source is replaced before the
    // card opens, since the button's state is read from the newly opened card.
    qel::SetUserTableRightSource([&asked, held](ui::TDravoConnection&, const std::string& table,
                                                const std::string& right) {
      asked.push_back(table + " " + right);
      return held;
    });
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
    EXPECT_EQ(card.FindComponentAs<ui::TWActionsButton>(qel::kDecisionButton)->Enabled, held);
  }
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), std::string("O_SOBIT ") + qel::kEventDecisionTableRight);
}

TEST_F(EventColouring, APendingEditThatCannotBeSavedStartsNoDecision) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& data = *card.DataSet();
  data.FieldByName("Заявитель").set_Value(core::Variant(std::string("Сидоров")));
  // No scene colouring: the post fails and the decision dialog never opens.
  try {
    // The refusal may be thrown out of the click or shown by the card, and the test accepts
    // either. What counts are the checks after it: no modal form, no SB_RESH row and a record
    // still in edit.
    core::SendEvent(card.FindComponent(qel::kDecisionButton), ui::evControlClick);
  } catch (const core::EError& error) {
    EXPECT_NE(std::string(error.what()).find(qel::SCommitPlaceColouringRequired), std::string::npos);
  }
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::ModalForm).empty());
  EXPECT_EQ(Stored("SB_RESH", "КодСобытия", "КодСобытия", kOwnEvent), "");
  EXPECT_EQ(data.State(), ui::dsEdit);
}

TEST_F(EventColouring, TheNotificationDateLocksOnceReachedAfterTheDecision) {
  // The session's clock stands at 2026-03-10.
  struct Case {
    const char* name;
    const char* decision;  // "" none
    const char* decidedOn;
    const char* notifiedOn;  // "" none
    bool numberEnabled;
    bool dateEnabled;
  };
  // The date is closed without a decision. With one, it locks when the notification is not later
  // than today and comes after the decision. With today at the 10th, a decision on the 9th and a
  // notice on the 10th lock it; a decision on the 11th or a notice on the 11th leaves it open.
  const Case cases[] = {
      {"no decision", "", "", "", false, false},
      {"decided, not notified", "1", "2026-03-09", "", true, true},
      {"notified today after yesterday's decision", "1", "2026-03-09", "2026-03-10", true, false},
      {"notified today before tomorrow's decision", "1", "2026-03-11", "2026-03-10", true, true},
      {"notification dated tomorrow", "1", "2026-03-09", "2026-03-11", true, true},
  };
  std::int64_t event = 8050;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++event;
    AddPlottedEvent(event);
    if (*c.decision) SetEvent({{"КодРешения", c.decision}, {"ДатаРешен", SqlDate(c.decidedOn)}}, event);
    if (*c.notifiedOn) SetEvent({{"УведомДата", SqlDate(c.notifiedOn)}}, event);
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, event);
    ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
    // This field and the next depend on the presence of a decision and stay open when the date
    // locks, as the third case shows.
    EXPECT_EQ(controller.IsFieldEnabled("УвИсходN"), c.numberEnabled);
    EXPECT_EQ(controller.IsFieldEnabled("КодСпУвед"), c.numberEnabled);
    EXPECT_EQ(controller.IsFieldEnabled("УведомДата"), c.dateEnabled);
  }
}

TEST_F(EventColouring, ThePlotCopiedTwiceIsAppendedTwiceAfterOneCarriageReturn) {
  // An empty summary takes the plot as it is; the separator goes in only between two texts.
  EXPECT_EQ(qel::SummaryWithPlot("", "Кража"), "Кража");
  const std::optional<std::int64_t> me = qel::CurrentUserPersonalCode(Connection());
  ASSERT_TRUE(me.has_value());
  Exec(InsertSql("FAB3_SB", {{"КодСобытия", SqlInt(kOwnEvent)}, {"Text", SqlText("Сводка")}}));
  // Status 3: the button stays disabled.
  Exec(InsertSql("DCH_RIGH", {{"ЛичныйКод", SqlInt(*me)}, {"Статус", SqlInt(3)}}));
  EXPECT_FALSE(OpenEventCard(ui::rcModify, kOwnEvent).FindComponent(qel::kCopyPlotButton)->Enabled);
  Exec(qel_test::UpdateSql("DCH_RIGH", {{"Статус", SqlInt(7)}}, "ЛичныйКод", std::to_string(*me)));
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TComponent* button = card.FindComponent(qel::kCopyPlotButton);
  ASSERT_TRUE(button->Enabled);
  ui::TDataSet& plot = DataSetOf(card, qel::kPlotDataSource);
  ui::TDataSet& summary = DataSetOf(card, qel::kDutySourcePlot);
  // The person is still in the plot's edit: leaving it ends the edit (here its text is
  // written as it is left), before the copy reads the plot.
  ui::TComponent* plotEdit = card.FindComponent("DBEditFrame_Plot");
  ASSERT_NE(plotEdit, nullptr);
  card.SetFocus(plotEdit);
  std::vector<std::string> summaryAtExit;
  // The handler plays the part of an editor that writes its text back on exit. The stored plot is
  // "Кража велосипеда" and the handler turns it into "Кража", so a copy made too early would bring
  // the longer text into the summary. It also notes the summary's text at that moment, to prove
  // that nothing had been appended yet.
  const core::TEventHandler leaving([&](core::TComEvent&) {
    summaryAtExit.push_back(summary.Active() && !summary.IsEmpty() ? summary.FieldByName("Text").AsString() : "");
    if (plot.State() == ui::dsBrowse) plot.Edit();
    plot.FieldByName(qel::kPlotField).set_Value(core::Variant(std::string("Кража")));
  });
  core::InstallEventHandler(plotEdit, ui::evEditExit, leaving);
  core::SendEvent(button, ui::evControlClick);
  EXPECT_EQ(summaryAtExit, std::vector<std::string>{"Сводка"});
  EXPECT_NE(card.ActiveControl(), plotEdit);
  core::SendEvent(button, ui::evControlClick);
  EXPECT_EQ(summaryAtExit.size(), 1u) << "the focus had left the plot";
  EXPECT_EQ(summary.State(), ui::dsEdit);
  EXPECT_EQ(summary.FieldByName("Text").AsString(), "Сводка\rКража\rКража");
  // The lambda refers to locals of this test, while the edit belongs to the card, which the test
  // holds only by reference, so the handler is taken off before those locals go.
  core::RemoveEventHandler(plotEdit, ui::evEditExit, leaving);
}

TEST_F(EventColouring, TheProtocolNumberOpensWithADecisionOfAlgorithm23) {
  // RESH_ALG ties a decision kind to an algorithm code. Kind 5 gets 23 and kind 6 gets 52, so the
  // second case shows that having some algorithm is not enough to open the number.
  Exec(InsertSql("RESH_ALG", {{"КодРешения", SqlInt(5)}, {"КодАлг.", SqlInt(23)}}));
  Exec(InsertSql("RESH_ALG", {{"КодРешения", SqlInt(6)}, {"КодАлг.", SqlInt(52)}}));
  AddPlottedEvent(8061);
  AddPlottedEvent(8062);
  const std::pair<std::int64_t, bool> cases[] = {{5, true}, {6, false}};
  for (const auto& [kind, enabled] : cases) {
    SCOPED_TRACE(kind);
    const std::int64_t event = kind == 5 ? 8061 : 8062;
    SetEvent({{"КодРешения", SqlInt(kind)}}, event);
    Exec(InsertSql("SB_ADMN", {{"КодСобытия", SqlInt(event)}, {"N протокол", SqlText("П-1")}}));
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, event);
    ui::TDataSet& entry = DataSetOf(card, qel::kAdmPracticeEntrySource);
    ASSERT_NE(ui::GetRecordController(&entry), nullptr);
    EXPECT_EQ(ui::GetRecordController(&entry)->IsFieldEnabled("N протокол"), enabled);
  }
}

TEST_F(EventColouring, APatrolSavedFromTheCardCopiesItsCrewAndShowsTheEmployeesAgain) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  auto* patrols = card.FindComponentAs<ui::TTableBrowser>(qel::kPatrolsBrowser);
  auto* crew = card.FindComponentAs<ui::TTableBrowser>(qel::kPatrolCrewBrowser);
  ASSERT_TRUE(patrols && crew);
  // The sections hand the browsers their rows after the card is made.
  auto patrolRows = ui::CreateDataSet(Connection(), "SB_PATRL");
  patrolRows->Open();
  patrols->SetDataSet(std::move(patrolRows));
  auto crewRows = ui::CreateDataSet(Connection(), "SB_UCHAS");
  crewRows->Open();
  crew->SetDataSet(std::move(crewRows));
  ui::GetRecordController(card.DataSet())->PrepareRecord();

  std::unique_ptr<ui::TDataSet> patrol = ui::CreateDataSet(Connection(), "SB_PATRL");
  patrol->Open();
  // The event pairs the browser's dataset with the separate one in which the new patrol is
  // entered. It is sent to the browser's dataset, and a listener there is expected to mark the new
  // one with kAttrCopyPatrolCrew.
  ui::TPrepareRowCommandDataSetEvent prepared{patrols->DataSet(), patrol.get(), ui::rcInsert};
  core::SendEvent(patrols->DataSet(), ui::evPrepareRowCommandDataSet, &prepared);
  EXPECT_TRUE(patrol->get_Attr(qel::kAttrCopyPatrolCrew).AsBool());
  // An employee arrives meanwhile; the patrol's save shows him.
  Exec(InsertSql("SB_UCHAS", {{"id_SB_UCHAS", SqlInt(9301)}, {"КодСобытия", SqlInt(kOwnEvent)}, {"КодСотрудн", SqlInt(501)}}));
  // The row was inserted by SQL behind the open dataset, which still holds its old rows. The zero
  // here gives the later count of 1 its meaning: the patrol's save made the crew be read again.
  EXPECT_EQ(crew->DataSet()->RecordCount(), 0);
  patrol->Append();
  patrol->FieldByName("КодСобытия").set_Value(core::Variant(kOwnEvent));
  patrol->FieldByName("КодПатруля").set_Value(core::Variant(std::int64_t{1}));
  patrol->Post();
  EXPECT_EQ(crew->DataSet()->RecordCount(), 1);
}

TEST_F(EventColouring, ASceneAddressWithASiteWritesAndLocksTheSite) {
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(701)}, {"КатгОбъект", SqlInt(3)}}));
  // Address 701 lies on site 12 and address 702 has site 0, which counts as no site. The event
  // starts on site 5, a value that neither address carries.
  Exec(InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(701)}, {"КодОбъекта", SqlInt(701)}, {"АдмУчасток", SqlInt(12)}}));
  Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(702)}, {"КатгОбъект", SqlInt(3)}}));
  Exec(InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(702)}, {"КодОбъекта", SqlInt(702)}, {"АдмУчасток", SqlInt(0)}}));
  SetEvent({{"АдмУчасток", SqlInt(5)}});
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& data = *card.DataSet();
  ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
  // The address without a site comes first, while the field is still unlocked: it must neither
  // overwrite 5 nor lock the field. The address with a site then replaces 5 by 12 and locks it.
  data.FieldByName("МестоСоврш").set_Value(core::Variant(std::int64_t{702}));
  EXPECT_EQ(data.FieldByName("АдмУчасток").AsInteger(), 5);
  EXPECT_TRUE(controller.IsFieldEnabled("АдмУчасток"));
  data.FieldByName("МестоСоврш").set_Value(core::Variant(std::int64_t{701}));
  EXPECT_EQ(data.FieldByName("АдмУчасток").AsInteger(), 12);
  EXPECT_FALSE(controller.IsFieldEnabled("АдмУчасток"));
}

TEST_F(EventColouring, TheAcceptanceDataOpenOnlyForAMaterialSentOutOfTheRegionByAKind52) {
  Exec(InsertSql("RESH_ALG", {{"КодРешения", SqlInt(9)}, {"КодАлг.", SqlInt(52)}}));
  struct Case {
    const char* name;
    std::int64_t kind;
    const char* sentTo;
    std::int64_t movementTarget;  // -1: no movement of the last decision
    bool open;
  };
  // The first row meets the conditions and the later ones break one each: a target inside region
  // 01, given by department or by the region's own code, a kind without the algorithm, a movement
  // that points to an event, or no movement. Kind 10 gets no RESH_ALG row in this test.
  const Case cases[] = {
      {"sent to another region", 9, "02", 0, true},
      {"sent within the region", 9, "0101", 0, false},
      {"sent to the region's organ", 9, "01", 0, false},
      {"a kind without algorithm 52", 10, "02", 0, false},
      {"the movement names an event", 9, "02", 8003, false},
      {"no movement", 9, "02", -1, false},
  };
  std::int64_t event = 8070;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++event;
    AddPlottedEvent(event);
    // The same number goes into ПоследнРеш of the event and id_SB_RESH of the movement, which
    // makes the movement that of the last decision; for event 8071 it is 80710.
    const std::int64_t decision = event * 10;
    SetEvent({{"КодРешения", SqlInt(c.kind)}, {"КодОМКуда", SqlCode(c.sentTo)}, {"ПоследнРеш", SqlInt(decision)}}, event);
    // Zero is a real target value, a movement that names no event, so the case without a movement
    // is marked by -1 instead.
    if (c.movementTarget >= 0)
      Exec(InsertSql("SB_TRANS", {{"id", SqlInt(decision)},
                                  {"id_SB_RESH", SqlInt(decision)},
                                  {"КодСобОт", SqlInt(event)},
                                  {"КодСобКуда", SqlInt(c.movementTarget)}}));
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, event);
    ui::TDataSetRecordController& controller = *ui::GetRecordController(card.DataSet());
    for (const char* field : {"N рег.прин", "ДатаПрин.", "КемПринят"})
      EXPECT_EQ(controller.IsFieldEnabled(field), c.open) << field;
  }
}

}  // namespace
