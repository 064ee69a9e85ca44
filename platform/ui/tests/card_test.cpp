// Cards and row commands: the card's events in their documented order, the default card
// built from the table spec, posting on OK (a failed post keeps the card open), the close
// query, finding cards, and the access checkers that stop a command before anything is
// prepared.
#include <gtest/gtest.h>

#include <functional>

#include "core/datetime.h"
#include "core/events.h"
#include "memorydataset.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/frameresource.h"
#include "ui/objectderived.h"
#include "ui/recordcontroller.h"
#include "ui/recorddouble.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/servicefields.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;

namespace {

// Records the card events as they come; removes its handlers at the end.
class TEventLog {
 public:
  // A null object stands for the application here and in Install; the event that prepares the
  // command's dataset is listened to on the dataset itself.
  explicit TEventLog(TDataSet& dataSet) : dataSet_(dataSet) {
    for (const char* id : {evGetRowCommandAccessCheckers, evCreateDataChangeForm, evEditFramePrepared,
                           evFieldControlPrepared, evRecordControllerCreated, evPrepareForm, evDataChangeFormPrepared})
      Install(nullptr, id);
    Install(&dataSet, evPrepareRowCommandDataSet);
  }
  // The handlers capture this log, so they have to be gone before it is. The same conditional as
  // in Install picks the application or the object to remove them from.
  ~TEventLog() {
    for (auto& [object, id, handler] : installed_)
      object ? core::RemoveEventHandler(object, id, handler) : core::RemoveAppEventHandler(id, handler);
  }
  std::vector<std::string> Ids;
  // The dataset's state at each evPrepareForm, which shows whether the record was already being
  // inserted when the card was prepared.
  std::vector<TDataSetState> StateAtPrepareForm;

 private:
  void Install(core::TWBaseClass* object, const std::string& id) {
    core::TEventHandler handler([this, id](core::TComEvent& e) {
      // Edit frames come once per field: one entry stands for them all.
      if (Ids.empty() || Ids.back() != id) Ids.push_back(id);
      // This stands outside the folding of repeats above, so a second evPrepareForm in a row would
      // still add a state here.
      if (id == evPrepareForm) StateAtPrepareForm.push_back(dataSet_.State());
    });
    object ? core::InstallEventHandler(object, id, handler) : core::InstallAppEventHandler(id, handler);
    installed_.push_back({object, id, handler});
  }
  TDataSet& dataSet_;
  // Keeps each handler together with the place it was installed at, because removal needs the same
  // object, id and handler again.
  std::vector<std::tuple<core::TWBaseClass*, std::string, core::TEventHandler>> installed_;
};

// An application-event handler for the length of a test.
class TScopedAppHandler {
 public:
  // Declare such an object after the locals its function captures by reference: it is then
  // destroyed, and the handler removed, before they are.
  TScopedAppHandler(std::string id, core::TEventFunction fn) : id_(std::move(id)), handler_(std::move(fn)) {
    core::InstallAppEventHandler(id_, handler_);
  }
  ~TScopedAppHandler() { core::RemoveAppEventHandler(id_, handler_); }

 private:
  std::string id_;
  core::TEventHandler handler_;
};

// The tests script the person's part through an interaction port: each Expect names a prompt and
// the answer to it, queued before the command that brings the prompt up. PERSONS starts with one
// row, ID 1, Иванов, height 180.
class Cards : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    // The port in use before the test is kept, so that TearDown can put it back for whatever runs
    // next.
    previousPort_ = SetInteractionPort(port_);
    connection_.Connect();
    AddPerson(connection_, 1, "Иванов", 180);
    persons_ = OpenTable(connection_, "PERSONS");
  }
  void TearDown() override {
    // A mismatch between the script and the prompts is recorded by the port and not thrown, so a
    // test fails on it only through this check.
    EXPECT_EQ(port_->Problems(), "");
    SetInteractionPort(previousPort_);
  }
  // Asks the database directly, so a record that is still being inserted in persons_ and not yet
  // posted is not counted.
  std::string Count() { return connection_.Scalar("SELECT COUNT(*) FROM PERSONS"); }
  // The stored height of a person, read afresh; "" when there is no such row.
  std::string StoredHeight(int id) {
    // A second dataset is opened because persons_ may hold an unposted edit, or a position the
    // test still relies on.
    auto fresh = OpenTable(connection_, "PERSONS");
    for (fresh->First(); !fresh->Eof(); fresh->Next())
      if (fresh->FieldByName("ID").AsInteger() == id) return fresh->FieldByName("Рост").AsString();
    return "";
  }

  std::shared_ptr<TScriptedInteraction> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  TTestConnection connection_;
  std::unique_ptr<TTestDataSet> persons_;
};

TEST_F(Cards, InsertShowsTheCardWithItsEventsInOrderAndPostsOnOk) {
  TEventLog log(*persons_);
  std::vector<std::string> fieldsSeen;
  // The function runs while the modal card is up and plays the person filling it in; the card is
  // closed with mrOk afterwards.
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrOk, [&](TForm& form) {
                  auto& card = dynamic_cast<tCommonViewEditForm&>(form);
                  // The lookup by dataset works only while the card exists: the same call gives
                  // null after the command has returned.
                  EXPECT_EQ(TryFindDataChangeForm(persons_.get()), &card);
                  for (TEditFrame* edit : card.EditFrames()) fieldsSeen.push_back(edit->FieldName);
                  ASSERT_NE(card.FindEditFrame("Фамилия"), nullptr);
                  EXPECT_EQ(card.FindEditFrame("Фамилия")->Caption, "Фамилия");
                  persons_->FieldByName("ID").set_Value(2);
                  persons_->FieldByName("Фамилия").set_Value("Петров");
                }));
  EXPECT_EQ(PerformRowCommand(*persons_, rcInsert), mrOk);
  // Only neighbouring repeats are folded by the log, so an id that came back after another one
  // would appear as an extra entry and fail this comparison. The order of the steps is therefore
  // checked as well as their presence.
  EXPECT_EQ(log.Ids, (std::vector<std::string>{"JB3TTUVCQ", "I4ZRV03PO", "KBLJZL3XK", "860UMJB6K", "I4CW6EQWP",
                                               "AAUJ6K6D5", "EQHSE45L7"}));
  // The dataset goes into insert state before the card is prepared, so handlers of that event can
  // already set values in the new record.
  EXPECT_EQ(log.StateAtPrepareForm, std::vector<TDataSetState>{dsInsert});
  EXPECT_EQ(fieldsSeen.size(), 8u);  // one edit frame per field of PERSONS
  EXPECT_EQ(Count(), "2");
  EXPECT_EQ(persons_->State(), dsBrowse);
  // After the post the dataset stands on the record just inserted and not on Иванов, where the
  // command began.
  EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Петров");
  EXPECT_EQ(TryFindDataChangeForm(persons_.get()), nullptr);  // the card is gone
}

TEST_F(Cards, AFailedPostKeepsTheCardOpenAndCancelWritesNothing) {
  int refusals = 1;
  core::TEventHandler refuse([&](core::TComEvent& e) {
    // The counter goes from 1 to 0 on the first post, which is refused; a further post would be
    // let through. Since the test then cancels, the unchanged count of 1 is owed to the cancel and
    // not to this check.
    if (refusals-- > 0) throw core::EError("Запись не прошла проверку");
    core::PassEvent(e);
  });
  core::InstallEventHandler(persons_.get(), evDataSetBeforePost, refuse);
  port_->Expect(TPromptKind::ModalForm, "PERSONS",
                TScriptedAnswer::Form(mrOk, [&](TForm&) { persons_->FieldByName("ID").set_Value(2); }));
  port_->Expect(TPromptKind::MessageBox, "Запись не прошла проверку");
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm&) {
                  // Shown again in its state, the edit kept.
                  EXPECT_EQ(persons_->State(), dsInsert);
                  EXPECT_EQ(persons_->FieldByName("ID").AsInteger(), 2);
                }));
  // The command returns the result of the last showing, so the first OK leaves no trace in it.
  EXPECT_EQ(PerformRowCommand(*persons_, rcInsert), mrCancel);
  EXPECT_EQ(Count(), "1");
  EXPECT_EQ(persons_->State(), dsBrowse);
  // The handler refers to a local of this test, while the dataset belongs to the fixture and lives
  // on after it, so the handler is taken off here.
  core::RemoveEventHandler(persons_.get(), evDataSetBeforePost, refuse);
}

TEST_F(Cards, AFailedPostIsAnnouncedBeforeItsMessage) {
  // What the before-post check raises on each attempt, and what the announcement's handler does.
  std::vector<std::function<void()>> raises = {[] { throw core::EError("Скрыто обработчиком"); },
                                               [] { throw EAbort(); }, [] { throw core::EError("Отмена карточки"); }};
  std::size_t attempt = 0;
  // The index is raised before the exception is thrown, so the announcement's handler sees attempt
  // as 1, 2 and 3 for the three failures.
  core::TEventHandler refuse([&](core::TComEvent&) { raises.at(attempt++)(); });
  core::InstallEventHandler(persons_.get(), evDataSetBeforePost, refuse);
  std::vector<std::string> announced;
  TScopedAppHandler failed(evCardPostFailed, [&](core::TComEvent& e) {
    auto* data = e.DataAs<TCardPostFailedEvent>();
    ASSERT_NE(data->Form, nullptr);
    EXPECT_EQ(data->Form->DataSet(), persons_.get());
    announced.push_back(data->Exception->what());
    // The first failure is taken by marking the event handled. The second needs nothing, being a
    // silent abort. The third ends the loop of showings by giving the card a result of its own.
    if (attempt == 1) e.Handled = true;
    if (attempt == 3) data->Form->ModalResult = mrCancel;
  });
  // Only the first showing enters the ID; the two later ones find the 2 still there, which proves
  // that the card kept its data.
  auto fill = [&](TForm&) {
    EXPECT_EQ(persons_->State(), dsInsert);
    persons_->FieldByName("ID").set_Value(2);
  };
  // Handled: no message, the card shown again; the silent abort: no message either, the card
  // shown again with its data; the card's result set to cancel: closed, nothing written.
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrOk, fill));
  port_->Expect(TPromptKind::ModalForm, "PERSONS",
                TScriptedAnswer::Form(mrOk, [&](TForm&) { EXPECT_EQ(persons_->FieldByName("ID").AsInteger(), 2); }));
  port_->Expect(TPromptKind::ModalForm, "PERSONS",
                TScriptedAnswer::Form(mrOk, [&](TForm&) { EXPECT_EQ(persons_->FieldByName("ID").AsInteger(), 2); }));
  // The person answered mrOk three times, yet the command returns mrCancel, because the result set
  // by the handler after the third failure decides.
  EXPECT_EQ(PerformRowCommand(*persons_, rcInsert), mrCancel);
  // The middle text is the one EAbort carries when it is thrown without a message.
  EXPECT_EQ(announced, (std::vector<std::string>{"Скрыто обработчиком", "Операция прервана", "Отмена карточки"}));
  EXPECT_EQ(Count(), "1");
  EXPECT_EQ(persons_->State(), dsBrowse);
  EXPECT_TRUE(port_->Shown(TPromptKind::MessageBox).empty());
  core::RemoveEventHandler(persons_.get(), evDataSetBeforePost, refuse);
}

TEST_F(Cards, AFailedPostIsAnnouncedAndAHandledOrSilentFailureShowsNoMessage) {
  struct TCase {
    bool Silent;   // the refusal is a silent abort
    bool Handled;  // the announcement's handler takes the failure
    bool Shown;
  };
  // Only the plain error that nobody takes is expected to bring up a message box; a handled error
  // and a silent abort are each shown to suppress it.
  for (const TCase& c : {TCase{false, false, true}, TCase{false, true, false}, TCase{true, false, false}}) {
    bool refuse = true;
    core::TEventHandler check([&](core::TComEvent& e) {
      if (refuse) {
        // Cleared before the throw, so that just the first post of each case is refused.
        refuse = false;
        if (c.Silent) throw EAbort("отменено");
        throw core::EError("Запись не прошла проверку");
      }
      core::PassEvent(e);
    });
    std::vector<std::string> announced;
    core::TEventHandler failed([&](core::TComEvent& e) {
      auto* data = e.DataAs<TCardPostFailedEvent>();
      // A question mark is added when the announced card belongs to another dataset, so one
      // comparison covers both the text and the card.
      announced.push_back(std::string(data->Exception->what()) + (data->Form->DataSet() == persons_.get() ? "" : "?"));
      // Here the failure is taken through the field of the event's data, whereas the test above
      // sets Handled on the event itself; either way keeps the message away.
      data->Handled = c.Handled;
    });
    core::InstallEventHandler(persons_.get(), evDataSetBeforePost, check);
    core::InstallAppEventHandler(evCardPostFailed, failed);
    port_->Expect(TPromptKind::ModalForm, "PERSONS",
                  TScriptedAnswer::Form(mrOk, [&](TForm&) { persons_->FieldByName("ID").set_Value(7); }));
    if (c.Shown) port_->Expect(TPromptKind::MessageBox, "Запись не прошла проверку");
    // The card comes up a second time in each of the three cases, since a hidden message does not
    // mean that the failure is forgotten. Cancel then ends the command.
    port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm&) {
                    EXPECT_EQ(persons_->FieldByName("ID").AsInteger(), 7) << "the card keeps the data";
                  }));
    PerformRowCommand(*persons_, rcInsert);
    EXPECT_EQ(announced, std::vector<std::string>{c.Silent ? "отменено" : "Запись не прошла проверку"});
    // Checked inside the loop too, so that a leftover or unexpected prompt is noticed at the case
    // that caused it.
    EXPECT_EQ(port_->Problems(), "");
    core::RemoveAppEventHandler(evCardPostFailed, failed);
    core::RemoveEventHandler(persons_.get(), evDataSetBeforePost, check);
  }
}

TEST_F(Cards, CloseQueryMayRefuseAndReadOnlyNotifyReachesTheCard) {
  // The card is created directly and not through PerformRowCommand, so the test itself puts the
  // dataset into edit state.
  persons_->Edit();
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons_, rcModify);
  ASSERT_NE(card, nullptr);
  bool allow = false;
  core::TEventHandler query([&](core::TComEvent& e) {
    // A veto makes CloseCard return false, resets the result to mrNone and leaves the record in
    // edit: the query comes before the post, so nothing is written when it refuses.
    if (!allow) e.DataAs<TCloseQueryEvent>()->CanClose = false;
    core::PassEvent(e);
  });
  core::InstallEventHandler(card.get(), evFormCloseQuery, query);
  persons_->FieldByName("Рост").set_Value(190);
  EXPECT_FALSE(card->CloseCard(mrOk));
  EXPECT_EQ(card->ModalResult, mrNone);
  EXPECT_EQ(persons_->State(), dsEdit);
  allow = true;
  // The same call succeeds once the handler allows it, and it also posts the height of 190 set
  // before the refused attempt.
  EXPECT_TRUE(card->CloseCard(mrOk));
  EXPECT_EQ(card->ModalResult, mrOk);
  EXPECT_EQ(StoredHeight(1), "190");

  EXPECT_FALSE(card->ReadOnly());
  NotifyEditFormReadOnly(*card, true, "Проверка");
  EXPECT_TRUE(card->ReadOnly());
  // The lock is lifted under the same reason it was set with.
  NotifyEditFormReadOnly(*card, false, "Проверка");
  EXPECT_FALSE(card->ReadOnly());
}

TEST_F(Cards, CardsAreFoundByDatasetComponentAndSection) {
  auto sectionData = OpenTable(connection_, "JOURNAL");
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons_, rcView);
  ASSERT_NE(card, nullptr);
  // The row command decides the kind of card: rcView gives one with a class name of its own,
  // read-only as a whole and in its edit frames.
  EXPECT_STREQ(card->ClassName(), "tViewForm");
  EXPECT_TRUE(card->ReadOnly());
  EXPECT_TRUE(card->FindEditFrame("Фамилия")->ReadOnly);
  auto* section = card->FindComponent("Panel_Main")->Add(std::make_unique<TSection_Browser>("Section"));
  // A dataset counts as a section's only after it has been given to a section, which is why the
  // same one is asked about before and after SetDataSet.
  EXPECT_FALSE(IsSectionDataSet(sectionData.get()));
  section->SetDataSet(std::move(sectionData));
  // Ownership has moved into the section, so the dataset is reached through the section from here
  // on.
  TDataSet* shown = section->DataSet();
  EXPECT_TRUE(IsSectionDataSet(shown));
  EXPECT_FALSE(IsSectionDataSet(persons_.get()));

  TComponent* ok = card->FindComponent("Button_OK");
  // The search starts from any component on the card, here a button, and leads to the card that
  // holds it. A panel without a card gives null, and an empty table name.
  EXPECT_EQ(FindCardOf(ok), card.get());
  EXPECT_EQ(TryGetDataChangeFormTableName(ok), "PERSONS");
  card->SetFocus(ok);
  EXPECT_EQ(card->ActiveControl(), ok);
  TPanel stray("Stray");
  EXPECT_EQ(FindCardOf(&stray), nullptr);
  EXPECT_EQ(TryGetDataChangeFormTableName(&stray), "");
  // Focus can go only to a component of this card; a foreign one breaks the contract and is not
  // silently ignored.
  EXPECT_THROW(card->SetFocus(&stray), core::EContractFailed);

  // A handler object of the card reaches its dataset and connection, and goes with it.
  auto* handler = card->AddHandler(std::make_unique<TCommonViewEditFormHandler>(*card));
  EXPECT_EQ(handler->GetDataSet(), persons_.get());
  EXPECT_EQ(handler->GetConnection(), &connection_);
  // The token expires together with the handler, so its end can be seen without touching the
  // handler's pointer after the card is gone.
  const std::weak_ptr<void> alive = handler->AliveToken();
  card.reset();
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(TryFindDataChangeForm(persons_.get()), nullptr);
  EXPECT_FALSE(IsSectionDataSet(shown));
}

// Counts the checks of the fields the person left.
class TCardLeftFieldCounter : public TFieldValidator {
 public:
  TCardLeftFieldCounter(TDataSetRecordController& controller, std::vector<std::string>& checked)
      : TFieldValidator(controller), checked_(checked) {}
  void DoValidateField(TField& field, bool, bool onLeave) override {
    // Checks made for other reasons than leaving a field are left out, so that the counts in the
    // test depend on moves of the focus alone.
    if (onLeave) checked_.push_back(field.FieldName());
  }

 private:
  std::vector<std::string>& checked_;
};

// Leaving a field's edit frame, by the next control or by the focus moved elsewhere, tells
// the record controller ("6TES88WXL", the field and its control), whose default checks the
// field; a handler that marks the event handled keeps the check away.
TEST_F(Cards, LeavingAFieldsControlTellsTheRecordControllerWhichChecksTheFieldUnlessAHandlerTakesIt) {
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons_, rcModify);
  ASSERT_NE(card, nullptr);
  // Creating the card also makes the record controller of its dataset, so the controller can be
  // fetched only after CreateForm.
  TDataSetRecordController& controller = *GetRecordController(persons_.get());
  std::vector<std::string> checked;
  CreateValidator<TCardLeftFieldCounter>(controller, checked);
  std::vector<std::string> told;
  bool take = false;
  core::TEventHandler hear([&](core::TComEvent& e) {
    auto* left = e.DataAs<TRecordControllerFieldEvent>();
    // Each entry reads field@control, with a dash where the event names no control.
    told.push_back(left->Field->FieldName() + "@" + (left->Control ? left->Control->Name() : std::string("-")));
    // Taking the event means both marking it handled and not passing it on; the controller's
    // default, which does the check, then does not run.
    if (take)
      e.Handled = true;
    else
      core::PassEvent(e);
  });
  core::InstallEventHandler(&controller, evRecordControllerField, hear);
  TDBEditFrame* surname = card->FindEditFrame("Фамилия");
  TDBEditFrame* height = card->FindEditFrame("Рост");
  ASSERT_NE(surname, nullptr);
  ASSERT_NE(height, nullptr);
  card->SetFocus(surname);
  EXPECT_TRUE(told.empty()) << "nothing was left yet";
  card->FocusNextControl();
  card->SetFocus(height);
  card->SetFocus(height);  // already there: nothing is left
  card->SetFocus(card->FindComponent("Button_OK"));
  // One entry stands for each field left: the surname when the focus moved on, and the height when
  // the button took it. Focusing the height again added nothing.
  EXPECT_EQ(told, (std::vector<std::string>{"Фамилия@DBEditFrame_Фамилия", "Рост@DBEditFrame_Рост"}));
  EXPECT_EQ(checked, (std::vector<std::string>{"Фамилия", "Рост"}));
  // Taken by a handler: told, not checked.
  take = true;
  card->SetFocus(surname);
  // Moving the focus to nothing also counts as leaving. The step before it left a button, which is
  // no field, so the two calls bring just one new entry, the third.
  card->SetFocus(nullptr);
  EXPECT_EQ(told.size(), 3u);
  EXPECT_EQ(checked.size(), 2u);
  // A focused control taken off the card is no longer the focus, nor left later.
  card->SetFocus(height);
  told.clear();
  // The focused frame is destroyed here. The card has to forget it at once, or the next move of
  // the focus would report leaving a control that no longer exists.
  card->FindComponent("Panel_Main")->ExtractComponent(height).reset();
  EXPECT_EQ(card->ActiveControl(), nullptr);
  card->SetFocus(surname);
  card->FocusNextControl();
  // The single entry comes from leaving the surname; the removed height frame is absent although
  // it had the focus last.
  EXPECT_EQ(told, std::vector<std::string>{"Фамилия@DBEditFrame_Фамилия"});
  core::RemoveEventHandler(&controller, evRecordControllerField, hear);
}

TEST_F(Cards, AHandlerMayAnswerTheCardAndTheCardMakesItsDataSetsRecordController) {
  TScopedAppHandler create(evCreateDataChangeForm, [](core::TComEvent& e) {
    auto* ask = e.DataAs<TCreateDataChangeFormEvent>();
    // The handler builds the card itself from the dataset, source and command of the question, and
    // Handled then keeps the default card with its edit frames from being built.
    ask->Form = std::make_unique<tCommonViewEditForm>(ask->DataSet, ask->Source, ask->RowCommand);
    ask->Form->Caption = "Своя карточка";
    e.Handled = true;
  });
  std::vector<TDataSetRecordController*> announced;
  TScopedAppHandler created(evRecordControllerCreated,
                            [&](core::TComEvent& e) { announced.push_back(e.DataAs<TDataSetRecordController>()); });
  // Nothing has made a controller yet, so the one found further down must have come with the card.
  ASSERT_EQ(GetRecordController(persons_.get()), nullptr);
  std::unique_ptr<tCommonViewEditForm> card = CreateForm(*persons_, rcView);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Caption, "Своя карточка");
  EXPECT_EQ(card->FindEditFrame("Фамилия"), nullptr);  // the default did not run
  TDataSetRecordController* controller = GetRecordController(persons_.get());
  ASSERT_NE(controller, nullptr);
  // The controller is made and announced even though a handler supplied the card, so this step
  // does not depend on the default card.
  EXPECT_EQ(announced, std::vector<TDataSetRecordController*>{controller});
  auto* handler = card->AddHandler(std::make_unique<TCommonViewEditFormHandler>(*card));
  EXPECT_EQ(handler->GetRecordController(), controller);

  // A second card of the same dataset keeps the dataset's controller and announces none.
  card.reset();
  std::unique_ptr<tCommonViewEditForm> again = CreateForm(*persons_, rcView);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetRecordController(persons_.get()), controller);
  EXPECT_EQ(announced.size(), 1u);
}

TEST_F(Cards, RefusalsStopTheCommandBeforeAnythingIsPrepared) {
  struct TRefuse : TRowCommandAccessChecker {
    // Refuses every command but rcView by raising, so checkers later in the list are not reached.
    explicit TRefuse(std::string text) : text(std::move(text)) {}
    void CheckAccess(TDataSet&, TRowCommand command, bool) override {
      if (command != rcView) RaiseCheckerAccessDenied(text);
    }
    std::string text;
  };
  // Counts how often it is asked; placed behind the refusing checker, it shows whether the
  // questioning went on after a refusal.
  struct TCount : TRowCommandAccessChecker {
    explicit TCount(int& asked) : asked(asked) {}
    void CheckAccess(TDataSet&, TRowCommand, bool) override { ++asked; }
    int& asked;
  };
  const std::string denial = UiText("AccessDenied");
  // The three ways to refuse: a checker with its own text, which is shown as it is; a checker with
  // an empty text, which gives the standard denial; and the schema-level question, where no
  // checker refuses.
  const struct {
    const char* what;
    const char* checkerText;  // nullptr: no refusing checker
    bool schemaRefuses;
    std::string shown;
  } cases[] = {
      {"checker with a message", "Запись закрыта", false, "Запись закрыта"},
      {"checker without one", "", false, denial},
      {"schema-level question", nullptr, true, denial},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int laterAsked = 0;
    TScopedAppHandler collect(evGetRowCommandAccessCheckers, [&](core::TComEvent& e) {
      auto* list = e.DataAs<TGetRowCommandAccessCheckersEvent>()->Checkers;
      if (c.checkerText) list->push_back(std::make_unique<TRefuse>(c.checkerText));
      // The counting checker has to come second: in front of the refusing one it would be asked in
      // every case and prove nothing.
      list->push_back(std::make_unique<TCount>(laterAsked));
    });
    TScopedAppHandler schema(evCheckRowCommandAccess, [&](core::TComEvent& e) {
      if (c.schemaRefuses) e.DataAs<TCheckRowCommandAccessEvent>()->Allowed = false;
    });
    TEventLog log(*persons_);
    port_->Expect(TPromptKind::MessageBox, c.shown);
    EXPECT_EQ(PerformRowCommand(*persons_, rcModify), mrNone);
    // The question about the checkers is the one event logged, so the command stopped before a
    // dataset, card or record controller was prepared.
    EXPECT_EQ(log.Ids, std::vector<std::string>{"JB3TTUVCQ"});
    // A refusing checker ends the round before the counter, giving 0. With only the schema-level
    // refusal the counter is still asked once.
    EXPECT_EQ(laterAsked, c.checkerText ? 0 : 1);
    EXPECT_EQ(persons_->State(), dsBrowse);
    // The refusing checker lets the view command through.
    if (!c.schemaRefuses) { EXPECT_TRUE(CheckRowCommandAccess(*persons_, rcView)); }
  }
}

TEST_F(Cards, UserRightCheckerRefusesAnotherUsersRecord) {
  // User 5 as the responsible one blocks changing and deleting but not viewing or inserting. A
  // value of 0 or null means that nobody is responsible, and changing is allowed.
  const struct {
    core::Variant responsible;
    TRowCommand command;
    bool allowed;
  } cases[] = {
      {core::Variant(5), rcModify, false}, {core::Variant(5), rcDelete, false}, {core::Variant(5), rcView, true},
      {core::Variant(5), rcInsert, true},  {core::Variant(0), rcModify, true},  {core::Variant::Null(), rcModify, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " + c.responsible.AsString());
    core::TEventHandler answer([&](core::TComEvent& e) {
      // The event is passed on first, so that the value of the case is written last and replaces
      // whatever the rest of the chain has put in.
      core::PassEvent(e);
      auto* check = e.DataAs<TUserRightCheckEvent>();
      if (check->Check) check->ResponsibleUser = c.responsible;
    });
    TScopedAppHandler collect(evGetRowCommandAccessCheckers, [&](core::TComEvent& e) {
      // The user-right checker is already in the list when this handler runs; it is picked out by
      // its type, and the answering handler is hung on that one checker.
      for (auto& checker : *e.DataAs<TGetRowCommandAccessCheckersEvent>()->Checkers)
        if (dynamic_cast<TRowCommandUserRightAccessChecker*>(checker.get()))
          core::InstallEventHandler(checker.get(), evUserRightCheck, answer);
    });
    std::string message;
    // The message is filled on a refusal and holds the same standard text that the person would be
    // shown.
    EXPECT_EQ(CheckRowCommandAccess(*persons_, c.command, &message), c.allowed);
    if (!c.allowed) { EXPECT_EQ(message, UiText("AccessDenied")); }
  }
}

TEST_F(Cards, DeleteIsConfirmedAndCommandsOutsideTheRangeAreRefused) {
  // Answering No gives mrNone and leaves the row in place; Yes below gives mrOk and removes it. No
  // card is scripted, since deleting shows none.
  port_->Expect(TPromptKind::MessageBox, "Удалить запись?", TScriptedAnswer::Button(mrNo));
  EXPECT_EQ(PerformRowCommand(*persons_, rcDelete), mrNone);
  EXPECT_EQ(Count(), "1");
  port_->Expect(TPromptKind::MessageBox, "Удалить запись?", TScriptedAnswer::Button(mrYes));
  EXPECT_EQ(PerformRowCommand(*persons_, rcDelete), mrOk);
  EXPECT_EQ(Count(), "0");

  // The two values just outside the valid range, which runs from 0 to 4, where 4 is rcView.
  for (int bad : {-1, 5}) {
    EXPECT_THROW(RowCommandOf(bad), ERowCommandError);
    // The cast goes round RowCommandOf, so this shows that PerformRowCommand checks the range for
    // itself.
    EXPECT_THROW(PerformRowCommand(*persons_, static_cast<TRowCommand>(bad)), ERowCommandError);
  }
  EXPECT_EQ(RowCommandOf(4), rcView);
  EXPECT_EQ(persons_->State(), dsBrowse);
}

TEST_F(Cards, CopyTakesTheSourceValuesIntoANewRecord) {
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrOk, [&](TForm&) {
                  EXPECT_EQ(persons_->State(), dsInsert);
                  EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Иванов");
                  EXPECT_TRUE(persons_->FieldByName("ID").IsNull());  // the record id is not copied
                  // The ID is the only value entered by hand, so the stored height of 180 read
                  // back for record 7 must have come from the source.
                  persons_->FieldByName("ID").set_Value(7);
                }));
  EXPECT_EQ(PerformRowCommand(*persons_, rcCopy), mrOk);
  EXPECT_EQ(StoredHeight(7), "180");
}

TEST_F(Cards, ACopyLeavesOutWhatHandlersExcludeAndServiceFieldsAndHandlersMayClearItAfter) {
  // These fields get values before the copy; otherwise a null in the copy could not be told from a
  // field that was empty in the source.
  persons_->Edit();
  persons_->FieldByName("Код").set_Value("0102");
  persons_->FieldByName("Вес").set_Value(80.5);
  persons_->FieldByName("ДатаРожд").set_Value(core::Variant::FromDateTime(core::EncodeDate(1990, 5, 1)));
  persons_->Post();

  TScopedAppHandler service(evCollectServiceFields, [](core::TComEvent& e) {
    auto* data = e.DataAs<TCollectServiceFieldsData>();
    // Given in lower case while the field is "Код": names are matched without regard to case, as
    // with "рост" below.
    if (data->DataSet->GetTableName() == "PERSONS") data->Fields->push_back("код");
  });
  std::vector<std::string> seenBySource;
  TScopedAppHandler doubling(evRecordDoubleExcludedFields, [&](core::TComEvent& e) {
    auto* data = e.DataAs<TRecordDoubleEvent>();
    // The copy is made in the source dataset itself: the source is the record as it was.
    EXPECT_NE(data->Source, data->DataSet);
    seenBySource.push_back(data->Source->FieldByName("Фамилия").AsString());
    seenBySource.push_back(data->Source->FieldByName("Рост").AsString());
    EXPECT_TRUE(data->DataSet->FieldByName("Фамилия").IsNull());  // not copied yet
    // Exclusions have to be added before the event is passed on, because the copying happens
    // within PassEvent.
    data->ExcludedFields.push_back("рост");
    // This call makes the copy: before it the surname in the new record is null, after it the
    // surname is "Иванов".
    core::PassEvent(e);
    EXPECT_EQ(data->DataSet->FieldByName("Фамилия").AsString(), "Иванов");
    // The field is not excluded, so its 80.5 has been copied by now; clearing it afterwards has
    // the last word.
    data->DataSet->FieldByName("Вес").Clear();
  });
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm&) {
                  EXPECT_EQ(persons_->State(), dsInsert);
                  EXPECT_TRUE(persons_->FieldByName("ID").IsNull());    // record id
                  EXPECT_TRUE(persons_->FieldByName("Рост").IsNull());  // excluded
                  EXPECT_TRUE(persons_->FieldByName("Код").IsNull());   // service field
                  EXPECT_TRUE(persons_->FieldByName("Вес").IsNull());   // cleared after the copy
                  // The control case: neither excluded, nor a service field, nor cleared, so its
                  // value gets through.
                  EXPECT_EQ(persons_->FieldByName("ДатаРожд").AsDateTime(), core::EncodeDate(1990, 5, 1));
                }));
  EXPECT_EQ(PerformRowCommand(*persons_, rcCopy), mrCancel);
  EXPECT_EQ(seenBySource, (std::vector<std::string>{"Иванов", "180"}));
  // The source record is as it was.
  EXPECT_EQ(persons_->State(), dsBrowse);
  EXPECT_EQ(persons_->FieldByName("Код").AsString(), "0102");
  // Clearing the weight touched the new record only; after the cancel the source still has its
  // 80.5.
  EXPECT_EQ(persons_->FieldByName("Вес").AsFloat(), 80.5);
  EXPECT_EQ(Count(), "1");
}

TEST_F(Cards, ACopyGetsTheCopyPresetsOfItsControllerAndNoNewObjectDefaults) {
  // The controller is made for the copy before the copy, so its presets reach the record.
  TScopedAppHandler presets(evRecordControllerCreated, [](core::TComEvent& e) {
    auto* controller = e.DataAs<TDataSetRecordController>();
    // The last two flags say whether the preset applies to a copy and to an insert, in that order.
    // With true and false this one gives 170 in the copy and leaves the height null in the insert.
    controller->AddPreset({"Рост", core::Variant(170), fpkAlways, true, false});
    controller->AddPreset({"Фамилия", core::Variant(std::string("Новый")), fpkAlways, false, true});
    // A fixed preset both sets the value and locks its field, as the check on IsFieldEnabled
    // shows. It applies to copies and inserts alike.
    controller->AddPreset({"Код", core::Variant(std::string("0301")), fpkFixed, true, true});
  });
  int defaultsAsked = 0;
  TScopedAppHandler defaults(evNewObjectDefaults, [&](core::TComEvent&) { ++defaultsAsked; });
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm&) {
                  // The source has a height of 180, so 170 shows that a copy preset overrides the
                  // copied value.
                  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 170);         // a copy preset
                  EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Иванов");  // an insert preset only
                  EXPECT_EQ(persons_->FieldByName("Код").AsString(), "0301");
                  EXPECT_FALSE(GetRecordController(persons_.get())->IsFieldEnabled("Код"));
                }));
  EXPECT_EQ(PerformRowCommand(*persons_, rcCopy), mrCancel);
  // A copy already has its values from the source, so the new object's defaults are not asked for;
  // the plain insert below asks for them once.
  EXPECT_EQ(defaultsAsked, 0);

  // A record inserted anew gets the insert presets and the new object's defaults.
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm&) {
                  EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Новый");
                  EXPECT_TRUE(persons_->FieldByName("Рост").IsNull());
                }));
  EXPECT_EQ(PerformRowCommand(*persons_, rcInsert), mrCancel);
  EXPECT_EQ(defaultsAsked, 1);
}

TEST_F(Cards, AHandlerThatAnswersTheCopyTakesItOverAndAFailingOneLeavesNoNewRecord) {
  TScopedAppHandler answer(evRecordDoubleExcludedFields, [](core::TComEvent& e) {
    // The handler fills the record itself and does not pass the event on, so the default copy does
    // not run and the surname stays null.
    e.DataAs<TRecordDoubleEvent>()->DataSet->FieldByName("Рост").set_Value(1);
    e.Handled = true;
  });
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm&) {
                  EXPECT_TRUE(persons_->FieldByName("Фамилия").IsNull());
                  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 1);
                }));
  EXPECT_EQ(PerformRowCommand(*persons_, rcCopy), mrCancel);

  // The first handler is still installed and would mark the event handled. This one gets its turn
  // all the same, because handlers installed later run first.
  TScopedAppHandler failing(evRecordDoubleExcludedFields,
                            [](core::TComEvent&) { throw core::EError("копирование запрещено"); });
  // The failure comes before a card is up, so it leaves the command as an exception instead of a
  // message, and the insert already begun is undone.
  EXPECT_THROW(PerformRowCommand(*persons_, rcCopy), core::EError);
  EXPECT_EQ(persons_->State(), dsBrowse);
  EXPECT_EQ(persons_->FieldByName("Фамилия").AsString(), "Иванов");
}

TEST_F(Cards, ADataSetMadeForACommandIsAnnouncedAsDerivedFromItsSource) {
  std::vector<std::pair<core::TWBaseClass*, core::TWBaseClass*>> derived;
  TScopedAppHandler watch(evObjectDerived, [&](core::TComEvent& e) {
    auto* data = e.DataAs<TObjectDerivedData>();
    derived.emplace_back(data->Source, data->Object);
    // What a derived object inherits is up to the handlers of this event; this one carries the
    // OWNER attribute over, and the card's script then finds it in the made dataset.
    data->Object->set_Attr("OWNER", data->Source->get_Attr("OWNER"));
  });
  persons_->set_Attr("OWNER", core::Variant(std::string("PERSONS")));

  // Nobody makes a dataset: the command runs on the source, which derives from nothing.
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel));
  PerformRowCommand(*persons_, rcView);
  EXPECT_TRUE(derived.empty());

  TDataSet* made = nullptr;
  core::TEventHandler make([&](core::TComEvent& e) {
    auto* data = e.DataAs<TCreateRowCommandDataSetEvent>();
    // Owned hands the new dataset over to the command, while Result only points at it. The plain
    // pointer kept in made is used by the script while the command is still running.
    data->Owned = OpenTable(connection_, "PERSONS");
    data->Result = made = data->Owned.get();
  });
  core::InstallEventHandler(persons_.get(), evCreateRowCommandDataSet, make);
  port_->Expect(TPromptKind::ModalForm, "PERSONS", TScriptedAnswer::Form(mrCancel, [&](TForm& form) {
                  EXPECT_EQ(dynamic_cast<tCommonViewEditForm&>(form).DataSet(), made);
                  EXPECT_EQ(made->get_Attr("OWNER").AsString(), "PERSONS");
                  // A copy into the made dataset takes the source's record.
                  EXPECT_EQ(made->State(), dsInsert);
                  EXPECT_EQ(made->FieldByName("Фамилия").AsString(), "Иванов");
                }));
  PerformRowCommand(*persons_, rcCopy);
  core::RemoveEventHandler(persons_.get(), evCreateRowCommandDataSet, make);
  ASSERT_EQ(derived.size(), 1u);
  // Just one pair was announced, with persons_ as its source; the rcView command earlier added
  // none because it ran on persons_ itself.
  EXPECT_EQ(derived[0].first, persons_.get());
  // The insert took place in the made dataset, so the source did not leave its browse state for
  // it.
  EXPECT_EQ(persons_->State(), dsBrowse);
}

// Virtual fields of a card: "РостТекст" stands for the record's "Рост", "Заметка" for
// nothing of the record.
class TCardHeightAsText : public TVirtualFieldsHandler {
 public:
  // Tells the base class which dataset holds the virtual fields; its fields can then be traced
  // back to this card's handler.
  TCardHeightAsText(tCommonViewEditForm& form, TDataSet& fields) : TVirtualFieldsHandler(form) {
    SetVirtualDataSet(fields);
  }
  // No values pass between the record and the virtual fields in this test, so both transfers are
  // empty; only the mapping of field specs below matters.
  void SetVirtualFields() override {}
  void SetFromVirtualFields() override {}
  dataschema::IFieldSpecPtr PartlyDisableRecordChange_GetFieldSpec(const TField& field) const override {
    // Answering with the spec of "Рост" makes any rule about that field apply to its virtual
    // counterpart. Other names go to the base class.
    if (field.FieldName() == "РостТекст") return GetDataSet()->FieldByName("Рост").Info().Spec;
    return TVirtualFieldsHandler::PartlyDisableRecordChange_GetFieldSpec(field);
  }
};

TEST_F(Cards, APartlyDisabledRecordChangeLocksTheRefusedFieldsAndTheVirtualFieldsStandingForThem) {
  ui_test::TMemoryTestDataSet fields(&connection_, {ui_test::TextField("РостТекст"), ui_test::TextField("Заметка")});
  fields.Open();
  auto card = std::make_unique<tCommonViewEditForm>(persons_.get(), nullptr, rcModify);
  card->AddHandler(std::make_unique<TCardHeightAsText>(*card, fields));
  // Each dataset has a controller of its own, and the locks on virtual fields are kept in the
  // second one, apart from those of the record.
  TDataSetRecordController& record = CreateRecordController(*persons_);
  TDataSetRecordController& virtuals = CreateRecordController(fields);
  // The predicate names what stays open: a field whose spec gives true remains enabled, the others
  // are locked. "РостТекст" is judged by the spec of "Рост", so it is locked as well.
  const auto onlyName = [](const dataschema::IFieldSpecPtr& spec) { return spec->Name() == "Фамилия"; };
  PartlyDisableRecordChange(*card, "Архив", onlyName);
  EXPECT_TRUE(record.IsFieldEnabled("Фамилия"));
  for (const char* locked : {"Рост", "Активен", "Вес"}) EXPECT_FALSE(record.IsFieldEnabled(locked)) << locked;
  EXPECT_FALSE(virtuals.IsFieldEnabled("РостТекст"));
  EXPECT_TRUE(virtuals.IsFieldEnabled("Заметка")) << "a virtual field of no record field stays free";
  // Another rule under the same reason replaces the first; another reason's lock stays.
  record.SetFieldEnabled(nullptr, "Другое", "Вес", false);
  // The reversed rule replaces the earlier locks held under "Архив": the surname is now locked,
  // while the height and its virtual counterpart are released.
  PartlyDisableRecordChange(*card, "Архив", [](const dataschema::IFieldSpecPtr& spec) { return spec->Name() != "Фамилия"; });
  EXPECT_FALSE(record.IsFieldEnabled("Фамилия"));
  EXPECT_TRUE(record.IsFieldEnabled("Рост"));
  EXPECT_FALSE(record.IsFieldEnabled("Вес"));
  EXPECT_TRUE(virtuals.IsFieldEnabled("РостТекст"));
  // Once the card is gone its handler no longer answers for the virtual fields.
  auto other = std::make_unique<tCommonViewEditForm>(persons_.get(), nullptr, rcModify);
  card.reset();
  // The first rule is applied again, through a card without the handler. "Рост" is locked once
  // more, but nothing ties "РостТекст" to it now, so that field stays as the second rule left it,
  // enabled.
  PartlyDisableRecordChange(*other, "Архив", onlyName);
  EXPECT_TRUE(virtuals.IsFieldEnabled("РостТекст"));
  EXPECT_FALSE(record.IsFieldEnabled("Рост"));
}

}  // namespace
