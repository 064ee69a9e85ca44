// The record controller: one per dataset, its presets, reasoned field marks, validators
// inside every post (refusals at the port, nothing written), the provisional save of a
// new record and its states, and the dataset-level required-field check.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "controller/reasons.h"
#include "core/events.h"
#include "memorydataset.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"

using namespace ui;
using namespace ui_test;
using dataschema::GetFieldSpecByTableNameAndFieldName;

namespace {

using Strings = std::vector<std::string>;

// Logs what it is asked; refuses a field (at the final check) or the record on request.
class TLogValidator : public TFieldValidator {
 public:
  // The log is held by reference and is written to even from the destructor, so it must outlive
  // the controller that owns the validator.
  TLogValidator(TDataSetRecordController& controller, Strings& log, std::string name, bool duringPrepost = true)
      : TFieldValidator(controller), log_(log), name_(std::move(name)), duringPrepost_(duringPrepost) {}
  ~TLogValidator() override { log_.push_back(name_ + " freed"); }

  // False keeps this validator out of the provisional save; the final post still asks it.
  bool IsValidationNeededDuringPrepost() const override { return duringPrepost_; }
  // The filter comes first, so a validator watching some other field neither logs nor refuses the
  // height. A check on leaving a field is logged but not refused, which leaves the refusal to the
  // final check.
  void DoValidateField(TField& field, bool inserting, bool onLeave) override {
    if (!watched_.empty() && field.FieldName() != watched_) return;
    log_.push_back(name_ + " " + field.FieldName() + (inserting ? " new" : " edited") +
                   (onLeave ? " leave" : " final"));
    // The null test stands before AsInteger, so an empty height passes and only an entered
    // negative one is refused.
    if (!onLeave && field.FieldName() == "Рост" && !field.IsNull() && field.AsInteger() < 0)
      throw EAbortValidation("Рост не может быть отрицательным.");
  }
  // The call is logged before the refusal, so a refused record check still shows in the log.
  void DoValidateRecord(TDataSet& dataSet) override {
    log_.push_back(name_ + " record");
    if (!refuseRecord_.empty()) throw EAbortValidation(refuseRecord_);
  }

  std::string watched_ = "Рост";  // "" logs every field
  std::string refuseRecord_;

 private:
  Strings& log_;
  std::string name_;
  bool duringPrepost_;
};

// Each test starts with one stored row, ID 1, "Иванов", height 180, and an open dataset on
// PERSONS. Row counts and stored heights below are measured against that row.
class RecordController : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    // The interaction port is swapped for the scripted one, and the previous one is kept so that
    // TearDown can put it back for later tests.
    previous_ = SetInteractionPort(port_);
    AddPerson(c_, 1, "Иванов", 180);
    ds_ = OpenTable(c_, "PERSONS");
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    // The dataset goes here and not with the fixture's members: freeing it frees its validators,
    // which write to log_, and log_ is declared later than ds_, so it would be destroyed before
    // it.
    ds_.reset();
    SetInteractionPort(previous_);
  }
  std::string Rows() { return c_.Scalar("SELECT COUNT(*) FROM PERSONS"); }
  // Reads the column from the database, not from the dataset's buffer, so it shows what was
  // written and not what is being entered. The native column name comes from the schema because
  // the query does not go through the dataset's fields.
  std::string StoredHeight(int id) {
    const std::string column = GetFieldSpecByTableNameAndFieldName(*TestSchema(), "PERSONS", "Рост")->NativeName();
    return c_.Scalar("SELECT " + column + " FROM PERSONS WHERE ID = " + std::to_string(id));
  }
  // Leaves the record in insert state with the weight empty; the caller decides whether to post,
  // save provisionally or cancel.
  void InsertPerson(int id, const std::string& name, const core::Variant& height) {
    ds_->Insert();
    ds_->FieldByName("ID").set_Value(id);
    ds_->FieldByName("Фамилия").set_Value(name);
    ds_->FieldByName("Рост").set_Value(height);
  }
  // Must be called before the post that is to be refused: it scripts the message box and its OK
  // answer in advance.
  void ExpectRefusal(const std::string& text) {
    port_->Expect(TPromptKind::MessageBox, text, TScriptedAnswer::Button(mrOk));
  }

  TTestConnection c_{TMode::Server};
  std::shared_ptr<TScriptedInteraction> port_ = std::make_shared<TScriptedInteraction>();
  std::shared_ptr<IInteractionPort> previous_;
  std::unique_ptr<TTestDataSet> ds_;
  Strings log_;
};

// ---- one controller per dataset -----------------------------------------------------

TEST_F(RecordController, IsMadeOnceAnnouncedAndFreedWithItsDataSet) {
  int announced = 0;
  // The creation event is the place to attach validators, since it hands over the new controller.
  // The handler is installed for the application and captures locals of this test, so it has to be
  // removed before the test ends.
  core::TEventHandler created([&](core::TComEvent& e) {
    ++announced;
    CreateValidator<TLogValidator>(*e.DataAs<TDataSetRecordController>(), log_, "v");
  });
  core::InstallAppEventHandler(evRecordControllerCreated, created);
  // Looking a controller up does not make one; only CreateRecordController does.
  EXPECT_EQ(GetRecordController(ds_.get()), nullptr);
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  // The second call returns the existing controller without announcing it again, which is why one
  // announcement and one validator are counted below.
  EXPECT_EQ(&CreateRecordController(*ds_), &rc);
  EXPECT_EQ(GetRecordController(ds_.get()), &rc);
  auto other = OpenTable(c_, "PERSONS");
  EXPECT_EQ(GetRecordController(other.get()), nullptr);
  core::RemoveAppEventHandler(evRecordControllerCreated, created);
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(rc.Validators().size(), 1u);
  ds_.reset();
  EXPECT_EQ(log_, Strings{"v freed"});
}

// ---- validators in the post ---------------------------------------------------------

TEST_F(RecordController, ARefusalOnPostWritesNothingRunsNoTriggerAndShowsTheMessage) {
  int triggers = 0;
  // The handler counts and then passes the event on, so the trigger chain behind it still runs. A
  // count of zero after the refusal shows that validation comes before the table triggers.
  Supports<ITriggerRegistry>(&c_)->RegisterTableTrigger("PERSONS", core::TEventHandler([&](core::TComEvent& e) {
                                                          ++triggers;
                                                          core::PassEvent(e);
                                                        }));
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  CreateValidator<TLogValidator>(rc, log_, "v");
  InsertPerson(2, "Петров", -1);
  ExpectRefusal("Рост не может быть отрицательным.");
  // The controller's Post turns a refusal into a message at the port and the answer false. The
  // record stays in insert state with its values, so it can be corrected.
  EXPECT_FALSE(rc.Post());
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(ds_->FieldByName("Фамилия").AsString(), "Петров");
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(triggers, 0);
  // A direct post of the dataset goes through the same checks.
  EXPECT_THROW(ds_->Post(), EAbortValidation);
  EXPECT_EQ(Rows(), "1");

  // Correcting the one refused field is enough; the other values are still in the record, and the
  // trigger now runs once.
  ds_->FieldByName("Рост").set_Value(170);
  EXPECT_TRUE(rc.Post());
  EXPECT_EQ(Rows(), "2");
  EXPECT_EQ(triggers, 1);
  EXPECT_EQ(ds_->State(), dsBrowse);
}

TEST_F(RecordController, TheFinalCheckValidatesChangedFieldsOfAnEditAndEveryFieldOfANewRecord) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  auto& v = CreateValidator<TLogValidator>(rc, log_, "v");
  // An empty filter logs every field the validator is asked about, so the lists below show which
  // fields the controller picks.
  v.watched_.clear();
  // The answer takes "Код" out of the checks for a new record, and Handled marks the question as
  // settled. That is why "Код" is missing from the insert list while fields nobody filled, such as
  // "Активен", are in it.
  core::InstallEventHandler(&rc, evNeedValidateFieldForInsert, core::TEventHandler([](core::TComEvent& e) {
    auto* q = e.DataAs<TFieldQuestion>();
    if (q->Field->FieldName() != "Код") return;
    q->Answer = false;
    e.Handled = true;
  }));
  ds_->Edit();
  ds_->FieldByName("Вес").set_Value(80.5);
  ds_->FieldByName("Фамилия").set_Value("Иванов");  // the same text: not a change
  // An explicit check of a single field counts as leaving it, so the weight is logged twice: once
  // here and once in the post.
  rc.ValidateField(ds_->FieldByName("Вес"));
  ASSERT_TRUE(rc.Post());
  EXPECT_EQ(log_, (Strings{"v Вес edited leave", "v Вес edited final", "v record"}));

  log_.clear();
  InsertPerson(2, "Петров", 170);
  ASSERT_TRUE(rc.Post());
  // For a new record the fields are checked whether or not they were set: the weight and the dates
  // were left empty and still appear. The record check follows the last field.
  EXPECT_EQ(log_, (Strings{"v ID new final", "v Фамилия new final", "v Рост new final", "v Активен new final",
                           "v ДатаРожд new final", "v ВремяВх new final", "v Вес new final", "v record"}));
}

TEST_F(RecordController, ValidateRecordHandlersRunAroundTheOwnChecksAndMayRefuse) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  auto& v = CreateValidator<TLogValidator>(rc, log_, "v");
  bool refuse = false;
  // The controller's own field and record checks run inside PassEvent, so code before it precedes
  // them and code after it sees a record they have accepted. Throwing from here refuses the post
  // just as a validator does.
  core::InstallEventHandler(&rc, evValidateRecord, core::TEventHandler([&](core::TComEvent& e) {
    log_.push_back("handler before");
    core::PassEvent(e);
    log_.push_back("handler after");
    EXPECT_EQ(e.DataAs<TDataSet>(), ds_.get());
    if (refuse) throw EAbortValidation("Запись не прошла проверку.");
  }));
  ds_->Edit();
  ds_->FieldByName("Рост").set_Value(181);
  ASSERT_TRUE(rc.Post());
  EXPECT_EQ(log_, (Strings{"handler before", "v Рост edited final", "v record", "handler after"}));

  refuse = true;
  ds_->Edit();
  ds_->FieldByName("Рост").set_Value(182);
  ExpectRefusal("Запись не прошла проверку.");
  EXPECT_FALSE(rc.Post());
  // The refusal came after the own checks had passed, and still the 182 was not written.
  EXPECT_EQ(StoredHeight(1), "181");

  // A refusal of the record check itself.
  refuse = false;
  // The refused edit is still open with height 182, so the next Post tries the same record again.
  // This time the validator's record check throws inside PassEvent.
  v.refuseRecord_ = "Не заполнен раздел.";
  ExpectRefusal("Не заполнен раздел.");
  EXPECT_FALSE(rc.Post());
  EXPECT_EQ(ds_->State(), dsEdit);
}

// ---- the provisional save of a new record -------------------------------------------

TEST_F(RecordController, PrePostLeavesOutValidatorsThatDoNotWantItAndTheFinalPostRunsThem) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  CreateValidator<TLogValidator>(rc, log_, "always");
  CreateValidator<TLogValidator>(rc, log_, "later", false);
  Strings states;
  // The two handlers record the state as others see it during a post. The provisional save shows 1
  // both before and after; the final post shows 2 before and 0 after, so an after-post handler can
  // tell a provisional save from a finished one.
  core::InstallEventHandler(ds_.get(), evDataSetBeforePost, core::TEventHandler([&](core::TComEvent&) {
                              states.push_back("before " + std::to_string(rc.PrePostState()));
                            }));
  core::InstallEventHandler(ds_.get(), evDataSetAfterPost, core::TEventHandler([&](core::TComEvent&) {
                              states.push_back("after " + std::to_string(rc.PrePostState()));
                            }));
  InsertPerson(2, "Петров", 170);
  rc.PrePost();
  // "later" is left out of the field check and of the record check alike.
  EXPECT_EQ(log_, (Strings{"always Рост new final", "always record"}));
  EXPECT_EQ(rc.PrePostState(), ppsPosted);
  // The row is stored, but the controller reopens it for editing so that entry can go on without a
  // visible break.
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(Rows(), "2");  // the record exists while it is still being entered

  log_.clear();
  ds_->FieldByName("Рост").set_Value(171);
  ASSERT_TRUE(rc.Post());
  // Still a new record for the validators: every field is checked, "later" included.
  EXPECT_EQ(log_, (Strings{"always Рост new final", "later Рост new final", "always record", "later record"}));
  EXPECT_EQ(rc.PrePostState(), ppsNone);
  EXPECT_EQ(states, (Strings{"before 1", "after 1", "before 2", "after 0"}));
  EXPECT_EQ(StoredHeight(2), "171");
}

TEST_F(RecordController, ARefusedFinalPostOfAProvisionalRecordKeepsItProvisional) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  CreateValidator<TLogValidator>(rc, log_, "v");
  InsertPerson(2, "Петров", 170);
  rc.PrePost();
  ds_->FieldByName("Рост").set_Value(-5);
  ExpectRefusal("Рост не может быть отрицательным.");
  EXPECT_FALSE(rc.Post());
  // The row from the provisional save stays as it was, with 170, and the state is kept, so the
  // record can still be corrected and posted or cancelled as a new one.
  EXPECT_EQ(rc.PrePostState(), ppsPosted);
  EXPECT_EQ(StoredHeight(2), "170");
}

TEST_F(RecordController, ARefusedPrePostRaisesWithTheRecordStillBeingInserted) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  CreateValidator<TLogValidator>(rc, log_, "v");
  InsertPerson(2, "Петров", -1);
  // Unlike Post, PrePost lets the refusal out as an exception and shows nothing at the port. The
  // state falls back to none and the insert stays open.
  EXPECT_THROW(rc.PrePost(), EAbortValidation);
  EXPECT_EQ(ds_->State(), dsInsert);
  EXPECT_EQ(rc.PrePostState(), ppsNone);
  EXPECT_EQ(Rows(), "1");
  // Without validation the same record is saved provisionally.
  log_.clear();
  // The same height of -1 is now stored, because the argument false leaves the validators out
  // altogether.
  rc.PrePost(false);
  EXPECT_EQ(log_, Strings{});
  EXPECT_EQ(Rows(), "2");
  EXPECT_THROW(rc.PrePost(), core::EContractFailed);  // only a new record
}

TEST_F(RecordController, CancelDeletesAProvisionalRecordAndKeepsOthers) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  InsertPerson(2, "Петров", 170);
  rc.PrePost();
  ASSERT_EQ(Rows(), "2");
  // The row already exists in the database, so cancelling has to delete it and not merely drop the
  // buffer: the count goes from 2 back to 1.
  rc.Cancel();
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(rc.PrePostState(), ppsNone);
  EXPECT_EQ(ds_->State(), dsBrowse);

  // For a record that was stored before the edit, Cancel only discards the changes; the row
  // remains and keeps its 180.
  ds_->Edit();
  ds_->FieldByName("Рост").set_Value(1);
  rc.Cancel();
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(StoredHeight(1), "180");
}

TEST_F(RecordController, PreparesARecordOnOpenInsertAndPostButNotInsideThePrePost) {
  // The fixture opens the dataset before any controller exists. It is closed here so that the
  // controller is present at the next opening and that event can be counted.
  ds_->Close();
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  int prepared = 0;
  core::InstallEventHandler(&rc, evPrepareRecord, core::TEventHandler([&](core::TComEvent&) { ++prepared; }));
  ds_->Open();
  EXPECT_EQ(prepared, 1);
  InsertPerson(2, "Петров", 170);
  EXPECT_EQ(prepared, 2);
  rc.PrePost();
  // The count stays at 2 although a provisional save posts and reopens the record; only the final
  // post raises it to 3.
  EXPECT_EQ(prepared, 2);
  ASSERT_TRUE(rc.Post());
  EXPECT_EQ(prepared, 3);
}

// ---- fields: reasons, required marks, questions -------------------------------------

TEST_F(RecordController, FieldReasonsHoldTheFieldDisabledUntilTheLastGoes) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  // A field's reasons follow the same rules as a control's: they are named, a repeated one counts
  // once, and the null owner means that it must be removed explicitly. Here "A" is given twice and
  // goes with one removal, leaving "B".
  rc.SetFieldEnabled(nullptr, "A", "Рост", false);
  rc.SetFieldEnabled(nullptr, "B", "рост", false);  // the dataset's field, whatever the case
  rc.SetFieldEnabled(nullptr, "A", "Рост", false);
  EXPECT_EQ(rc.FieldDisabledReasons("Рост"), (Strings{"A", "B"}));
  rc.SetFieldEnabled(nullptr, "A", "Рост", true);
  EXPECT_FALSE(rc.IsFieldEnabled("Рост"));
  rc.SetFieldEnabled(nullptr, "B", "Рост", true);
  EXPECT_TRUE(rc.IsFieldEnabled("Рост"));
  // Enabling with a reason that is not held changes nothing, so a rule can release its hold
  // without asking first.
  rc.SetFieldEnabled(nullptr, "A", "Рост", true);
  EXPECT_TRUE(rc.IsFieldEnabled("Рост"));
  EXPECT_TRUE(rc.IsFieldEnabled("Вес"));

  auto owner = std::make_unique<core::TWBaseClass>();
  // Only the weight's reason is tied to the owner; the reason on "Фамилия" has none and survives
  // the owner's end.
  rc.SetFieldEnabled(owner.get(), "C", "Вес", false);
  rc.SetFieldEnabled(nullptr, "D", "Фамилия", false);
  owner.reset();
  EXPECT_TRUE(rc.IsFieldEnabled("Вес"));
  EXPECT_FALSE(rc.IsFieldEnabled("Фамилия"));
  EXPECT_THROW(rc.SetFieldEnabled(nullptr, "E;F", "Вес", false), EReasonError);
  EXPECT_TRUE(rc.IsFieldEnabled("Вес"));

  // A field the program sets is not the person's to edit.
  core::InstallEventHandler(&rc, evIsFieldSetByProgram, core::TEventHandler([](core::TComEvent& e) {
    auto* q = e.DataAs<TFieldNameQuestion>();
    if (q->FieldName != "Код") return;
    q->Answer = true;
    e.Handled = true;
  }));
  EXPECT_FALSE(rc.IsFieldEnabled("Код"));
  EXPECT_TRUE(rc.IsFieldEnabled("Вес"));
}

TEST_F(RecordController, AFieldRequiredByAlgorithmIsRefusedEmptyUnlessItIsNotTheUsersToFill) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  bool filledOnPost = false;
  // The handler changes the answer for the weight alone, and only while the flag is set, which
  // lets one handler serve the whole table of cases.
  core::InstallEventHandler(&rc, evIsFieldFilledOnPost, core::TEventHandler([&](core::TComEvent& e) {
    auto* q = e.DataAs<TFieldQuestion>();
    if (q->Field->FieldName() == "Вес") q->Answer = filledOnPost;
  }));
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
    bool refused;
  };
  auto& weight = ds_->FieldByName("Вес");
  // InsertPerson leaves the weight empty, so the mark would refuse every case. The last four each
  // lift the refusal in a different way: field disabled, read-only, filled during the post, or
  // mark withdrawn under the same reason "R" that set it.
  const Case cases[] = {
      {"marked", [] {}, [] {}, true},
      {"disabled", [&] { rc.SetFieldEnabled(nullptr, "X", "Вес", false); },
       [&] { rc.SetFieldEnabled(nullptr, "X", "Вес", true); }, false},
      {"read-only", [&] { weight.SetReadOnly(true); }, [&] { weight.SetReadOnly(false); }, false},
      {"filled on post", [&] { filledOnPost = true; }, [&] { filledOnPost = false; }, false},
      {"mark removed", [&] { rc.SetFieldRequiredByAlg(nullptr, "R", "Вес", false); },
       [&] { rc.SetFieldRequiredByAlg(nullptr, "R", "Вес", true); }, false},
  };
  rc.SetFieldRequiredByAlg(nullptr, "R", "Вес", true);
  EXPECT_TRUE(rc.IsFieldRequiredByAlg("Вес"));
  int id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertPerson(id, "Петров", 170);
    c.arrange();
    if (c.refused) ExpectRefusal("Поле \"Вес\" должно быть заполнено.");
    EXPECT_EQ(rc.Post(), !c.refused);
    // A refused record is still open and has to be cancelled, otherwise it would run into the next
    // case's insert.
    if (c.refused) rc.Cancel();
    c.undo();
    ++id;
  }
  // One row from the fixture and four accepted cases out of five: 1 + 4 = 5.
  EXPECT_EQ(Rows(), "5");
}

// ---- presets ------------------------------------------------------------------------

TEST_F(RecordController, PresetsFollowTheirKindAndFlags) {
  // The new object's defaults come first; the controller's presets have the last word.
  core::TEventHandler defaults([](core::TComEvent& e) {
    auto* data = e.DataAs<TNewObjectDefaultsData>();
    if (data->DataSet->GetTableName() == "PERSONS") data->Presets->push_back({"Рост", 150, fpkAlways});
  });
  core::InstallAppEventHandler(evNewObjectDefaults, defaults);
  struct Case {
    TFieldPreset preset;
    bool copy;
    std::string height, name;
    bool heightEnabled;
  };
  // The first flag after the kind allows a preset for copies and the second for new records. With
  // 150 already set by the defaults, fpkIfEmpty leaves it, while fpkAlways and fpkFixed replace it
  // with 170, and fpkFixed also disables the field. A preset for a field that does not exist is
  // passed over.
  const Case cases[] = {
      {{"Рост", 170, fpkIfEmpty}, false, "150", "", true},
      {{"Рост", 170, fpkAlways}, false, "170", "", true},
      {{"Рост", 170, fpkFixed}, false, "170", "", false},
      {{"Фамилия", "Петров", fpkIfEmpty}, false, "150", "Петров", true},
      {{"Фамилия", "Петров", fpkAlways, false, false}, false, "150", "", true},
      {{"Нет", 1, fpkAlways}, false, "150", "", true},
      // A copy: the copied values stay unless a preset asks for copies.
      {{"Фамилия", "Копия", fpkAlways, true, false}, true, "180", "Копия", true},
      {{"Фамилия", "Копия", fpkAlways, false, true}, true, "180", "Иванов", true},
      {{"Рост", 170, fpkIfEmpty, true, true}, true, "180", "Иванов", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset.FieldName + " kind " + std::to_string(c.preset.Kind) + (c.copy ? " copy" : ""));
    // A fresh dataset brings a fresh controller, so presets and disabled fields do not pile up
    // from case to case.
    auto ds = OpenTable(c_, "PERSONS");
    TDataSetRecordController& rc = CreateRecordController(*ds);
    rc.AddPreset(c.preset);
    if (c.copy) {
      // The values are read before Insert, which moves to a new record and applies the presets for
      // new ones. Writing them back then overwrites those presets, and ApplyPresets(true) applies
      // the ones for copies on top.
      const int height = ds->FieldByName("Рост").AsInteger();
      const std::string name = ds->FieldByName("Фамилия").AsString();
      ds->Insert();
      ds->FieldByName("Рост").set_Value(height);
      ds->FieldByName("Фамилия").set_Value(name);
      rc.ApplyPresets(true);
    } else {
      ds->Insert();
    }
    EXPECT_EQ(ds->FieldByName("Рост").AsString(), c.height);
    EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), c.name);
    EXPECT_EQ(rc.IsFieldEnabled("Рост"), c.heightEnabled);
    ds->Cancel();
  }
  // The handler belongs to the application and would otherwise go on adding 150 to new PERSONS
  // records in later tests.
  core::RemoveAppEventHandler(evNewObjectDefaults, defaults);
}

// The presets the dataset's own handlers list come last and only for new records.
TEST_F(RecordController, TheDataSetsOwnPresetsHaveTheLastWord) {
  auto ds = OpenTable(c_, "PERSONS");
  TDataSetRecordController& rc = CreateRecordController(*ds);
  rc.AddPreset({"Рост", 170, fpkAlways});
  // These presets are applied after the controller's, so 170 becomes 190. The name is still empty
  // at that point, which lets its fpkIfEmpty preset through.
  core::InstallEventHandler(ds.get(), evDataSetGetFieldPresets, core::TEventHandler([&](core::TComEvent& e) {
                              auto* data = e.DataAs<TNewObjectDefaultsData>();
                              EXPECT_EQ(data->DataSet, ds.get());
                              data->Presets->push_back({"Рост", 190, fpkAlways});
                              data->Presets->push_back({"Фамилия", "Сидоров", fpkIfEmpty});
                            }));
  ds->Insert();
  EXPECT_EQ(ds->FieldByName("Рост").AsString(), "190");
  EXPECT_EQ(ds->FieldByName("Фамилия").AsString(), "Сидоров");
  ds->Cancel();
  // Another dataset of the table is not asked.
  auto other = OpenTable(c_, "PERSONS");
  // The handler was installed on the first dataset, not on the table, so the controller's own 170
  // stands here.
  CreateRecordController(*other).AddPreset({"Рост", 170, fpkAlways});
  other->Insert();
  EXPECT_EQ(other->FieldByName("Рост").AsString(), "170");
  other->Cancel();
}

// A fixed preset holds its field for the record it was applied to; whatever ends that
// record frees the field, and reasons other rules hold stay.
TEST_F(RecordController, AFixedPresetDisablesItsFieldOnlyForItsOwnRecord) {
  TDataSetRecordController& rc = CreateRecordController(*ds_);
  // The context fixes the height and the weight of the next new record only.
  bool fixNext = false;
  // The flag works once: the handler clears it as it answers, so a later insert within the same
  // case gets no preset and must find the height enabled.
  core::InstallEventHandler(ds_.get(), evDataSetGetFieldPresets, core::TEventHandler([&](core::TComEvent& e) {
                              if (!fixNext) return;
                              fixNext = false;
                              auto* data = e.DataAs<TNewObjectDefaultsData>();
                              data->Presets->push_back({"Рост", 175, fpkFixed});
                              data->Presets->push_back({"Вес", 70, fpkFixed});
                            }));
  // The weight is held by another rule as well.
  rc.SetFieldEnabled(nullptr, "Другое", "Вес", false);
  struct Case {
    const char* name;
    std::function<void()> end;  // ends the record the preset was applied to
  };
  int id = 2;
  const Case cases[] = {
      {"the insert is cancelled", [&] { ds_->Cancel(); }},
      {"the controller cancels", [&] { rc.Cancel(); }},
      {"a provisional record is cancelled",
       [&] {
         // The provisional save posts and reopens the row, but to the controller it is the same
         // record, so the hold must not be dropped here.
         rc.PrePost();
         EXPECT_FALSE(rc.IsFieldEnabled("Рост"));  // still the same record
         rc.Cancel();
       }},
      {"the stored record is left",
       [&] {
         // Posting alone does not free the field, since the dataset still stands on the record;
         // moving away does.
         ASSERT_TRUE(rc.Post());
         EXPECT_FALSE(rc.IsFieldEnabled("Рост"));  // the stored record is still the current one
         ds_->First();
       }},
      {"the next record is inserted without the preset",
       [&] {
         ASSERT_TRUE(rc.Post());
         // The second insert gets no preset, so after it nothing may remain of the hold from the
         // record before.
         ds_->Insert();
         ds_->Cancel();
       }},
      {"the dataset is reopened",
       [&] {
         ds_->Cancel();
         ds_->Close();
         ds_->Open();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixNext = true;
    ds_->Insert();
    // Some cases leave their row stored, so the ID goes up each time and cannot collide with an
    // earlier one.
    ds_->FieldByName("ID").set_Value(id++);
    ds_->FieldByName("Фамилия").set_Value(std::string("Петров"));
    ASSERT_EQ(ds_->FieldByName("Рост").AsInteger(), 175);
    EXPECT_FALSE(rc.IsFieldEnabled("Рост"));
    // The controller holds the field under the reason "preset", beside the reasons given by other
    // rules. When the record ends, only that entry goes.
    EXPECT_EQ(rc.FieldDisabledReasons("Вес"), (Strings{"Другое", "preset"}));
    c.end();
    EXPECT_TRUE(rc.IsFieldEnabled("Рост"));
    EXPECT_EQ(rc.FieldDisabledReasons("Вес"), (Strings{"Другое"}));
    if (ds_->State() != dsBrowse) ds_->Cancel();
    // A record inserted without the preset is free as well.
    ds_->Insert();
    EXPECT_TRUE(rc.IsFieldEnabled("Рост"));
    ds_->Cancel();
  }
  // The other rule's hold on the weight outlasted every one of those records.
  EXPECT_FALSE(rc.IsFieldEnabled("Вес"));
}

// ---- dataset-level checks -----------------------------------------------------------

TEST(RecordChecks, CheckRequiredFieldsNamesTheFirstRealGapAndChangesNothing) {
  // Defaults describe an ordinary table field without a caption; an empty table name makes a field
  // that belongs to no table.
  auto field = [](const std::string& name, bool required, const std::string& caption = {},
                  const std::string& table = "T") {
    TFieldInfo info = TextField(name);
    info.Required = required;
    info.Caption = caption;
    info.TableName = table;
    return info;
  };
  TTestConnection c;
  c.Connect();
  // The fields ahead of "Gap" are passed over, each for its own reason: "Calc" has no table, "RO"
  // is read-only, "Dis" is disabled and "Opt" is not required. "Alg" is required only by the mark
  // set on the controller.
  TMemoryTestDataSet ds(&c, {field("Calc", true, "", ""), field("RO", true), field("Dis", true), field("Opt", false),
                             field("Gap", true, "Пропуск"), field("Имя", true, "Имя лица"), field("Alg", false)});
  ds.Open();
  ds.FieldByName("RO").SetReadOnly(true);
  TDataSetRecordController& rc = CreateRecordController(ds);
  rc.SetFieldEnabled(nullptr, "lock", "Dis", false);
  rc.SetFieldRequiredByAlg(nullptr, "alg", "Alg", true);
  ds.Insert();
  struct Step {
    const char* fill;
    std::string error;
  };
  // Each step fills the field the previous one complained about, so the next gap in field order is
  // named. The message uses the caption, as in "Пропуск" for "Gap", and the field name where there
  // is no caption, as for "Alg".
  const Step steps[] = {
      {nullptr, "Поле \"Пропуск\" должно быть заполнено."},
      {"Gap", "Поле \"Имя лица\" должно быть заполнено."},
      {"Имя", "Поле \"Alg\" должно быть заполнено."},
      {"Alg", "<no exception>"},
  };
  for (const Step& s : steps) {
    if (s.fill) ds.FieldByName(s.fill).set_Value("x");
    EXPECT_EQ(MessageOf<core::EError>([&] { CheckRequiredFields(ds); }), s.error);
    EXPECT_EQ(ds.State(), dsInsert);
  }
  // The fields passed over are still empty, so the check succeeded by skipping them and not by
  // filling them in.
  EXPECT_TRUE(ds.FieldByName("Calc").IsNull());
  EXPECT_TRUE(ds.FieldByName("Opt").IsNull());
  EXPECT_EQ(ds.Writes(), 0);
  ds.Cancel();
}

TEST(RecordChecks, TheInsertByAlgorithmMarkIsATrueAttribute) {
  // The dataset is neither connected nor opened: the mark is an attribute of the object and needs
  // no data.
  TMemoryTestDataSet ds(nullptr, {TextField("A")});
  EXPECT_FALSE(IsInsertByAlg(ds));
  SetInsertByAlg(ds, true);
  EXPECT_TRUE(IsInsertByAlg(ds));
  EXPECT_EQ(ds.get_Attr("5EHXVWX08"), core::Variant(true));
  // The value counts and not the mere presence: an attribute holding false reads as no mark.
  // Clearing through SetInsertByAlg removes the attribute altogether, and clearing again is
  // harmless.
  ds.set_Attr("5EHXVWX08", core::Variant(false));
  EXPECT_FALSE(IsInsertByAlg(ds));
  SetInsertByAlg(ds, false);
  EXPECT_FALSE(ds.HasAttr("5EHXVWX08"));
  SetInsertByAlg(ds, false);
  EXPECT_FALSE(ds.HasAttr("5EHXVWX08"));
}

}  // namespace
