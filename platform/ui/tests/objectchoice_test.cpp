// Edit frames and record choices at work: the frame's reset and its controller's new
// control, the named requests of a choice and what choosing a record does, and the
// field value-change notifier of a dataset or data source.
#include "ui/objectchoice.h"

#include <gtest/gtest.h>

#include "core/events.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/relatedvaluenotifier.h"
#include "ui/scriptedinteraction.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;
using namespace stmtree;

namespace {

// A handler of one event on one object (nullptr: application) for the length of a test.
class TChoiceScopedHandler {
 public:
  TChoiceScopedHandler(core::TWBaseClass* object, std::string id, core::TEventFunction fn)
      : object_(object), id_(std::move(id)), handler_(std::move(fn)) {
    core::InstallEventHandler(object_, id_, handler_);
  }
  ~TChoiceScopedHandler() { core::RemoveEventHandler(object_, id_, handler_); }

 private:
  core::TWBaseClass* object_;
  std::string id_;
  core::TEventHandler handler_;
};

// A form with a data source on PERSONS (in edit) and a choice of JOURNAL.ID into "Рост".
class Choices : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    previousPort_ = SetInteractionPort(port_);
    connection_.Connect();
    AddPerson(connection_, 1, "Иванов", 180);
    for (int id : {10, 20, 30})
      connection_.Exec("INSERT INTO JOURNAL VALUES (" + std::to_string(id) + ", 'T" + std::to_string(id) + "', " +
                       std::to_string(id % 20) + ")");
    persons_ = OpenTable(connection_, "PERSONS");
    persons_->Edit();
    form_.Root().Add(std::make_unique<TDataSourceComponent>("Src"))->LinkedDataSet = persons_.get();
    choice_ = form_.Root().Add(std::make_unique<TDBObjectChoice>("Choice_Height"));
    choice_->Caption = "Журнал";
    choice_->DataSourceName = "Src";
    choice_->FieldName = "Рост";
    choice_->TableName = "JOURNAL";
    choice_->KeyField = "ID";
  }
  void TearDown() override {
    persons_->Cancel();
    EXPECT_EQ(port_->Problems(), "");
    SetInteractionPort(previousPort_);
  }
  // Expects the choice form and answers it standing on the row with that key (0: OK
  // without moving, -1: cancel); offered receives the keys the browser showed.
  void ExpectChoice(int key, std::vector<int>* offered = nullptr) {
    port_->Expect(TPromptKind::ModalForm, "Журнал",
                  TScriptedAnswer::Form(key < 0 ? mrCancel : mrOk, [key, offered](TForm& form) {
                    auto* browser = form.FindComponentAs<TTableBrowser>("TableBrowser");
                    ASSERT_NE(browser, nullptr);
                    TDataSet& rows = *browser->DataSet();
                    if (offered)
                      for (rows.First(); !rows.Eof(); rows.Next())
                        offered->push_back(static_cast<int>(rows.FieldByName("ID").AsInteger()));
                    if (key <= 0) return;
                    for (rows.First(); !rows.Eof(); rows.Next())
                      if (rows.FieldByName("ID").AsInteger() == key) return;
                  }));
  }

  std::shared_ptr<TScriptedInteraction> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  TTestConnection connection_;
  std::unique_ptr<TTestDataSet> persons_;
  TForm form_;
  TDBObjectChoice* choice_ = nullptr;
};

TEST_F(Choices, ResetControlAnnouncesTheControllerAndTheChoice) {
  std::vector<std::string> seen;
  TDBInputController* announcedBy = nullptr;
  TChoiceScopedHandler prepare(nullptr, evDBObjectChoicePrepare, [&](core::TComEvent& e) {
    EXPECT_EQ(e.DataAs<TDBObjectChoice>(), choice_);
    seen.push_back("55KF8CDYN");
  });
  TChoiceScopedHandler reset(choice_, evEditFrameResetControl, [&](core::TComEvent&) {
    seen.push_back("3DVQ3H8SQ");
    announcedBy = choice_->InputController();
  });
  choice_->ResetControl();
  EXPECT_EQ(seen, (std::vector<std::string>{"55KF8CDYN", "3DVQ3H8SQ"}));
  auto* controller = dynamic_cast<TDBObjectChoiceController*>(choice_->InputController());
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(announcedBy, controller);
  EXPECT_EQ(controller->Choice(), choice_);

  // A plain frame gets a plain controller; its new control is announced on it.
  auto* frame = form_.Root().Add(std::make_unique<TDBEditFrame>("EF"));
  TComponent* newControl = nullptr;
  TChoiceScopedHandler watch(frame, evEditFrameResetControl, [&](core::TComEvent&) {
    TDBInputController* c = frame->InputController();
    EXPECT_STREQ(c->ClassName(), "TDBInputController");
    EXPECT_EQ(c->Control(), frame);
    auto* other = form_.Root().Add(std::make_unique<TDBEdit>("Other"));
    TChoiceScopedHandler news(c, evInputControllerNewControl,
                        [&](core::TComEvent& e) { newControl = static_cast<TComponent*>(e.Data); });
    c->SetControl(other);
  });
  frame->ResetControl();
  EXPECT_EQ(newControl, form_.FindComponent("Other"));
}

TEST_F(Choices, NamedRequestsAreAddedReplacedAndRemovedAndRestrictTheChoice) {
  choice_->SetRequest("big", Compare(QRName("t", "ID"), coGreat, Value(10)));
  choice_->SetRequest("odd", Compare(QRName("t", "Операция"), coEqual, Value(0)));
  EXPECT_EQ(choice_->Requests().size(), 2u);
  std::vector<int> offered;
  ExpectChoice(0, &offered);
  choice_->EllipsisClick();
  EXPECT_EQ(offered, std::vector<int>{20});  // ID > 10 and Операция = 0

  choice_->SetRequest("odd", Compare(QRName("t", "Операция"), coEqual, Value(10)));  // replaces
  EXPECT_EQ(choice_->Requests().size(), 2u);
  offered.clear();
  ExpectChoice(0, &offered);
  choice_->EllipsisClick();
  EXPECT_EQ(offered, std::vector<int>{30});

  EXPECT_TRUE(choice_->RemoveRequest("odd"));
  EXPECT_FALSE(choice_->RemoveRequest("odd"));
  offered.clear();
  ExpectChoice(0, &offered);
  choice_->EllipsisClick();
  EXPECT_EQ(offered, (std::vector<int>{20, 30}));

  choice_->SetRequest("big", nullptr);  // a null request removes too
  EXPECT_EQ(choice_->CompositeRequest(), nullptr);
  offered.clear();
  ExpectChoice(0, &offered);
  choice_->EllipsisClick();
  EXPECT_EQ(offered, (std::vector<int>{10, 20, 30}));
}

TEST_F(Choices, ChoosingARecordSetsTheKeyFieldAndFiresItsEvents) {
  std::vector<std::string> events;
  TChoiceScopedHandler browserApp(nullptr, evPrepareChoiceBrowser, [&](core::TComEvent& e) {
    auto* prepare = e.DataAs<TPrepareChoiceBrowserEvent>();
    EXPECT_EQ(prepare->Choice, choice_);
    EXPECT_FALSE(prepare->Browser->DataSet()->Active());
    events.push_back("BTPYXVESC");
  });
  TChoiceScopedHandler browser(choice_, evChoicePrepareChoiceBrowser,
                         [&](core::TComEvent&) { events.push_back("4HKQ1RKC"); });
  TChoiceScopedHandler key(choice_, evChoiceValidateKeyValue, [&](core::TComEvent& e) {
    events.push_back("IWTFNQ1N4=" + e.DataAs<TChoiceKeyValueEvent>()->KeyValue.AsString());
  });
  TChoiceScopedHandler validate(choice_, evChoiceValidateField, [&](core::TComEvent& e) {
    events.push_back("JKSWYD1H9=" + e.DataAs<TChoiceValidateFieldEvent>()->Chosen->FieldByName("Таблица").AsString());
  });
  std::vector<tdbchEventProperties> reports;
  SetDBInputControlChangeNotify(&form_.Root(), "PERSONS", "Рост",
                                [&](tDBInputControlChangeNotify&, tdbchEventProperties p) { reports.push_back(p); });

  ExpectChoice(20);
  EXPECT_TRUE(choice_->EllipsisClick());
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 20);
  EXPECT_EQ(events, (std::vector<std::string>{"BTPYXVESC", "4HKQ1RKC", "IWTFNQ1N4=20", "JKSWYD1H9=T20"}));
  EXPECT_EQ(reports, std::vector<tdbchEventProperties>{ceValueChanged | ceChangedByControl});

  // Cancelled: nothing chosen, nothing reported.
  reports.clear();
  ExpectChoice(-1);
  EXPECT_FALSE(choice_->EllipsisClick());
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 20);
  EXPECT_TRUE(reports.empty());

  // The Delete key clears the value and is reported; another key is not.
  choice_->KeyDown(kKeyDelete, 1);  // with a modifier
  EXPECT_FALSE(persons_->FieldByName("Рост").IsNull());
  choice_->KeyDown(kKeyDelete);
  EXPECT_TRUE(persons_->FieldByName("Рост").IsNull());
  EXPECT_EQ(reports, std::vector<tdbchEventProperties>{ceValueChanged | ceChangedByControl});
}

TEST_F(Choices, ARefusedRecordLeavesTheFieldAsItWas) {
  TChoiceScopedHandler refuse(choice_, evChoiceValidateField, [&](core::TComEvent& e) {
    if (e.DataAs<TChoiceValidateFieldEvent>()->Chosen->FieldByName("ID").AsInteger() == 30)
      throw EAbortValidation("Эта запись не может быть выбрана");
  });
  ExpectChoice(30);
  EXPECT_EQ(MessageOf<EAbortValidation>([&] { choice_->EllipsisClick(); }), "Эта запись не может быть выбрана");
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 180);

  // A typed key goes the same way; one the requests leave out is refused.
  choice_->EnterKeyValue(core::Variant(10));
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 10);
  EXPECT_THROW(choice_->EnterKeyValue(core::Variant(30)), EAbortValidation);
  choice_->SetRequest("few", Compare(QRName("t", "ID"), coLess, Value(20)));
  EXPECT_EQ(MessageOf<core::EError>([&] { choice_->EnterKeyValue(core::Variant(20)); }),
            "Значение \"20\" не найдено в таблице \"JOURNAL\"");
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 10);
}

TEST_F(Choices, AHandlerOfTheEllipsisMayTakeTheClickOver) {
  TChoiceScopedHandler take(choice_, evChoiceEllipsisClick, [](core::TComEvent& e) { e.Handled = true; });
  EXPECT_FALSE(choice_->EllipsisClick());  // no dialog: the scripted port expects none
}

// ---- the field value-change notifier --------------------------------------------------------

struct TChange {
  std::string Field;
  std::string Old;
  TFieldValueChangeKind Kind;
  bool operator==(const TChange&) const = default;
};

TEST_F(Choices, FieldNotifierReportsEditsAndReplacedRecordsWithThePreviousValue) {
  persons_->Cancel();
  AddPerson(connection_, 2, "Петров", 170);
  persons_->Requery();
  std::vector<TChange> changes;
  auto owner = std::make_unique<core::TWBaseClass>();
  core::TSafeRef<TFHDataSetFieldValueChangeNotifier> notifier = new TFHDataSetFieldValueChangeNotifier(
      *owner, *persons_, "Фамилия", FieldChangeKinds({fvcEdited, fvcRecordReplaced}),
      [&](TField& f, const core::Variant& old, TFieldValueChangeKind kind) {
        changes.push_back({f.FieldName(), old.IsNull() ? "<null>" : old.AsString(), kind});
      });
  persons_->Edit();
  persons_->FieldByName("Рост").set_Value(1);            // another field
  persons_->FieldByName("Фамилия").set_Value("Иванов");  // the same value
  persons_->FieldByName("Фамилия").set_Value("Сидоров");
  persons_->Cancel();
  persons_->Next();
  EXPECT_EQ(changes,
            (std::vector<TChange>{{"Фамилия", "Иванов", fvcEdited}, {"Фамилия", "Иванов", fvcRecordReplaced}}));

  owner.reset();
  EXPECT_FALSE(notifier);
  persons_->First();
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(Choices, FieldNotifierOnADataSourceFollowsItsNewDataSet) {
  AddPerson(connection_, 2, "Орлов", 175);
  auto other = OpenTable(connection_, "PERSONS");
  other->Last();
  auto* source = form_.FindComponentAs<TDataSourceComponent>("Src");
  std::vector<TChange> changes;
  new TFHDataSetFieldValueChangeNotifier(form_, *source, "Фамилия", FieldChangeKinds({fvcRecordReplaced}),
                                         [&](TField& f, const core::Variant& old, TFieldValueChangeKind kind) {
                                           EXPECT_EQ(&f.DataSet(), other.get());
                                           changes.push_back({f.AsString(), old.AsString(), kind});
                                         });
  bool announced = false;
  TChoiceScopedHandler dataSetChange(source, evDataSourceDataSetChange, [&](core::TComEvent&) { announced = true; });
  source->SetLinkedDataSet(other.get());
  EXPECT_TRUE(announced);
  EXPECT_EQ(changes, (std::vector<TChange>{{"Орлов", "Иванов", fvcRecordReplaced}}));
  persons_->FieldByName("Фамилия").set_Value("Старый");  // the dataset left behind
  EXPECT_EQ(changes.size(), 1u);
}

// The related-value notifier reports a change of the value its function reads from the
// field (here the height's ten), not of the field itself: an edit inside the same ten
// says nothing, a cancelled edit is forgotten, a record replacement counts only when asked.
TEST_F(Choices, RelatedValueNotifierReportsChangesOfTheRelatedValueOnly) {
  persons_->Cancel();
  AddPerson(connection_, 2, "Петров", 172);
  AddPerson(connection_, 3, "Сидоров", 185);
  persons_->Requery();
  struct TCall {
    std::string old, now;
    TFieldValueChangeKind kind;
    bool operator==(const TCall&) const = default;
  };
  const auto tens = [](const core::Variant& v) {
    return v.IsNull() ? core::Variant::Null() : core::Variant(v.AsInt() / 10);
  };
  const auto text = [](const core::Variant& v) { return v.IsNull() ? std::string("<null>") : v.AsString(); };
  for (bool replacedToo : {false, true}) {
    SCOPED_TRACE(replacedToo);
    persons_->First();
    std::vector<TCall> calls;
    auto owner = std::make_unique<core::TWBaseClass>();
    const TFieldValueChangeKinds kinds = replacedToo ? FieldChangeKinds({fvcEdited, fvcRecordReplaced})
                                                     : FieldChangeKinds({fvcEdited});
    core::TSafeRef<TFHRelatedValueNotifier> notifier =
        new TFHRelatedValueNotifier(*owner, *persons_, "Рост", kinds, tens,
                                    [&](const core::Variant& old, const core::Variant& now,
                                        TFieldValueChangeKind kind) { calls.push_back({text(old), text(now), kind}); });
    EXPECT_EQ(text(notifier->Value()), "18");
    persons_->Edit();
    persons_->FieldByName("Рост").set_Value(183);  // the same ten
    persons_->FieldByName("Рост").set_Value(191);
    persons_->Cancel();                            // back to 180: forgotten, not reported
    EXPECT_EQ(text(notifier->Value()), "18");
    persons_->Next();                              // 172
    persons_->Next();                              // 185
    persons_->Edit();
    persons_->FieldByName("Рост").set_Value(188);  // the same ten as the record's own
    persons_->Cancel();
    std::vector<TCall> expected{{"18", "19", fvcEdited}};
    if (replacedToo) expected.insert(expected.end(), {{"18", "17", fvcRecordReplaced}, {"17", "18", fvcRecordReplaced}});
    EXPECT_EQ(calls, expected);
    owner.reset();
    EXPECT_FALSE(notifier);
  }
}

// A request's parameter is bound as a value: lists, typed keys and the composite request
// carry it, text meant to break out of a literal matches nothing, and a request or
// parameter that is not there is refused.
TEST_F(Choices, RequestParametersAreBoundAsValues) {
  choice_->SetRequest("from",
                      Compare(QRName("t", "ID"), coGreat, Parameter("MIN", Value(core::Variant::Null(), "INTEGER"))));
  choice_->SetRequest(
      "table", Compare(QRName("t", "Таблица"), coNotEqual, Parameter("SKIP", Value(core::Variant::Null(), "STRING"))));
  struct TCase {
    core::Variant min;
    std::string skip;
    std::vector<int> offered;
  };
  for (const TCase& c : {TCase{core::Variant(10), "T30", {20}}, TCase{core::Variant(0), "T10", {20, 30}},
                         TCase{core::Variant(0), "T10' OR '1'='1", {10, 20, 30}}}) {
    choice_->SetRequestParam("from", "MIN", c.min);
    choice_->SetRequestParam("table", "SKIP", core::Variant(c.skip));
    std::vector<int> offered;
    ExpectChoice(0, &offered);
    choice_->EllipsisClick();
    EXPECT_EQ(offered, c.offered) << c.skip;
  }
  // The composite request carries the values too.
  choice_->SetRequestParam("from", "MIN", core::Variant(20));
  std::unique_ptr<TDataSet> rows = connection_.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(
      QuerySelect()->ColumnsR("t", {"ID"})->From("JOURNAL", "t")->Where(choice_->CompositeRequest())));
  rows->Open();
  EXPECT_EQ(rows->RecordCount(), 1);
  // A typed key outside the bound request is not found.
  EXPECT_THROW(choice_->EnterKeyValue(core::Variant(20)), core::EError);
  choice_->EnterKeyValue(core::Variant(30));
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 30);

  EXPECT_THROW(choice_->SetRequestParam("absent", "MIN", core::Variant(1)), core::EError);
  EXPECT_THROW(choice_->SetRequestParam("from", "ABSENT", core::Variant(1)), core::EError);
  // Set again under its name, a request starts without the old values.
  choice_->SetRequest("from",
                      Compare(QRName("t", "ID"), coGreat, Parameter("MIN", Value(core::Variant(0), "INTEGER"))));
  choice_->RemoveRequest("table");
  std::vector<int> offered;
  ExpectChoice(0, &offered);
  choice_->EllipsisClick();
  EXPECT_EQ(offered, (std::vector<int>{10, 20, 30}));
}

// Each dataset the choice makes goes out before it opens, so a handler narrows the list and
// the lookup of a typed key alike.
TEST_F(Choices, EveryDataSetOfTheChoiceIsAnnouncedBeforeItOpens) {
  int announced = 0;
  TChoiceScopedHandler narrow(choice_, evChoiceDataSetPrepared, [&](core::TComEvent& e) {
    auto* prepared = e.DataAs<TChoiceDataSetEvent>();
    EXPECT_EQ(prepared->Choice, choice_);
    EXPECT_FALSE(prepared->DataSet->Active());
    ASSERT_NE(DataSetLayout(*prepared->DataSet), nullptr);
    DataSetLayout(*prepared->DataSet)->AddRequest("odd", Compare(QRName("t", "ID"), coNotEqual, Value(20)));
    ++announced;
  });
  std::vector<int> offered;
  ExpectChoice(0, &offered);
  choice_->EllipsisClick();
  EXPECT_EQ(offered, (std::vector<int>{10, 30}));
  EXPECT_THROW(choice_->EnterKeyValue(core::Variant(20)), core::EError);
  choice_->EnterKeyValue(core::Variant(10));
  EXPECT_EQ(persons_->FieldByName("Рост").AsInteger(), 10);
  EXPECT_EQ(announced, 3);
}

// The record the value names: the choice's table by its key unless a handler passes the
// lookup on with another table and key; an empty field names none.
TEST_F(Choices, TheValueRecordIsLookedUpWhileItsEventGoesOut) {
  persons_->FieldByName("Рост").set_Value(20);
  std::unique_ptr<TDataSet> record = choice_->ValueRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->FieldByName("Таблица").AsString(), "T20");

  TChoiceScopedHandler person(choice_, evChoiceValueRecord, [&](core::TComEvent& e) {
    EXPECT_EQ(e.DataAs<TChoiceValueRecordEvent>()->Value, persons_->FieldByName("Рост").get_Value());
    choice_->TableName = "PERSONS";
    choice_->KeyField = "ID";
    core::PassEvent(e);
    choice_->TableName = "JOURNAL";
    choice_->KeyField = "ID";
  });
  persons_->FieldByName("Рост").set_Value(1);
  record = choice_->ValueRecord();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->FieldByName("Фамилия").AsString(), "Иванов");
  persons_->FieldByName("Рост").set_Value(7);
  EXPECT_TRUE(choice_->ValueRecord()->IsEmpty());
  persons_->FieldByName("Рост").Clear();
  EXPECT_EQ(choice_->ValueRecord(), nullptr);
}

}  // namespace
