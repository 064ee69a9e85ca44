// Fine payments on the in-process route: the protocol's status from the amounts typed on
// its card, the recalculation from acknowledged payments (sums in kopecks, refunds
// subtracted), the acknowledgement and its refusal of a payment linked before (also by
// another session), and the payment and link cards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "mwclient/connection.h"
#include "mwclient/embedded.h"
#include "protocolcard_session.h"
#include "qel/admpractice/finepayments.h"
#include "qel/admpractice/paymentcards.h"
#include "qel/admpractice/penaltystatus.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/paymentacknowledgement.h"
#include "qel/core/qelformcreate.h"
#include "ui/actions.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace {

using qel_test::CodeValue;
using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// One payment row to seed. Amount goes into the INSERT as raw SQL text, so "8.1" arrives as the
// number 8.1. Direction decides how the recalculation counts the payment: 1 adds, 2 subtracts, and
// a payment of direction 3 is left out of the sum.
struct TPayment {
  std::int64_t Key;
  const char* Amount;
  int Direction;
  // With this default {11, "800", 1} is a payment of organ 5201, which the logged-in user may
  // acknowledge; tests pass "5301" to place a payment outside it.
  const char* Depart = "5201";
};

// Fixture that seeds rows by plain SQL, so no status is computed while seeding. A test then calls
// the payment functions or drives a card, and reads the stored columns back as text through Field
// and Links.
class FinePayments : public qel_test::ProtocolCardSession {
 protected:
  // The accounting-object categories are read at login.
  std::vector<std::string> ProtocolCardRows() const override { return qel_test::AccountObjectCategoryRows(); }
  // The key also serves as the protocol number. The status by payments is not given and reads "0"
  // until something computes it, which lets tests tell an untouched protocol from one recalculated
  // to "2".
  void AddProtocol(std::int64_t key, const char* fine, int category = 1) {
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(key)},
                              {"КодОМ", SqlCode("5201")},
                              {"N протокол", SqlInt(key)},
                              {"ДатаРегист", SqlDate("2026-01-10")},
                              {"СуммаШтраф", fine},
                              {"Категория", SqlInt(category)}}));
  }
  // A protocol key of 0 means no link, so 0 cannot stand for a real protocol here.
  void AddPayment(const TPayment& p, std::int64_t protocol = 0) {
    Exec(InsertSql("AD_PAYS", {{"КодПлатеж", SqlInt(p.Key)},
                               {"Сумма", p.Amount},
                               {"НапрПлатеж", SqlInt(p.Direction)},
                               {"КодОМ", SqlCode(p.Depart)},
                               {"Дата ПД", SqlDate("2026-03-01")}}));
    // The link is written directly, without AcknowledgePayment, so the protocol's sum and status
    // stay as they were until the test asks for a recalculation.
    if (protocol != 0) Exec(InsertSql("AD_APAY", {{"КодПлатеж", SqlInt(p.Key)}, {"КодАдмНар.", SqlInt(protocol)}}));
  }
  // The value comes back as text: sums have a decimal part ("800.0"), statuses have none ("1").
  // Expectations must use that form, since strings are compared.
  std::string Field(std::int64_t protocol, const std::string& field) {
    return Scalar("SELECT \"" + NativeField("SU_ADM", field) + "\" FROM \"" + NativeTable("SU_ADM") + "\" WHERE \"" +
                  NativeField("SU_ADM", "КодАдмНар.") + "\" = " + std::to_string(protocol));
  }
  std::string Links(std::int64_t payment) {
    return Count("AD_APAY", Is("AD_APAY", "КодПлатеж", "= " + std::to_string(payment)));
  }
  // The card is given a raw pointer to this dataset. Tests declare the dataset before the card, so
  // the card is destroyed first.
  std::unique_ptr<ui::TDataSet> Payment(std::int64_t key) {
    return ui::CreateDataSetSelector(Connection(), "AD_PAYS", {}, {{"КодПлатеж", core::Variant(key)}});
  }
  // A second session of the same account on the same database file.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> SecondSession() {
    auto second = mwclient::TEmbeddedJavaDBServer::CreateConnection(dir_, dir_, dir_, "nax-kbmmw-service.jar");
    second->set_Param("Schema", "NAX");
    second->set_Param(mwclient::kParamDBFeaturesServer, ServerDBFeatures());
    second->GetAuthorization()->SetLoginAndPassword(qel_test::kQelLogin, qel_test::kQelPassword);
    second->Connect();
    return second;
  }
  // Returns the exception's text, or "" when nothing was thrown, so a caller that searches the
  // result for a message also fails if the call succeeds. Exceptions not derived from
  // std::exception pass through.
  static std::string Failure(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Hints are kept in the order shown: back() is the latest, and comparing the whole vector also
  // checks that no other hint appeared.
  std::vector<std::string> Hints() {
    std::vector<std::string> texts;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Hint)) texts.push_back(item.Text);
    return texts;
  }
};

TEST(PenaltyStatusRules, TheCardAndTheRecalculationRulesInKopecks) {
  using std::nullopt;
  struct TCase {
    std::optional<std::int64_t> Fine, Collected;
    std::optional<int> Card;
  };
  // Empty and zero are different inputs. Without a fine, an empty collected amount gives no status
  // while a collected zero gives 4; with a fine of 80000 kopecks both give 2. The values 79999,
  // 80000 and 80001 sit one kopeck around the boundary and give 3, 1 and 4.
  for (const TCase& c : std::vector<TCase>{{nullopt, nullopt, nullopt},
                                           {nullopt, 0, 4},
                                           {nullopt, 100, 4},
                                           {80000, nullopt, 2},
                                           {80000, 0, 2},
                                           {80000, 79999, 3},
                                           {80000, 80000, 1},
                                           {80000, 80001, 4}})
    EXPECT_EQ(qel::PenaltyStatusOfAmounts(c.Fine, c.Collected), c.Card)
        << c.Fine.value_or(-1) << " " << c.Collected.value_or(-1);
  // The rule for payments has no empty state: zero collected against a zero fine is paid in full,
  // where the card's rule gives 4 for a zero without a fine.
  EXPECT_EQ(qel::PenaltyStatusOfPayments(0, 0), 1);
  EXPECT_EQ(qel::PenaltyStatusOfPayments(80000, 0), 2);
  // Refunds can exceed payments; a negative sum is treated like nothing collected.
  EXPECT_EQ(qel::PenaltyStatusOfPayments(80000, -100), 2);
  EXPECT_EQ(qel::PenaltyStatusOfPayments(80000, 100), 3);
  EXPECT_EQ(qel::PenaltyStatusOfPayments(80000, 90000), 4);
  // Binary fractions of 8.10 and 0.20 do not add up to 8.30; their kopecks do.
  EXPECT_NE(8.10 + 0.20, 8.30);
  EXPECT_EQ(qel::MoneyToKopecks(8.10) + qel::MoneyToKopecks(0.20), qel::MoneyToKopecks(8.30));
  // Half a kopeck rounds away from zero, for negative amounts too. The double nearest to 2.005
  // lies slightly below it, so merely multiplying by 100 and rounding would give 200 and not 201.
  EXPECT_EQ(qel::MoneyToKopecks(-2.005), -201);
}

TEST_F(FinePayments, TheRecalculationSumsTheLinkedPaymentsLessRefunds) {
  struct TCase {
    const char* Fine;
    std::vector<TPayment> Linked;
    const char* Collected;
    const char* Status;
  };
  // In the first case 500 + 500 - 200 = 800 equals the fine, hence status 1. The second needs
  // kopecks, 810 + 20 = 830, to come out as paid in full. A fine of 800 with nothing linked gives
  // 2, 300 of 800 gives 3, and 150 against 100 gives 4.
  const std::vector<TCase> cases = {
      {"800", {{1, "500", 1}, {2, "500", 1}, {3, "200", 2}}, "800.0", "1"},
      {"8.3", {{4, "8.1", 1}, {5, "0.2", 1}}, "8.3", "1"},
      {"800", {}, "0.0", "2"},
      {"0", {}, "0.0", "1"},  // no fine, no payments
      {"800", {{6, "300", 1}}, "300.0", "3"},
      {"100", {{7, "150", 1}}, "150.0", "4"},
  };
  // Incremented before use, so the cases get keys 101 to 106; the extra payment linked to 101
  // below depends on this numbering.
  std::int64_t protocol = 100;
  for (const TCase& c : cases) {
    ++protocol;
    AddProtocol(protocol, c.Fine);
    // All rows are in place before the first recalculation, so a sum that ignored the protocol key
    // would pick up the other cases' payments.
    for (const TPayment& p : c.Linked) AddPayment(p, protocol);
  }
  // A payment of another direction and one linked elsewhere count for nobody here.
  AddPayment({50, "999", 3}, 101);
  // Without a protocol argument payment 51 gets no link row at all. Had either 999 been counted
  // for protocol 101, its sum would read 1799.0 instead of 800.0.
  AddPayment({51, "999", 1});
  // The recalculation is reached through a slot in PaymentAcknowledgementCalls; the assertion ends
  // the test before an empty slot could be called.
  const auto& recalc = qel::PaymentAcknowledgementCalls().RecalcYKPenaltyAndStatus;
  ASSERT_TRUE(recalc);
  protocol = 100;
  for (const TCase& c : cases) {
    ++protocol;
    recalc(Connection(), core::Variant(protocol));
    EXPECT_EQ(Field(protocol, "ШтрВзыскЮК"), c.Collected) << protocol;
    EXPECT_EQ(Field(protocol, "ШтрСостЮК"), c.Status) << protocol;
  }
  // An unknown protocol is an error that carries its key, not a silent update of no rows.
  EXPECT_NE(Failure([&] { recalc(Connection(), core::Variant(std::int64_t{999})); }).find("999 не найден"),
            std::string::npos);
}

// A payment that already has a link is reported by the return value false, not by an exception.
// Unknown keys and payments of another organ throw instead, as the refusal test further down
// shows.
TEST_F(FinePayments, AnAcknowledgementLinksOnceAndRecalculatesAlsoAgainstASecondSession) {
  AddProtocol(201, "800");
  AddProtocol(202, "800");
  AddPayment({11, "800", 1});
  AddPayment({12, "300", 1});
  EXPECT_FALSE(qel::PaymentHasAcknowledgement(Connection(), core::Variant(std::int64_t{11})));
  EXPECT_TRUE(qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{11}), core::Variant(std::int64_t{201})));
  EXPECT_TRUE(qel::PaymentHasAcknowledgement(Connection(), core::Variant(std::int64_t{11})));
  // Linking recalculates in the same call: 800 collected of 800 gives 1.
  EXPECT_EQ(Field(201, "ШтрСостЮК"), "1");
  // The same payment again, to another protocol: refused, nothing written.
  EXPECT_FALSE(
      qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{11}), core::Variant(std::int64_t{202})));
  EXPECT_EQ(Links(11), "1");
  // "0" shows that no recalculation ran for the refused protocol: a fine of 800 with no payments
  // would have stored "2".
  EXPECT_EQ(Field(202, "ШтрСостЮК"), "0");

  // Another session links payment 12 first; this one then finds the link taken.
  std::unique_ptr<mwclient::TDravoDBkbmMW_Connection> second = SecondSession();
  // This link is written over the other connection, so the first session's attempt has to find it
  // in the database and cannot rely on its own earlier calls.
  EXPECT_TRUE(qel::AcknowledgePayment(*second, core::Variant(std::int64_t{12}), core::Variant(std::int64_t{202})));
  EXPECT_FALSE(
      qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{12}), core::Variant(std::int64_t{201})));
  EXPECT_EQ(Links(12), "1");
  // 300 of 800 gives 3, and the refused attempt leaves protocol 201 at 800.0 rather than 1100.0.
  EXPECT_EQ(Field(202, "ШтрВзыскЮК"), "300.0");
  EXPECT_EQ(Field(202, "ШтрСостЮК"), "3");
  EXPECT_EQ(Field(201, "ШтрВзыскЮК"), "800.0");
}

// The undo of an acknowledgement (the payments browser's) deletes the link and recalculates
// in its own transaction: the recalculation joins it and goes with its commit or rollback.
TEST_F(FinePayments, TheRecalculationRunsInTheCallersTransaction) {
  AddProtocol(251, "800");
  AddPayment({25, "800", 1}, 251);
  AddPayment({26, "100", 1}, 251);
  // The starting point: 800 + 100 = 900 against a fine of 800 is overpaid, status 4.
  qel::RecalcYKPenaltyAndStatus(Connection(), core::Variant(std::int64_t{251}));
  EXPECT_EQ(Field(251, "ШтрСостЮК"), "4");
  // The rollback round comes first because it puts link 26 back; the other way round, the second
  // pass would find no link to delete.
  for (bool commit : {false, true}) {
    ui::TTransaction transaction(Connection());
    std::unique_ptr<ui::TDataSet> link =
        ui::CreateDataSetSelector(Connection(), "AD_APAY", {}, {{"КодПлатеж", core::Variant(std::int64_t{26})}});
    ASSERT_FALSE(link->IsEmpty());
    link->Delete();
    // The link is deleted but not yet committed. The recalculation has to see that deletion, which
    // leaves 800 of 800 and status 1, and must not commit on its own.
    qel::PaymentAcknowledgementCalls().RecalcYKPenaltyAndStatus(Connection(), core::Variant(std::int64_t{251}));
    if (commit)
      transaction.Commit();
    else
      transaction.Rollback();
    EXPECT_EQ(Links(26), commit ? "0" : "1");
    // A recalculation in a transaction of its own would leave 800.0 behind after the rollback,
    // although the link for the other 100 is back.
    EXPECT_EQ(Field(251, "ШтрВзыскЮК"), commit ? "800.0" : "900.0");
    EXPECT_EQ(Field(251, "ШтрСостЮК"), commit ? "1" : "4");
  }
}

TEST_F(FinePayments, AnAcknowledgementIsRefusedForAnUnknownProtocolOrAPaymentOutsideTheUsersOrgan) {
  AddProtocol(301, "800");
  AddPayment({21, "800", 1, "5301"});
  AddPayment({22, "800", 1});
  auto acknowledge = [&](std::int64_t payment, std::int64_t protocol) {
    return Failure([&] { qel::AcknowledgePayment(Connection(), core::Variant(payment), core::Variant(protocol)); });
  };
  EXPECT_NE(acknowledge(21, 301).find("вне вашего территориального органа"), std::string::npos);
  // Payment 22 itself is acceptable, so this refusal comes from the protocol alone. Payment 29 in
  // the next check was not seeded.
  EXPECT_NE(acknowledge(22, 999).find("999 не найден"), std::string::npos);
  EXPECT_NE(acknowledge(29, 301).find("29 не найден"), std::string::npos);
  // A refusal leaves no half-done work: there is no link even where only the protocol was wrong,
  // and protocol 301 was not recalculated to "2".
  EXPECT_EQ(Count("AD_APAY"), "0");
  EXPECT_EQ(Field(301, "ШтрСостЮК"), "0");
}

TEST_F(FinePayments, TheSearchButtonIsEnabledOnlyForPaymentsOfTheUsersOrgan) {
  AddPayment({31, "100", 1});
  AddPayment({32, "100", 1, "5301"});
  // The rule is checked both as this predicate on the payment's dataset and as the button's state
  // on the card built from it, and the two must agree.
  const auto& possible = qel::PaymentAcknowledgementCalls().IsSearchAccrualForPaymentPossible;
  ASSERT_TRUE(possible);
  for (auto [key, inside] : std::vector<std::pair<std::int64_t, bool>>{{31, true}, {32, false}}) {
    std::unique_ptr<ui::TDataSet> payment = Payment(key);
    EXPECT_EQ(possible(*payment), inside) << key;
    // The card is created but not shown modally, so no answer has to be scripted; the button's
    // state is set by the time creation returns.
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*payment, payment.get(), {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    auto* button = card->FindComponentAs<ui::TWActionsButton>("Button_SearchAccrualForPayment");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->Enabled, inside) << key;
  }
}

TEST_F(FinePayments, TheSearchOfAnAcknowledgedPaymentShowsTheHintAndOpensNothing) {
  AddProtocol(401, "800");
  // The link is seeded by SQL, so the refusal below rests on the link row and not on an earlier
  // acknowledgement in this session.
  AddPayment({41, "800", 1}, 401);
  std::unique_ptr<ui::TDataSet> payment = Payment(41);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*payment, payment.get(), {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  auto* button = card->FindComponentAs<ui::TWActionsButton>("Button_SearchAccrualForPayment");
  ASSERT_NE(button, nullptr);
  // The handler shows its hint and then throws EAbort, which ends the click before a form is
  // opened.
  EXPECT_THROW(core::SendEvent(button, ui::evControlClick), ui::EAbort);
  EXPECT_EQ(Hints(), std::vector<std::string>{qel::SPaymentAlreadyAcknowledged});
  EXPECT_TRUE(payment->get_Attr(qel::kAcknowledgementCardAttr).IsNull());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(FinePayments, TheAcknowledgementFormLinksTheChosenProtocolAndRefusesASecondTime) {
  // Protocol 501 is an actual fine; 502 lacks the admitted decision organ.
  Exec(InsertSql("GR_ORGDC", {{"КодОргРеш.", SqlInt(1)}, {"ГруппаЗап", SqlInt(242)}}));
  // Apart from key and number the two protocols differ only in КодОргРеш.: organ 1 is in GR_ORGDC,
  // organ 2 is not. Whether a protocol is in the default list therefore depends on the organ
  // alone.
  for (auto [key, organ] : std::vector<std::pair<int, int>>{{501, 1}, {502, 2}})
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(key)},
                              {"КодОМ", SqlCode("5201")},
                              {"N протокол", SqlInt(key)},
                              {"ДатаРегист", SqlDate("2026-01-10")},
                              {"СуммаШтраф", "500"},
                              {"Наказание", SqlInt(6)},
                              {"ДатВстПрим", SqlDate("2025-02-01")},
                              {"ДатаРешен", SqlDate("2026-01-20")},
                              {"КодОргРеш.", SqlInt(organ)}}));
  AddPayment({61, "500", 1});
  std::unique_ptr<ui::TDataSet> payment = Payment(61);
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*payment, payment.get(), {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  auto* search = card->FindComponentAs<ui::TWActionsButton>("Button_SearchAccrualForPayment");
  ASSERT_NE(search, nullptr);
  std::vector<std::int64_t> listed, listedAll;
  std::string restrictionError;
  // The answer must be scripted before the click that opens the form. The lambda runs while the
  // form is open, and the form then closes with mrCancel: the link made by the button inside stays
  // regardless of that result.
  port_->Expect(
      ui::TPromptKind::ModalForm, qel::kAcknowledgementCaption,
      ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
        auto& ack = dynamic_cast<ui::tCommonViewEditForm&>(form);
        auto* browser = ack.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols");
        // An ASSERT in here returns from the lambda only. The test goes on, and the checks after
        // the click show what was not done.
        ASSERT_NE(browser, nullptr);
        ASSERT_NE(browser->DataSet(), nullptr);
        // Appends the keys the browser lists at the moment. It leaves the dataset past the last
        // row, which is why First is called again before the acknowledgement.
        auto keys = [&](std::vector<std::int64_t>& out) {
          ui::TDataSet& rows = *browser->DataSet();
          for (rows.First(); !rows.Eof(); rows.Next()) out.push_back(rows.FieldByName("КодАдмНар.").AsInteger());
        };
        keys(listed);
        auto* all = ack.FindComponentAs<ui::TActionComponent>("Action_ShowAllAdmProtocols");
        ASSERT_NE(all, nullptr);
        EXPECT_TRUE(ui::ExecuteAction(*all));
        keys(listedAll);
        EXPECT_TRUE(ui::ExecuteAction(*ack.FindComponentAs<ui::TActionComponent>("Action_ShowActualAdmProtocols")));
        // An action the restriction does not know is a contract violation.
        qel::TFHAdmProtocolBrowserRestriction* extra =
            ack.AddHandler(std::make_unique<qel::TFHAdmProtocolBrowserRestriction>(ack));
        // The card owns the handler after AddHandler, and extra is a borrowed pointer. The message
        // is kept so that the test can check that it names the rejected action.
        try {
          extra->Execute("Action_ShowSomeAdmProtocols");
        } catch (const core::EContractFailed& e) {
          restrictionError = e.what();
        }
        EXPECT_TRUE(extra->Restricted());
        // The first (restricted) protocol is current: acknowledge it.
        browser->DataSet()->First();
        auto* acknowledge = ack.FindComponentAs<ui::TWActionsButton>("Button_Acknowledgement");
        ASSERT_NE(acknowledge, nullptr);
        EXPECT_TRUE(acknowledge->Enabled);
        core::SendEvent(acknowledge, ui::evControlClick);
        // Checked with the form still open: the button goes off once the payment is linked, which
        // bars a second click.
        EXPECT_FALSE(acknowledge->Enabled);
      }));
  core::SendEvent(search, ui::evControlClick);
  EXPECT_EQ(listed, std::vector<std::int64_t>{501});
  EXPECT_EQ(listedAll, (std::vector<std::int64_t>{501, 502}));
  EXPECT_NE(restrictionError.find("Action_ShowSomeAdmProtocols"), std::string::npos);
  EXPECT_EQ(Links(61), "1");
  EXPECT_EQ(Field(501, "ШтрСостЮК"), "1");
  EXPECT_EQ(Hints(), std::vector<std::string>{qel::SAcknowledgementDone});
  EXPECT_TRUE(payment->get_Attr(qel::kAcknowledgementCardAttr).IsNull());
  // The search again: the hint, no form.
  EXPECT_THROW(core::SendEvent(search, ui::evControlClick), ui::EAbort);
  // The earlier SAcknowledgementDone hint is still in the list, hence back().
  EXPECT_EQ(Hints().back(), qel::SPaymentAlreadyAcknowledged);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(FinePayments, TheLinkCardShowsTheOffendersFrameByItsCategory) {
  // S_NARADM: category 1 persons (object category 1), 2 organisations (4).
  AddProtocol(701, "100", 1);
  AddProtocol(702, "100", 2);
  AddPayment({71, "100", 1}, 701);
  std::unique_ptr<ui::TDataSet> link =
      ui::CreateDataSetSelector(Connection(), "AD_APAY", {}, {{"КодПлатеж", core::Variant(std::int64_t{71})}});
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*link, link.get(), {}, ui::rcModify);
  ASSERT_NE(card, nullptr);
  ui::TComponent* person = card->FindComponent("LICO");
  ui::TComponent* organisation = card->FindComponent("ORGANZ");
  ASSERT_NE(person, nullptr);
  ASSERT_NE(organisation, nullptr);
  EXPECT_TRUE(person->Visible);
  EXPECT_FALSE(organisation->Visible);
  ui::TDataSet& data = *card->DataSet();
  data.Edit();
  // Setting the field is enough, nothing is posted: the card follows the key to protocol 702,
  // whose category is 2, and swaps the frames.
  data.FieldByName("КодАдмНар.").set_Value(core::Variant(std::int64_t{702}));
  EXPECT_FALSE(person->Visible);
  EXPECT_TRUE(organisation->Visible);
  // Key 0 has no protocol and so no offender's category; neither frame may stay visible from the
  // previous choice.
  data.FieldByName("КодАдмНар.").set_Value(core::Variant(std::int64_t{0}));
  EXPECT_FALSE(person->Visible);
  EXPECT_FALSE(organisation->Visible);
}

}  // namespace

namespace {

// Drives the protocol card itself: a scripted answer edits the card's dataset and accepts it with
// mrOk, after which the stored statuses are read.
class PenaltyStatusOnCard : public FinePayments {
 protected:
  // Opens the protocol (or a new one), lets edit change it, saves the card.
  void SaveCard(std::int64_t protocol, std::function<void(ui::TDataSet&)> edit) {
    // Scripted first, because the row command below opens the card and needs the answer ready. The
    // lambda refers to edit and protocol by reference, so it must run within this call, as it
    // does.
    ExpectCard(
        [&](ui::TForm& form) {
          ui::TDataSet& data = Data(form);
          // Runs before edit, so that a test's own values override the filled-in ones.
          if (protocol == 0) FillNew(data);
          edit(data);
        },
        ui::mrOk);
    if (protocol == 0)
      ui::PerformRowCommand(*NewProtocols(), ui::rcInsert);
    else
      ui::PerformRowCommand(*Protocols("КодАдмНар.", core::Variant(protocol)), ui::rcModify);
  }
};

TEST_F(PenaltyStatusOnCard, TheTypedAmountsSetTheStatusesAsTheySave) {
  struct TCase {
    const char* Fine;  // stored
    std::function<void(ui::TDataSet&)> Edit;
    const char* Status;
    const char* StatusByPayments;
  };
  // Captures by value: the returned lambda runs later, inside the open card, when the arguments of
  // set are gone.
  auto set = [](const char* field, core::Variant value) {
    return [field, value](ui::TDataSet& data) { data.FieldByName(field).set_Value(value); };
  };
  auto both = [](ui::TDataSet& data) {
    data.FieldByName("СуммаШтраф").Clear();
    data.FieldByName("ШтрафВзыск").Clear();
  };
  // Each protocol has 300 typed as collected and 800 collected by payments stored.
  const std::vector<TCase> cases = {
      {"800", set("ШтрафВзыск", core::Variant(0.0)), "2", "0"},
      {"800", set("ШтрафВзыск", core::Variant(400.0)), "3", "0"},
      {"800", set("ШтрафВзыск", core::Variant(900.0)), "4", "0"},
      // 8.10 + 0.20 as typed arithmetic is not 8.30 in binary; in kopecks it pays in full.
      {"8.3", set("ШтрафВзыск", core::Variant(8.10 + 0.20)), "1", "0"},
      // The fine changes: the payments' status follows too.
      {"500", set("СуммаШтраф", core::Variant(800.0)), "3", "1"},
      // No fine: what is collected counts as overpaid; nothing collected clears the status.
      {"500", set("СуммаШтраф", core::Variant::Null()), "4", "4"},
      {"500", both, "0", "4"},
  };

  std::int64_t protocol = 800;
  for (const TCase& c : cases) {
    ++protocol;
    AddProtocol(protocol, c.Fine);
    // Written by SQL, so neither status is computed and both start at 0. A "0" in StatusByPayments
    // thus means that the card left it alone, as in the first four cases, where the fine does not
    // change.
    Exec("UPDATE \"" + NativeTable("SU_ADM") + "\" SET \"" + NativeField("SU_ADM", "ШтрВзыскЮК") + "\" = 800, \"" +
         NativeField("SU_ADM", "ШтрафВзыск") + "\" = 300 WHERE \"" + NativeField("SU_ADM", "КодАдмНар.") +
         "\" = " + std::to_string(protocol));
    SaveCard(protocol, c.Edit);
    // With the fine changed from 500 to 800, the 300 typed gives 3 and the 800 by payments gives
    // 1.
    EXPECT_EQ(Field(protocol, "ШтрафСост"), c.Status) << protocol;
    EXPECT_EQ(Field(protocol, "ШтрСостЮК"), c.StatusByPayments) << protocol;
  }
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(PenaltyStatusOnCard, ANewProtocolWithoutAFineTakesATypedZeroAsOverpaid) {
  // Left untouched, the collected amount stays empty and the status 0. A typed zero is an amount,
  // and the card's rule gives 4 for it when there is no fine.
  for (bool typed : {false, true}) {
    SaveCard(0, [typed](ui::TDataSet& data) {
      if (typed) data.FieldByName("ШтрафВзыск").set_Value(core::Variant(0.0));
      data.FieldByName("Нарушитель").set_Value(core::Variant(typed ? "typed" : "untouched"));
    });
    // The test does not know the new protocol's key, so it finds the row by the offender's name,
    // which differs in each round.
    const std::string where = Is("SU_ADM", "Нарушитель", std::string("= '") + (typed ? "typed" : "untouched") + "'");
    EXPECT_EQ(Scalar("SELECT \"" + NativeField("SU_ADM", "ШтрафСост") + "\" FROM \"" + NativeTable("SU_ADM") +
                     "\" WHERE " + where),
              typed ? "4" : "0");
  }
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace

namespace {

// SU_ADM under the department lock (S_TABLES algorithm 1); protocol 901 belongs to another
// region's department.
class FinePaymentsUnderDepartLock : public FinePayments {
 protected:
  // Keeps the base rows, since the login still needs the object categories, and adds the lock and
  // the protocol to them.
  std::vector<std::string> ProtocolCardRows() const override {
    std::vector<std::string> rows = FinePayments::ProtocolCardRows();
    rows.push_back(
        InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(902)}, {"Таблица", SqlText("SU_ADM")}, {"КодАлгИзм", "1"}}));
    rows.push_back(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(901)},
                                        {"КодОМ", SqlCode("5301")},
                                        {"N протокол", SqlInt(901)},
                                        {"ДатаРегист", SqlDate("2026-01-10")},
                                        {"СуммаШтраф", "800"}}));
    return rows;
  }
};

TEST_F(FinePaymentsUnderDepartLock, TheAcknowledgementWritesWhereAClientsOwnUpdateIsRefused) {
  AddPayment({91, "800", 1});
  // Payment 91 is of the user's organ 5201 and so acceptable; the protocol's department 5301 does
  // not stop the acknowledgement.
  EXPECT_TRUE(qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{91}), core::Variant(std::int64_t{901})));
  EXPECT_EQ(Field(901, "ШтрВзыскЮК"), "800.0");
  EXPECT_EQ(Field(901, "ШтрСостЮК"), "1");
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(Connection(), "SU_ADM", {}, {{"КодАдмНар.", core::Variant(std::int64_t{901})}});
  row->Edit();
  row->FieldByName("ШтрВзыскЮК").set_Value(core::Variant(1500.0));
  row->FieldByName("ШтрСостЮК").set_Value(core::Variant(std::int64_t{4}));
  std::string failure;
  // The refusal is expected from Post, when the row is to be written; Edit and the two assignments
  // before it must pass.
  try {
    row->Post();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  EXPECT_NE(failure.find(qel::kNoRightsForOperationText), std::string::npos) << failure;
  EXPECT_EQ(Field(901, "ШтрВзыскЮК"), "800.0");
  // The server function takes no amount from the client: a forged argument list is refused.
  EXPECT_NE(Failure([&] {
              // Only the payment's key is sent; the missing protocol is reported as a mandatory
              // argument.
              Connection().RequestService(qel::kAcknowledgePaymentFunc, {core::Variant(std::int64_t{91})});
            }).find("обязательный аргумент"),
            std::string::npos);
  EXPECT_EQ(Links(91), "1");
}

}  // namespace

namespace {

// Adds a route parameter to the same fixture, and Route() hands it to the session, so one test
// body covers both routes.
class FinePaymentsOnBothRoutes : public FinePayments, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
};

TEST_P(FinePaymentsOnBothRoutes, TheServerFunctionsRecalculateAndAcknowledgeOnTheServerSide) {
  AddProtocol(951, "800");
  AddPayment({95, "500", 1}, 951);
  AddPayment({96, "500", 1});
  AddPayment({97, "200", 2});
  // Payment 95 was linked by SQL, so a recalculation is needed first: 500 of 800 gives 3.
  qel::RecalcYKPenaltyAndStatus(Connection(), core::Variant(std::int64_t{951}));
  EXPECT_EQ(Field(951, "ШтрСостЮК"), "3");
  EXPECT_TRUE(qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{96}), core::Variant(std::int64_t{951})));
  // 500 + 500 = 1000 against 800 gives 4; the refund of 200 linked next brings the sum back to
  // 800.0 and the status to 1.
  EXPECT_EQ(Field(951, "ШтрВзыскЮК"), "1000.0");
  EXPECT_EQ(Field(951, "ШтрСостЮК"), "4");
  EXPECT_TRUE(qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{97}), core::Variant(std::int64_t{951})));
  EXPECT_EQ(Field(951, "ШтрВзыскЮК"), "800.0");
  EXPECT_EQ(Field(951, "ШтрСостЮК"), "1");
  // A refund is linked once, like a payment; counted twice it would bring the sum down to 600.0.
  EXPECT_FALSE(
      qel::AcknowledgePayment(Connection(), core::Variant(std::int64_t{97}), core::Variant(std::int64_t{951})));
  EXPECT_EQ(Count("AD_APAY"), "3");
}

INSTANTIATE_TEST_SUITE_P(Routes, FinePaymentsOnBothRoutes, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
