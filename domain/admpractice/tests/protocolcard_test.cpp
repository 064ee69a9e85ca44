// The protocol card (SU_ADM) opened through the row command on the in-process route: its
// frame, the installer's checks of the frame and the slots it calls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"
#include "qel/admpractice/admprotocol.h"
#include "qel/admpractice/admprotocolcard.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "protocolcard_session.h"
#include "ui/application.h"
#include "ui/browseralgfield.h"
#include "ui/components.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/storedrequests.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::ProtocolCardSession;

// Adds no rows of its own: SeedDatabase still calls ProtocolCardRows, which returns an empty list
// here, so these tests run on the session's shared reference rows alone.
class ProtocolCard : public ProtocolCardSession {};

// The window's answer has to be queued with ExpectCard before PerformRowCommand, because the
// command opens the card and the scripted port runs the callback while it is shown. The default
// result is mrCancel, so the inserted protocol is dropped and the test leaves no row behind.
TEST_F(ProtocolCard, TheFrameHoldsEveryComponentTheHandlersLookUp) {
  // Filled inside the callback and checked after the command returns, so one run reports every
  // absent name instead of stopping at the first.
  std::vector<std::string> missing;
  ExpectCard([&](ui::TForm& form) {
    for (const char* name : {"Crime2025",
                             "FanCrime",
                             "UsualCrime",
                             "Button_AdmFan",
                             "Action_GivePlacement",
                             "DBEditFrame_Punishment",
                             "DBEditFrame_AdditionalPunishment",
                             "DBEditFrame_PeriodInMonths",
                             "DBEditFrame_PeriodInMonths_",
                             "DBEditFrame_ArrestTime",
                             "DBEditFrame_Fine",
                             "DBEditFrame_PeriodInHours",
                             "Panel_BanTerm",
                             "Panel_BanTerm_",
                             "DBEditFrame_AdmProtocolForNonExecuttion",
                             "DBEditFrame_NotExecutedAdmProtocol",
                             "Section_AdmFan",
                             "ADM_OKR",
                             "ADM_PART",
                             "VFLink",
                             "DBEditFrame_IdentityCard",
                             "DBEditFrame_DisturberAddress",
                             "DBEditFrame_Disturber_Person",
                             "DBEditFrame_Disturber_Organization",
                             "DOST_ADM",
                             "DBEditFrame_DisturberCategory"})
      if (!form.FindComponent(name)) missing.push_back(name);
  });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(missing, std::vector<std::string>());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ProtocolCard, TheColouringCheckBoxesCarryTheirCaptions) {
  // Captions are compared as raw text, so the & that marks the keyboard accelerator in the first
  // one belongs to the expected value.
  const std::vector<std::pair<const char*, const char*>> boxes = {
      {"DBCheckBox_Влад_рус", "Не владеет русским &языком"},
      {"DBCheckBox_Переводчик", "Необходимы услуги переводчика"},
      {"DBCheckBox_Перевод", "Необходим перевод протокола"},
      {"DBCheckBox_Нарк_Опьян", "Нахождение в состоянии нарк.опьянения"},
      {"DBCheckBox_Нарк_Потр", "Потребление наркотических средств или психотропных веществ"}};
  ExpectCard([&](ui::TForm& form) {
    for (const auto& [name, caption] : boxes) {
      auto* box = form.FindComponentAs<ui::TDBCheckBox>(name);
      // Inside a lambda ASSERT_NE ends only the callback, not the test body. It keeps the next
      // line from dereferencing null, and the command below still returns normally.
      ASSERT_NE(box, nullptr) << name;
      EXPECT_EQ(box->Caption, caption) << name;
    }
  });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(port_->Problems(), "");
}

// The callback of ExpectCard does nothing here, so every recorded call comes from the card's own
// opening and closing and not from an edit made by the test.
TEST_F(ProtocolCard, TheSlotsAreCalledWithTheCardsChoices) {
  std::vector<std::string> calls;
  // Taken by reference so that the lambdas assigned below land in the slots the card itself calls;
  // assigning to a copy would record nothing.
  qel::TAdmProtocolCardSlots& slots = qel::AdmProtocolCardSlots();
  slots.DisturberCategoryRestriction = [&](ui::tCommonViewEditForm&) { calls.push_back("restriction"); };
  slots.DisturberAndCategory = [&](ui::tCommonViewEditForm&) { calls.push_back("category"); };
  // The command's number is stored with the name, which shows that the command the card was opened
  // with, here rcInsert, is passed on to the slot.
  slots.AdmProtocolDisturberInfo = [&](ui::tCommonViewEditForm&, ui::TRowCommand command) {
    calls.push_back("info " + std::to_string(static_cast<int>(command)));
  };
  slots.IdentityCardChoice = [&](ui::tCommonViewEditForm&, ui::TDBObjectChoice& choice) {
    calls.push_back("identity " + choice.Name());
  };
  // The control is a pointer that may be null, so the record states whether one was supplied; this
  // card is expected to supply it.
  slots.DisturberAddress = [&](ui::tCommonViewEditForm&, ui::TDBObjectChoice& choice, core::TWBaseClass* control) {
    calls.push_back("address " + choice.Name() + (control ? " with control" : " without control"));
  };
  ExpectCard([](ui::TForm&) {});
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  // Comparing whole vectors fixes the order as well as the set: a slot called twice, skipped or
  // called out of turn fails the test. The restriction has to come before the category choice.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "restriction", "category", "info " + std::to_string(static_cast<int>(ui::rcInsert)),
                       "identity DBEditFrame_IdentityCard", "address DBEditFrame_DisturberAddress with control"}));
  EXPECT_EQ(port_->Problems(), "");
}

// The participants section describes each participant's object in a column of its own.
TEST_F(ProtocolCard, TheParticipantsSectionShowsTheObjectOfEachParticipant) {
  // The expected list below has exactly one entry, so this must stay the only ADM_PART row in the
  // seeded data.
  Exec(qel_test::InsertSql("ADM_PART", {{"id_ADMPART", "1"}, {"КодОбъекта", "7777"}}));
  std::vector<std::string> shown;
  std::string caption;
  // The section belongs to the open card, so the whole check runs inside the callback, while the
  // form exists. The test supplies its own browser form and has SectionPrepareForm set it up for
  // that section before looking for the column.
  ExpectCard([&](ui::TForm& form) {
    auto* section = form.FindComponentAs<ui::TSection_Browser>("ADM_PART");
    ASSERT_NE(section, nullptr);
    ui::TTableBrowserForm participants;
    participants.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "ADM_PART"));
    ui::SectionPrepareForm(*section, participants);
    ui::TTableBrowser& browser = *participants.Browser();
    browser.DataSet()->Open();
    // The column is looked up under its algorithm field name, while the cell values below are read
    // by the name its Field carries.
    ui::TAHBrwAlgField* column = browser.FindAlgField("AlgObjDescrField_BCD5CVLI8");
    ASSERT_NE(column, nullptr);
    caption = column->Field().Caption;
    // An object A_OBJEKT does not hold shows its code.
    for (browser.DataSet()->First(); !browser.DataSet()->Eof(); browser.DataSet()->Next())
      shown.push_back(browser.ColumnValue(column->Field().Name).AsString());
  });
  // Caption and cell texts were copied into locals by the callback, since the browser they came
  // from is gone once the command returns.
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(caption, "Участник адмпроизводства");
  EXPECT_EQ(shown, std::vector<std::string>{"7777"});
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace

namespace {

using qel_test::CodeValue;
using qel_test::DateValue;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// A protocol inserted from the protocols section of an organisation's card presets an
// offender category of organisations; one inserted from a plain browser the first category.
class ProtocolFromSection : public ProtocolCardSession {
 protected:
  // Object category 4 is the link between the two sides: this row gives it the table of
  // organisations, and the session's S_NARADM row for offender category 2 carries the same 4. That
  // is where the preset of 2 comes from.
  std::vector<std::string> ProtocolCardRows() const override {
    return {InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(4)},
                                   {"Таблица", SqlText("O_ORGANZ")},
                                   {"НазвОбъект", SqlText("Организация")},
                                   {"Твор.Падеж", SqlText("Организацией")}})};
  }
};

// Runs the same insert twice, first through a section placed on an organisation's card and then
// straight on a dataset, so that the only difference is where the command starts.
TEST_F(ProtocolFromSection, AProtocolOfAnOrganisationsSectionPresetsAnOrganisationCategory) {
  std::unique_ptr<ui::TDataSet> organisations = ui::CreateDataSet(Connection(), "OBJECT_ORGANIZATION");
  ui::tCommonViewEditForm organisationCard(organisations.get(), nullptr, ui::rcView);
  // The section has to hang under the organisation card's root, because that card is what tells
  // the insert whose section it starts from. Root takes ownership, and the returned pointer stays
  // usable while organisationCard lives.
  auto* section = organisationCard.Root().Add(std::make_unique<ui::TSection_Browser>("Section_SU_ADM"));
  // The section takes over the dataset of protocols, which selects on a null key and therefore
  // holds no rows.
  section->SetDataSet(NewProtocols());
  section->DataSet()->Open();
  int category = 0;
  ExpectCard([&](ui::TForm& form) { category = Data(form).FieldByName("Категория").AsInteger(); });
  // Goes through the section's own PerformRowCommand and not the free function used elsewhere,
  // which would know only the dataset and not the card around it.
  section->PerformRowCommand(ui::rcInsert);
  EXPECT_EQ(category, 2);

  // The second callback overwrites category, so the expected 1 cannot be a leftover of the 2 read
  // from the first card.
  ExpectCard([&](ui::TForm& form) { category = Data(form).FieldByName("Категория").AsInteger(); });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(category, 1);
  EXPECT_EQ(port_->Problems(), "");
}

class ProtocolCardFrame : public qel_test::ProtocolCardSession {
 protected:
  // The replacement frame is registered through a free function and not through the session, so it
  // has to be withdrawn here. TearDown also runs after a failed test, which keeps the renamed
  // panel out of later tests in the same process.
  void TearDown() override {
    ui::UnRegisterFrameResource(qel::kProtocolCardFrame);
    qel_test::ProtocolCardSession::TearDown();
  }
};

// No window is queued, because the refusal must come as an exception out of PerformRowCommand
// before the card is shown.
TEST_F(ProtocolCardFrame, AFrameWithoutAComponentAHandlerNeedsIsRefusedNamingIt) {
  // The stored frame with the additional ban panel renamed.
  ui::RegisterFrameResource(qel::kProtocolCardFrame, [](ui::TComponent& parent) {
    // Loads the stored frame from within the builder registered under the same name. This works
    // only because the load reads the stored content and does not call the registered builder
    // again, which would recurse without end.
    ui::LoadFrameInto(qel::kProtocolCardFrame, parent);
    parent.FindComponent("Panel_BanTerm_")->SetName("Panel_Other");
  });
  // Stays empty if nothing is thrown, and the search below then fails, so a card that opens in
  // spite of the missing panel is noticed.
  std::string refusal;
  try {
    ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  // The quotes are part of the search: Panel_BanTerm without the final underscore is a component
  // too, and naming that one would not match.
  EXPECT_NE(refusal.find("\"Panel_BanTerm_\""), std::string::npos) << refusal;
  EXPECT_EQ(Count("SU_ADM"), "0");
}

// Registrations of department 52.01: controlled numbers up to 7 in 2026 and 30 in 2025; an
// uncontrolled 40 in 2026 and 52.02's 90 in 2026 do not count.
class ProtocolNumbering : public qel_test::ProtocolCardSession {
 protected:
  std::vector<std::string> ProtocolCardRows() const override {
    struct TReg {
      int Key;
      const char* Depart;
      int Number;
      const char* Date;
      bool Controlled;
    };
    std::vector<std::string> rows;
    // Rows 9002, 9003 and 9004 each differ from 9001 in the one point that rules them out: year,
    // control flag or department. Their numbers all exceed 7, so a lost condition shows at once:
    // the first number given would be 31, 41 or 91 instead of 8.
    for (const TReg& r : {TReg{9001, "5201", 7, "2026-01-15", true}, TReg{9002, "5201", 30, "2025-11-02", true},
                          TReg{9003, "5201", 40, "2026-02-01", false}, TReg{9004, "5202", 90, "2026-02-01", true}})
      rows.push_back(InsertSql("ADM_REG", {{"id_ADMREG", SqlInt(r.Key)},
                                           {"КодОМ", SqlCode(r.Depart)},
                                           {"N протокол", SqlInt(r.Number)},
                                           {"ДатаРегист", SqlDate(r.Date)},
                                           {"Контр.РегN", SqlInt(r.Controlled ? 1 : 0)}}));
    return rows;
  }
};

// Changes department and date step by step on one new card and notes the number after each step.
// Setting the fields is enough to trigger the numbering; nothing is saved, so the registrations
// stay as seeded throughout.
TEST_F(ProtocolNumbering, ANewProtocolTakesTheNextControlledNumberOfItsDepartmentAndYear) {
  std::vector<std::int64_t> numbers;
  ExpectCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    auto number = [&] {
      // A null number is recorded as -1, which no registration uses, so "not numbered yet" cannot
      // be confused with a real value.
      numbers.push_back(data.FieldByName("N протокол").IsNull() ? -1 : data.FieldByName("N протокол").AsInteger());
    };
    data.FieldByName("КодОМ").set_Value(CodeValue("5201"));
    number();  // no registration date yet
    data.FieldByName("ДатаРегист").set_Value(DateValue(2026, 3, 5));
    number();
    // A number typed by hand, chosen far from the 8 that would be proposed, so that a
    // recalculation on the next date change would be visible.
    data.FieldByName("N протокол").set_Value(99);
    data.FieldByName("ДатаРегист").set_Value(DateValue(2026, 3, 6));
    number();  // the same year keeps the number
    // Moving to another year drops the typed 99 and takes that year's sequence: the highest
    // controlled number of 2025 is 30, so 31 follows.
    data.FieldByName("ДатаРегист").set_Value(DateValue(2025, 12, 30));
    number();
    data.FieldByName("ДатаРегист").set_Value(DateValue(2024, 6, 1));
    number();  // a year without registrations starts at 1
  });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(numbers, (std::vector<std::int64_t>{-1, 8, 99, 31, 1}));
  // The function returns the highest number in use and not the next free one: 90 for department
  // 52.02 in 2026, and 0 where the year has no registrations, which is why such a year starts at
  // 1.
  EXPECT_EQ(qel::GetMaxADM_REG_ProtocolNum(Connection(), DateValue(2026, 12, 31), CodeValue("5202")), 90);
  EXPECT_EQ(qel::GetMaxADM_REG_ProtocolNum(Connection(), DateValue(2023, 1, 1), CodeValue("5201")), 0);
  EXPECT_EQ(port_->Problems(), "");
}

// Both runs make the same edit, moving the protocol to department 52.02. Its highest controlled
// number in 2026 is 90, so the accepting run gets 91, while the ordinary one keeps the stored 3.
TEST_F(ProtocolNumbering, AnOpenedProtocolKeepsItsNumberUnlessItIsBeingAccepted) {
  Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(500)},
                            {"КодОМ", SqlCode("5201")},
                            {"N протокол", SqlInt(3)},
                            {"ДатаРегист", SqlDate("2026-01-10")}}));
  for (bool accepting : {false, true}) {
    std::int64_t number = 0;
    // The card is cancelled, so the first run does not save its changed department and the second
    // run starts from the same stored row.
    ExpectCard([&](ui::TForm& form) {
      ui::TDataSet& data = Data(form);
      data.FieldByName("КодОМ").set_Value(CodeValue("5202"));
      number = data.FieldByName("N протокол").AsInteger();
    });
    std::unique_ptr<ui::TDataSet> protocol = Protocols("КодАдмНар.", 500);
    // The mark travels on the dataset, so it has to be set before the command opens the card. Each
    // run builds a fresh dataset, so the mark cannot carry over.
    if (accepting) protocol->AddAttr(qel::kAttrProtocolAccepting, true);
    ui::PerformRowCommand(*protocol, ui::rcModify);
    EXPECT_EQ(number, accepting ? 91 : 3) << (accepting ? "accepting" : "modify");
  }
  EXPECT_EQ(port_->Problems(), "");
}

// Three windows follow each other: the card closed with mrOk, the clash window, then the card
// again. They are queued in that order before the command starts.
TEST_F(ProtocolNumbering, ASaveThatRepeatsARegistrationShowsTheClashAndKeepsTheCardOpen) {
  std::string message;
  std::vector<std::int64_t> clashing;
  ExpectCard(
      [&](ui::TForm& form) {
        ui::TDataSet& data = Data(form);
        // FillNew has to run first: setting department and date proposes the next number, 8. The 7
        // set afterwards replaces it and repeats registration 9001.
        FillNew(data);
        data.FieldByName("N протокол").set_Value(7);
      },
      ui::mrOk);
  port_->Expect(ui::TPromptKind::ModalForm, "Контроль дублирования",
                ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& window) {
                  message = window.FindComponentAs<ui::TLabel>("Label_Message")->Caption;
                  auto* browser = window.FindComponentAs<ui::TTableBrowser>("TableBrowser_ADM_REG");
                  ui::TDataSet& rows = *browser->DataSet();
                  // The attribute marks the dataset as the list of duplicates, which distinguishes
                  // it from an ordinary browser of registrations.
                  EXPECT_TRUE(rows.HasAttr(qel::kDuplicateBrowserAttr));
                  for (rows.First(); !rows.Eof(); rows.Next())
                    clashing.push_back(rows.FieldByName("id_ADMREG").AsInteger());
                  // Laid out at its design size; widened, the rows take the room.
                  EXPECT_EQ(browser->Width, 640);
                  // The rows get the window's height less 40 above and 28 below: 292 of 360 here,
                  // and 532 of 600 after the resize. The lower strip is the one Button_Continue
                  // sits in, so its top moves to 572.
                  EXPECT_EQ(browser->Height, 360 - 40 - 28);
                  EXPECT_TRUE(window.Resize(1000, 600));
                  EXPECT_EQ(browser->Width, 1000);
                  EXPECT_EQ(browser->Height, 600 - 40 - 28);
                  EXPECT_EQ(window.FindComponent("Button_Continue")->Top, 600 - 28);
                  // Escape must set the window's own result to mrCancel, which is checked right
                  // after the key is sent.
                  EXPECT_TRUE(window.KeyDown(ui::kKeyEscape));  // closed from the keyboard
                  EXPECT_EQ(window.ModalResult, ui::mrCancel);
                }));
  std::int64_t kept = 0;
  // The card is expected a second time with the data typed before. This time it is cancelled,
  // which ends the command without another attempt to save.
  ExpectCard([&](ui::TForm& form) { kept = Data(form).FieldByName("N протокол").AsInteger(); });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(message, qel::kDuplicateRegistrationText);
  // Only 9001 shares department, year and number with the new protocol, so it alone is listed.
  EXPECT_EQ(clashing, std::vector<std::int64_t>{9001});
  EXPECT_EQ(kept, 7) << "the card comes back with the person's data";
  EXPECT_EQ(Count("SU_ADM"), "0");
  EXPECT_EQ(port_->Problems(), "") << "no database error reaches the person";
}

// The choice of the protocol whose ruling was not executed lists the protocols the card's
// protocol was drawn up for: its request's parameter follows the card's record and is
// bound again when the frame gets a new control.
class ProtocolNotExecuted : public qel_test::ProtocolCardSession {
 protected:
  // Each ADM_ADM row ties an earlier protocol in КодАдмНар. to the later one drawn up for it in
  // НовАдмпрот: 701 leads to 703, and 702 to 704.
  std::vector<std::string> ProtocolCardRows() const override {
    std::vector<std::string> rows;
    for (std::int64_t key : {701, 702, 703, 704})
      rows.push_back(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(key)}, {"КодОМ", SqlCode("5201")}}));
    rows.push_back(InsertSql("ADM_ADM", {{"КодАдмНар.", SqlInt(701)}, {"НовАдмпрот", SqlInt(703)}}));
    rows.push_back(InsertSql("ADM_ADM", {{"КодАдмНар.", SqlInt(702)}, {"НовАдмпрот", SqlInt(704)}}));
    return rows;
  }
  // Uses the choice's own composite request as the WHERE of a plain select over SU_ADM, so the
  // result is what the person would be offered with the parameter as bound at that moment. The
  // keys come unsorted, which is enough while each expected list has at most one.
  std::vector<std::int64_t> Offered(ui::TDBObjectChoice& choice) {
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(
        QuerySelect()->ColumnsR("t", {"КодАдмНар."})->From("SU_ADM", "t")->Where(choice.CompositeRequest())));
    rows->Open();
    std::vector<std::int64_t> keys;
    for (rows->First(); !rows->Eof(); rows->Next()) keys.push_back(rows->Fields(0).AsInteger());
    return keys;
  }
};

// The lists are taken at four moments: key 703 offers 701, key 704 offers 702, key 701 offers
// nothing because no link names it as the later protocol, and 703 after the reset offers 701
// again.
TEST_F(ProtocolNotExecuted, TheChoiceFollowsTheCardsProtocol) {
  using Keys = std::vector<std::int64_t>;
  std::vector<Keys> seen;
  ExpectCard([&](ui::TForm& form) {
    auto& choice = *form.FindComponentAs<ui::TDBObjectChoice>(qel::kNotExecutedFrame);
    ui::TDataSet& data = Data(form);
    // Taken before any edit, so it proves that the parameter is already bound when the card opens
    // and not only after the key changes.
    seen.push_back(Offered(choice));
    data.Edit();
    data.FieldByName("КодАдмНар.").set_Value(core::Variant(std::int64_t{704}));
    seen.push_back(Offered(choice));
    data.FieldByName("КодАдмНар.").set_Value(core::Variant(std::int64_t{701}));
    seen.push_back(Offered(choice));
    // A new control: the request is set and bound anew.
    data.FieldByName("КодАдмНар.").set_Value(core::Variant(std::int64_t{703}));
    // The old request is removed before the control is reset; otherwise the last list could still
    // come from the earlier binding and would prove nothing about the new one.
    choice.ClearRequests();
    choice.ResetControl();
    seen.push_back(Offered(choice));
  });
  // The key is changed only within the open card. The default mrCancel discards those changes, so
  // the stored protocols keep their keys.
  ui::PerformRowCommand(*Protocols("КодАдмНар.", core::Variant(std::int64_t{703})), ui::rcModify);
  EXPECT_EQ(seen, (std::vector<Keys>{Keys{701}, Keys{702}, Keys{}, Keys{701}}));
  EXPECT_EQ(port_->Problems(), "");
}

class ProtocolPunishment : public qel_test::ProtocolCardSession {
 protected:
  // Protocol 601: a fine of 500 collected in part; 602: an arrest that still carries an old
  // fine amount.
  std::vector<std::string> ProtocolCardRows() const override {
    // By the session's dictionary, punishment 1 carries the fine's algorithm 7 and punishment 2
    // the arrest's algorithm 10. Row 602 therefore holds a fine amount that does not belong to its
    // term, which is what the scrolling check needs.
    return {InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(601)},
                                 {"КодОМ", SqlCode("5201")},
                                 {"Наказание", SqlInt(1)},
                                 {"СуммаШтраф", "500"},
                                 {"ШтрафВзыск", "200"},
                                 {"ДатаВзыск.", SqlDate("2026-02-01")}}),
            InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(602)},
                                 {"КодОМ", SqlCode("5201")},
                                 {"Наказание", SqlInt(2)},
                                 {"СуммаШтраф", "300"}})};
  }
  // The name must be that of a component in the frame, since the lookup result is used without a
  // null check.
  static bool Visible(ui::TForm& form, const char* name) { return form.FindComponent(name)->Visible; }
};

// Clearing must hang on a change of the punishment and not on the record being shown. The first
// card edits 601 from fine to arrest; the second only moves through the records to 602.
TEST_F(ProtocolPunishment, AnEditToAnotherTermClearsTheFineButScrollingClearsNothing) {
  std::vector<std::string> after;
  // Starts as true, so the expected false has to come from the callback.
  bool fineEnabledOnArrest = true;
  ExpectCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    data.Edit();
    data.FieldByName("Наказание").set_Value(2);
    for (const char* name : {"СуммаШтраф", "ШтрафВзыск", "ДатаВзыск."})
      after.push_back(data.FieldByName(name).IsNull() ? "cleared" : data.FieldByName(name).AsString());
    EXPECT_TRUE(Visible(form, "DBEditFrame_ArrestTime"));
    EXPECT_FALSE(Visible(form, "DBEditFrame_Fine"));
    fineEnabledOnArrest = ui::GetRecordController(&data)->IsFieldEnabled("СуммаШтраф");
  });
  ui::PerformRowCommand(*Protocols("КодАдмНар.", 601), ui::rcModify);
  EXPECT_EQ(after, (std::vector<std::string>{"cleared", "cleared", "cleared"}));
  EXPECT_FALSE(fineEnabledOnArrest);

  std::unique_ptr<ui::TDataSet> both = Protocols("КодОМ", CodeValue("5201"));
  // Guards the search in the callback: with both protocols present, the loop that steps to 602 is
  // sure to end.
  ASSERT_EQ(both->RecordCount(), 2);
  double arrestFine = 0;
  ExpectCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    data.First();
    while (data.FieldByName("КодАдмНар.").AsInteger() != 602) data.Next();
    // The 300 survives although the fine field is disabled for an arrest: scrolling applies the
    // enabled state but leaves the stored value alone.
    arrestFine = data.FieldByName("СуммаШтраф").AsFloat();
    EXPECT_FALSE(ui::GetRecordController(&data)->IsFieldEnabled("СуммаШтраф"));
  });
  ui::PerformRowCommand(*both, ui::rcView);
  EXPECT_DOUBLE_EQ(arrestFine, 300);
  EXPECT_EQ(port_->Problems(), "");
}

// An additional punishment gets its own frame only when its term differs from the main one. With 3
// and 5, both in months, just the main months frame shows; with 3 and 4 the additional ban panel
// joins it; with 4 and 4 the main ban panel is enough; with 1 and 3 the additional months frame
// shows alone.
TEST_F(ProtocolPunishment, MainAndAdditionalPunishmentsShowTheFramesOfTheirTerms) {
  struct TCase {
    int Main, Additional;
    bool Months, MonthsAdditional, Ban, BanAdditional;
  };
  for (const TCase& c : {TCase{3, 5, true, false, false, false}, TCase{3, 4, true, false, false, true},
                         TCase{4, 4, false, false, true, false}, TCase{1, 3, false, true, false, false}}) {
    std::vector<bool> shown;
    ExpectCard([&](ui::TForm& form) {
      ui::TDataSet& data = Data(form);
      // The main punishment is set first and the additional one second, so visibility is read only
      // after both terms are known.
      data.FieldByName("Наказание").set_Value(c.Main);
      data.FieldByName("ДопНаказан").set_Value(c.Additional);
      for (const char* name :
           {"DBEditFrame_PeriodInMonths", "DBEditFrame_PeriodInMonths_", "Panel_BanTerm", "Panel_BanTerm_"})
        shown.push_back(Visible(form, name));
    });
    ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
    EXPECT_EQ(shown, (std::vector<bool>{c.Months, c.MonthsAdditional, c.Ban, c.BanAdditional}))
        << c.Main << " + " << c.Additional;
  }
  EXPECT_EQ(port_->Problems(), "");
}

// Each dependent value is read straight after the field that fills it, because later steps in the
// same callback change some of them again.
TEST_F(ProtocolPunishment, HandingOverAndTheDecisionFillTheirDependentFields) {
  core::Variant inForce, decidedBy, resolution, official;
  ExpectCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    // The number has to be there before the decision date is set, as that date copies it into the
    // ruling's number.
    data.FieldByName("N протокол").set_Value(12);
    data.FieldByName("ДатаВручен").set_Value(DateValue(2026, 3, 20));
    inForce = data.FieldByName("ДатаВступл").get_Value();
    // Operator 77 is in the session's SO_OPER rows, so the name is composed from the surname and
    // two initials.
    data.FieldByName("ПринялРеш").set_Value(77);
    decidedBy = data.FieldByName("КемНаказан").get_Value();
    data.FieldByName("ДатаРешен").set_Value(DateValue(2026, 3, 6));
    resolution = data.FieldByName("N постановления").get_Value();
    // An unknown operator must empty the name and not leave the previous operator's in place.
    data.FieldByName("ПринялРеш").set_Value(12345);  // no such operator
    official = data.FieldByName("КемНаказан").get_Value();
  });
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  // Handing over on 20 March brings the ruling into force on 31 March, eleven days later. DateOf
  // drops any time of day, so only the date is compared.
  EXPECT_EQ(core::DateOf(inForce.AsDateTime()), core::EncodeDate(2026, 3, 31));
  EXPECT_EQ(decidedBy.AsString(), "Петров П. П.");
  EXPECT_EQ(resolution.AsString(), "12");
  EXPECT_TRUE(official.IsEmptyOrNull());
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Protocol 700 was sent to department 52.02 by ruling 800 (group 240) and is not yet
// accepted there: its department may not change it.
class TransferredProtocol : public qel_test::ProtocolCardSession {
 protected:
  // The rows form a chain by key: protocol 700 names ruling 800 as its last one, ruling 800 points
  // back to 700 and on to department 52.02, and transfer 900 refers to ruling 800.
  std::vector<std::string> ProtocolCardRows() const override {
    return {InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(700)},
                                 {"КодОМ", SqlCode("5201")},
                                 {"N протокол", SqlInt(4)},
                                 {"ДатаРегист", SqlDate("2026-02-01")},
                                 {"ПослОпред", SqlInt(800)}}),
            InsertSql("ADM_DIR", {{"id_ADMDIR", SqlInt(800)},
                                  {"КодАдмНар.", SqlInt(700)},
                                  {"Определен.", SqlInt(12)},
                                  {"КодОМКуда", SqlCode("5202")}}),
            InsertSql("ADM_TRANS", {{"id_ADMTRANS", SqlInt(900)}, {"id_ADMDIR", SqlInt(800)}})};
  }
};

// Both operations work directly on the dataset, without a card, and must stop before they write.
// The texts of the row and the number of rulings are taken beforehand and compared afterwards.
TEST_F(TransferredProtocol, ARulingOrTheBudgetFillIsAbortedSilentlyWithTheTransferText) {
  const std::string rulings = Count("ADM_DIR");
  // Reads without a WHERE, which is correct only while 700 is the single protocol in the table.
  // COALESCE turns a null into a dash, so an empty field and a filled one give different texts.
  auto protocolRow = [&] {
    std::string row;
    for (const char* field : {"УИН", "КБК", "N протокол"})
      row += Scalar("SELECT COALESCE(\"" + qel_test::NativeField("SU_ADM", field) + "\", '-') FROM \"" +
                    qel_test::NativeTable("SU_ADM") + "\"") +
             "|";
    return row;
  };
  const std::string before = protocolRow();
  for (int run = 0; run < 2; ++run) {
    std::unique_ptr<ui::TDataSet> protocol = Protocols("КодАдмНар.", 700);
    std::string reason;
    try {
      if (run == 0)
        qel::GivePlacement(*protocol);
      else
        qel::FillSU_ADMKbkAndUin(*protocol);
      // Reached only if the call returns normally. Only EAbort is caught, so an exception of
      // another kind also fails the test.
      ADD_FAILURE() << "not refused";
    } catch (const ui::EAbort& e) {
      reason = e.what();
    }
    EXPECT_EQ(reason, qel::kProtocolTransferredText) << run;
    // The refusal must not leave the record in edit state, where a half-made change could still be
    // posted.
    EXPECT_EQ(protocol->State(), ui::dsBrowse);
  }
  EXPECT_EQ(Count("ADM_DIR"), rulings);
  EXPECT_EQ(protocolRow(), before) << "nothing written";
  EXPECT_EQ(port_->Problems(), "") << "a silent abort shows nothing";
}

// Protocol 710 of article 20.1 still has two sports-fan records.
class SportsFanRecords : public qel_test::ProtocolCardSession {
 protected:
  // Article 05.01 has no STAT_ALG row, so 710 no longer counts as a sports-fan protocol and its
  // two ADM_FAN rows are due for removal on saving. Registration 9101 holds number 6 in the same
  // department and year to provoke a clash.
  std::vector<std::string> ProtocolCardRows() const override {
    return {InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(710)},
                                 {"КодОМ", SqlCode("5201")},
                                 {"N протокол", SqlInt(5)},
                                 {"ДатаСостав", SqlDate("2026-02-01")},
                                 {"ДатаРегист", SqlDate("2026-02-01")},
                                 {"ВидНаруш.", SqlCode("0501")}}),
            InsertSql("ADM_REG", {{"id_ADMREG", SqlInt(9101)},
                                  {"КодОМ", SqlCode("5201")},
                                  {"N протокол", SqlInt(6)},
                                  {"ДатаРегист", SqlDate("2026-02-01")},
                                  {"Контр.РегN", SqlInt(1)}}),
            InsertSql("ADM_FAN", {{"id_ADMFAN", SqlInt(1)}, {"КодАдмНар.", SqlInt(710)}}),
            InsertSql("ADM_FAN", {{"id_ADMFAN", SqlInt(2)}, {"КодАдмНар.", SqlInt(710)}})};
  }
  // Queues the answer to the deletion question. It must be called after the card's expectation and
  // before that of whatever window follows the question.
  void ExpectFanQuestion(int answer) {
    port_->Expect(ui::TPromptKind::MessageBox, qel::SFanWillBeDeleted, ui::TScriptedAnswer::Button(answer));
  }
};

// Three attempts to save the same protocol: one confirmed but clashing, one declined at the
// question, one that goes through. Only the last may delete the fan records, so consent alone is
// not enough.
TEST_F(SportsFanRecords, TheFanRecordsGoOnlyWithASaveThatSucceeds) {
  // A number another registration holds: the save fails after the question.
  ExpectCard([](ui::TForm& form) { Data(form).FieldByName("N протокол").set_Value(6); }, ui::mrOk);
  ExpectFanQuestion(ui::mrOk);
  // The duplicate window comes after the question, so at this point the person has agreed to the
  // deletion and the save still fails.
  port_->Expect(ui::TPromptKind::ModalForm, "Контроль дублирования", ui::TScriptedAnswer::Form(ui::mrOk));
  ExpectCard([](ui::TForm&) {});
  ui::PerformRowCommand(*Protocols("КодАдмНар.", 710), ui::rcModify);
  EXPECT_EQ(Count("ADM_FAN"), "2") << "the failed save keeps the records";

  // Refused question: nothing is saved.
  ExpectCard([](ui::TForm& form) { Data(form).FieldByName("N протокол").set_Value(8); }, ui::mrOk);
  ExpectFanQuestion(ui::mrCancel);
  ExpectCard([](ui::TForm&) {});
  ui::PerformRowCommand(*Protocols("КодАдмНар.", 710), ui::rcModify);
  EXPECT_EQ(Count("ADM_FAN"), "2");
  // The stored number is still 5, which shows that declining stops the whole save and not just the
  // deletion.
  EXPECT_EQ(Count("SU_ADM", Is("SU_ADM", "N протокол", "= 5")), "1");

  // No further card is queued after this one: a save that succeeds closes the card, while both
  // earlier attempts brought it back.
  ExpectCard([](ui::TForm& form) { Data(form).FieldByName("N протокол").set_Value(8); }, ui::mrOk);
  ExpectFanQuestion(ui::mrOk);
  ui::PerformRowCommand(*Protocols("КодАдмНар.", 710), ui::rcModify);
  EXPECT_EQ(Count("ADM_FAN"), "0");
  EXPECT_EQ(Count("SU_ADM", Is("SU_ADM", "N протокол", "= 8")), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// The panel depends on the article's algorithm in STAT_ALG: 05.02 has 53 and shows the fan panel
// with its button, 05.03 has 43 and shows Crime2025, and 05.01 and 05.04 have none and fall back
// to UsualCrime.
TEST_F(SportsFanRecords, TheArticlePanelFollowsTheArticleAlgorithm) {
  std::vector<std::string> shown;
  ExpectCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    // Joins the names of the visible components with spaces in a fixed order, so one string also
    // shows that the other panels are hidden.
    auto panel = [&] {
      std::string names;
      for (const char* name : {"Crime2025", "FanCrime", "UsualCrime", "Button_AdmFan"})
        if (form.FindComponent(name)->Visible) names += std::string(names.empty() ? "" : " ") + name;
      shown.push_back(names);
    };
    data.Edit();
    // Recorded before any change, which covers the state the card sets on opening for the stored
    // article 05.01.
    panel();
    for (const char* article : {"0502", "0503", "0504"}) {
      data.FieldByName("ВидНаруш.").set_Value(qel_test::CodeValue(article));
      panel();
    }
  });
  ui::PerformRowCommand(*Protocols("КодАдмНар.", 710), ui::rcModify);
  EXPECT_EQ(shown, (std::vector<std::string>{"UsualCrime", "FanCrime Button_AdmFan", "Crime2025", "UsualCrime"}));
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace

namespace {

class FineLimits : public qel_test::ProtocolCardSession {
 protected:
  std::vector<std::string> ProtocolCardRows() const override {
    using qel_test::InsertSql;
    using qel_test::SqlCode;
    using qel_test::SqlInt;
    // The combination of article 05.02 and category 2 is left out on purpose for the case without
    // limits, while 05.01 has both categories, so a request that ignored the category would return
    // the wrong row.
    return {
        InsertSql(
            "STR_KOAP",
            {{"ВидНаруш.", SqlCode("0501")}, {"Категория", SqlInt(1)}, {"Штраф от", "500"}, {"Штраф до", "1000"}}),
        InsertSql("STR_KOAP",
                  {{"ВидНаруш.", SqlCode("0501")}, {"Категория", SqlInt(2)}, {"Штраф от", "5000"}, {"Штраф до", "0"}}),
        InsertSql(
            "STR_KOAP",
            {{"ВидНаруш.", SqlCode("0502")}, {"Категория", SqlInt(1)}, {"Штраф от", "100"}, {"Штраф до", "200"}})};
  }
};

// Runs the stored request directly, without a card, so it checks the query text and its parameter
// names alone.
TEST_F(FineLimits, TheStoredRequestSelectsTheLimitsOfTheArticleAndCategory) {
  struct TCase {
    const char* Article;
    int Category;
    std::vector<double> Limits;  // empty: no row
  };
  for (const TCase& c : {TCase{"0501", 1, {500, 1000}}, TCase{"0501", 2, {5000, 0}}, TCase{"0502", 2, {}}}) {
    // Loaded again for each case, because TakeQuery hands the query over to the dataset and the
    // request cannot be relied on afterwards.
    std::unique_ptr<ui::TStoredRequest> request = ui::LoadStoredRequest(Connection(), qel::kFineLimitsRequest);
    request->SetParam("ВидНаруш.", qel_test::CodeValue(c.Article));
    request->SetParam("Категория", c.Category);
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(request->TakeQuery());
    rows->Open();
    std::vector<double> limits;
    // No row leaves the list empty, which differs from a row whose upper limit is 0: category 2 of
    // article 05.01 gives 5000 and 0.
    if (!rows->IsEmpty()) limits = {rows->FieldByName("Штраф от").AsFloat(), rows->FieldByName("Штраф до").AsFloat()};
    EXPECT_EQ(limits, c.Limits) << c.Article << " " << c.Category;
  }
}

}  // namespace

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;

// Person 301 and organisation 401 as offenders of a sports-fan article (20.31).
class ViolatorPhoto : public qel_test::ProtocolCardSession {
 protected:
  // The object categories come first and the two objects after them. Category 1 makes 301 a person
  // and category 4 makes 401 an organisation, which decides whether a photo is asked for.
  std::vector<std::string> ProtocolCardRows() const override {
    std::vector<std::string> rows = qel_test::AccountObjectCategoryRows();
    rows.push_back(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(301)}, {"КатгОбъект", SqlInt(1)}}));
    rows.push_back(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(401)}, {"КатгОбъект", SqlInt(4)}}));
    return rows;
  }
  // Queues a card that is filled in and closed with mrOk. The callback runs only after this helper
  // has returned, so it captures by value; article stays valid because the callers pass string
  // literals. FillNew dates the protocol 5 March 2026, the day the photo's age is counted from.
  void ExpectFanProtocolSaved(std::int64_t offender, const char* article = "0502") {
    ExpectCard(
        [=](ui::TForm& form) {
          ui::TDataSet& data = Data(form);
          FillNew(data);
          data.FieldByName("ВидНаруш.").set_Value(qel_test::CodeValue(article));
          data.FieldByName("КодОбъекта").set_Value(offender);
        },
        ui::mrOk);
  }
};

// The question needs three things together: a sports-fan article, a person as offender and no
// photo from the last year. Each later save takes one of them away and queues no message box.
TEST_F(ViolatorPhoto, AFanArticleAsksForAPhotoOfThePersonTakenWithinAYear) {
  // No photo: the question; Cancel keeps the card open and writes nothing.
  ExpectFanProtocolSaved(301);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SViolatorPhotoMissing, ui::TScriptedAnswer::Button(ui::mrCancel));
  ExpectCard([](ui::TForm&) {});
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Count("SU_ADM"), "0");

  // A photo older than a year, and one entered without a date a year ago to the day: saved
  // without asking.
  Exec(InsertSql("OB_PHOTO",
                 {{"Код фото", SqlInt(1)}, {"КодОбъекта", SqlInt(301)}, {"ДатаФото", SqlDate("2025-03-04")}}));
  // This photo has only ДатаПост., which has to stand in for the missing ДатаФото. Dated 5 March
  // 2025, it is exactly a year older than the protocol and still counts, while the one of 4 March
  // is a day too old.
  Exec(InsertSql("OB_PHOTO",
                 {{"Код фото", SqlInt(2)}, {"КодОбъекта", SqlInt(301)}, {"ДатаПост.", SqlDate("2025-03-05")}}));
  ExpectFanProtocolSaved(301);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  EXPECT_EQ(Count("SU_ADM"), "1");

  // An organisation, or another article, is not asked about.
  ExpectFanProtocolSaved(401);
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  // The same person as before but under article 05.01, which has no sports-fan algorithm in
  // STAT_ALG.
  ExpectFanProtocolSaved(301, "0501");
  ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
  // One protocol saved with the photo, one for the organisation and one for the other article; the
  // cancelled first attempt adds nothing.
  EXPECT_EQ(Count("SU_ADM"), "3");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
