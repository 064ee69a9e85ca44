// Taking a decision on an event through the in-process route: the kinds offered by the
// event's history, the refusals before the dialog, the dialog's save in one transaction
// (the decision row, its mirror on the event, the administrative term, the first and last
// decision, the transfer), a failed save that leaves nothing, and the browser command that
// asks the modify check first.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "decision_session.h"
#include "qel/core/openqelconnection.h"
#include "qel/core/qelconfig.h"
#include "qel/incidents/crimeoperations.h"
#include "qel/incidents/decisionchecks.h"
#include "qel/incidents/decisionmaker.h"
#include "qel/incidents/leadingkusp.h"
#include "server_trigger_session.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/objectchoice.h"
#include "ui/fieldvalidator.h"
#include "ui/masterdetail.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "ui/triggers.h"

namespace {

using incidents_test::kEvent;
using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// The kind choice lists S_RESH under its caption.
const char* const kMakerChoiceCaption = "Виды решений по событиям";
// The scripted port is told which form to expect by its caption, so these strings have to match
// the captions the forms show.
const char* const kMakerVerificationCaption = "Проверки по событиям";
// Thrown by the fixture's trigger and expected again in the message box of the failed save, which
// shows that the server's text reaches the person unchanged.
const char* const kMakerTriggerFailure = "Сбой записи события";
// Events of the fixture besides kEvent (КУСП, no decisions yet).
constexpr std::int64_t kMakerJournalOneEvent = 7002;
// The history of these events is written by SeedDatabase. The kinds offered and the refusals
// depend on it, so a new row on one of them can change the expectations of several tests.
constexpr std::int64_t kMakerOpenedEvent = 7004;    // a decision of kind 1
constexpr std::int64_t kMakerRefusedEvent = 7005;   // kind 1, then a later kind 2
constexpr std::int64_t kMakerOnceEvent = 7006;      // kind 16 already decided
constexpr std::int64_t kMakerUnverifiedEvent = 7007;
constexpr std::int64_t kMakerLeadingEvent = 7003;   // decided, coloured 77
// The person at the "from" end of relation 801. The attachment test expects this same person to be
// related to the leading event afterwards.
constexpr std::int64_t kMakerPerson = 101;
constexpr std::int64_t kMakerLaterEvent = 7008;     // of the territorial organ, registered later

// Kinds of this file carry journal flags instead of the article flags of TKindRow. Juj is written
// to ЖУИ and lets a kind be offered for journal 1, Kup is written to КУП and does so for journal
// 2.
struct TMakerKind {
  int Kind;
  bool Juj, Kup;
  std::vector<int> Algorithms;
};

// Kinds: 1 opening (both journals), 2 refusal (group 290), 13 only after an opening (31), 14
// only before one (32), 16 once per event (51), 22 only after a group-290 decision (67), 5
// administrative term set and cleared (68, 71), 6 term set (68), 7 sent by territoriality
// with the destination named (46, 22), 8 attached to a leading КУСП (57), 9 journal 1 only.
const std::vector<TMakerKind> kMakerKinds = {
    {1, true, true, {}},     {2, false, true, {}},     {13, false, true, {31}}, {14, false, true, {32}},
    {16, false, true, {51}}, {22, false, true, {67}},  {5, false, true, {68, 71}}, {6, false, true, {68}},
    {7, false, true, {46, 22}},  {8, false, true, {57}}, {9, true, false, {}}};

// Runs TakeDecision against the seeded base with each dialog answered by a script. A test first
// queues its expected prompts in the order they will appear, then starts the decision and reads
// the tables back through new data sets. Callbacks given to a prompt run while that form is open,
// which is where the entered values and the form's state are checked.
class DecisionMaker : public qel_test::ServerTriggerSession<incidents_test::DecisionSession> {
 protected:
  // The server's event writes fail on demand (the save's injected failure).
  void RegisterTriggers(ui::ITriggerRegistry& registry) override {
    // The handler reads the flag at the moment of each event write, so a test can switch the
    // failure on and off without registering again. When the flag is off the event is passed on,
    // and the write proceeds as usual.
    registry.RegisterTableTrigger("O_SOBIT", core::TEventHandler([this](core::TComEvent& event) {
                                    if (failEventWrite_) throw core::EError(kMakerTriggerFailure);
                                    core::PassEvent(event);
                                  }));
  }
  // The problems are read while the session's port is still there, before the base class takes the
  // session down.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    ServerTriggerSession::TearDown();
  }

  void SeedDatabase() override {
    // The base class has to run first: it inserts the event that the next statement updates. Its
    // Kinds() stays empty in this fixture, because the kinds below also need journal flags.
    DecisionSession::SeedDatabase();
    Exec(qel_test::UpdateSql("O_SOBIT",
                             {{"ДатаРегист", SqlDate("2026-03-01")},
                              {"ВремяРег.", SqlText("1872-01-01 09:00:00")},
                              {"КодОМ", qel_test::SqlCode("0101")}},
                             "КодСобытия", SqlInt(kEvent)));
    // All seven events start with the same date and department, and their registration number
    // equals their key. The one on journal 1 is the exception in the journal column. The leading
    // and the later event get their own department and date further down.
    for (std::int64_t event : {kMakerJournalOneEvent, kMakerOpenedEvent, kMakerRefusedEvent, kMakerOnceEvent,
                               kMakerUnverifiedEvent, kMakerLeadingEvent, kMakerLaterEvent}) {
      Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(event)},
                                 {"Журнал", SqlInt(event == kMakerJournalOneEvent ? 1 : 2)},
                                 {"N регистр", SqlInt(event)},
                                 {"ДатаРегист", SqlDate("2026-03-01")},
                                 {"КодОМ", qel_test::SqlCode("0101")}}));
    }
    // The unverified event is left out on purpose, as the refusal test needs a first decision
    // without a verification. The verification's key simply reuses the event's key. The assignment
    // at 10:00 on 1 March precedes the decisions entered in the tests.
    for (std::int64_t event : {kEvent, kMakerJournalOneEvent, kMakerOpenedEvent, kMakerRefusedEvent, kMakerOnceEvent})
      Exec(InsertSql("SB_VERIF", {{"КодПроврСб", SqlInt(event)},
                                  {"КодСобытия", SqlInt(event)},
                                  {"Поручено", SqlDate("2026-03-01")},
                                  {"ПорученоВ", SqlText("1872-01-01 10:00:00")}}));
    for (const TMakerKind& kind : kMakerKinds) {
      // AddKind writes no journal flags, so a second statement sets them. The three article flags
      // are false for all kinds here, which leaves the algorithm codes, journals and groups to
      // tell them apart.
      AddKind({kind.Kind, false, false, false, kind.Algorithms});
      Exec(qel_test::UpdateSql("S_RESH", {{"ЖУИ", SqlInt(kind.Juj)}, {"КУП", SqlInt(kind.Kup)}}, "КодРешения",
                               SqlInt(kind.Kind)));
    }
    // Puts kind 2 into group 290. That is what makes kind 22 available after the refusal in the
    // history of event 7005.
    Exec(InsertSql("GR_RESH", {{"КодРешения", SqlInt(2)}, {"ГруппаЗап", SqlInt(290)}}));
    // The leading КУСП: decided and coloured; the attached event has a plot and three
    // relations, of which only the victim's may have a second event.
    Exec(qel_test::UpdateSql("O_SOBIT",
                             {{"КодРешения", SqlInt(2)},
                              {"Окраска", SqlInt(77)},
                              {"КодОМ", qel_test::SqlCode("01")},
                              {"ДатаРегист", SqlDate("2026-02-20")}},
                             "КодСобытия", SqlInt(kMakerLeadingEvent)));
    // Shares department 01 with the leading event but is registered on 2 March, one day after the
    // event being decided. It therefore fails the leading-event rule by its date alone.
    Exec(qel_test::UpdateSql("O_SOBIT", {{"КодОМ", qel_test::SqlCode("01")}, {"ДатаРегист", SqlDate("2026-03-02")}},
                             "КодСобытия", SqlInt(kMakerLaterEvent)));
    // A starting colour that differs from both 77 of the leading event and 40 of the article, so a
    // test can tell that the value was replaced and from where.
    Exec(qel_test::UpdateSql("O_SOBIT", {{"Окраска", SqlInt(10)}}, "КодСобытия", SqlInt(kEvent)));
    Exec(InsertSql("SPR046", {{"ТипЖурнала", SqlInt(2)}, {"Название", SqlText("КУСП")}}));
    // The plot is keyed by the event. The leading event gets none, which lets the failure test
    // require that it still has none after an undone save.
    Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(kEvent)}, {"Фабула", SqlText("Кража кошелька")}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(50)}, {"НазвСвязи", SqlText("Потерпевший")}, {"Откуда", SqlInt(1)}}));
    // The three relation types differ in one property each: 60 is marked as single by ЕдинствК, 70
    // belongs to group 222, and 50 has neither mark. The attachment test expects only type 50 to
    // be carried over.
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(60)}, {"НазвСвязи", SqlText("Место")}, {"ЕдинствК", SqlInt(1)}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(70)}, {"НазвСвязи", SqlText("Служебная")}}));
    Exec(InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(222)}, {"ТипСвязи", SqlInt(70)}}));
    // Relation 801 comes into the event from the person, while 802 and 803 go out from the event.
    // The direction matters to the relations browser, which lists the outgoing ones.
    Relation(801, 50, kMakerPerson, kEvent);
    Relation(802, 60, kEvent, 301);
    Relation(803, 70, kEvent, 302);
    // Two criminal cases; the first was opened on the event.
    for (int crimeCase : {501, 502}) Exec(InsertSql("SU_CRIME", {{"КодУгДела", SqlInt(crimeCase)}}));
    // The template 03AA is the operation that an episode decision offers. The existing operation
    // uses another template, 0301, and ties case 501 to the event; case 502 has no operation, so
    // it can be chosen without the warning.
    Exec(InsertSql("S_ATTACH", {{"КодШаблона", qel_test::SqlCode("03AA")}, {"Название", SqlText("Присоединение эпизода")}}));
    Exec(InsertSql("CR_OPR", {{"id_CR_OPR", SqlInt(601)},
                              {"КодШаблона", qel_test::SqlCode("0301")},
                              {"КодУгДела", SqlInt(501)},
                              {"КодОбъекта", SqlInt(kEvent)}}));
    // The article of an opening: its colouring and, by its part, the service line.
    Exec(InsertSql("S_STAT", {{"КодСтатьи", SqlInt(158)}, {"НовКодекс", SqlInt(1)}, {"Часть", SqlInt(4)},
                              {"УК", SqlInt(1)}, {"Окраска", SqlInt(40)}}));
    // A repealed article, refused on a decision.
    Exec(InsertSql("S_STAT", {{"КодСтатьи", SqlInt(144)}, {"НовКодекс", SqlInt(0)}, {"УК", SqlInt(1)}}));
    // The service line is looked up by article and part. The decision test enters part 2, which
    // matches this row, although the row of the article itself has part 4.
    Exec(InsertSql("S_ST_LIN", {{"КодСтатьи", SqlInt(158)}, {"Часть", SqlInt(2)}, {"ЛинияСлуж.", SqlInt(3)},
                                {"КодВидаКУП", SqlInt(9)}}));
    // Four decisions in all, which is the starting count of the table before a test adds to it.
    // Event 7005 gets two of them on successive days, so its latest one, the refusal, decides what
    // may follow.
    History(901, kMakerOpenedEvent, 1, "2026-03-02");
    History(902, kMakerRefusedEvent, 1, "2026-03-02");
    History(903, kMakerRefusedEvent, 2, "2026-03-03");
    History(904, kMakerOnceEvent, 16, "2026-03-02");
    // An episode of case 55 decided this year on another event; refusals take both numbers.
    Exec(qel_test::UpdateSql("SB_RESH", {{"N уг дела", SqlInt(55)}, {"N эпизода", SqlInt(2)}}, "id_SB_RESH", "901"));
    // Allows kind 2 to take a case number and an episode number. The episode test enters 55 and 2,
    // the pair just written to decision 901.
    Exec(qel_test::UpdateSql("S_RESH", {{"Ввод N УД", SqlInt(1)}, {"Ввод Nэпиз", SqlInt(1)}}, "КодРешения", "2"));
  }
  void Relation(std::int64_t id, int type, std::int64_t from, std::int64_t to) {
    Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(id)}, {"ТипСвязи", SqlInt(type)}, {"Связь от", SqlInt(from)},
                               {"Связь к", SqlInt(to)}}));
  }
  // The current relations as "type from to".
  std::set<std::string> Relations() {
    // A new data set is opened for each call, so the result shows what is stored and not what
    // another data set still holds. Collecting into a set makes the comparison independent of row
    // order, but two equal relations would count as one.
    auto rows = ui::CreateDataSet(Connection(), "A_RELAT");
    rows->Open();
    std::set<std::string> listed;
    for (rows->First(); !rows->Eof(); rows->Next())
      listed.insert(std::to_string(rows->FieldByName("ТипСвязи").AsInteger()) + " " +
                    std::to_string(rows->FieldByName("Связь от").AsInteger()) + " " +
                    std::to_string(rows->FieldByName("Связь к").AsInteger()));
    return listed;
  }
  // Adds a dated decision to whichever event is named. AddDecision of the base class is tied to
  // the one main event and leaves the date empty.
  void History(std::int64_t id, std::int64_t event, int kind, const char* date) {
    Exec(InsertSql("SB_RESH", {{"id_SB_RESH", SqlInt(id)},
                               {"КодСобытия", SqlInt(event)},
                               {"КодРешения", SqlInt(kind)},
                               {"ДатаРешен", SqlDate(date)}}));
  }

  // The returned data set stands on the wanted row, which is how callers hand an event to
  // TakeDecision or read its fields. If the key is not found, the test is marked as failed and the
  // data set comes back past its last row.
  std::unique_ptr<ui::TDataSet> Event(std::int64_t id) {
    auto rows = ui::CreateDataSet(Connection(), "O_SOBIT");
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("КодСобытия").AsInteger() == id) return rows;
    ADD_FAILURE() << "no event " << id;
    return rows;
  }
  // The kinds the maker offers for the event.
  std::set<int> Offered(std::int64_t event) {
    // The event's data set is kept in a variable, since the maker is built on it and must not
    // outlive it. The maker's request is then run over the kinds themselves, so the result is the
    // list of codes a person could choose from.
    std::unique_ptr<ui::TDataSet> rows = Event(event);
    qel::TDecisionMaker maker(*rows);
    auto kinds = ui::CreateDataSet(Connection(), "S_RESH");
    kinds->SetRequest(maker.OfferedKindsRequest());
    kinds->Open();
    std::set<int> offered;
    for (kinds->First(); !kinds->Eof(); kinds->Next()) offered.insert(kinds->FieldByName("КодРешения").AsInteger());
    return offered;
  }
  // The choice of the kind answered with that row.
  void ExpectKindChoice(int kind) {
    // The script chooses by moving the form's cursor: it returns as soon as it stands on the
    // wanted kind, and the form is then closed with OK. If the kind is not listed the test fails
    // here with its number, instead of going on with some other row.
    port_->Expect(ui::TPromptKind::ModalForm, kMakerChoiceCaption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [kind](ui::TForm& form) {
                    ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (rows.First(); !rows.Eof(); rows.Next())
                      if (rows.FieldByName("КодРешения").AsInteger() == kind) return;
                    ADD_FAILURE() << "kind " << kind << " is not offered";
                  }));
  }
  // The dialog answered "Сохранить" after fill has entered the decision.
  void ExpectDialog(int answer, std::function<void(ui::TDataSet&, qel::TForm_Decision&)> fill = {}) {
    // The fill function gets the record being entered and the dialog, and it runs before the
    // answer is given. Without one the dialog is answered as it stands, which the tests use for a
    // dialog that reopens with its earlier values.
    port_->Expect(ui::TPromptKind::ModalForm, qel::kDecisionFormCaption,
                  ui::TScriptedAnswer::Form(answer, [fill](ui::TForm& form) {
                    auto* dialog = dynamic_cast<qel::TForm_Decision*>(&form);
                    ASSERT_NE(dialog, nullptr);
                    if (fill) fill(*dialog->DataSet(), *dialog);
                  }));
  }
  static void Enter(ui::TDataSet& decision, const char* date, int hour) {
    // The date, the hour and the person are entered together. The duplicate test relies on the
    // person being 5, as its stored decision names the same one.
    decision.FieldByName("ДатаРешен").set_Value(core::Variant::FromDateTime(core::ParseStorageDateTime(date)));
    decision.FieldByName("ВремяРеш").set_Value(core::Variant::FromDateTime(core::EncodeTime(hour, 0, 0)));
    decision.FieldByName("ПринялРеш.").set_Value(core::Variant(5));
  }
  // Counts through a new data set, so rows still being entered in a dialog are not part of the
  // result.
  std::int64_t Count(const char* table) {
    auto rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    return rows->RecordCount();
  }

  // Off unless a test turns it on, so the seeding and the ordinary saves are not disturbed by the
  // trigger.
  bool failEventWrite_ = false;
};

TEST_F(DecisionMaker, TheKindsOfferedFollowTheEventsHistory) {
  struct TCase {
    std::int64_t Event;
    std::set<int> Offered;
  };
  // The expected sets can be derived from the table of kinds. For the main event the journal rule
  // drops 9, and the missing history drops 13 and 22. Kind 14 stays because no opening has been
  // made, and the others have no condition that fails.
  const std::vector<TCase> cases = {
      // No decision yet: nothing that needs an opening (13) or a group-290 decision (22).
      {kEvent, {1, 2, 14, 16, 5, 6, 7, 8}},
      // After an opening the refusal-only kind 14 goes and 13 comes.
      {kMakerOpenedEvent, {1, 2, 13, 16, 5, 6, 7, 8}},
      // A later refusal brings 14 back and, as a group-290 decision, 22.
      {kMakerRefusedEvent, {1, 2, 14, 16, 22, 5, 6, 7, 8}},
      // A once-per-event kind already decided is not offered again.
      {kMakerOnceEvent, {1, 2, 14, 5, 6, 7, 8}},
      // Journal 1: the kinds of that journal only.
      {kMakerJournalOneEvent, {1, 9}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("event " + std::to_string(c.Event));
    EXPECT_EQ(Offered(c.Event), c.Offered);
  }
}

TEST_F(DecisionMaker, RefusalsComeBeforeAnyDialog) {
  // An opening on a journal-1 event is refused once chosen.
  ExpectKindChoice(1);
  try {
    // Kind 1 carries the journal 1 flag, so it does appear in the choice; the refusal comes after
    // it is picked. The temporary data set returned by Event lives until the call has ended.
    qel::TakeDecision(*Event(kMakerJournalOneEvent));
    ADD_FAILURE() << "the opening was not refused";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SCaseOpeningOnlyInKusp);
  }
  // A first decision on an event without verification, of a kind without code 42.
  ExpectKindChoice(2);
  try {
    // Event 7007 has neither a verification nor an earlier decision. No decision dialog is
    // scripted after the choice, so the refusal has to come before that dialog would open.
    qel::TakeDecision(*Event(kMakerUnverifiedEvent));
    ADD_FAILURE() << "the decision without verification was not refused";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SDecisionWithoutVerification);
  }
  // A cancelled choice ends silently; an empty selection is refused.
  port_->Expect(ui::TPromptKind::ModalForm, kMakerChoiceCaption, ui::TScriptedAnswer::Button(ui::mrCancel));
  // Cancelling is reported as an abort and not as an error with a message, which is why this step
  // expects a different exception type from its neighbours.
  EXPECT_THROW(qel::TakeDecision(*Event(kEvent)), ui::EAbort);
  auto none = ui::CreateDataSet(Connection(), "O_SOBIT");
  // No choice is scripted for this step, so the empty selection has to be noticed before the kinds
  // are shown.
  none->OpenEmpty();
  try {
    qel::TakeDecision(*none);
    ADD_FAILURE() << "the empty selection was not refused";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SDecisionEmptyEventSelection);
  }
}

TEST_F(DecisionMaker, TheSaveWritesTheDecisionAndMirrorsItOntoTheEvent) {
  // Kind 6 sets the administrative term; the dialog edits a record of the kind's fields.
  ExpectKindChoice(6);
  ExpectDialog(ui::mrOk, [](ui::TDataSet& decision, qel::TForm_Decision& dialog) {
    // The dialog receives a record that is already being inserted, with the event and the kind
    // filled in.
    EXPECT_EQ(decision.State(), ui::dsInsert);
    EXPECT_EQ(decision.FieldByName("КодСобытия").AsInteger(), kEvent);
    EXPECT_EQ(decision.FieldByName("КодРешения").AsInteger(), 6);
    // Kind 6 has code 68 alone, and the expected result is a writable term field beside a
    // read-only extension date. The kind's codes thus decide what can be typed.
    EXPECT_FALSE(decision.FieldByName("СрокДо").ReadOnly());
    EXPECT_TRUE(decision.FieldByName("ДатаДо").ReadOnly());
    EXPECT_NE(dialog.FindComponent("Panel_Main")->FindComponent("OsnDataGroupBox"), nullptr);
    EXPECT_EQ(dialog.FindComponentAs<ui::TWActionsButton>("Button_OK")->Caption, "Сохранить");
    Enter(decision, "2026-03-05 00:00:00", 9);
    // The employee who decided brings the subdivision.
    decision.FieldByName("ПринялРеш.").set_Value(core::Variant(qel_test::TRegionFixture().EmployeeCode));
    // The term entered here, 1 April, has to turn up in СрокАдм of the event after the save.
    decision.FieldByName("СрокДо").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 4, 1)));
  });
  std::unique_ptr<ui::TDataSet> event = Event(kEvent);
  ASSERT_TRUE(qel::TakeDecision(*event));
  auto decisions = ui::CreateDataSet(Connection(), "SB_RESH");
  decisions->Open();
  // Zero stands for not found. The assertion after the loop stops the test in that case, because
  // the comparisons with the first decision below would mean nothing.
  std::int64_t first = 0;
  for (decisions->First(); !decisions->Eof(); decisions->Next())
    if (decisions->FieldByName("КодРешения").AsInteger() == 6) {
      first = decisions->FieldByName("id_SB_RESH").AsInteger();
      EXPECT_EQ(decisions->FieldByName("ПодрПринРш").AsInteger(), qel_test::TRegionFixture().ActivityLine);
    }
  ASSERT_NE(first, 0);
  std::unique_ptr<ui::TDataSet> stored = Event(kEvent);
  EXPECT_EQ(stored->FieldByName("КодРешения").AsInteger(), 6);
  // Both dates are compared by day, so a time part in the stored value would not matter.
  EXPECT_EQ(core::DateOf(stored->FieldByName("ДатаРешен").AsDateTime()), core::EncodeDate(2026, 3, 5));
  EXPECT_EQ(core::DateOf(stored->FieldByName("СрокАдм").AsDateTime()), core::EncodeDate(2026, 4, 1));
  // After the first save one and the same decision is both the first and the last of the event.
  // The second save below separates the two.
  EXPECT_EQ(stored->FieldByName("ПервоеРеш").AsInteger(), first);
  EXPECT_EQ(stored->FieldByName("ПоследнРеш").AsInteger(), first);

  // Kind 5 sets the term and clears it; the first decision stays, the last is the new one.
  ExpectKindChoice(5);
  // The date moves on by one day because a new decision has to be the latest of its event. The
  // term of 1 May is entered and still ends up empty, since code 71 of the kind clears what code
  // 68 has set.
  ExpectDialog(ui::mrOk, [](ui::TDataSet& decision, qel::TForm_Decision&) {
    Enter(decision, "2026-03-06 00:00:00", 9);
    decision.FieldByName("СрокДо").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 5, 1)));
  });
  ASSERT_TRUE(qel::TakeDecision(*Event(kEvent)));
  stored = Event(kEvent);
  EXPECT_EQ(stored->FieldByName("КодРешения").AsInteger(), 5);
  EXPECT_TRUE(stored->FieldByName("СрокАдм").IsNull());
  EXPECT_EQ(stored->FieldByName("ПервоеРеш").AsInteger(), first);
  EXPECT_NE(stored->FieldByName("ПоследнРеш").AsInteger(), first);

  // Kind 7 sends the material on: a movement in a new group, from the event's department.
  ExpectKindChoice(7);
  // Kind 7 takes a destination department. The movement expected below goes from the event's own
  // 0101 to the 01 entered here.
  ExpectDialog(ui::mrOk, [](ui::TDataSet& decision, qel::TForm_Decision&) {
    Enter(decision, "2026-03-07 00:00:00", 9);
    decision.FieldByName("КодОМКуда").set_Value(dataschema::TCodeValue::FromHex("01").AsVariant());
  });
  ASSERT_TRUE(qel::TakeDecision(*Event(kEvent)));
  stored = Event(kEvent);
  auto moves = ui::CreateDataSet(Connection(), "SB_TRANS");
  moves->Open();
  ASSERT_EQ(moves->RecordCount(), 1);
  EXPECT_EQ(moves->FieldByName("КодСобОт").AsInteger(), kEvent);
  // The movement refers to the decision that caused it, the one the event now names as its last.
  EXPECT_EQ(moves->FieldByName("id_SB_RESH").AsInteger(), stored->FieldByName("ПоследнРеш").AsInteger());
  EXPECT_EQ(dataschema::TCodeValue::FromVariant(moves->FieldByName("КодОМОт").Value()).AsHex(), "0101");
  EXPECT_EQ(dataschema::TCodeValue::FromVariant(moves->FieldByName("КодОМКуда").Value()).AsHex(), "01");
  EXPECT_FALSE(moves->FieldByName("ГруппаДвиж").IsNull());
  // One movement has one group, so a second row here would mean that the save created a group too
  // many.
  EXPECT_EQ(Count("GR_TRANS"), 1);
  // The department sent to was named after its code.
  auto last = ui::CreateDataSet(Connection(), "SB_RESH");
  last->Open();
  for (last->First(); !last->Eof(); last->Next())
    if (last->FieldByName("КодРешения").AsInteger() == 7) { EXPECT_FALSE(last->FieldByName("КудаНаправ").IsNull()); }
}

TEST_F(DecisionMaker, AFailedSaveLeavesNothingAndKeepsTheDialog) {
  // An existing decision that a new one of the same kind, date and person repeats (the
  // decision's compound key), at an earlier hour so the moment checks let it through.
  auto existing = ui::CreateDataSet(Connection(), "SB_RESH");
  // The stored decision is posted through a data set and gets the fixed key 950. It is of kind 7,
  // on 5 March at 08:00, by person 5; the posting leaves the event's own decision fields empty, as
  // the end of the test requires.
  existing->Open();
  existing->Append();
  existing->FieldByName("id_SB_RESH").set_Value(core::Variant(std::int64_t{950}));
  existing->FieldByName("КодСобытия").set_Value(core::Variant(kEvent));
  existing->FieldByName("КодРешения").set_Value(core::Variant(7));
  existing->FieldByName("ДатаРешен").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 3, 5)));
  existing->FieldByName("ВремяРеш").set_Value(core::Variant::FromDateTime(core::EncodeTime(8, 0, 0)));
  existing->FieldByName("ПринялРеш.").set_Value(core::Variant(5));
  existing->FieldByName("ОМПринялРеш").set_Value(dataschema::TCodeValue::FromHex("0101").AsVariant());
  existing->Post();
  // Taken after the row above was posted, so the count includes it and any further decision would
  // be one left behind by a failed save.
  const std::int64_t decisionsBefore = Count("SB_RESH");

  const std::set<std::string> relationsBefore = Relations();
  struct TCase {
    const char* Name;
    int Kind;
    bool FailEventWrite;
    const char* Date;
    const char* Message;
  };
  // Two cases fail through the trigger, one for each way of writing more than the decision itself:
  // a transfer and an attachment. The third fails through the key: 5 March, kind 7 and person 5
  // repeat the stored row, while 09:00 is later than its 08:00 and so gets past the moment rule.
  const std::vector<TCase> cases = {
      {"injected event failure after the transfer's writes", 7, true, "2026-03-06 00:00:00", kMakerTriggerFailure},
      {"injected event failure after the carry-over", 8, true, "2026-03-06 00:00:00", kMakerTriggerFailure},
      {"duplicate decision", 7, false, "2026-03-05 00:00:00",
       "Указанное решение уже принято! (Повторяются: решение, дата, принявший, N решения, исходящий N, N УД, статья "
       "УК/УПК, прим., часть, пункты, статья КОАП, N секретариата)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set anew for each case, so the duplicate case runs with the trigger passing writes on and
    // its message can come from the key alone.
    failEventWrite_ = c.FailEventWrite;
    ExpectKindChoice(c.Kind);
    ExpectDialog(ui::mrOk, [&c](ui::TDataSet& decision, qel::TForm_Decision& dialog) {
      Enter(decision, c.Date, 9);
      // Each kind gets the field its own algorithm works with: the leading event for the
      // attachment, the destination for the transfer. Without them the save would not reach the
      // writes that are to be undone.
      if (c.Kind == 8) decision.FieldByName("ПриобщКУСП").set_Value(core::Variant(kMakerLeadingEvent));
      if (c.Kind == 7) decision.FieldByName("КодОМКуда").set_Value(dataschema::TCodeValue::FromHex("01").AsVariant());
      // The administrative-practice entry is edited too.
      ui::TDataSet& adm = *dialog.DataSetOfSource("DataSource_SB_ADMN");
      // A second table is edited together with the decision. Its row count of zero after the
      // failure shows that the entry is undone along with the rest.
      adm.Append();
      adm.FieldByName("КодСобытия").set_Value(core::Variant(kEvent));
      adm.FieldByName("N протокол").set_Value(core::Variant(std::string("77")));
    });
    // The order of the script is the order of the screen: the dialog is saved, the message
    // appears, and the same dialog comes back. The reopened dialog is cancelled, which ends
    // TakeDecision.
    port_->Expect(ui::TPromptKind::MessageBox, c.Message, ui::TScriptedAnswer::Button(ui::mrOk));
    // The dialog stays with the entered decision until it is closed otherwise.
    ExpectDialog(ui::mrCancel, [](ui::TDataSet& decision, qel::TForm_Decision&) {
      // The record is still being inserted and keeps its date, so a person could correct the input
      // and save again.
      EXPECT_EQ(decision.State(), ui::dsInsert);
      EXPECT_FALSE(decision.FieldByName("ДатаРешен").IsNull());
    });
    // False tells the caller that no decision was stored. The checks that follow go through the
    // tables a save of these kinds can write and expect the state from before.
    EXPECT_FALSE(qel::TakeDecision(*Event(kEvent)));
    EXPECT_EQ(Count("SB_RESH"), decisionsBefore);
    EXPECT_EQ(Count("SB_ADMN"), 0);
    EXPECT_EQ(Count("SB_TRANS"), 0);
    EXPECT_EQ(Count("GR_TRANS"), 0);
    EXPECT_EQ(Relations(), relationsBefore);
    // In the attachment case the plot would have been handed to the leading event. That event had
    // none at the start, so it must have none now.
    EXPECT_TRUE(ui::CreateDataSetSelector(Connection(), "OB_D_FAB", {"Фабула"},
                                          {{"КодОбъекта", core::Variant(kMakerLeadingEvent)}})
                    ->IsEmpty());
    std::unique_ptr<ui::TDataSet> stored = Event(kEvent);
    // The mirror on the event is checked separately from the decision row, as the two are stored
    // in different tables.
    EXPECT_TRUE(stored->FieldByName("КодРешения").IsNull());
    EXPECT_TRUE(stored->FieldByName("ПоследнРеш").IsNull());
  }
}

TEST_F(DecisionMaker, TheBrowserCommandAsksWhetherTheEventMayBeChanged) {
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "O_SOBIT", ui::kViewMode);
  ui::TTableBrowser& browser = *form->Browser();
  // The command is looked up in the popup menu by name and executed directly, with no clicking.
  // The browser's current row is the event it works on.
  ui::TActionComponent* decide = ui::FindAction(browser.PopupMenu(), "Action_Decision");
  ASSERT_NE(decide, nullptr);
  EXPECT_EQ(decide->Caption, "Принять решение");
  EXPECT_NE(browser.PopupMenu().FindComponent("TBXItem_Decision"), nullptr);
  ASSERT_NE(ui::FindAction(browser.PopupMenu(), "Action_AssignTest"), nullptr);
  ui::TDataSet& events = *browser.DataSet();
  if (!events.Active()) events.Open();
  // Leaves the cursor on the main event. The commands below act on the current row, and the last
  // check compares the preset key with this event.
  for (events.First(); !events.Eof(); events.Next())
    if (events.FieldByName("КодСобытия").AsInteger() == kEvent) break;

  // A checker that refuses changing the event: the command stops before the kind choice.
  const core::TEventHandler refuse([](core::TComEvent& event) {
    // The event is passed on first, so other handlers can add their checkers before the refusing
    // one is appended to the same list.
    core::PassEvent(event);
    // Refuses the modify command and lets the other row commands through, so the exception below
    // shows that taking a decision is checked as a change of the event.
    struct TRefuseModify : ui::TRowCommandAccessChecker {
      void CheckAccess(ui::TDataSet&, ui::TRowCommand command, bool) override {
        if (command == ui::rcModify) RaiseCheckerAccessDenied("Изменение события запрещено");
      }
    };
    auto* data = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>();
    if (data && data->DataSet && data->DataSet->GetTableName() == "O_SOBIT")
      data->Checkers->push_back(std::make_unique<TRefuseModify>());
  });
  // No prompt is scripted for this attempt, so the refusal has to come before the choice of a
  // kind.
  core::InstallAppEventHandler(ui::evGetRowCommandAccessCheckers, refuse);
  try {
    ui::ExecuteAction(*decide);
    ADD_FAILURE() << "the decision was not refused";
  } catch (const ui::EAccessDenied& e) {
    EXPECT_STREQ(e.what(), "Изменение события запрещено");
  }
  // The handler is installed for the whole application and has to be removed before the command is
  // run again, or the allowed path below would be refused too.
  core::RemoveAppEventHandler(ui::evGetRowCommandAccessCheckers, refuse);

  // Allowed, the command goes on to the kind choice.
  port_->Expect(ui::TPromptKind::ModalForm, kMakerChoiceCaption, ui::TScriptedAnswer::Button(ui::mrCancel));
  // Reaching the scripted choice is the proof that the command was let through; cancelling it then
  // ends the command with an abort.
  EXPECT_THROW(ui::ExecuteAction(*decide), ui::EAbort);

  // Assigning a verification opens the card of a new one for the event.
  std::int64_t presetEvent = 0;
  // The key is read inside the card and compared after the command. If the card never opened, the
  // variable would still be 0 and the comparison would fail.
  port_->Expect(ui::TPromptKind::ModalForm, kMakerVerificationCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                  EXPECT_EQ(card.DataSet()->State(), ui::dsInsert);
                  presetEvent = card.DataSet()->FieldByName("КодСобытия").AsInteger();
                }));
  ui::ExecuteAction(*ui::FindAction(browser.PopupMenu(), "Action_AssignTest"));
  EXPECT_EQ(presetEvent, kEvent);
}

TEST_F(DecisionMaker, AnAttachedEventHandsItsRelationsAndPlotToTheLeadingKusp) {
  ExpectKindChoice(8);
  ExpectDialog(ui::mrOk, [](ui::TDataSet& decision, qel::TForm_Decision&) {
    // The date lies after the verification and the registration, so the save is not stopped by a
    // moment rule and reaches the hand-over.
    Enter(decision, "2026-03-05 00:00:00", 9);
    decision.FieldByName("ПриобщКУСП").set_Value(core::Variant(kMakerLeadingEvent));
  });
  ASSERT_TRUE(qel::TakeDecision(*Event(kEvent)));
  // Short names for the keys of the attached and the leading event, used to spell the expected
  // relations as "type from to".
  const std::string e = std::to_string(kEvent), l = std::to_string(kMakerLeadingEvent);
  // The attachment itself and the victim's relation, now also to the leading event; the
  // place (one per partner) and the group-222 relation stay with the attached event only.
  EXPECT_EQ(Relations(), (std::set<std::string>{"50 101 " + e, "60 " + e + " 301", "70 " + e + " 302",
                                                "5459 " + e + " " + l, "50 101 " + l}));
  // The leading event had no plot before, so the selected row is one the save created.
  auto plot = ui::CreateDataSetSelector(Connection(), "OB_D_FAB", {"Фабула"}, {{"КодОбъекта", core::Variant(kMakerLeadingEvent)}});
  ASSERT_FALSE(plot->IsEmpty());
  // The added text is an empty line, a heading with the number 1234 and the registration date 1
  // March of the attached event, another empty line and then its plot.
  EXPECT_EQ(plot->Fields(0).AsString(), "\r\nПриобщён КУСП Рег.N 1234 от 01.03.2026.\r\n\r\nКража кошелька");
  // The attached event takes over the colour 77 of the leading event in place of its own 10.
  EXPECT_EQ(Event(kEvent)->FieldByName("Окраска").AsInteger(), 77);
}

TEST_F(DecisionMaker, AnOpeningTakesTheColouringAndServiceLineOfItsArticle) {
  // The parameter is switched on for this test alone, because the colour is expected to follow the
  // article.
  dataschema::SetConfigDefault("УстОкрСтат", core::Variant(true));
  ExpectKindChoice(1);
  ExpectDialog(ui::mrOk, [](ui::TDataSet& decision, qel::TForm_Decision&) {
    Enter(decision, "2026-03-05 00:00:00", 9);
    decision.FieldByName("КодСтатьи").set_Value(core::Variant(158));
    decision.FieldByName("Часть").set_Value(core::Variant(2));
  });
  // The result is kept and the parameter cleared before the assertion. A failing assertion leaves
  // the test at once, and the setting would otherwise stay on for later tests.
  const bool taken = qel::TakeDecision(*Event(kEvent));
  dataschema::ClearConfigDefault("УстОкрСтат");
  ASSERT_TRUE(taken);
  std::unique_ptr<ui::TDataSet> stored = Event(kEvent);
  EXPECT_EQ(stored->FieldByName("КодСтатьи").AsInteger(), 158);
  // The colour comes from the article's row and replaces the 10 set by the fixture. The two values
  // after it come from the table of service lines.
  EXPECT_EQ(stored->FieldByName("Окраска").AsInteger(), 40);
  EXPECT_EQ(stored->FieldByName("КодВидаКУП").AsInteger(), 9);
  EXPECT_EQ(stored->FieldByName("ЛинияСлуж.").AsInteger(), 3);
}

TEST_F(DecisionMaker, TheLeadingKuspIsAnEarlierEventOfTheTerritorialOrgan) {
  ExpectKindChoice(8);
  ExpectDialog(ui::mrCancel, [this](ui::TDataSet& decision, qel::TForm_Decision& dialog) {
    // Kind 8 has code 57, and the field naming the leading event is required by the kind's
    // algorithm, not by the table.
    EXPECT_TRUE(ui::GetRecordController(&decision)->IsFieldRequiredByAlg("ПриобщКУСП"));
    auto* choice = dialog.FindComponentAs<ui::TDBObjectChoice>("dbedit_AddedToKUSP");
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(choice->GetRequest(qel::kLeadingKuspRequest), nullptr);
    using namespace stmtree;
    // The choice's own condition is put into a query over the events, so the test sees the rows
    // the person would be offered. The table is queried under the alias t.
    auto offered = ui::CreateDataSet(Connection(), "O_SOBIT");
    offered->SetRequest(Cursor()->SetSelect(
        QuerySelect()->Column(SAsterisk("t"))->From("O_SOBIT", "t")->Where(choice->CompositeRequest())));
    offered->Open();
    std::set<std::int64_t> listed;
    for (offered->First(); !offered->Eof(); offered->Next()) listed.insert(offered->FieldByName("КодСобытия").AsInteger());
    // Of all seeded events one qualifies: 7003 has department 01 and a registration of 20
    // February, before 1 March. Event 7008 has the right department but a later date, and the
    // others belong to department 0101.
    EXPECT_EQ(listed, (std::set<std::int64_t>{kMakerLeadingEvent}));
    // A key outside the list is not taken; a row chosen from a list narrowed otherwise is
    // checked on the choice's validation.
    EXPECT_ANY_THROW(choice->EnterKeyValue(core::Variant(kMakerLaterEvent)));
    // A refused key leaves the field empty, so no wrong event can be saved after the error.
    EXPECT_TRUE(decision.FieldByName("ПриобщКУСП").IsNull());
    struct TCase {
      std::int64_t Event;
      const char* Refusal;
    };
    // Each event breaks one rule, so each message is tied to its cause: 7008 is registered on 2
    // March, a day after the main event, and 7004 belongs to department 0101.
    for (const TCase& c : {TCase{kMakerLaterEvent, qel::SLeadingKuspRegisteredLater},
                           TCase{kMakerOpenedEvent, qel::SLeadingKuspOtherOrgan}}) {
      std::unique_ptr<ui::TDataSet> chosen = Event(c.Event);
      // The validation event is sent by hand with the chosen row, as if the row had come from a
      // list with a different filter. This reaches the check without passing the choice's own
      // list.
      ui::TChoiceValidateFieldEvent validate{choice, chosen.get()};
      try {
        core::SendEvent(choice, ui::evChoiceValidateField, &validate);
        ADD_FAILURE() << "event " << c.Event << " was accepted";
      } catch (const ui::EAbortValidation& e) {
        EXPECT_STREQ(e.what(), c.Refusal);
      }
    }
    // The valid key is entered last, after the refusals, which shows that they did not leave the
    // choice in a state where it accepts nothing.
    choice->EnterKeyValue(core::Variant(kMakerLeadingEvent));
    EXPECT_EQ(decision.FieldByName("ПриобщКУСП").AsInteger(), kMakerLeadingEvent);
  });
  EXPECT_FALSE(qel::TakeDecision(*Event(kEvent)));
}

TEST_F(DecisionMaker, AnEpisodeDecisionRunsItsOperationOnTheChosenCase) {
  const char* const casesCaption = "Выберите уголовное дело";
  ExpectKindChoice(16);
  ExpectDialog(ui::mrCancel, [&](ui::TDataSet&, qel::TForm_Decision& dialog) {
    // The operations are started from the browser inside the decision dialog, so the whole
    // scenario runs in the dialog's callback and its prompts are scripted there.
    auto* browser = dialog.FindComponentAs<ui::TTableBrowser>("TableBrowser_CrimeOper");
    ASSERT_NE(browser, nullptr);
    // Works like the choice of a kind: the cursor is left on the wanted case and the form closed
    // with OK. The case number is captured by value, because the answer is used after this
    // function has returned.
    auto pickCase = [](std::int64_t crimeCase) {
      return ui::TScriptedAnswer::Form(ui::mrOk, [crimeCase](ui::TForm& form) {
        ui::TDataSet& rows = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
        for (rows.First(); !rows.Eof(); rows.Next())
          if (rows.FieldByName("КодУгДела").AsInteger() == crimeCase) return;
        ADD_FAILURE() << "case " << crimeCase << " is not listed";
      });
    };
    // The case opened on this event: warned, and its card opens instead.
    port_->Expect(ui::TPromptKind::ModalForm, casesCaption, pickCase(501));
    // The warning rests on operation 601, which links case 501 to this event. No new operation is
    // expected on this path, and the case's card is simply closed.
    port_->Expect(ui::TPromptKind::MessageBox, qel::SCaseAlreadyOpenedOnEvent, ui::TScriptedAnswer::Button(ui::mrOk));
    port_->Expect(ui::TPromptKind::ModalForm, "Уголовные дела", ui::TScriptedAnswer::Button(ui::mrCancel));
    browser->PerformRowCommand(ui::rcInsert);
    // Another case: confirmed, the operation's card opens with template, case and event.
    port_->Expect(ui::TPromptKind::ModalForm, casesCaption, pickCase(502));
    // The quoted name is that of template 03AA from the fixture, so the question shows which
    // operation was picked for the kind.
    port_->Expect(ui::TPromptKind::MessageBox, "Выполнить операцию \"Присоединение эпизода\"?",
                  ui::TScriptedAnswer::Button(ui::mrYes));
    port_->Expect(ui::TPromptKind::ModalForm, "Операции по уголовным делам", ui::TScriptedAnswer::Button(ui::mrOk));
    browser->PerformRowCommand(ui::rcInsert);
    ui::TDataSet& rows = *browser->DataSet();
    // Two rows are operation 601 and the new one. The first attempt, on case 501, added nothing.
    EXPECT_EQ(rows.RecordCount(), 2);
    // The browser stands on the new operation after the insert, so these fields are read without
    // searching for the row.
    EXPECT_EQ(rows.FieldByName("КодУгДела").AsInteger(), 502);
    EXPECT_EQ(dataschema::TCodeValue::FromVariant(rows.FieldByName("КодШаблона").Value()).AsHex(), "03AA");
    EXPECT_EQ(rows.FieldByName("КодОбъекта").AsInteger(), kEvent);
  });
  // The dialog was cancelled, so no decision is reported even though an operation was entered from
  // within it.
  EXPECT_FALSE(qel::TakeDecision(*Event(kEvent)));
}

TEST_F(DecisionMaker, ASecondDecisionOnAnEpisodeIsConfirmedFirst) {
  ExpectKindChoice(2);
  // Case 55 and episode 2 repeat the numbers of decision 901 on event 7004. That match is what
  // makes the save ask for confirmation.
  auto enter = [](ui::TDataSet& decision, qel::TForm_Decision&) {
    Enter(decision, "2026-03-05 00:00:00", 9);
    decision.FieldByName("N уг дела").set_Value(core::Variant(55));
    decision.FieldByName("N эпизода").set_Value(core::Variant(2));
  };
  // Builds the answer for the confirmation form. It also checks that the form lists one event, the
  // one with the earlier decision on the episode, whichever button is then pressed.
  auto episodeForm = [](int answer) {
    return ui::TScriptedAnswer::Form(answer, [](ui::TForm& form) {
      EXPECT_EQ(form.FindComponentAs<ui::TLabel>("Label_Header")->Caption, qel::SEpisodeDecisionExists);
      ui::TDataSet& events = *form.FindComponentAs<ui::TTableBrowser>("TableBrowser_Events")->DataSet();
      ASSERT_EQ(events.RecordCount(), 1);
      EXPECT_EQ(events.FieldByName("КодСобытия").AsInteger(), kMakerOpenedEvent);
    });
  };
  // "Нет": nothing is written and the dialog stays; "Да" on the second try saves.
  ExpectDialog(ui::mrOk, enter);
  port_->Expect(ui::TPromptKind::ModalForm, qel::kEpisodeConfirmCaption, episodeForm(ui::mrNo));
  // No values are entered the second time. The confirmation appears again only if the reopened
  // dialog still holds the case and the episode, so this also tests that they are kept.
  ExpectDialog(ui::mrOk);
  port_->Expect(ui::TPromptKind::ModalForm, qel::kEpisodeConfirmCaption, episodeForm(ui::mrOk));
  // Counted before the decision is started. The refused attempt and the confirmed one together
  // must add exactly one row.
  const std::int64_t before = Count("SB_RESH");
  ASSERT_TRUE(qel::TakeDecision(*Event(kEvent)));
  EXPECT_EQ(Count("SB_RESH"), before + 1);
  EXPECT_EQ(Event(kEvent)->FieldByName("КодРешения").AsInteger(), 2);
}

}  // namespace

TEST_F(DecisionMaker, TheDialogsBrowsersListTheRowsOfTheEvent) {
  // One material for this event and one for the leading event, with the same date. The browser may
  // list the first alone, so a link that ignores the event would be noticed.
  Exec(InsertSql("SB_PASS", {{"id_SB_PASS", SqlInt(1)}, {"КодСобытия", SqlInt(kEvent)}, {"ДатаПеред", SqlDate("2026-03-02")}}));
  Exec(InsertSql("SB_PASS", {{"id_SB_PASS", SqlInt(2)}, {"КодСобытия", SqlInt(kMakerLeadingEvent)},
                             {"ДатаПеред", SqlDate("2026-03-02")}}));
  ExpectKindChoice(2);
  ExpectDialog(ui::mrCancel, [this](ui::TDataSet& decision, qel::TForm_Decision& dialog) {
    // Collects the keys a browser of the dialog shows and also checks how its rows are tied to the
    // decision. A browser without rows is reported as a failure and gives an empty set.
    auto listed = [&dialog, &decision](const char* browserName, const char* key) {
      std::set<std::int64_t> ids;
      auto* browser = dialog.FindComponentAs<ui::TTableBrowser>(browserName);
      if (!browser || !browser->DataSet()) {
        ADD_FAILURE() << browserName << " has no rows";
        return ids;
      }
      ui::TDataSet& rows = *browser->DataSet();
      for (rows.First(); !rows.Eof(); rows.Next()) ids.insert(rows.FieldByName(key).AsInteger());
      // The decision record being entered does not move the rows on its scroll or on an
      // edit of its event.
      const ui::TMasterDetailDataChangeHandler* link = ui::GetMasterDetailHandler(&rows);
      EXPECT_NE(link, nullptr) << browserName;
      // The link is tested for null before use, since the expectation above records a failure but
      // does not stop the function.
      if (link) {
        EXPECT_EQ(link->Master(), &decision) << browserName;
        EXPECT_FALSE(link->Follows(ui::mdcScroll)) << browserName;
        EXPECT_FALSE(link->Follows(ui::mdcLinkFieldEdited)) << browserName;
        // Posting the decision is the one change of these three that the rows follow.
        EXPECT_TRUE(link->Follows(ui::mdcPost)) << browserName;
      }
      return ids;
    };
    // The outgoing relations of the event (the incoming one of the person is not listed),
    // its materials passed to the prosecutor, its operations on criminal cases.
    EXPECT_EQ(listed("TableBrowser_RelationsWithEvents", "id_RELAT"), (std::set<std::int64_t>{802, 803}));
    EXPECT_EQ(listed("TableBrowser_PassToProsecutor", "id_SB_PASS"), (std::set<std::int64_t>{1}));
    // Operation 601 was seeded with this event as its object, which is what brings it into the
    // list.
    EXPECT_EQ(listed("TableBrowser_CrimeOper", "id_CR_OPR"), (std::set<std::int64_t>{601}));
    // A new relation is an attachment of this event to another one.
    ui::TDataSet& relations = *dialog.FindComponentAs<ui::TTableBrowser>("TableBrowser_RelationsWithEvents")->DataSet();
    EXPECT_TRUE(relations.get_Attr("13PD2EVRG").AsBool());
    EXPECT_EQ(relations.get_Attr("750U3JEGR").AsString(), "O_SOBIT");
    EXPECT_EQ(relations.get_Attr("I4V86MJNF").AsString(), "O_SOBIT");
    // The new row is inserted only to see its preset type and is cancelled at once, so it is not
    // left pending when the dialog goes on.
    relations.Insert();
    EXPECT_EQ(relations.FieldByName("ТипСвязи").AsInteger(), qel::kAttachedToKuspRelationType);
    relations.Cancel();
    // An operation the kind does not take opens the criminal case behind it.
    port_->Expect(ui::TPromptKind::ModalForm, "Уголовные дела",
                  ui::TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& form) {
                    auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form);
                    ASSERT_TRUE(card && card->DataSet());
                    EXPECT_EQ(card->DataSet()->FieldByName("КодУгДела").AsInteger(), 501);
                  }));
    // The list holds operation 601 alone, so the modify command acts on it, and the card has to
    // show its case, 501. The scripted form is queued before the command because it opens during
    // the call.
    dialog.FindComponentAs<ui::TTableBrowser>("TableBrowser_CrimeOper")->PerformRowCommand(ui::rcModify);
  });
  EXPECT_FALSE(qel::TakeDecision(*Event(kEvent)));
}

TEST_F(DecisionMaker, TheDecisionRecordChecksItsNotificationAcceptanceAndArticles) {
  // Refusal and Normalised are independent of each other: the first states whether the check has
  // to fail and with which text, the second what the field has to hold afterwards.
  struct TCase {
    const char* Field;
    core::Variant Value;
    const char* Refusal;     // nullptr: accepted
    const char* Normalised;  // the value the field holds after the check, nullptr: unchanged
  };
  // One day before the decision date entered in each round, so both date fields break their rule
  // by the smallest step in days.
  const core::Variant beforeDecision = core::Variant::FromDateTime(core::ParseStorageDateTime("2026-03-04 00:00:00"));
  const std::vector<TCase> cases = {
      {"УведомДата", beforeDecision,
       "Дата направления уведомления о решении по событию не может предшествовать дате принятия решения.\r"
       "Проверьте соответствующие поля.",
       nullptr},
      {"ДатаПрин.", beforeDecision, "Дата регистрации принятого материала не может быть меньше даты решения о передаче.",
       nullptr},
      {"Пункты", core::Variant(std::string("б, а, а")), nullptr, "А,Б"},
      {"Пункт_УПК", core::Variant(std::string("5, 10, 7")), nullptr, "5,7,10"},
  };
  ExpectKindChoice(2);
  ExpectDialog(ui::mrCancel, [&cases](ui::TDataSet& decision, qel::TForm_Decision&) {
    ui::TDataSetRecordController& controller = *ui::GetRecordController(&decision);
    for (const TCase& c : cases) {
      // The date and both articles are entered again in each round, so the checks of dates and
      // points have the values they are compared with.
      Enter(decision, "2026-03-05 00:00:00", 9);
      decision.FieldByName("КодСтатьи").set_Value(core::Variant(158));
      decision.FieldByName("Статья_УПК").set_Value(core::Variant(158));
      ui::TField& field = decision.FieldByName(c.Field);
      field.set_Value(c.Value);
      try {
        controller.ValidateField(field);
        // Reached when the check raised nothing, which is a failure if a refusal was expected. The
        // handler below covers the opposite case, a refusal where none was expected.
        if (c.Refusal) ADD_FAILURE() << c.Field << " was accepted";
      } catch (const ui::EAbortValidation& e) {
        if (c.Refusal)
          EXPECT_STREQ(e.what(), c.Refusal);
        else
          ADD_FAILURE() << c.Field << " refused: " << e.what();
      }
      // "б, а, а" becomes "А,Б": capital letters, sorted, the duplicate dropped. "5, 10, 7"
      // becomes "5,7,10", which shows that numbers are ordered by value, as an order by text would
      // put 10 first.
      if (c.Normalised) { EXPECT_EQ(field.AsString(), c.Normalised) << c.Field; }
      // Emptied so that the value of this case cannot influence the checks of the next one.
      field.Clear();
    }
  });
  EXPECT_FALSE(qel::TakeDecision(*Event(kEvent)));
  // A repealed article: a warning when the person leaves the field, a refusal of the save.
  const char* const repealed = "Указанная Вами Статья УК/УПК утратила силу.";
  ExpectKindChoice(2);
  ExpectDialog(ui::mrOk, [](ui::TDataSet& decision, qel::TForm_Decision&) {
    Enter(decision, "2026-03-05 00:00:00", 9);
    ui::TField& article = decision.FieldByName("КодСтатьи");
    article.set_Value(core::Variant(144));
    // This is the check made on leaving the field. It shows the first of the two message boxes and
    // keeps the value 144, so the person can go on and meets the refusal at the save.
    ui::GetRecordController(&decision)->ValidateField(article);
    EXPECT_EQ(article.AsInteger(), 144);
  });
  // The warning on leaving the field, then the save's refusal.
  port_->Expect(ui::TPromptKind::MessageBox, repealed, ui::TScriptedAnswer::Button(ui::mrOk));
  // The same text is queued twice because the same rule speaks twice, and the dialog then reopens
  // and is cancelled.
  port_->Expect(ui::TPromptKind::MessageBox, repealed, ui::TScriptedAnswer::Button(ui::mrOk));
  ExpectDialog(ui::mrCancel);
  EXPECT_FALSE(qel::TakeDecision(*Event(kEvent)));
  // The four decisions are those of the fixture's history; neither part of this test stored
  // another one.
  EXPECT_EQ(Count("SB_RESH"), 4);
}

TEST_F(DecisionMaker, TheAdministrativeEntryIsValidatedWithTheDecision) {
  // A kind whose entry has the protocol number enabled and required.
  AddKind({24, false, false, false, {23, 72}});
  // The flag puts the new kind on journal 2, the journal of the main event. Without it the kind
  // would not be in the choice and could not be picked.
  Exec(qel_test::UpdateSql("S_RESH", {{"КУП", SqlInt(1)}}, "КодРешения", SqlInt(24)));
  // Returns the function that fills the dialog. A null protocol number leaves the field empty to
  // provoke the refusal, and a text completes the entry.
  auto enter = [](const char* protocol) {
    return [protocol](ui::TDataSet& decision, qel::TForm_Decision& dialog) {
      Enter(decision, "2026-03-05 00:00:00", 9);
      ui::TDataSet* adm = dialog.FindComponentAs<ui::TDataSourceComponent>("DataSource_SB_ADMN")->DataSet();
      ASSERT_NE(adm, nullptr);
      // On the second pass the entry may still be in insertion from the first. A row is appended
      // only when none is being inserted, so that the same entry is completed.
      if (adm->State() != ui::dsInsert) adm->Append();
      if (protocol) adm->FieldByName("N протокол").set_Value(core::Variant(std::string(protocol)));
    };
  };
  const std::int64_t decisions = Count("SB_RESH");
  ExpectKindChoice(24);
  ExpectDialog(ui::mrOk, enter(nullptr));
  // The first save stops at the administrative entry, although the decision's own fields were
  // filled. The dialog then opens again and is saved with number 77.
  port_->Expect(ui::TPromptKind::MessageBox, "Поле \"Номер протокола\" должно быть заполнено.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  ExpectDialog(ui::mrOk, enter("77"));
  EXPECT_TRUE(qel::TakeDecision(*Event(kEvent)));
  EXPECT_EQ(Count("SB_RESH"), decisions + 1);
  auto entries = ui::CreateDataSet(Connection(), "SB_ADMN");
  entries->Open();
  // One entry after two attempts: the refused save left none behind, and the completed one was
  // stored with the decision and under its event.
  ASSERT_EQ(entries->RecordCount(), 1);
  EXPECT_EQ(entries->FieldByName("КодСобытия").AsInteger(), kEvent);
  EXPECT_EQ(entries->FieldByName("N протокол").AsString(), "77");
}
