// The event card's "Дополнительно" window: the event's additions with their plots, its
// short plot and remark, saved by "Сохранить" and dropped by Escape.
#include <gtest/gtest.h>

#include "core/events.h"
#include "core/exceptions.h"
#include "event_card_session.h"
#include "qel/incidents/eventaddition.h"
#include "ui/components.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kOwnEvent;
using incidents_test::SqlInt;
using incidents_test::SqlText;

// 300 characters in all, after a leading run of blanks and with runs inside.
std::string AdditionLongPlot() {
  // Collapsing the blanks leaves "Кража велосипеда ", which is 17 characters, so a cut at 255
  // keeps 238 of the letters added by the loop.
  std::string plot = " \t\r\nКража\t\t велосипеда\r\n";
  for (int i = 0; i < 300; ++i) plot += "я";
  return plot;
}

// Each test opens the card of kOwnEvent, queues a scripted answer for the modal window and clicks
// the button. The script does its work inside that click, and the stored rows are compared
// afterwards.
class EventAddition : public incidents_test::EventCardSession {
 protected:
  // The base class calls this last in its seeding, so kOwnEvent and 8004 already exist. No SB_PRIM
  // row is added, which is why the remark starts out empty.
  void SeedMore() override {
    Exec(InsertSql("SB_DOP", {{"КодДопСоб", SqlInt(71)}, {"КодОбъекта", SqlInt(kOwnEvent)}}));
    Exec(InsertSql("SB_D_TXT", {{"КодДопСоб", SqlInt(71)}, {"Фабула", SqlText(AdditionLongPlot())}}));
    // An addition without a text, and one of another event.
    Exec(InsertSql("SB_DOP", {{"КодДопСоб", SqlInt(72)}, {"КодОбъекта", SqlInt(kOwnEvent)}}));
    // Belongs to event 8004, so neither 73 nor its text may show up in the window of kOwnEvent.
    Exec(InsertSql("SB_DOP", {{"КодДопСоб", SqlInt(73)}, {"КодОбъекта", SqlInt(8004)}}));
    Exec(InsertSql("SB_D_TXT", {{"КодДопСоб", SqlInt(73)}, {"Фабула", SqlText("чужое")}}));
    Exec(InsertSql("SB_M_FAB", {{"КодСобытия", SqlInt(kOwnEvent)}, {"ФабулаКрат", SqlText("кража")}}));
  }
  void ClickAddition(ui::tCommonViewEditForm& card) {
    ui::TComponent* button = card.FindComponent(qel::kAdditionButton);
    ASSERT_NE(button, nullptr);
    core::SendEvent(button, ui::evControlClick);
  }
  // What the window shows and the changes a person makes there.
  static void EditEventExtra(ui::TForm& window) {
    // The ASSERT macros need a function returning void, and a failed one leaves only this helper,
    // not the test that called it.
    auto* extra = dynamic_cast<qel::TForm_EventExtra*>(&window);
    ASSERT_NE(extra, nullptr);
    ui::TTableBrowser& additions = extra->Additions();
    ui::TDataSet& rows = *additions.DataSet();
    std::vector<std::pair<std::int64_t, std::string>> shown;
    // The plot column is computed for the current row, so it has to be read during the walk,
    // together with the key.
    for (rows.First(); !rows.Eof(); rows.Next())
      shown.emplace_back(rows.FieldByName("КодДопСоб").AsInteger(),
                         additions.ColumnValue(qel::kAdditionPlotColumn).AsString());
    const std::string expected = qel::AdditionPlotColumnText(AdditionLongPlot());
    // The comparison fixes the order too: 71 with its shortened plot, then 72 with an empty one,
    // and no 73.
    EXPECT_EQ(shown, (std::vector<std::pair<std::int64_t, std::string>>{{71, expected}, {72, ""}}));
    // rfind with position 0 can match only at the start, so this is a prefix test. It checks the
    // shortened text by a literal, since the comparison above takes its expected value from the
    // same function.
    EXPECT_EQ(expected.rfind("Кража велосипеда я", 0), 0u) << expected;
    ASSERT_NE(additions.FindAlgField(qel::kAdditionPlotColumn), nullptr);
    EXPECT_EQ(additions.FindAlgField(qel::kAdditionPlotColumn)->Field().Size, 255);

    ui::TDataSet& shortPlot = extra->ShortPlot();
    ASSERT_FALSE(shortPlot.IsEmpty());
    EXPECT_EQ(shortPlot.FieldByName("ФабулаКрат").AsString(), "кража");
    // Both this edit and the appended remark are left unposted. Whether they reach the database
    // depends on how the window is closed, which is what the calling tests compare.
    shortPlot.Edit();
    shortPlot.FieldByName("ФабулаКрат").set_Value(core::Variant(std::string("кража велосипеда")));
    ui::TDataSet& remark = extra->Remark();
    EXPECT_TRUE(remark.IsEmpty());
    remark.Append();
    // The test never sets the key: the appended remark must already carry the event's code.
    EXPECT_EQ(remark.FieldByName("КодСобытия").AsInteger(), kOwnEvent);
    remark.FieldByName("ПримСобыт.").set_Value(core::Variant(std::string("со двора")));
  }
};

TEST(EventAdditionPlotColumn, TheTextIsOneLineOfSingleBlanksCutAt255Characters) {
  struct Case {
    const char* name;
    std::string plot;
    std::string shown;
  };
  // A leading run vanishes, an inner or trailing run becomes one blank, and the cut comes at 255.
  // In UTF-8 the letter я is the bytes D1 8F, so a lone FF byte between two of them can be taken
  // as a blank without harming the letters.
  const Case cases[] = {
      {"empty", "", ""},
      {"blanks only", " \t\r\n", ""},
      {"a leading run dropped, runs made one blank", "\t\r\n  кража \r\n\tсо  двора", "кража со двора"},
      {"a trailing run kept as one blank", "кража\r\n\r\n", "кража "},
      {"the byte 0xFF is a blank, the letter я is not", "я\xFFя", "я я"},
      {"300 letters show 255", std::string(300, 'a'), std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qel::AdditionPlotColumnText(c.plot), c.shown);
  }
  // Characters, not bytes: 300 Cyrillic letters show 255 of them.
  std::string cyrillic;
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  // A Cyrillic letter takes two bytes in UTF-8, so 255 letters give 510 bytes. A cut by bytes
  // would give 255 and split a letter.
  EXPECT_EQ(qel::AdditionPlotColumnText(cyrillic).size(), 255u * 2);
}

TEST_F(EventAddition, TheButtonOpensTheWindowAndSaveKeepsWhatWasChanged) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TComponent* button = card.FindComponent(qel::kAdditionButton);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(dynamic_cast<ui::TWActionsButton*>(button)->Caption, "Дополнительно");
  // The answer must be queued before the click, because the modal window opens and closes inside
  // it.
  port_->Expect(ui::TPromptKind::ModalForm, qel::kEventExtraCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& window) {
                  EditEventExtra(window);
                  // "Сохранить" closes the window with OK whatever the port would answer.
                  auto* save = window.FindComponentAs<ui::TWActionsButton>(qel::kEventExtraSaveButton);
                  ASSERT_NE(save, nullptr);
                  EXPECT_EQ(save->Caption, "Сохранить");
                  core::SendEvent(save, ui::evControlClick);
                  EXPECT_EQ(window.ModalResult, ui::mrOk);
                }));
  ClickAddition(card);
  EXPECT_EQ(port_->Problems(), "");
  // Stored reads the tables by SQL, so these lines prove that the rows were written and not merely
  // changed in the window's datasets.
  EXPECT_EQ(Stored("SB_M_FAB", "ФабулаКрат", "КодСобытия", kOwnEvent), "кража велосипеда");
  EXPECT_EQ(Stored("SB_PRIM", "ПримСобыт.", "КодСобытия", kOwnEvent), "со двора");
  // The window and its records are gone; the card's record goes on by itself.
  ui::TDataSet& event = *card.DataSet();
  // Saving the window must neither post nor cancel the card's own record, which OpenEventCard put
  // into edit state.
  EXPECT_EQ(event.State(), ui::dsEdit);
  event.FieldByName("Заявитель").set_Value(core::Variant(std::string("Сидоров")));
  event.Cancel();
  event.First();
  event.Next();
  EXPECT_TRUE(card.CloseCard(ui::mrCancel));
  // From here the reference card is dangling, but event stays usable because datasets_ still owns
  // the dataset. Editing, cancelling and moving it again would reach anything the closed card or
  // window had left attached to it.
  cards_.clear();
  // The card gone, its record's dataset is driven on its own.
  event.Edit();
  event.FieldByName("Заявитель").set_Value(core::Variant(std::string("Петров")));
  event.Cancel();
  event.Last();
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(EventAddition, EscapeOrAnotherCloseDropsTheChanges) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  struct Case {
    const char* name;
    bool escape;
  };
  // Both cases use the same card, and EditEventExtra expects the seeded values each time. The
  // second pass therefore also shows that the first left nothing behind. Without Escape the window
  // simply ends with the scripted mrCancel.
  for (const Case c : {Case{"Escape", true}, Case{"the window closed", false}}) {
    SCOPED_TRACE(c.name);
    port_->Expect(ui::TPromptKind::ModalForm, qel::kEventExtraCaption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [escape = c.escape](ui::TForm& window) {
                    EditEventExtra(window);
                    if (escape) {
                      EXPECT_TRUE(window.KeyDown(ui::kKeyEscape));
                      EXPECT_EQ(window.ModalResult, ui::mrCancel);
                    }
                  }));
    ClickAddition(card);
    EXPECT_EQ(port_->Problems(), "");
    EXPECT_EQ(Stored("SB_M_FAB", "ФабулаКрат", "КодСобытия", kOwnEvent), "кража");
    EXPECT_EQ(Stored("SB_PRIM", "ПримСобыт.", "КодСобытия", kOwnEvent), "");
  }
}

TEST_F(EventAddition, AViewCardsWindowWritesNothing) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcView, kOwnEvent);
  ASSERT_TRUE(card.ReadOnly());
  port_->Expect(ui::TPromptKind::ModalForm, qel::kEventExtraCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& window) {
                  // The window's datasets still take edits under a view card, so there are pending
                  // changes that could be written.
                  EditEventExtra(window);
                  auto* save = window.FindComponentAs<ui::TWActionsButton>(qel::kEventExtraSaveButton);
                  ASSERT_NE(save, nullptr);
                  EXPECT_FALSE(save->Enabled);
                  // The click is sent straight to the disabled button, and the script then answers
                  // mrOk. Neither way of confirming may write a row.
                  core::SendEvent(save, ui::evControlClick);
                }));
  ClickAddition(card);
  EXPECT_EQ(port_->Problems(), "");
  // Even closed with OK, the window of a view card leaves the event's rows as they were.
  EXPECT_EQ(Stored("SB_M_FAB", "ФабулаКрат", "КодСобытия", kOwnEvent), "кража");
  EXPECT_EQ(Stored("SB_PRIM", "ПримСобыт.", "КодСобытия", kOwnEvent), "");
}

TEST_F(EventAddition, AWindowResourceWithoutItsBrowserIsAProgrammingFault) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcView, kOwnEvent);
  // The replacement resource supplies the three data sources but no table browser, so the browser
  // is the part the constructor finds lacking.
  ui::RegisterFrameResource(qel::kEventExtraForm, [](ui::TComponent& parent) {
    for (const char* name : {"DataSource_Main", qel::kShortPlotSource, qel::kEventRemarkSource})
      parent.Add(std::make_unique<ui::TDataSourceComponent>(name));
  });
  EXPECT_THROW(qel::TForm_EventExtra window(card), core::EContractFailed);
  // The registration outlives the test body, so it is removed here. EXPECT_THROW catches the
  // exception, and this line is reached even when the expectation fails.
  ui::UnRegisterFrameResource(qel::kEventExtraForm);
  // The constructor fails before anything is shown, so the port has no modal form on record.
  EXPECT_TRUE(port_->Shown(ui::TPromptKind::ModalForm).empty());
}

}  // namespace
