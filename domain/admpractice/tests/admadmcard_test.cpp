// The card of a protocol for non-execution (ADM_ADM) opened through the card shell: the
// new-protocol choice restricted to the source protocol's offender and category, its
// refusals before the dialog, the kind of offence preset by the source's punishment, the
// chosen protocol's checks, and the row-command checker that refuses copying.
#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "dataschema/codevalue.h"
#include "qel/admpractice/admadmcard.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::TFixtureValues;

// Runs a new ADM_ADM record through the card with scripted answers in place of a person. A test
// queues the dialog it expects, and the insert command then opens the card and runs the test's
// step inside it. Card and test share one open dataset, so setting a field on the dataset acts as
// input on the card, and the protocol choice reads its source from there. Expectations must be
// queued before the action that opens the dialog, the inner choice dialog included. The seeded
// protocols are arranged so that one code leads to one outcome.
const char* const kCardCaption = "Протоколы за неисполнение постановлений";
// Caption of the inner dialog, which opens from the choice on top of the card, so its expectation
// is queued while the card is already running.
const char* const kChoiceCaption = "Протокол по ст. 20.25 КоАП РФ";

// Sources: 1001 punishment 1, 1002 punishment 6, 1006 no punishment, all of offender 101
// (category 1) with the offence on 10.02; 1003 without offender, 1004 with neither, 1005
// without category. Candidates of offender 101: 2001 (10.02), 2002 (09.02), 2003 (01.03,
// already the new protocol of 1002); 2004 of offender 102.
class NonExecutionCard : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // The user's department: choices of protocols are limited to the user's organ.
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // An empty string leaves the column out of the INSERT altogether, which is how the sources
    // without offender, category, punishment or date are made. Category, offender and punishment
    // go in as ready SQL text, while the date is converted.
    auto protocol = [this](std::int64_t id, const char* category, const char* offender, const char* punishment,
                           const char* date) {
      // Protocols of the user's department, so that choices limited to the user's organ offer them.
      TFixtureValues values{{"КодАдмНар.", SqlInt(id)},
                            {"КодОМ", qel_test::SqlCode(qel_test::TRegionFixture{}.Department)}};
      if (*category) values.push_back({"Категория", category});
      if (*offender) values.push_back({"КодОбъекта", offender});
      if (*punishment) values.push_back({"Наказание", punishment});
      if (*date) values.push_back({"ДатаСоверш", SqlDate(date)});
      Exec(InsertSql("SU_ADM", values));
    };
    // The three sources share offender, category and date and differ only in punishment, so a
    // difference in the preset kind can come only from the punishment.
    protocol(1001, "1", "101", "1", "2026-02-10");
    protocol(1002, "1", "101", "6", "2026-02-10");
    protocol(1006, "1", "101", "", "2026-02-10");
    protocol(1003, "1", "", "", "");
    protocol(1004, "", "", "", "");
    // Serves twice: as a source without category, and as a protocol of offender 101 that a choice
    // for category 1 must not list.
    protocol(1005, "", "101", "", "");
    // Candidates 2001 and 2002 sit on either side of the limit set by the source's 10.02: the same
    // day is accepted, one day earlier is refused.
    protocol(2001, "1", "101", "", "2026-02-10");
    protocol(2002, "1", "101", "", "2026-02-09");
    protocol(2003, "1", "101", "", "2026-03-01");
    protocol(2004, "1", "102", "", "2026-03-01");
    Exec(InsertSql("ADM_ADM", {{"КодАдмНар.", SqlInt(1002)}, {"НовАдмпрот", SqlInt(2003)}}));
  }
  void TearDown() override {
    // Makes a test fail on a dialog problem recorded by the port even when all its own checks
    // passed.
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  std::unique_ptr<ui::TDataSet> Rows() {
    auto rows = ui::CreateDataSet(Connection(), "ADM_ADM");
    rows->Open();
    return rows;
  }
  // Opens a new ADM_ADM card and runs step on it; the card is cancelled afterwards.
  void OnNewCard(ui::TDataSet& rows, std::function<void(ui::tCommonViewEditForm&, ui::TDBObjectChoice&)> step,
                 int result = ui::mrCancel) {
    // This only queues the answer. The lambda runs later, inside PerformRowCommand below, so its
    // references to step and rows are still valid then.
    port_->Expect(ui::TPromptKind::ModalForm, kCardCaption, ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_NewAdmProtocol");
                    // ASSERT leaves only this lambda, so a missing frame skips step but does not
                    // stop the test itself.
                    ASSERT_NE(choice, nullptr);
                    step(card, *choice);
                  }));
    ui::PerformRowCommand(rows, ui::rcInsert);
  }
};

// Each source gets a card of its own, cancelled at the end, so a preset from one case cannot carry
// over to the next.
TEST_F(NonExecutionCard, TheChoiceListsTheOffendersProtocolsAndPresetsTheKindByPunishment) {
  auto rows = Rows();
  struct Case {
    std::int64_t source;
    const char* violation;  // "" no preset
  };
  for (const Case& c : {Case{1001, "56.25.02"}, Case{1002, "56.25.01"}, Case{1006, ""}}) {
    SCOPED_TRACE(c.source);
    OnNewCard(*rows, [&](ui::tCommonViewEditForm&, ui::TDBObjectChoice& choice) {
      // The source has to be set before the ellipsis click, because the choice takes offender,
      // category and punishment from it.
      rows->FieldByName("КодАдмНар.").set_Value(c.source);
      port_->Expect(ui::TPromptKind::ModalForm, kChoiceCaption,
                    ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& browserForm) {
                      auto* browser = browserForm.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                      ASSERT_NE(browser, nullptr);
                      ui::TDataSet& listed = *browser->DataSet();
                      EXPECT_TRUE(listed.HasAttr(qel::kNoCopyInChoiceAttr));
                      std::vector<std::int64_t> codes;
                      for (listed.First(); !listed.Eof(); listed.Next())
                        codes.push_back(listed.FieldByName("КодАдмНар.").AsInteger());
                      // Offender 101 of category 1 (1001, 1002 and 1006 are such protocols too).
                      EXPECT_EQ(codes, (std::vector<std::int64_t>{1001, 1002, 1006, 2001, 2002, 2003}));
                      // The preset shows on a new row of the listed dataset, so one is started
                      // here and dropped by Cancel once the kind has been read.
                      listed.Insert();
                      const core::Variant kind = listed.FieldByName("ВидНаруш.").Value();
                      if (*c.violation)
                        EXPECT_EQ(dataschema::TCodeValue::FromVariant(kind), qel::CodeFromDecimalLevels(c.violation));
                      else
                        EXPECT_TRUE(kind.IsEmptyOrNull());
                      listed.Cancel();
                    }));
      // The choice dialog is answered with cancel, so the click reports that nothing was chosen.
      EXPECT_FALSE(choice.EllipsisClick());
    });
  }
}

TEST_F(NonExecutionCard, TheChoiceIsRefusedUntilTheSourceNamesOffenderAndCategory) {
  auto rows = Rows();
  struct Case {
    std::int64_t source;  // 0: none
    const char* refusal;
  };
  OnNewCard(*rows, [&](ui::tCommonViewEditForm&, ui::TDBObjectChoice& choice) {
    // The cases run on one card, so a refusal must leave the choice usable for the next source.
    // Code 9999 belongs to no seeded protocol and gets the same text as an empty source.
    for (const Case& c : {Case{0, qel::SSourceAdmProtocolFirst}, Case{1004, qel::SSourceWithoutOffenderAndCategory},
                          Case{1003, qel::SSourceWithoutOffender}, Case{1005, qel::SSourceWithoutCategory},
                          Case{9999, qel::SSourceAdmProtocolFirst}}) {
      SCOPED_TRACE(c.source);
      if (c.source)
        rows->FieldByName("КодАдмНар.").set_Value(c.source);
      else
        rows->FieldByName("КодАдмНар.").Clear();
      // No choice dialog is queued here: the refusal has to be thrown before one opens, and a
      // normal return counts as a failure.
      try {
        choice.EllipsisClick();
        ADD_FAILURE() << "the dialog opened";
      } catch (const core::EError& e) {
        EXPECT_STREQ(e.what(), c.refusal);
      }
    }
  });
}

TEST_F(NonExecutionCard, AnEarlierOrAlreadyUsedProtocolCannotBeChosen) {
  auto rows = Rows();
  OnNewCard(
      *rows,
      [&](ui::tCommonViewEditForm&, ui::TDBObjectChoice& choice) {
        rows->FieldByName("КодАдмНар.").set_Value(std::int64_t{1001});
        ui::TField& chosen = rows->FieldByName("НовАдмпрот");
        struct Case {
          std::int64_t candidate;
          const char* refusal;  // "" accepted
        };
        // The accepted candidate comes last, so the field ends at 2001 and the card can be saved
        // with OK. For source 1001 of 10.02, 2002 is a day too early and 2003 is already taken by
        // the row of 1002.
        for (const Case& c : {Case{2002, qel::SChosenOffenceEarlier}, Case{2003, qel::SChosenUsedByAnotherNonExecution},
                              Case{2001, ""}}) {
          SCOPED_TRACE(c.candidate);
          std::string refusal;
          try {
            choice.EnterKeyValue(core::Variant(c.candidate));
          } catch (const ui::EAbortValidation& e) {
            refusal = e.what();
          }
          EXPECT_EQ(refusal, c.refusal);
        }
        EXPECT_EQ(chosen.AsInteger(), 2001);
      },
      ui::mrOk);
  // Reads the table itself, which shows that the OK stored the choice and did not just leave it in
  // the dataset.
  EXPECT_EQ(
      Scalar("SELECT " + qel_test::NativeField("ADM_ADM", "НовАдмпрот") + " FROM " + qel_test::NativeTable("ADM_ADM") +
             " WHERE " + qel_test::NativeField("ADM_ADM", "КодАдмНар.") + " = 1001"),
      "2001");
}

TEST_F(NonExecutionCard, TheProtocolCardReachesTheChecksThroughItsSlots) {
  const qel::TAdmProtocolCardSlots& slots = qel::AdmProtocolCardSlots();
  // ASSERT rather than EXPECT, because the slots are called below and an empty one could not be.
  ASSERT_TRUE(slots.NonExecutionChoice && slots.PunishmentForCriminalRespChoice &&
              slots.IsAdmProtocolUsedForCriminalResp);
  auto protocols = ui::CreateDataSet(Connection(), "SU_ADM");
  protocols->Open();
  protocols->SyncByKeyValue("КодАдмНар.", core::Variant(std::int64_t{1003}));
  EXPECT_FALSE(slots.IsAdmProtocolUsedForCriminalResp(*protocols));
  auto rows = Rows();
  OnNewCard(*rows, [&](ui::tCommonViewEditForm& card, ui::TDBObjectChoice& choice) {
    // The card's own handler knows no source; the one made for the protocol card is told
    // of protocol 1003, which names no offender, and answers first.
    qel::TNonExecutionChoiceCalls calls = slots.NonExecutionChoice(card, "DBEditFrame_NewAdmProtocol");
    calls.UpdateRequest(protocols.get());
    // The card's source field is still empty, so the card's own handler would ask for the source
    // first. Getting the text about the missing offender shows which handler answered. The inner
    // catch checks the text and rethrows, so that EXPECT_THROW still sees the type.
    EXPECT_THROW(
        {
          try {
            choice.EllipsisClick();
          } catch (const core::EError& e) {
            EXPECT_STREQ(e.what(), qel::SSourceWithoutOffender);
            throw;
          }
        },
        core::EError);
    // A frame name the card does not have fails at once, when the handler is made, not later on a
    // click.
    EXPECT_THROW(slots.NonExecutionChoice(card, "DBEditFrame_Missing"), core::EContractFailed);
  });
}

TEST_F(NonExecutionCard, CopyingARowIsRefusedAndTheOtherCommandsPass) {
  auto rows = Rows();
  qel::TRCAC_ADM_ADM checker;
  // The checker is called directly, so the refusal arrives as an exception and no dialog is
  // involved.
  EXPECT_THROW(checker.CheckAccess(*rows, ui::rcCopy, false), ui::EAccessDenied);
  for (ui::TRowCommand command : {ui::rcInsert, ui::rcModify, ui::rcDelete, ui::rcView})
    EXPECT_NO_THROW(checker.CheckAccess(*rows, command, false)) << command;
}

}  // namespace
