// The card-handler base on cards of the system's own database: what a handler learns of
// its card, when it sets the fields of a new record, how it is found and freed, and the
// deferred opening of a card's dataset.
#include "cards/comformh.h"

#include <gtest/gtest.h>

#include "card_session.h"
#include "core/log.h"
#include "ui/application.h"
#include "ui/recordcontroller.h"

namespace {

using qel::tfhAFormHandler;

// Counts its SetFieldOnInsert calls; notes its end.
class tfhRecorder : public tfhAFormHandler {
 public:
  static constexpr const char* kClassName = "tfhRecorder";
  // The optional freed pointer is written from the destructor, so the flag it points to has to
  // outlive the card that frees the handler. Null means nobody asks about the end.
  tfhRecorder(ui::tCommonViewEditForm& form, ui::TRowCommand command, bool* freed = nullptr)
      : tfhAFormHandler(form, command), freed_(freed) {}
  ~tfhRecorder() override {
    if (freed_) *freed_ = true;
  }
  const char* ClassName() const override { return kClassName; }
  // A virtual call made inside the base constructor would not reach this override. The count of 1
  // that tests read right after Create therefore needs a base that calls it once the recorder
  // itself is under construction or complete.
  void SetFieldOnInsert() override { ++Presets; }
  int Presets = 0;

 private:
  bool* freed_;
};

class HandlerBase : public qel_test::CardSession {};

TEST_F(HandlerBase, LearnsTheCardsTables) {
  struct Case {
    const char* Table;
    const char* Main;
    const char* Physical;
  };
  // The person table carries a physical name different from its own, O_LICO, while SU_ADM has one
  // name for both. A handler that mixed up the two fields would pass the second case and fail the
  // first.
  for (const Case& c : {Case{"OBJECT_PERSON", "OBJECT_PERSON", "O_LICO"}, Case{"SU_ADM", "SU_ADM", "SU_ADM"}}) {
    // The dataset is created but not opened, so the table names have to be learnt without reading
    // a row.
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), c.Table);
    ui::tCommonViewEditForm form(data.get(), nullptr, ui::rcModify);
    auto* handler = tfhAFormHandler::Create<tfhRecorder>(form, ui::rcModify);
    EXPECT_EQ(handler->MainTableName, c.Main);
    EXPECT_EQ(handler->PhysicalTableName, c.Physical);
    EXPECT_EQ(handler->Connection, &Connection());
    EXPECT_FALSE(handler->IsViewForm);
    EXPECT_EQ(handler->GetMainData(), data.get());
  }
}

TEST_F(HandlerBase, PresetsOnlyNewRecordsOfEditingCards) {
  struct Case {
    bool ViewForm;
    ui::TRowCommand Command;
    bool Inserting;
    int Presets;
  };
  // The outcome depends on three things together: an editing form, a command of insert or modify,
  // and a dataset already inserting. Modify on an inserting dataset gives 1, the same command on a
  // browsing one gives 0, and copy gives 0 even while inserting.
  for (const Case& c :
       {Case{false, ui::rcInsert, true, 1}, Case{false, ui::rcModify, true, 1}, Case{false, ui::rcModify, false, 0},
        Case{false, ui::rcView, true, 0}, Case{true, ui::rcView, true, 0}, Case{false, ui::rcCopy, true, 0}}) {
    std::unique_ptr<ui::TDataSet> data = Open("OBJECT_PERSON");
    // Insertion starts before the card and the handler exist, so the handler has to notice the
    // state it finds. The next test covers an insertion that starts later.
    if (c.Inserting) data->Insert();
    std::unique_ptr<ui::tCommonViewEditForm> form =
        c.ViewForm ? std::make_unique<ui::tViewForm>(data.get(), nullptr)
                   : std::make_unique<ui::tCommonViewEditForm>(data.get(), nullptr, c.Command);
    auto* handler = tfhAFormHandler::Create<tfhRecorder>(*form, c.Command);
    EXPECT_EQ(handler->IsViewForm, c.ViewForm);
    EXPECT_EQ(handler->Presets, c.Presets) << "command " << int(c.Command) << " inserting " << c.Inserting;
  }
}

TEST_F(HandlerBase, PresetsARecordTheUserInsertsNotOneProgramCodeInserts) {
  std::unique_ptr<ui::TDataSet> data = Open("OBJECT_PERSON");
  ui::tCommonViewEditForm form(data.get(), nullptr, ui::rcModify);
  auto* handler = tfhAFormHandler::Create<tfhRecorder>(form, ui::rcModify);
  // The mark has to be in place before Insert, since the handler reacts at the insertion itself.
  // Cancel then ends that record, so the later count of 1 comes from the second Insert alone.
  ui::SetInsertByAlg(*data, true);
  data->Insert();
  EXPECT_EQ(handler->Presets, 0);
  data->Cancel();
  ui::SetInsertByAlg(*data, false);
  data->Insert();
  EXPECT_EQ(handler->Presets, 1);
}

TEST_F(HandlerBase, IsFoundOnItsCardAndFreedWithIt) {
  std::unique_ptr<ui::TDataSet> data = Open("OBJECT_PERSON");
  // Declared outside the inner block because the handler writes to it while the card is being
  // destroyed at the block's end.
  bool freed = false;
  {
    ui::tCommonViewEditForm form(data.get(), nullptr, ui::rcModify);
    auto* handler = tfhAFormHandler::Create<tfhRecorder>(form, ui::rcModify, &freed);
    EXPECT_EQ(&tfhAFormHandler::GetSelf<tfhRecorder>(form), handler);
    // A second handler of the class takes the card's reference; both live on.
    auto* second = tfhAFormHandler::Create<tfhRecorder>(form, ui::rcModify);
    EXPECT_EQ(&tfhAFormHandler::GetSelf<tfhRecorder>(form), second);
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed);

  ui::tCommonViewEditForm bare(data.get(), nullptr, ui::rcModify);
  std::vector<std::string> log;
  // The sink holds a reference to the local log, hence the previous sink is put back before the
  // test ends.
  core::LogSink previous = core::SetLogSink([&log](const std::string& line) { log.push_back(line); });
  try {
    tfhAFormHandler::GetSelf<tfhRecorder>(bare);
    ADD_FAILURE() << "no error";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Не найден обработчик формы: tfhRecorder.");
  }
  core::SetLogSink(previous);
  // Asserted, not merely expected, because the next line indexes the first entry.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("Не найден обработчик формы: tfhRecorder."), std::string::npos);
}

// A dataset whose opening fails.
class TFailingDataSet : public ui::TDataSet {
 public:
  explicit TFailingDataSet(ui::TDravoConnection* connection) : ui::TDataSet(connection) {}
  int Opens = 0;

 protected:
  void InternalOpen() override {
    // Counted before the throw, so a failed attempt shows up in Opens too.
    ++Opens;
    throw core::EError("Набор данных не открывается");
  }
  int InternalFetch(int) override { return 0; }
  void InternalWrite(ui::TTriggerOperation) override {}
};

class IdlePrepare : public qel_test::CardSession {
 protected:
  void SetUp() override {
    CardSession::SetUp();
    OnApp(ui::evPrepareForm, [this](core::TComEvent&) { ++prepared_; });
  }
  int prepared_ = 0;
};

TEST_F(IdlePrepare, AnOpenDatasetIsPreparedAtOnce) {
  std::unique_ptr<ui::TDataSet> data = Open("OBJECT_PERSON");
  ui::tCommonViewEditForm form(data.get(), nullptr, ui::rcView);
  qel::IdlePrepareForm(form, ui::rcView);
  EXPECT_EQ(prepared_, 1);
  // If a deferred opener had been left behind, the idle pump would open the closed dataset again.
  data->Close();
  core::IdlePump();
  EXPECT_FALSE(data->Active()) << "nothing was left to open it";
  EXPECT_EQ(prepared_, 1);
}

TEST_F(IdlePrepare, AClosedDatasetOpensAtTheNextIdleMomentOnce) {
  std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
  ui::tCommonViewEditForm form(data.get(), nullptr, ui::rcView);
  qel::IdlePrepareForm(form, ui::rcView);
  EXPECT_EQ(prepared_, 0);
  EXPECT_FALSE(data->Active());
  // Showing the card while its dataset is still waiting turns the cursor into an hourglass; the
  // idle opening puts it back.
  core::SendEvent(&form, ui::evFormShow, nullptr);
  EXPECT_EQ(ui::ScreenCursor(), ui::crHourGlass);
  core::IdlePump();
  EXPECT_TRUE(data->Active());
  EXPECT_EQ(ui::ScreenCursor(), ui::crDefault);
  data->Close();
  core::IdlePump();
  EXPECT_FALSE(data->Active());
  EXPECT_EQ(prepared_, 0);
}

TEST_F(IdlePrepare, AFailedOpeningRestoresTheCursorAndIsNotRetried) {
  // Declared before the card and outside its block, so Opens can still be read once the card is
  // gone.
  TFailingDataSet data(&Connection());
  {
    ui::tCommonViewEditForm form(&data, nullptr, ui::rcView);
    qel::IdlePrepareForm(form, ui::rcView);
    core::DisableExceptionLog();
    // The opening error must stay inside the pump, as an exception leaving it would end the test.
    // The second pump would raise Opens to 2 if the opener tried again.
    core::IdlePump();
    core::IdlePump();
    core::EnableExceptionLog();
    EXPECT_EQ(data.Opens, 1);
    EXPECT_EQ(ui::ScreenCursor(), ui::crDefault);
  }
  // The opener went with the card.
  core::IdlePump();
  EXPECT_EQ(data.Opens, 1);
}

}  // namespace
