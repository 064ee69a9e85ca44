// The card of preventive work at an address (PROFADR) with the scripted port and the fixed
// clock (10.03.2026): the check date's window and the rented-housing mark written through
// the save logic.
#include "qel/objects/addressprevention.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/datetime.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/objectchoice.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// Opens the PROFADR card through the ordinary modify command and acts inside it by means of a
// scripted answer. A test fetches a dataset standing on one address, gives OnCard a step to run on
// the open form and chooses whether the form ends with OK or Cancel. What was saved is then read
// back by counting PRA_MARK rows with SQL, past the card and its datasets. The seed keeps one mark
// of another address and one mark of another code, so that a write or delete with too wide a
// condition shows up.
const char* const kAddrPrevCardCaption = "Адреса профилактики";

class AddressPreventionCard : public qel_test::QelSession {
 protected:
  std::string ServerDBFeatures() const override { return qel::kFeatureApplicationTriggers; }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Employee 502 is the one the choice test expects to be refused for having no activity line.
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", "502"}, {"КодОМ", qel_test::SqlCode("0101")}}));
    // 9 March is one day before the fixed clock and inside the permitted window, so a card saved
    // without touching the date passes that rule.
    Exec(InsertSql("PROFADR", {{"id_PRFADR", "1"}, {"ДатаПровер", qel_test::SqlDate("2026-03-09")}}));
    Exec(InsertSql("PROFADR", {{"id_PRFADR", "2"}, {"ДатаПровер", qel_test::SqlDate("2026-03-09")}}));
    // Another address's mark and another mark of this one stay as they are.
    Exec(InsertSql("PRA_MARK", {{"id_PRA_MARK", "1"}, {"id_PRFADR", "2"}, {"КодОтметки", "1"}}));
    // Code 2 is not the code that Marks counts, so address 1 starts with a count of 0 although it
    // has a mark row.
    Exec(InsertSql("PRA_MARK", {{"id_PRA_MARK", "2"}, {"id_PRFADR", "1"}, {"КодОтметки", "2"}}));
  }
  // The port is asked for its problems before the session is torn down, so a scripted dialog that
  // went wrong fails the test that caused it.
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }
  // The result is the cursor position: the returned dataset stands on the wanted row. Each call
  // opens a new dataset, so a later pass starts from what is stored and not from an earlier card's
  // buffers. If the key is missing the failure is recorded and the dataset comes back at its end.
  std::unique_ptr<ui::TDataSet> PreventionRow(std::int64_t key) {
    auto rows = ui::CreateDataSet(Connection(), "PROFADR");
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("id_PRFADR").AsInteger() == key) return rows;
    ADD_FAILURE() << "no prevention row " << key;
    return rows;
  }
  // The expectation must be registered before the command, because the command opens the modal
  // form and the step runs inside that call. The step is captured by reference, which holds
  // because it is used before OnCard returns. The cast to a reference throws if another kind of
  // form appears.
  void OnCard(ui::TDataSet& rows, const std::function<void(ui::tCommonViewEditForm&)>& step, int result) {
    port_->Expect(ui::TPromptKind::ModalForm, kAddrPrevCardCaption,
                  ui::TScriptedAnswer::Form(result, [&](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, ui::rcModify);
  }
  // The mark sits in a linked dataset of its own, separate from the card's record, and needs its
  // own Edit. Edit is called only from browse state, so a second access during the same step keeps
  // the value already set.
  static ui::TField& Rented(ui::tCommonViewEditForm& card) {
    ui::TDataSet& fields = *card.FindComponentAs<ui::TDataSetComponent>("VFLink_RentalHousing")->DataSet();
    if (fields.State() == ui::dsBrowse) fields.Edit();
    return fields.FieldByName(qel::kRentalHousingField);
  }
  // Counts only rows with mark code 1 for the given address. The count comes back as text, hence
  // the comparisons with "0" and "1".
  std::string Marks(std::int64_t key) {
    return Scalar("SELECT count(*) FROM \"" + qel_test::NativeTable("PRA_MARK") + "\" WHERE \"" +
                  qel_test::NativeField("PRA_MARK", "id_PRFADR") + "\" = " + std::to_string(key) + " AND \"" +
                  qel_test::NativeField("PRA_MARK", "КодОтметки") + "\" = 1");
  }
};

TEST_F(AddressPreventionCard, TheCheckDateLiesBetweenTenDaysBackAndToday) {
  auto rows = PreventionRow(1);
  OnCard(
      *rows,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& data = *card.DataSet();
        ui::TDataSetRecordController& controller = ui::CreateRecordController(data);
        // The record has to be in edit state before the date can be set. ValidateRecord is then
        // called directly, so the rules run without a save.
        data.Edit();
        struct Case {
          int year, month, day;
          const char* refusal;  // "" accepted; "*" refused by the future-date rule
        };
        // Both ends of the window are inside it. February 2026 has 28 days, so 10 March minus 10
        // days is 28 February: that date passes and the 27th is refused with both dates in the
        // message.
        const Case cases[] = {
            {2026, 3, 10, ""},
            {2026, 2, 28, ""},  // ten days back
            {2026, 2, 27, "Дата проверки (27.02.2026) не может быть меньше текущей минус 10 дней (28.02.2026)"},
            {2026, 3, 11, "*"},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.day);
          data.FieldByName("ДатаПровер").set_Value(core::EncodeDate(c.year, c.month, c.day));
          const std::string refusal = qel_test::Refusal([&] { controller.ValidateRecord(); });
          if (std::string(c.refusal) == "*") {
            EXPECT_NE(refusal, "");
            // The wording of the future-date refusal is not fixed here; it only must not be the
            // ten-day message, which would mean that the wrong rule had fired.
            EXPECT_EQ(refusal.find("10 дней"), std::string::npos) << refusal;
          } else {
            EXPECT_EQ(refusal, c.refusal);
          }
        }
      },
      ui::mrCancel);
}

TEST_F(AddressPreventionCard, TheRentedHousingMarkIsWrittenAndRemovedBySaving) {
  EXPECT_EQ(Marks(1), "0");
  // The order matters: the first pass writes the mark and the second starts from it, so the count
  // goes 0, 1, 0 and each pass finds the opposite of what it sets.
  for (const bool rented : {true, false}) {
    SCOPED_TRACE(rented);
    auto rows = PreventionRow(1);
    OnCard(
        *rows,
        [&](ui::tCommonViewEditForm& card) {
          EXPECT_EQ(Rented(card).AsBoolean(), !rented);  // what the record holds now
          // The mark goes with a save of the record (here a new check date).
          card.DataSet()->Edit();
          // The stored date moves from the 9th to the 8th and then to the 7th, so each pass really
          // changes the record and stays inside the window.
          card.DataSet()->FieldByName("ДатаПровер").set_Value(core::EncodeDate(2026, 3, rented ? 8 : 7));
          Rented(card).set_Value(rented);
        },
        ui::mrOk);
    EXPECT_EQ(Marks(1), rented ? "1" : "0");
  }
  // The mark changed alone, with nothing else of the record: written and removed all the same.
  for (const bool rented : {true, false}) {
    SCOPED_TRACE(rented);
    auto rows = PreventionRow(1);
    // The main record is not put into edit here. OK must still save because of the linked mark
    // alone.
    OnCard(
        *rows, [&](ui::tCommonViewEditForm& card) { Rented(card).set_Value(rented); }, ui::mrOk);
    EXPECT_EQ(Marks(1), rented ? "1" : "0");
  }
  // Cancel writes nothing.
  auto cancelled = PreventionRow(1);
  // The count is 0 at this point, so a mark written in spite of Cancel would be seen.
  OnCard(
      *cancelled, [&](ui::tCommonViewEditForm& card) { Rented(card).set_Value(true); }, ui::mrCancel);
  EXPECT_EQ(Marks(1), "0");
  // The other address keeps its mark, this one its other mark.
  EXPECT_EQ(Marks(2), "1");
  // Only the two seeded rows may remain: repeated saves have left no extra row and removed no
  // foreign one.
  EXPECT_EQ(Scalar("SELECT count(*) FROM \"" + qel_test::NativeTable("PRA_MARK") + "\""), "2");
  auto row = PreventionRow(2);
  EXPECT_FALSE(qel::GetAddressPreventionMarkRec(*row, qel::kRentalHousingMark)->IsEmpty());
  // A mark the address does not have gives an empty dataset, not a null pointer.
  EXPECT_TRUE(qel::GetAddressPreventionMarkRec(*row, 3)->IsEmpty());
}

TEST_F(AddressPreventionCard, AnEmployeeWithoutActivityLineIsRefusedAndOneWithItSetsTheLine) {
  auto rows = PreventionRow(1);
  OnCard(
      *rows,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& data = *card.DataSet();
        auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_EmployeeCode");
        ASSERT_NE(choice, nullptr);
        // Scripts the employee list first and clicks afterwards, because the click opens that
        // list. The loop leaves the cursor on the wanted employee when OK is answered, and
        // reaching the end means the employee was not listed. The refusal text is returned, empty
        // when the choice is accepted.
        const auto pick = [&](std::int64_t employee) {
          port_->Expect(ui::TPromptKind::ModalForm, "Сотрудник", ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& f) {
                          ui::TDataSet& listed = *f.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                          for (listed.First(); !listed.Eof(); listed.Next())
                            if (listed.FieldByName("КодСотрудн").AsInteger() == employee) break;
                          EXPECT_FALSE(listed.Eof()) << employee;
                        }));
          return qel_test::Refusal([&] { choice->EllipsisClick(); });
        };
        EXPECT_EQ(pick(502), qel::SEmployeeWithoutActivityLine);
        // A refused choice must leave the employee field untouched.
        EXPECT_TRUE(data.FieldByName("КодСотрудн").IsNull());
        EXPECT_EQ(pick(501), "");
        EXPECT_EQ(data.FieldByName("КодСотрудн").AsInteger(), 501);
        // Accepting 501 also fills the department field, which the step never sets itself.
        EXPECT_EQ(data.FieldByName("КодПодразд").AsInteger(), 22);
      },
      ui::mrCancel);
}

}  // namespace
