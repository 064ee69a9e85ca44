// Protocols sent by territoriality, as the receiving department (the user's, 5201 "Отдел
// полиции № 1") registers them anew, links them with a protocol it has registered, or
// returns them; and the commands of the SU_ADM browsers. Department 5202 sends; 5301 is a
// third one. Writes of a second session are made on the database file directly.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/format.h"
#include "qel/admpractice/acceptprotocol.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/serverdepartchecks.h"
#include "protocolcard_session.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/fieldvalidator.h"
#include "ui/recordcontroller.h"
#include "record_dialog_probe.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::DateValue;
using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// The scripted prompts below are expected by caption, and the refusals are compared as whole texts
// formatted with the department name. A change of wording in the forms or in the department's row
// therefore has to be repeated here.
const char* const kUserDepartName = "Отдел полиции № 1";
const char* const kMovementsCaption = "Движение протоколов между органами";
const char* const kProtocolsCaption = "Протоколы об административных правонарушениях";

// Protocols of the fixture (their last registration is 9000 + key):
//   801 sent from 5202 to 5201 by ruling 7801 of 2026-02-10, movement 6801 in group 7;
//   802 sent twice to 5201 (movements 6802, 6803);  803 sent only to 5301 (6804);
//   804 without a last registration;
//   810 registered in 5201 on the transfer date, same offender and kind as 801, its
//       outgoing movement 6810 in group 3;
//   811 registered in 5201 after the transfer, outgoing movement 6811 in group 3;
//   812 registered in 5201 after the transfer, outgoing movements 6812 (5) and 6813 (3);
//   813 registered in 5201 after the transfer, its last registration missing.
class ProtocolTransfer : public qel_test::ProtocolCardSession, protected qel_test::TRecordDialogProbe {
 protected:
  // Builds the SQL that sets up the database, in dependency order: the movement groups come before
  // the movements that name them, and each protocol comes before its movements. Most dates and
  // keys below are picked so that one protocol falls just on one side of a boundary, so a changed
  // row can silently empty a test of its meaning.
  std::vector<std::string> ProtocolCardRows() const override {
    std::vector<std::string> rows;
    // The user's department is its own territorial department.
    rows.push_back(qel_test::UpdateSql("S_OVD", {{"Терр.орган", SqlCode("5201")}}, "КодОМ", SqlCode("5201")));
    for (int group : {3, 5, 7}) rows.push_back(InsertSql("GR_TRANS", {{"ГруппаДвиж", SqlInt(group)}}));
    // Adds a protocol and, unless withRegistration is false, its registration row 9000 + key.
    // Without the row the link to it differs by key: 804 stores 0, so it names no registration,
    // while 813 stores 9813, which points at a row that does not exist. Offender 101 is shared by
    // 801 and 810, and every other protocol uses its own key as offender, so a match on the
    // offender finds 810 alone. The kind 0501 is common to all of them.
    auto protocol = [&](int key, const char* depart, const char* date, int number, bool withRegistration = true) {
      rows.push_back(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(key)},
                                          {"КодОМ", SqlCode(depart)},
                                          {"N протокол", SqlInt(number)},
                                          {"ДатаСостав", SqlDate("2026-01-15")},
                                          {"ДатаРегист", SqlDate(date)},
                                          {"КодОбъекта", SqlInt(key == 801 || key == 810 ? 101 : key)},
                                          {"ВидНаруш.", SqlCode("0501")},
                                          {"ПослРегист", SqlInt(withRegistration || key == 813 ? 9000 + key : 0)}}));
      if (withRegistration)
        rows.push_back(InsertSql("ADM_REG", {{"id_ADMREG", SqlInt(9000 + key)},
                                             {"КодАдмНар.", SqlInt(key)},
                                             {"КодОМ", SqlCode(depart)},
                                             {"N протокол", SqlInt(number)},
                                             {"ДатаРегист", SqlDate(date)},
                                             {"Контр.РегN", SqlInt(1)}}));
    };
    // Adds a movement, preceded by its ruling when ruling is not 0. The movement starts from the
    // registration, not from the protocol: 6801 leaves 9801, not 801. Neither a receiving
    // registration nor a return date is written, which is what makes the movement open; the tests
    // read these as "0" and "1872-01-01 00:00:00".
    auto movement = [&](int key, int protocol, const char* to, int ruling, int group) {
      if (ruling)
        rows.push_back(InsertSql("ADM_DIR", {{"id_ADMDIR", SqlInt(ruling)},
                                             {"КодАдмНар.", SqlInt(protocol)},
                                             {"Определен.", SqlInt(12)},
                                             {"КодОМКуда", SqlCode(to)},
                                             {"ДатаОпред.", SqlDate("2026-02-10")}}));
      rows.push_back(InsertSql("ADM_TRANS", {{"id_ADMTRANS", SqlInt(key)},
                                             {"КодАдмОт", SqlInt(9000 + protocol)},
                                             {"КодОМКуда", SqlCode(to)},
                                             {"id_ADMDIR", SqlInt(ruling)},
                                             {"ГруппаДвиж", SqlInt(group)}}));
    };
    protocol(801, "5202", "2026-02-01", 11);
    movement(6801, 801, "5201", 7801, 7);
    protocol(802, "5202", "2026-02-02", 12);
    // Two open movements to the same department make the code ask which one is meant. Both have
    // group 0, that is, no group.
    movement(6802, 802, "5201", 7802, 0);
    movement(6803, 802, "5201", 7803, 0);
    protocol(803, "5202", "2026-02-03", 13);
    movement(6804, 803, "5301", 7804, 0);
    protocol(804, "5202", "2026-02-04", 14, false);
    // Registered on 2026-02-10, the very date of ruling 7801. The duplicate warning counts that
    // day and the choice of a protocol to link does not, so this row tests both boundaries.
    protocol(810, "5201", "2026-02-10", 4);
    movement(6810, 810, "5301", 0, 3);
    protocol(811, "5201", "2026-02-15", 5);
    movement(6811, 811, "5301", 0, 3);
    protocol(812, "5201", "2026-02-16", 6);
    movement(6812, 812, "5301", 0, 5);
    movement(6813, 812, "5301", 0, 3);
    // The false leaves out the ADM_REG row, which leaves six registrations in the fixture: 9801,
    // 9802, 9803, 9810, 9811 and 9812.
    protocol(813, "5201", "2026-02-17", 7, false);
    return rows;
  }

  // The SU_ADM browser standing on the protocol.
  std::unique_ptr<ui::TTableBrowserForm> BrowserOn(std::int64_t key) {
    // The form is returned with its cursor on the protocol, because the commands act on the
    // current record. If the key is not found the test is marked failed but goes on, with the
    // cursor past the last record.
    std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "SU_ADM", ui::kViewMode);
    ui::TDataSet& data = *form->Browser()->DataSet();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КодАдмНар.").AsInteger() == key) return form;
    ADD_FAILURE() << "no protocol " << key;
    return form;
  }
  // Reads the row anew on each call, so a test that has changed the database gets the current
  // values. Used as a temporary, the data set lives until the end of the call it is passed to.
  std::unique_ptr<ui::TDataSet> ProtocolRow(std::int64_t key) { return Protocols("КодАдмНар.", core::Variant(key)); }

  // Reads one field of a movement from the table itself, past the data sets of the client, so it
  // shows what was really written. The value comes back as text, which is why the tests compare it
  // with strings such as "9811".
  std::string Movement(std::int64_t key, const char* field) {
    return Scalar("SELECT \"" + NativeField("ADM_TRANS", field) + "\" FROM \"" + NativeTable("ADM_TRANS") +
                  "\" WHERE " + Is("ADM_TRANS", "id_ADMTRANS", "= " + std::to_string(key)));
  }
  std::string Protocol(std::int64_t key, const char* field) {
    return Scalar("SELECT \"" + NativeField("SU_ADM", field) + "\" FROM \"" + NativeTable("SU_ADM") + "\" WHERE " +
                  Is("SU_ADM", "КодАдмНар.", "= " + std::to_string(key)));
  }
  // A second session closes the movement by registering it.
  void AcceptElsewhere(std::int64_t movement) {
    // The value 5555 is the key of no registration in the fixture. A test that later finds it
    // knows that the other session's acceptance stood and was not overwritten by its own.
    Exec("UPDATE \"" + NativeTable("ADM_TRANS") + "\" SET \"" + NativeField("ADM_TRANS", "КодАдмКуда") +
         "\" = 5555 WHERE " + Is("ADM_TRANS", "id_ADMTRANS", "= " + std::to_string(movement)));
  }
  // Puts into one string what an acceptance, a link or a return would change, for comparison
  // before and after. For each movement it holds key, receiving registration, group and return
  // date, so 6801 starts as "6801:0:7:1872-01-01 00:00:00". The row counts of ADM_REG and GR_TRANS
  // and the last registrations of the protocols follow. Other fields are not covered; a test that
  // cares about them adds them itself.
  std::string Snapshot() {
    return Scalar("SELECT group_concat(x, ';') FROM (SELECT \"" + NativeField("ADM_TRANS", "id_ADMTRANS") +
                  "\" || ':' || \"" + NativeField("ADM_TRANS", "КодАдмКуда") + "\" || ':' || \"" +
                  NativeField("ADM_TRANS", "ГруппаДвиж") + "\" || ':' || \"" + NativeField("ADM_TRANS", "ДатаВозвр") +
                  "\" AS x FROM \"" + NativeTable("ADM_TRANS") + "\" ORDER BY 1)") +
           "|" + Count("ADM_REG") + "|" + Count("GR_TRANS") + "|" +
           Scalar("SELECT group_concat(\"" + NativeField("SU_ADM", "ПослРегист") + "\", ';') FROM \"" +
                  NativeTable("SU_ADM") + "\"");
  }

  // The card of the movement, expected next.
  void ExpectMovementCard(std::function<void(ui::TForm&)> fill, int result = ui::mrOk) {
    // The fill function works on the card while it is shown, and the result is the button that
    // then closes it. Expectations are queued in the order in which the prompts must come, so a
    // card that is refused and shown again needs one call for each showing.
    port_->Expect(ui::TPromptKind::ModalForm, kMovementsCaption, ui::TScriptedAnswer::Form(result, std::move(fill)));
  }
  void ExpectMessage(const std::string& text, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::MessageBox, text, ui::TScriptedAnswer::Button(answer));
  }
  // The duplicate warning of protocol 801 (protocol 810), confirmed.
  void ExpectDuplicateWarning(std::set<std::int64_t>* listed = nullptr) {
    // The OK means that the user goes on in spite of the listed protocols. A caller that passes a
    // set gets the listed keys in it; the set is filled when the prompt is answered, so it must
    // still exist then.
    port_->Expect(ui::TPromptKind::ModalForm, kProtocolsCaption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [this, listed](ui::TForm& form) {
                    EXPECT_EQ(Header(form), core::Format(qel::SAcceptDuplicatesWarning, {kUserDepartName}));
                    if (listed) *listed = Listed(form, "КодАдмНар.");
                  }));
  }
};

// Protocol 803 has one movement, 6804, and it goes to 5301. Seen from 5201 there is nothing open,
// so each of the three operations shows its message and then ends with EAbort. The flag must be
// down afterwards and the tables unchanged.
TEST_F(ProtocolTransfer, AProtocolSentOnlyToAnotherDepartmentIsNeitherAcceptedNorReturned) {
  const std::string before = Snapshot();
  ExpectMessage(core::Format(qel::SAcceptNoOpenTransfer, {kUserDepartName}));
  ExpectMessage(core::Format(qel::SAcceptNoOpenTransfer, {kUserDepartName}));
  ExpectMessage(core::Format(qel::SReturnNoOpenTransfer, {kUserDepartName}));
  EXPECT_THROW(qel::RegisterNewProtocol(*ProtocolRow(803)), ui::EAbort);
  EXPECT_THROW(qel::LinkToRegisteredProtocol(*ProtocolRow(803)), ui::EAbort);
  EXPECT_THROW(qel::ReturnProtocol(*ProtocolRow(803)), ui::EAbort);
  // The name of the department has to stand in double quotes inside the message.
  EXPECT_NE(core::Format(qel::SReturnNoOpenTransfer, {kUserDepartName}).find("\"Отдел полиции № 1\""),
            std::string::npos);
  EXPECT_FALSE(qel::IsTransferingProtocolStarted());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(port_->Problems(), "");
}

// Covers three refusals that are errors and not messages: a protocol without a last registration,
// a chosen protocol whose registration row is missing, and a second acceptance while one is
// running. None of them may leave a trace in the tables.
TEST_F(ProtocolTransfer, BadStatesAndASecondAcceptanceAreRefusedWithoutWriting) {
  const std::string before = Snapshot();
  try {
    // Protocol 804 is refused before any form opens, so no prompt is scripted for it. The failure
    // on the next line is reached only if the call does not throw.
    qel::RegisterNewProtocol(*ProtocolRow(804));
    ADD_FAILURE() << "no refusal";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SAcceptNoLastRegistration);
  }
  EXPECT_FALSE(qel::IsTransferingProtocolStarted()) << "the flag goes down whatever happens";

  // The chosen protocol's last registration is missing.
  port_->Expect(ui::TPromptKind::ModalForm, kProtocolsCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) { StandOn(form, "КодАдмНар.", 813); }));
  // Protocol 813 is offered in the choice although 9813 has no row; the refusal comes only after
  // it has been chosen.
  try {
    qel::LinkToRegisteredProtocol(*ProtocolRow(801));
    ADD_FAILURE() << "no refusal";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), qel::SLinkBadChosenProtocol);
  }

  // Raises the flag by hand, as if an acceptance were already under way. Both operations must then
  // fail without lowering it, because it belongs to the one that raised it.
  qel::StartTransfering();
  EXPECT_THROW(qel::RegisterNewProtocol(*ProtocolRow(801)), core::EContractFailed);
  EXPECT_THROW(qel::LinkToRegisteredProtocol(*ProtocolRow(801)), core::EContractFailed);
  EXPECT_TRUE(qel::IsTransferingProtocolStarted()) << "the running acceptance keeps its flag";
  // The flag is reached through free functions and not through the fixture, so it has to be
  // lowered here or it would still be up for the code that runs next.
  qel::EndTransfering();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(port_->Problems(), "");
}

// Protocol 802 has the open movements 6802 and 6803. The test first cancels the choice, then lets
// another session take the chosen movement while the choice is on the screen.
TEST_F(ProtocolTransfer, TwoOpenMovementsAskWhichOneAndAMovementClosedMeanwhileIsOfferedNoMore) {
  const std::string choose = core::Format(qel::SAcceptChooseTransfer, {kUserDepartName});
  // Cancelled choice: nothing happens.
  port_->Expect(ui::TPromptKind::ModalForm, kMovementsCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  EXPECT_EQ(Header(form), choose);
                  EXPECT_EQ(Listed(form, "id_ADMTRANS"), (std::set<std::int64_t>{6802, 6803}));
                }));
  // A cancelled choice ends in EAbort. A cancelled card, as further down, lets the call return
  // normally.
  EXPECT_THROW(qel::RegisterNewProtocol(*ProtocolRow(802)), ui::EAbort);

  // The chosen movement is accepted by another session before the OK: the other one is
  // taken without asking again, and the card opens on it.
  port_->Expect(ui::TPromptKind::ModalForm, kMovementsCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  // The order matters: 6802 is chosen first and closed afterwards, so the OK comes
                  // with a movement that was open when the list was read. What is left open is
                  // 6803 alone, and with one movement there is nothing to ask.
                  StandOn(form, "id_ADMTRANS", 6802);
                  AcceptElsewhere(6802);
                }));
  ExpectMessage(qel::SAcceptTransferCompleted);
  std::string movementOfCard;
  // The card carries the key of its movement in this attribute of the data set, which shows here
  // that it moved on to 6803.
  ExpectCard([&](ui::TForm& form) { movementOfCard = Data(form).get_Attr("78Z2A7FKW").AsString(); }, ui::mrCancel);
  ExpectMessage(qel::SAcceptCancelQuestion, ui::mrYes);
  qel::RegisterNewProtocol(*ProtocolRow(802));
  EXPECT_EQ(movementOfCard, "6803");
  // The card was cancelled, so the movement it stood on is still open.
  EXPECT_EQ(Movement(6803, "КодАдмКуда"), "0");
  EXPECT_EQ(port_->Problems(), "");
}

// Goes through a whole new registration with three showings of the same card: a refused date, a
// cancel that is taken back, and the save. The two dates tried are the day before and the day of
// the sent protocol's registration, 2026-02-01.
TEST_F(ProtocolTransfer, RegisterNewWarnsOfDuplicatesAndSavesTheNewRegistration) {
  std::set<std::int64_t> duplicates;
  ExpectDuplicateWarning(&duplicates);
  // Holds what the card offered when it first opened. The values are checked after the call,
  // because by then the card itself is gone.
  struct TShown {
    std::string Number, Date;
    core::Variant Depart;
    bool Flag = false;
  } shown;
  // The card: a date before the sent protocol's is refused; a cancel asked and answered
  // No keeps the card; then the save.
  ExpectCard(
      [&](ui::TForm& form) {
        ui::TDataSet& data = Data(form);
        // Taken before the date is overwritten below, so these are the values the card proposed
        // and not the ones the test entered.
        shown = {data.FieldByName("N протокол").AsString(), data.FieldByName("ДатаРегист").AsString(),
                 data.FieldByName("КодОМ").get_Value(), qel::IsTransferingProtocolStarted()};
        // 31 January is one day before protocol 801 was registered in 5202, so the OK is refused
        // and the card is shown again.
        data.FieldByName("ДатаРегист").set_Value(DateValue(2026, 1, 31));
      },
      ui::mrOk);
  ExpectMessage(qel::SAcceptDateBeforeSent);
  // 1 February equals the date of the sent protocol and is allowed. It is entered before the
  // cancel; the No must keep it, and the third showing changes nothing, so the date found in the
  // saved registration proves that the entry survived.
  ExpectCard([](ui::TForm& form) { Data(form).FieldByName("ДатаРегист").set_Value(DateValue(2026, 2, 1)); },
             ui::mrCancel);
  ExpectMessage(qel::SAcceptCancelQuestion, ui::mrNo);
  ExpectCard([](ui::TForm&) {}, ui::mrOk);
  qel::RegisterNewProtocol(*ProtocolRow(801));

  EXPECT_EQ(duplicates, (std::set<std::int64_t>{810})) << "registered on the transfer date counts";
  // Numbers 4, 5, 6 and 7 are in the fixture for 5201, but the 7 belongs to 813, which has no row
  // in ADM_REG. The largest registered number is 6, so the next one is 7.
  EXPECT_EQ(shown.Number, "7") << "the next number of 5201 in 2026 (6 is the largest)";
  EXPECT_TRUE(shown.Depart == qel_test::CodeValue("5201"));
  EXPECT_EQ(shown.Date, DateValue(2026, 3, 10).AsString());
  EXPECT_TRUE(shown.Flag);
  EXPECT_FALSE(qel::IsTransferingProtocolStarted());
  // Six registrations of the fixture and the new one. The old registration 9801 is kept, not
  // replaced.
  EXPECT_EQ(Count("ADM_REG"), "7");
  const std::string registration = Protocol(801, "ПослРегист");
  EXPECT_NE(registration, "9801");
  // The movement is closed by pointing it at the new registration, the same one that the protocol
  // now has as its last.
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), registration);
  EXPECT_EQ(Scalar("SELECT \"" + NativeField("ADM_REG", "КодОМ") + "\" || '/' || \"" +
                   NativeField("ADM_REG", "N протокол") + "\" || '/' || \"" + NativeField("ADM_REG", "ДатаРегист") +
                   "\" FROM \"" + NativeTable("ADM_REG") + "\" WHERE " +
                   Is("ADM_REG", "id_ADMREG", "= " + registration)),
            "5201/7/2026-02-01 00:00:00");
  EXPECT_EQ(port_->Problems(), "");
}

// An empty offender or kind must drop out of the comparison instead of matching other empty
// values. The offender is cleared first and the kind after it, and both cards are cancelled so
// that movement 6801 stays open for the second run.
TEST_F(ProtocolTransfer, TheDuplicateWarningComparesOnlyTheFilledOfOffenderAndKind) {
  // Only the kind: every registration of 5201 since the transfer of that kind that is no
  // accepted movement (813 has no registration row).
  Exec(qel_test::UpdateSql("SU_ADM", {{"КодОбъекта", "0"}}, "КодАдмНар.", SqlInt(801)));
  std::set<std::int64_t> listed;
  ExpectDuplicateWarning(&listed);
  ExpectCard([](ui::TForm&) {}, ui::mrCancel);
  ExpectMessage(qel::SAcceptCancelQuestion, ui::mrYes);
  qel::RegisterNewProtocol(*ProtocolRow(801));
  // With the offender gone, 811 and 812 are listed too, although their offenders differ from that
  // of 801. They share its kind and were registered on 15 and 16 February, after the transfer of
  // the 10th.
  EXPECT_EQ(listed, (std::set<std::int64_t>{810, 811, 812}));
  // Neither: no warning at all; the card opens at once.
  Exec(qel_test::UpdateSql("SU_ADM", {{"ВидНаруш.", SqlCode("00")}}, "КодАдмНар.", SqlInt(801)));
  // No warning is expected before this card. With offender 0 and kind 00 there is nothing left to
  // compare.
  ExpectCard([](ui::TForm&) {}, ui::mrCancel);
  ExpectMessage(qel::SAcceptCancelQuestion, ui::mrYes);
  qel::RegisterNewProtocol(*ProtocolRow(801));
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), "0");
  EXPECT_EQ(port_->Problems(), "");
}

// The movement is taken while the card is open, after the check that it was free. The save has to
// notice this itself and undo the registration it was about to add. The call then returns without
// an exception, since the user has been told by a message.
TEST_F(ProtocolTransfer, ASaveAfterAnotherSessionClosedTheMovementRollsBackAndClosesTheCard) {
  ExpectDuplicateWarning();
  ExpectCard([&](ui::TForm&) { AcceptElsewhere(6801); }, ui::mrOk);
  ExpectMessage(qel::SAcceptSaveTransferCompleted);
  qel::RegisterNewProtocol(*ProtocolRow(801));
  // Still the six registrations of the fixture. Together with the two checks of protocol 801
  // below, this shows that no part of the save was kept.
  EXPECT_EQ(Count("ADM_REG"), "6");
  EXPECT_EQ(Protocol(801, "ПослРегист"), "9801");
  EXPECT_EQ(Protocol(801, "КодОМ"), "5202");
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), "5555");
  EXPECT_EQ(port_->Problems(), "");
}

// When the accepted movement and those of the chosen protocol are in different groups, the group
// with the smaller number takes them all. The cases run one after another on the same rows, so
// each begins by putting the groups and movements back.
TEST_F(ProtocolTransfer, TheLinkMovesTheMovementsIntoTheSmallerGroup) {
  // One arrangement of groups before the link and the result expected after it. Survivor is the
  // group in which every movement named by the case must end, and GroupsLeft holds the rows of
  // GR_TRANS that must remain.
  struct Case {
    const char* Name;
    int AcceptedGroup;  // of movement 6801; 0 none
    std::int64_t Chosen;
    std::vector<std::pair<std::int64_t, int>> ChosenMovements;  // movement, group before
    int Survivor;
    std::set<int> GroupsLeft;
  };
  // In the first two cases 3 wins over 7 from either side and the row of 7 is deleted. In the
  // third, 6812 leaves group 5 for 3, yet the row of 5 is expected to stay and only 7 goes. In the
  // fourth, group 0 means that there is no group to merge, so 6801 simply joins 3 and no row is
  // deleted.
  const Case cases[] = {
      {"accepted in 7, chosen in 3", 7, 811, {{6811, 3}}, 3, {3, 5}},
      {"accepted in 3, chosen in 7", 3, 811, {{6811, 7}}, 3, {3, 5}},
      {"chosen in 3 and 5 become 3 first", 7, 812, {{6812, 5}, {6813, 3}}, 3, {3, 5}},
      {"accepted without a group", 0, 811, {{6811, 3}}, 3, {3, 5, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int group : {3, 5, 7})
      Exec("INSERT OR IGNORE" + InsertSql("GR_TRANS", {{"ГруппаДвиж", SqlInt(group)}}).substr(6));
    // Opens 6801 again by clearing its receiving registration, which the case before has set.
    // Without this the next link would find no open movement.
    Exec(qel_test::UpdateSql("ADM_TRANS", {{"КодАдмКуда", "0"}, {"ГруппаДвиж", SqlInt(c.AcceptedGroup)}},
                             "id_ADMTRANS", SqlInt(6801)));
    for (auto [movement, group] : c.ChosenMovements)
      Exec(qel_test::UpdateSql("ADM_TRANS", {{"ГруппаДвиж", SqlInt(group)}}, "id_ADMTRANS", SqlInt(movement)));
    std::set<std::int64_t> candidates;
    port_->Expect(ui::TPromptKind::ModalForm, kProtocolsCaption,
                  ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                    EXPECT_EQ(Header(form), qel::SLinkChooseProtocol);
                    candidates = Listed(form, "КодАдмНар.");
                    StandOn(form, "КодАдмНар.", c.Chosen);
                  }));
    qel::LinkToRegisteredProtocol(*ProtocolRow(801));
    // The choice takes registrations of 5201 later than the transfer date, whatever their offender
    // or kind. Protocol 813 is among them because its missing registration is looked at only after
    // the choice.
    EXPECT_EQ(candidates, (std::set<std::int64_t>{811, 812, 813})) << "810 was registered on the transfer date";
    // The movement points at the last registration of the chosen protocol, not at the protocol:
    // 811 gives 9811.
    EXPECT_EQ(Movement(6801, "КодАдмКуда"), std::to_string(9000 + c.Chosen));
    EXPECT_EQ(Movement(6801, "ГруппаДвиж"), std::to_string(c.Survivor));
    for (auto [movement, group] : c.ChosenMovements)
      EXPECT_EQ(Movement(movement, "ГруппаДвиж"), std::to_string(c.Survivor)) << movement;
    std::set<int> left;
    // A group counts as left when exactly one row of GR_TRANS has its number.
    for (int group : {3, 5, 7})
      if (Count("GR_TRANS", Is("GR_TRANS", "ГруппаДвиж", "= " + std::to_string(group))) == "1") left.insert(group);
    EXPECT_EQ(left, c.GroupsLeft);
    EXPECT_FALSE(qel::IsTransferingProtocolStarted());
  }
  EXPECT_EQ(port_->Problems(), "");
}

// The movement is checked more than once on the way to the write. The first half closes it while
// the user is choosing; the second calls the server function directly, so that the check at the
// write itself is reached without the ones before it.
TEST_F(ProtocolTransfer, TheLinkStopsWhenTheMovementIsClosedBeforeItsWrite) {
  // Closed between the choice and the re-read.
  port_->Expect(ui::TPromptKind::ModalForm, kProtocolsCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  // The choice is made before the other session closes 6801, so the OK itself is
                  // valid and the stop must come from reading the movement again.
                  StandOn(form, "КодАдмНар.", 811);
                  AcceptElsewhere(6801);
                }));
  ExpectMessage(qel::SLinkTransferCompleted);
  EXPECT_THROW(qel::LinkToRegisteredProtocol(*ProtocolRow(801)), ui::EAbort);
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), "5555");
  EXPECT_EQ(Movement(6811, "ГруппаДвиж"), "3");
  EXPECT_EQ(Count("GR_TRANS"), "3");
  // Taken only now, because the other session's acceptance has already changed 6801.
  const std::string before = Snapshot();
  // Closed between the re-read and the write: the server's conditional write changes
  // nothing and the whole link rolls back; another department's movement is refused.
  auto failure = [&](std::int64_t movement) -> std::string {
    try {
      Connection().RequestService(qel::kLinkProtocolTransferFunc, {core::Variant(movement), core::Variant(9811)});
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  // Three different states are tried: 6801 is already closed, 6804 goes to 5301, and 999999 does
  // not exist. The unknown movement gets the same answer as the closed one.
  EXPECT_NE(failure(6801).find(qel::SLinkTransferCompleted), std::string::npos);
  EXPECT_NE(failure(6804).find(qel::kNoRightsForOperationText), std::string::npos);
  EXPECT_NE(failure(999999).find(qel::SLinkTransferCompleted), std::string::npos);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(port_->Problems(), "");
}

// The first OK has two things wrong, an empty reason and a date too early, and only the reason is
// reported. The date is checked once the required fields are filled, so the messages come in this
// order.
TEST_F(ProtocolTransfer, TheReturnCardOpensTheThreeReturnFieldsOnlyAndChecksTheDate) {
  std::vector<std::string> enabled;
  std::vector<std::string> required;
  ExpectMovementCard(
      [&](ui::TForm& form) {
        ui::TDataSet& data = Data(form);
        ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
        // Goes through the fields in the order of the data set, so the comparison below checks
        // that order as well as the names.
        for (int i = 0; i < data.FieldCount(); ++i) {
          const std::string name = data.Fields(i).FieldName();
          if (controller.IsFieldEnabled(name)) enabled.push_back(name);
          if (controller.IsFieldRequiredByAlg(name)) required.push_back(name);
        }
        // One day before ruling 7801 of 2026-02-10. The date stays in the card while the reason is
        // added, and is refused at the second OK; the 10th itself is accepted at the third.
        data.FieldByName("ДатаВозвр").set_Value(DateValue(2026, 2, 9));
        data.FieldByName("Исход. N").set_Value(core::Variant("14/77"));
      },
      ui::mrOk);
  port_->Expect(ui::TPromptKind::MessageBox, core::Format(ui::SRequiredFieldEmpty, {"Причина возврата"}));
  ExpectMovementCard([](ui::TForm& form) { Data(form).FieldByName("Причина").set_Value(core::Variant("Не наша территория")); },
             ui::mrOk);
  port_->Expect(ui::TPromptKind::MessageBox, qel::SReturnDateBeforeTransfer);
  ExpectMovementCard([](ui::TForm& form) { Data(form).FieldByName("ДатаВозвр").set_Value(DateValue(2026, 2, 10)); }, ui::mrOk);
  qel::ReturnProtocol(*ProtocolRow(801));

  const std::vector<std::string> returnFields{"ДатаВозвр", "Исход. N", "Причина"};
  EXPECT_EQ(enabled, returnFields);
  EXPECT_EQ(required, returnFields);
  EXPECT_EQ(Movement(6801, "ДатаВозвр"), "2026-02-10 00:00:00");
  EXPECT_EQ(Movement(6801, "Исход. N"), "14/77");
  EXPECT_EQ(Movement(6801, "Причина"), "Не наша территория");
  // A return closes the movement by its date and leaves the receiving registration empty. The two
  // ways of closing are therefore told apart by which field is filled.
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), "0");
  EXPECT_EQ(port_->Problems(), "");
}

// Covers a movement that is taken while its return card is open, one that is taken during the
// choice, and a return sent straight to the server for another department's movement.
TEST_F(ProtocolTransfer, AReturnRacedByAnAcceptanceWritesNothing) {
  ExpectMovementCard(
      [&](ui::TForm& form) {
        ui::TDataSet& data = Data(form);
        data.FieldByName("ДатаВозвр").set_Value(DateValue(2026, 2, 12));
        data.FieldByName("Исход. N").set_Value(core::Variant("1"));
        data.FieldByName("Причина").set_Value(core::Variant("ошибка"));
        // The fields are all valid, so the acceptance by the other session is the one reason left
        // for a refusal.
        AcceptElsewhere(6801);
      },
      ui::mrOk);
  ExpectMessage(qel::SReturnTransferCompleted);
  qel::ReturnProtocol(*ProtocolRow(801));
  // This is how an empty date reads in the database: nothing of the return was stored.
  EXPECT_EQ(Movement(6801, "ДатаВозвр"), "1872-01-01 00:00:00");
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), "5555");

  // Two open movements: the choice; one closed meanwhile is refused.
  const std::string choose = core::Format(qel::SReturnChooseTransfer, {kUserDepartName});
  port_->Expect(ui::TPromptKind::ModalForm, kMovementsCaption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  EXPECT_EQ(Header(form), choose);
                  StandOn(form, "id_ADMTRANS", 6803);
                  // Unlike the acceptance, the return does not go over to the other open movement.
                  // Although 6802 is still open, the call ends in EAbort and the user has to start
                  // again.
                  AcceptElsewhere(6803);
                }));
  ExpectMessage(qel::SReturnTransferCompleted);
  EXPECT_THROW(qel::ReturnProtocol(*ProtocolRow(802)), ui::EAbort);
  // A client sending the return of a movement of another department is refused by the server.
  try {
    // Movement 6804 goes from 5202 to 5301, and its return fields here are all filled. The refusal
    // rests on the department alone.
    Connection().RequestService(qel::kReturnProtocolTransferFunc,
                                {core::Variant(6804), DateValue(2026, 3, 1), core::Variant("1"), core::Variant("x")});
    ADD_FAILURE() << "no refusal";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(qel::kNoRightsForOperationText), std::string::npos) << e.what();
  }
  EXPECT_EQ(Movement(6804, "ДатаВозвр"), "1872-01-01 00:00:00");
  EXPECT_EQ(port_->Problems(), "");
}

// The commands of the SU_ADM browsers.
class ProtocolBrowserCommands : public ProtocolTransfer {
 protected:
  // The captions of a browser's menu in the order shown: Top for the first level, Accept for the
  // items under the accept command.
  struct TMenu {
    std::vector<std::string> Top;
    std::vector<std::string> Accept;
  };
  // The saved-selection commands every browser of a table with a whole-number key has.
  static bool IsSavedSelectItem(const ui::TMenuItemComponent& item) {
    // These two are told by their captions and left out, because they do not come from the
    // protocol commands and would upset the expected lists and counts.
    return item.Caption == "Сохранить выборку" || item.Caption == "Восстановить выборку";
  }
  static TMenu MenuOf(ui::TTableBrowser& browser) {
    TMenu menu;
    for (ui::TMenuItemComponent* item : browser.MenuItems()) {
      if (IsSavedSelectItem(*item)) continue;
      menu.Top.push_back(item->Caption);
      if (item->Caption == "Принять Адмпротокол, поступивший по территориальности")
        for (ui::TComponent* child : item->Children())
          if (auto* sub = dynamic_cast<ui::TMenuItemComponent*>(child)) menu.Accept.push_back(sub->Caption);
    }
    return menu;
  }
  // Collects the actions behind the menu, each item before its children. An item without an action
  // adds nothing, so the heading of the accept submenu is not counted, while the two commands
  // below it are.
  static std::vector<ui::TActionComponent*> Commands(ui::TTableBrowser& browser) {
    std::vector<ui::TActionComponent*> actions;
    std::vector<ui::TMenuItemComponent*> items = browser.MenuItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (IsSavedSelectItem(*items[i])) continue;
      if (ui::TActionComponent* action = browser.ActionOf(*items[i])) actions.push_back(action);
      for (ui::TComponent* child : items[i]->Children())
        if (auto* sub = dynamic_cast<ui::TMenuItemComponent*>(child))
          if (ui::TActionComponent* action = browser.ActionOf(*sub)) actions.push_back(action);
    }
    return actions;
  }
  // Searches by the caption of the action. A missing command throws, so a test stops there with
  // the caption in the error instead of running something else.
  static ui::TActionComponent& Command(ui::TTableBrowser& browser, const std::string& caption) {
    for (ui::TActionComponent* action : Commands(browser))
      if (action->Caption == caption) return *action;
    throw std::runtime_error("no command " + caption);
  }
};

// The commands must be present even where they cannot run: on a browser without a current protocol
// they are listed but disabled.
TEST_F(ProtocolBrowserCommands, TheFiveCommandsInTheirOrderAndNoneOnAnEmptyBrowser) {
  std::unique_ptr<ui::TTableBrowserForm> form = BrowserOn(801);
  const TMenu menu = MenuOf(*form->Browser());
  EXPECT_EQ(menu.Top, (std::vector<std::string>{"Заполнить КБК И УИН", "Вынести определение",
                                                "Принять Адмпротокол, поступивший по территориальности",
                                                "Возврат Адмпротокола, поступившего по территориальности"}));
  EXPECT_EQ(menu.Accept, (std::vector<std::string>{"Зарегистрировать новый адмпротокол",
                                                   "Связать с уже зарегистрированным адмпротоколом"}));
  for (ui::TActionComponent* action : Commands(*form->Browser()))
    EXPECT_TRUE(ui::UpdateAction(*action)) << action->Caption;

  // Built without a form, so the test gives the browser its table name itself, before Announce().
  ui::TTableBrowser empty(Protocols(), nullptr);
  empty.TableName = "SU_ADM";
  empty.Announce();
  const std::vector<ui::TActionComponent*> commands = Commands(empty);
  // Three commands on the first level and two in the accept submenu. The menu has four items at
  // the top, but one of them is only the heading of that submenu.
  EXPECT_EQ(commands.size(), 5u);
  for (ui::TActionComponent* action : commands) EXPECT_FALSE(ui::UpdateAction(*action)) << action->Caption;
  EXPECT_EQ(port_->Problems(), "");
}

// The commands are left out when the browser is made, not hidden later: the browser that starts
// the link keeps its own, and the one opened inside the acceptance never gets them.
TEST_F(ProtocolBrowserCommands, ABrowserMadeDuringAnAcceptanceHasNeitherAcceptNorReturn) {
  // The record choice of the link is such a browser; it is looked at while it is shown.
  TMenu inChoice;
  port_->Expect(ui::TPromptKind::ModalForm, kProtocolsCaption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& f) {
                  // The menu is copied here because the browser of the dialog exists only while
                  // the dialog is shown.
                  inChoice = MenuOf(DialogBrowser(f));
                }));
  std::unique_ptr<ui::TTableBrowserForm> form = BrowserOn(801);
  // The cancelled choice comes through the command as EAbort. The flag must go down on this way
  // out too, or the browser made below would also lack the two commands.
  EXPECT_THROW(ui::ExecuteAction(Command(*form->Browser(), "Связать с уже зарегистрированным адмпротоколом")),
               ui::EAbort);
  EXPECT_EQ(inChoice.Top, (std::vector<std::string>{"Заполнить КБК И УИН", "Вынести определение"}));
  // A browser made afterwards has them again.
  EXPECT_EQ(MenuOf(*BrowserOn(801)->Browser()).Top.size(), 4u);
  EXPECT_EQ(port_->Problems(), "");
}

// Starts the return from the menu and not by a direct call, which shows that the command passes on
// the record on which the browser stands.
TEST_F(ProtocolBrowserCommands, TheReturnCommandRunsTheReturnOfTheCurrentProtocol) {
  std::unique_ptr<ui::TTableBrowserForm> form = BrowserOn(801);
  ExpectMovementCard(
      [](ui::TForm& card) {
        ui::TDataSet& data = Data(card);
        data.FieldByName("ДатаВозвр").set_Value(DateValue(2026, 2, 10));
        data.FieldByName("Исход. N").set_Value(core::Variant("2"));
        data.FieldByName("Причина").set_Value(core::Variant("подведомственность"));
      },
      ui::mrOk);
  EXPECT_TRUE(ui::ExecuteAction(Command(*form->Browser(), "Возврат Адмпротокола, поступившего по территориальности")));
  EXPECT_EQ(Movement(6801, "ДатаВозвр"), "2026-02-10 00:00:00");
  EXPECT_EQ(port_->Problems(), "");
}

// With both codes already there, the command says so and writes nothing.
TEST_F(ProtocolBrowserCommands, FillWithBothCodesPresentChangesNothing) {
  Exec(qel_test::UpdateSql("SU_ADM", {{"КБК", SqlText("18811601201010001140")}, {"УИН", SqlText("18810052260000000017")}},
                           "КодАдмНар.", SqlInt(811)));
  // Snapshot() does not read these two fields, so they are added by hand; otherwise an overwritten
  // code would go unseen.
  const std::string before = Snapshot() + Protocol(811, "КБК") + Protocol(811, "УИН");
  std::unique_ptr<ui::TTableBrowserForm> form = BrowserOn(811);
  ExpectMessage(qel::SFillKbkAndUinBothFilled);
  EXPECT_TRUE(ui::ExecuteAction(Command(*form->Browser(), "Заполнить КБК И УИН")));
  EXPECT_EQ(Snapshot() + Protocol(811, "КБК") + Protocol(811, "УИН"), before);
  EXPECT_EQ(port_->Problems(), "");
}

// Both commands must ask the access checkers before they open anything. The refusal comes as
// EAccessDenied, and no prompt is scripted.
TEST_F(ProtocolBrowserCommands, FillAndPlacementRefuseAProtocolTheCheckersKeepFromChange) {
  // 801's last ruling sent it inside the region and its movement is open: no change here.
  Exec(qel_test::UpdateSql("SU_ADM", {{"ПослОпред", SqlInt(7801)}}, "КодАдмНар.", SqlInt(801)));
  // The placement would add a ruling, and Snapshot() does not count ADM_DIR, so the count is added
  // here.
  const std::string before = Snapshot() + Count("ADM_DIR");
  std::unique_ptr<ui::TTableBrowserForm> form = BrowserOn(801);
  for (const char* caption : {"Заполнить КБК И УИН", "Вынести определение"}) {
    SCOPED_TRACE(caption);
    try {
      ui::ExecuteAction(Command(*form->Browser(), caption));
      ADD_FAILURE() << "no refusal";
    } catch (const ui::EAccessDenied& e) {
      EXPECT_STREQ(e.what(), qel::SAdmProtocol_TransferredNoEdit);
    }
  }
  // The refusal has to come before the record is put into editing, or the browser would be left in
  // a half-begun change.
  EXPECT_EQ(form->Browser()->DataSet()->State(), ui::dsBrowse);
  EXPECT_EQ(Snapshot() + Count("ADM_DIR"), before);
  EXPECT_EQ(port_->Problems(), "");
}

// With the department lock (S_TABLES algorithm 1) on SU_ADM and ADM_TRANS.
class ProtocolTransferUnderLock : public ProtocolTransfer {
 protected:
  // Adds the two lock rows to the rows of the base fixture, so the protocols and movements are the
  // same as in the tests without the lock.
  std::vector<std::string> ProtocolCardRows() const override {
    std::vector<std::string> rows = ProtocolTransfer::ProtocolCardRows();
    rows.push_back(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(902)}, {"Таблица", SqlText("SU_ADM")}, {"КодАлгИзм", "1"}}));
    rows.push_back(
        InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(903)}, {"Таблица", SqlText("ADM_TRANS")}, {"КодАлгИзм", "1"}}));
    return rows;
  }
  // Changes one field the way a client does, through a data set, and returns the text of the
  // refusal or an empty string if the change was stored. Only Post() stands inside the try, so an
  // exception from finding or editing the row fails the test and is not taken for the server's
  // answer.
  std::string ClientUpdateFailure(const char* table, const char* key, std::int64_t value, const char* field,
                                  const core::Variant& to) {
    std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(Connection(), table, {}, {{key, value}});
    row->Edit();
    row->FieldByName(field).set_Value(to);
    try {
      row->Post();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

// All three operations must work under the lock, because they write through functions of the
// server. The same fields sent as ordinary changes must be refused.
TEST_F(ProtocolTransferUnderLock, TheServerFunctionsWriteWhatAClientMayNot) {
  // Register new (801), link (802's movement 6802 with 811) and return (802's other
  // movement 6803) from the receiving department.
  ExpectDuplicateWarning();
  ExpectCard([](ui::TForm&) {}, ui::mrOk);
  qel::RegisterNewProtocol(*ProtocolRow(801));
  EXPECT_NE(Movement(6801, "КодАдмКуда"), "0");

  // Protocol 802 has two open movements, so the link asks twice: first for the movement, then for
  // the protocol to link with.
  port_->Expect(ui::TPromptKind::ModalForm, kMovementsCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) { StandOn(form, "id_ADMTRANS", 6802); }));
  port_->Expect(ui::TPromptKind::ModalForm, kProtocolsCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) { StandOn(form, "КодАдмНар.", 811); }));
  qel::LinkToRegisteredProtocol(*ProtocolRow(802));
  EXPECT_EQ(Movement(6802, "КодАдмКуда"), "9811");

  // No choice of movement is expected this time. The link has closed 6802, which leaves 6803 as
  // the only open one.
  ExpectMovementCard(
      [](ui::TForm& card) {
        ui::TDataSet& data = Data(card);
        data.FieldByName("ДатаВозвр").set_Value(DateValue(2026, 3, 1));
        data.FieldByName("Исход. N").set_Value(core::Variant("3"));
        data.FieldByName("Причина").set_Value(core::Variant("возврат"));
      },
      ui::mrOk);
  qel::ReturnProtocol(*ProtocolRow(802));
  EXPECT_EQ(Movement(6803, "ДатаВозвр"), "2026-03-01 00:00:00");

  // The same changes sent by the client as data changes.
  EXPECT_NE(ClientUpdateFailure("ADM_TRANS", "id_ADMTRANS", 6804, "ДатаВозвр", DateValue(2026, 3, 1))
                .find(qel::kNoRightsForOperationText),
            std::string::npos);
  EXPECT_NE(ClientUpdateFailure("ADM_TRANS", "id_ADMTRANS", 6804, "КодАдмКуда", core::Variant(9811))
                .find(qel::kNoRightsForOperationText),
            std::string::npos);
  EXPECT_NE(ClientUpdateFailure("SU_ADM", "КодАдмНар.", 803, "ПослРегист", core::Variant(9811))
                .find(qel::kNoRightsForOperationText),
            std::string::npos);
  // The refused changes left nothing behind. Neither 6804 nor protocol 803 belongs to 5201, and
  // the change to its own protocol 811 below goes through, so the lock refuses by department and
  // not for the whole table.
  EXPECT_EQ(Movement(6804, "ДатаВозвр"), "1872-01-01 00:00:00");
  EXPECT_EQ(Movement(6804, "КодАдмКуда"), "0");
  EXPECT_EQ(Protocol(803, "ПослРегист"), "9803");
  // The department's own protocol stays editable.
  EXPECT_EQ(ClientUpdateFailure("SU_ADM", "КодАдмНар.", 811, "N протокол", core::Variant(55)), "");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace

namespace {

// The server functions as a client calls them, in process and over the websocket.
class ProtocolTransferOnRoute : public ProtocolTransfer, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  // Calls a server function without any form and returns the text of its refusal, or an empty
  // string on success. The checks made by the client are passed over, so what is refused here is
  // refused by the server.
  std::string Failure(const char* function, const core::VariantArray& args) {
    try {
      Connection().RequestService(function, args);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};
// Runs each test of this class once for each route in kBothRoutes, so the answers and the refusal
// texts have to be the same on each of them.
INSTANTIATE_TEST_SUITE_P(Routes, ProtocolTransferOnRoute, qel_test::kBothRoutes, qel_test::RouteName);

// Once a movement is accepted or returned, neither operation may touch it again. 6801 is closed by
// a link and 6802 by a return, and the other operation is then tried on each.
TEST_P(ProtocolTransferOnRoute, EachMovementIsClosedOnceAndOnlyWithValidReturnFields) {
  EXPECT_EQ(Failure(qel::kLinkProtocolTransferFunc, {core::Variant(6801), core::Variant(9811)}), "");
  EXPECT_EQ(Movement(6801, "КодАдмКуда"), "9811");
  EXPECT_EQ(Movement(6801, "ГруппаДвиж"), "3");
  // 6801 was in group 7 and 6811 is in 3, so 3 is kept and the row of 7 is deleted.
  EXPECT_EQ(Count("GR_TRANS", Is("GR_TRANS", "ГруппаДвиж", "= 7")), "0");
  // A different registration is given, 9812 instead of 9811, to show that the second call can
  // neither succeed nor replace the first result.
  EXPECT_NE(Failure(qel::kLinkProtocolTransferFunc, {core::Variant(6801), core::Variant(9812)})
                .find(qel::SLinkTransferCompleted),
            std::string::npos);
  EXPECT_NE(Failure(qel::kReturnProtocolTransferFunc,
                    {core::Variant(6801), DateValue(2026, 3, 1), core::Variant("1"), core::Variant("r")})
                .find(qel::SReturnTransferCompleted),
            std::string::npos)
      << "an accepted movement is never returned";
  EXPECT_EQ(Movement(6801, "ДатаВозвр"), "1872-01-01 00:00:00");

  // Bad return fields change nothing.
  EXPECT_NE(Failure(qel::kReturnProtocolTransferFunc,
                    {core::Variant(6802), DateValue(2026, 2, 9), core::Variant("1"), core::Variant("r")})
                .find(qel::SReturnDateBeforeTransfer),
            std::string::npos);
  // The date is valid here, so the refusal comes from the reason: a single space counts as empty.
  EXPECT_NE(Failure(qel::kReturnProtocolTransferFunc,
                    {core::Variant(6802), DateValue(2026, 2, 11), core::Variant("1"), core::Variant(" ")}),
            "");
  // A call with one argument instead of four, and that one a string, must be refused and not
  // carried out with missing values.
  EXPECT_NE(Failure(qel::kReturnProtocolTransferFunc, {core::Variant("6802")}), "");
  EXPECT_EQ(Movement(6802, "ДатаВозвр"), "1872-01-01 00:00:00");
  // The same movement after three refused attempts, now dated on the day of its ruling, which is
  // the earliest date allowed. That it succeeds shows that the refusals had not closed it.
  EXPECT_EQ(Failure(qel::kReturnProtocolTransferFunc,
                    {core::Variant(6802), DateValue(2026, 2, 10), core::Variant("7"), core::Variant("r")}),
            "");
  EXPECT_EQ(Movement(6802, "ДатаВозвр"), "2026-02-10 00:00:00");
  EXPECT_NE(Failure(qel::kLinkProtocolTransferFunc, {core::Variant(6802), core::Variant(9811)})
                .find(qel::SLinkTransferCompleted),
            std::string::npos)
      << "a returned movement is never accepted";
  EXPECT_EQ(Movement(6802, "КодАдмКуда"), "0");
}

}  // namespace
