// The budget code and the payment identifier of a protocol saved through its card: the
// code from the article's ADM_KBK rows by registration date and budget level, the
// identifier built by the trigger from the first part the card prepared.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/advice.h"
#include "core/events.h"
#include "protocolcard_session.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/qelfieldvalidators.h"
#include "triggers/relationtriggers.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"
#include "uin/uin.h"

namespace {

using qel_test::CodeValue;
using qel_test::DateValue;

// Each test queues its scripted answers in the order the prompts will appear, and only then runs
// the row command that opens the card. The callbacks therefore run inside PerformRowCommand, and
// anything they capture by reference has its value only after that call returns. The stored row
// and the port's problem list are checked last.
class ProtocolBudgetCode : public qel_test::ProtocolCardSession {
 protected:
  void SetUp() override {
    ProtocolCardSession::SetUp();
    // The fixture's protocols are only as whole as the budget code needs: the protocol
    // card's own field checks stay out of these saves.
    qel::SetFieldValidatorsFactory("CreateFieldValidators_SU_ADM", nullptr);
  }
  // Walks the form's component tree depth first, testing a component before its children, and
  // matches on both button type and caption. Gives null when nothing matches, so callers assert on
  // the result before using it.
  static ui::TWActionsButton* FillButton(ui::TForm& form) {
    // Held as a named std::function because the lambda has to call itself for the children.
    std::function<ui::TWActionsButton*(ui::TComponent&)> find = [&](ui::TComponent& c) -> ui::TWActionsButton* {
      if (auto* b = dynamic_cast<ui::TWActionsButton*>(&c); b && b->Caption == qel::SFillKbkAndUinCaption) return b;
      for (ui::TComponent* child : c.Children())
        if (ui::TWActionsButton* found = find(*child)) return found;
      return nullptr;
    };
    return find(form.Root());
  }
  // A fine the imposing police body administers, of article 05.01 unless told.
  static void FillFine(ui::TDataSet& data, int year, int month, int day, const char* article = "0501") {
    FillNew(data, year, month, day);
    data.FieldByName("N протокол").set_Value(15);
    data.FieldByName("ВидНаруш.").set_Value(CodeValue(article));
    data.FieldByName("Наказание").set_Value(6);
    data.FieldByName("КодОргРеш.").set_Value(1);
    data.FieldByName("СуммаШтраф").set_Value(500.0);
  }
  // The field of the protocol of department 52.01 as text; "-" when it holds nothing.
  std::string Stored(const std::string& field) {
    // NULL, an empty string and blanks all fold into "-", so a test needs one comparison for
    // "nothing stored". The filter on department 5201 keeps the row that the duplicate test plants
    // under 5202 out of the result.
    return Scalar("SELECT COALESCE(NULLIF(TRIM(\"" + qel_test::NativeField("SU_ADM", field) + "\"), ''), '-') FROM \"" +
                  qel_test::NativeTable("SU_ADM") + "\" WHERE " + Is("SU_ADM", "КодОМ", "= '5201'"));
  }
  static ui::TTableBrowser& ChoiceBrowser(ui::TForm& form) {
    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
    EXPECT_NE(browser, nullptr);
    return *browser;
  }
  // Collecting into a set makes the comparison independent of row order. The walk leaves the
  // dataset at its end, so a caller that wants to pick a row must position it again.
  static std::set<std::int64_t> Offered(ui::TForm& form) {
    std::set<std::int64_t> codes;
    ui::TDataSet& rows = *ChoiceBrowser(form).DataSet();
    for (rows.First(); !rows.Eof(); rows.Next()) codes.insert(rows.FieldByName("КодКБК").AsInteger());
    return codes;
  }
};

TEST_F(ProtocolBudgetCode, ARegistrationBefore2020TakesTheOldCodeNarrowedByTheBudgetLevel) {
  // 31 December 2019 is the last day the old codes apply; the test for 2020 uses the very next
  // day, so together they pin the boundary. Only the card is queued here, because narrowing leaves
  // one code and there is nothing to choose.
  ExpectCard([](ui::TForm& form) { FillFine(Data(form), 2019, 12, 31); }, ui::mrOk);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Stored("КБК"), "18811690040046000140") << "level 1 of the two codes before 2020";
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, ABudgetLevelTwoTerritoryTakesTheLevelTwoCode) {
  // There is no WHERE clause, so every address row changes, whichever one the save looks up. The
  // date and article stay as in the previous test, which leaves the territory as the only cause of
  // the different code.
  Exec("UPDATE \"" + qel_test::NativeTable("ADDROBJ") + "\" SET \"" + qel_test::NativeField("ADDROBJ", "КодАктОбкт") +
       "\" = 1, \"" + qel_test::NativeField("ADDROBJ", "КодУровИер") + "\" = 4, \"" +
       qel_test::NativeField("ADDROBJ", "OKTMO") + "\" = '22701000'");
  ExpectCard([](ui::TForm& form) { FillFine(Data(form), 2019, 12, 31); }, ui::mrOk);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Stored("КБК"), "18811690020026000140");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, From2020EveryCodeIsOfferedAndCancellingTheChoiceCancelsTheSave) {
  std::set<std::int64_t> offered;
  ExpectCard([](ui::TForm& form) { FillFine(Data(form), 2020, 1, 1); }, ui::mrOk);
  port_->Expect(ui::TPromptKind::ModalForm, qel::SChooseKbkCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) { offered = Offered(form); }));
  // Cancelling the choice brings the card back, so a second card answer is needed. It changes
  // nothing, and the count of 0 below shows that neither pass wrote a row.
  ExpectCard([](ui::TForm&) {});
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(offered, (std::set<std::int64_t>{21, 22})) << "not narrowed by level";
  EXPECT_EQ(Count("SU_ADM"), "0");

  ExpectCard([](ui::TForm& form) { FillFine(Data(form), 2020, 1, 1); }, ui::mrOk);
  port_->Expect(ui::TPromptKind::ModalForm, qel::SChooseKbkCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                  ui::TDataSet& rows = *ChoiceBrowser(form).DataSet();
                  // The loop has no body: it stops with the cursor on code 22, and the form's OK
                  // takes that current row. Eof is tested first so that no field is read past the
                  // last row.
                  for (rows.First(); !rows.Eof() && rows.FieldByName("КодКБК").AsInteger() != 22;) rows.Next();
                }));
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Stored("КБК"), "18811601201019000140");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, AnArticleWithoutCodesSavesWithAWarningAndTheCodeUnchanged) {
  ExpectCard(
      [](ui::TForm& form) {
        FillFine(Data(form), 2026, 3, 5, "0504");
        // A code is entered beforehand so that "left unchanged" can be told apart from "never
        // filled" and from "cleared".
        Data(form).FieldByName("КБК").set_Value("18800000000000000000");
      },
      ui::mrOk);
  port_->Expect(ui::TPromptKind::MessageBox,
                "Значение КБК не рассчитано, поскольку не настроено соответствие КБК статье 19.3! " +
                    std::string(core::stCallToAdm));
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Stored("КБК"), "18800000000000000000");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, AFineTheImposingBodyDoesNotAdministerLosesItsCode) {
  ExpectCard(
      [](ui::TForm& form) {
        FillFine(Data(form), 2026, 3, 5);
        // Replaces the 6 set by FillFine, so the protocol no longer counts as a fine this body
        // administers. The code entered next must then come back as "-", whereas the same value
        // survives when only the article's codes are absent.
        Data(form).FieldByName("Наказание").set_Value(1);
        Data(form).FieldByName("КБК").set_Value("18800000000000000000");
      },
      ui::mrOk);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Stored("КБК"), "-");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, TheSaveBuildsTheIdentifierFromTheFirstPartTheCardPrepared) {
  std::string expected;
  ExpectCard(
      [&](ui::TForm& form) {
        ui::TDataSet& data = Data(form);
        FillFine(data, 2019, 12, 31);
        // Computed inside the callback, after FillFine, because the identifier is derived from the
        // values in the card's dataset.
        expected = qel::CalcUIN(&data, qel::CalcUINFirstPart(&data));
      },
      ui::mrOk);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  // Checks the length separately, since the equality below would accept whatever CalcUIN returned.
  EXPECT_EQ(expected.size(), 20u);
  EXPECT_EQ(Stored("УИН"), expected);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, ANewNumberOfAProtocolWithAnIdentifierKeepsItAndWarnsAfterTheSave) {
  ExpectCard([](ui::TForm& form) { FillFine(Data(form), 2019, 12, 31); }, ui::mrOk);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  const std::string identifier = Stored("УИН");
  // Stops here if the first save built no identifier, because "keeps it" would then prove nothing.
  ASSERT_EQ(identifier.size(), 20u);

  // The number goes from 15 to 16, while the stored identifier was built with 15.
  ExpectCard([](ui::TForm& form) { Data(form).FieldByName("N протокол").set_Value(16); }, ui::mrOk);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SUINMismatch);
  ui::PerformRowCommand(*Protocols("ДатаРегист", DateValue(2019, 12, 31)), ui::rcModify);
  EXPECT_EQ(Stored("N протокол"), "16");
  EXPECT_EQ(Stored("УИН"), identifier);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, AnIdentifierAnotherProtocolHoldsIsReportedAfterTheSave) {
  ExpectCard(
      [&](ui::TForm& form) {
        ui::TDataSet& data = Data(form);
        FillFine(data, 2019, 12, 31);
        // Planted while the card is open: the clashing identifier can be computed only from the
        // filled data, and the row must exist before OK starts the save.
        Exec(qel_test::InsertSql("SU_ADM",
                                 {{"КодАдмНар.", qel_test::SqlInt(990)},
                                  {"КодОМ", qel_test::SqlCode("5202")},
                                  {"УИН", qel_test::SqlText(qel::CalcUIN(&data, qel::CalcUINFirstPart(&data)))}}));
      },
      ui::mrOk);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SUINNotUnique);
  // The card is shown again after the message, so it needs its own answer.
  ExpectCard([](ui::TForm&) {});
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  // The planted row plus the new protocol.
  EXPECT_EQ(Count("SU_ADM"), "2");
  EXPECT_EQ(Stored("УИН"), "-") << "written without the identifier";
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, TheFillButtonIsDisabledOnceBothAreFilled) {
  std::vector<bool> enabled;
  ExpectCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    ui::TWActionsButton* button = FillButton(form);
    // A failed assertion leaves only this callback, not the test; the list then stays empty and
    // the comparison at the end fails too.
    ASSERT_NE(button, nullptr);
    auto state = [&] {
      // The button's state is refreshed by preparing the record, so this must run before Enabled
      // is read. The three samples are nothing filled, code only, and both filled: true, true,
      // false.
      ui::GetRecordController(&data)->PrepareRecord();
      enabled.push_back(button->Enabled);
    };
    state();
    data.FieldByName("КБК").set_Value("18811601201019000140");
    state();
    data.FieldByName("УИН").set_Value("18810052190000000150");
    state();
  });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolBudgetCode, TheFillButtonSavesTheProtocolWithItsCodeAndIdentifier) {
  // Saved as an arrest first: neither a code nor an identifier.
  ExpectCard(
      [](ui::TForm& form) {
        FillFine(Data(form), 2019, 12, 31);
        Data(form).FieldByName("Наказание").set_Value(2);
      },
      ui::mrOk);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  ASSERT_EQ(Stored("КБК"), "-");
  ASSERT_EQ(Stored("УИН"), "-");
  // The protocol is now a fine its body administers: the button fills both.
  Exec("UPDATE \"" + qel_test::NativeTable("SU_ADM") + "\" SET \"" + qel_test::NativeField("SU_ADM", "Наказание") +
       "\" = 6");
  ExpectCard([&](ui::TForm& form) {
    ui::TWActionsButton* button = FillButton(form);
    ASSERT_NE(button, nullptr);
    // Queued before the click, because the question is asked while the event is being handled.
    port_->Expect(ui::TPromptKind::MessageBox, qel::SFillKbkAndUinQuestion, ui::TScriptedAnswer::Button(ui::mrYes));
    core::SendEvent(button, ui::evControlClick);
    // Browse state inside the callback shows that the button itself posted the record, before the
    // card closes.
    EXPECT_EQ(Data(form).State(), ui::dsBrowse);
  });
  ui::PerformRowCommand(*Protocols("ДатаРегист", DateValue(2019, 12, 31)), ui::rcModify);
  EXPECT_EQ(Stored("КБК"), "18811690040046000140");
  // Only the length is checked here; the exact value is compared in the test that saves through
  // the card.
  EXPECT_EQ(Stored("УИН").size(), 20u);
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
