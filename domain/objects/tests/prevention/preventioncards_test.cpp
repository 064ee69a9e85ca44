// The cards of preventive work with persons, opened through the row commands of a logged-in
// session with the scripted port and the fixed clock (10.03.2026 10:00): the kind of
// accounting and the category choices of LC_D_PRF, the juvenile-affairs question, the
// supervision sections, the measure card, the person-address restriction of a measure opened
// from a PRA_L_A card, and the choices of PRA_L_A and PRW_PRES.
#include "qel/objects/preventioncards.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/relations.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "validation_refusal.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

using PrevCardStep = std::function<void(ui::tCommonViewEditForm&)>;

// A person's number is both the КодЛица and the КодОбъекта of the row, and an address's number is
// both the КодАдреса and the КодОбъекта. With persons in the 700s and addresses in the 800s, a key
// from the wrong table stands out in a failed comparison.
constexpr std::int64_t kPrevAdult = 701;
constexpr std::int64_t kPrevAlmostAdult = 702;  // 17 years and 11 months
constexpr std::int64_t kPrevBirthdayToday = 703;  // 18 on 10.03.2026, leap days between
constexpr std::int64_t kPrevAddressOfAdult = 801;
constexpr std::int64_t kPrevAddressOfMinor = 802;

// The small world the tests share: two persons with an address each, measures on two days, links
// between measures, and relatives. Expected sets below are traced by hand from these rows, so a
// row added here can change what a choice offers in several tests at once.
class PreventionCardsSession : public qel_test::QelSession {
 protected:
  // Seeds the tables with plain SQL, so no card or controller takes part in it. Rows that need a
  // lookup through the connection are left to SetUp.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Categories: 1 preventive and negative, 2 of a kind that is not preventive, 3 juvenile
    // and preventive.
    for (const auto& [code, negative] : {std::pair{1, true}, {2, false}, {3, false}})
      Exec(InsertSql("SPR001", {{"КодКатегор", SqlInt(code)}, {"Название", SqlText("Категория " + std::to_string(code))},
                                {"Негативная", negative ? "1" : "0"}}));
    // Whether a category is preventive takes two steps: S_LC_PRF gives its kind of accounting and
    // S_PRFLVL gives the group of that kind. Category 1 leads to kind 10 and the preventive group,
    // category 2 to kind 20 and the other group.
    for (const auto& [category, kind] : {std::pair{1, 10}, {2, 20}, {3, 10}})
      Exec(InsertSql("S_LC_PRF", {{"КодКатегор", SqlInt(category)}, {"КодВидаУч", SqlInt(kind)}}));
    Exec(InsertSql("S_PRFLVL", {{"КодВидаУч", "10"}, {"ГруппаЗап", SqlInt(qel::kGroupPreventiveAccounting)}}));
    Exec(InsertSql("S_PRFLVL", {{"КодВидаУч", "20"}, {"ГруппаЗап", SqlInt(qel::kGroupNotPreventive)}}));
    // Being juvenile is a separate property held on the category itself, so category 3 is both
    // preventive through kind 10 and juvenile through this row.
    Exec(InsertSql("GRSPR001", {{"КодКатегор", "3"}, {"ГруппаЗап", SqlInt(qel::kGroupJuvenileCategories)}}));
    for (const auto& [person, birth] : {std::pair{kPrevAdult, "1980-05-01"}, {kPrevAlmostAdult, "2008-04-11"},
                                        {kPrevBirthdayToday, "2008-03-10"}})
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(person)}, {"КодОбъекта", SqlInt(person)},
                                {"Фамилия", SqlText("Лицо" + std::to_string(person))}, {"ДатаРожден", SqlDate(birth)}}));
    for (std::int64_t address : {kPrevAddressOfAdult, kPrevAddressOfMinor})
      Exec(InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(address)}, {"КодОбъекта", SqlInt(address)}}));
    // Measures: 11 of the adult, 12 of the minor on 09.03; at addresses 21 (adult's, 09.03),
    // 22 (minor's, 09.03), 23 (minor's, 08.03), 24 (no address, 09.03).
    for (const auto& [id, person] : {std::pair{11, kPrevAdult}, {12, kPrevAlmostAdult}})
      Exec(InsertSql("PROFWORK", {{"id_PRFWORK", SqlInt(id)}, {"КодЛица", SqlInt(person)},
                                  {"ДатаПровер", SqlDate("2026-03-09")}}));
    // Each address measure differs from 22 in one respect that matters to the link card: 21 has
    // another address, 23 another day, and 24 below no address. A choice that dropped one of its
    // conditions would show the matching extra key.
    for (const auto& [id, address, date] : {std::tuple{21, kPrevAddressOfAdult, "2026-03-09"},
                                            {22, kPrevAddressOfMinor, "2026-03-09"},
                                            {23, kPrevAddressOfMinor, "2026-03-08"}})
      Exec(InsertSql("PROFADR", {{"id_PRFADR", SqlInt(id)}, {"КодАдреса", SqlInt(address)}, {"ДатаПровер", SqlDate(date)}}));
    Exec(InsertSql("PROFADR", {{"id_PRFADR", "24"}, {"ДатаПровер", SqlDate("2026-03-09")}}));
    // Link 1 is complete and so ties measure 11 to an address measure. Links 2 and 3 hold one side
    // each, which leaves the other side to be chosen in the tests.
    Exec(InsertSql("PRA_L_A", {{"id_PRW_LA", "1"}, {"id_PRFWORK", "11"}, {"id_PRFADR", "21"}}));
    Exec(InsertSql("PRA_L_A", {{"id_PRW_LA", "2"}, {"id_PRFADR", "22"}}));
    Exec(InsertSql("PRA_L_A", {{"id_PRW_LA", "3"}, {"id_PRFWORK", "12"}}));
    // Relatives: 31 and 32 of the adult, 33 of the minor.
    for (const auto& [id, of] : {std::pair{31, kPrevAdult}, {32, kPrevAdult}, {33, kPrevAlmostAdult}})
      Exec(InsertSql("LC_RODST", {{"id_LC_RODST", SqlInt(id)}, {"Родство от", SqlInt(of)}, {"Родство к", SqlInt(kPrevBirthdayToday)}}));
  }
  void SetUp() override {
    // The base set-up comes first because the lookups below go through Connection(). The columns
    // of A_RELAT that hold the person and the address are asked for by the pair of tables instead
    // of being written down here.
    QelSession::SetUp();
    // Each person lives at an address.
    std::int64_t id = 1;
    // Person 703 gets no address relation; 701 is tied to 801 and 702 to 802. These two pairs
    // decide which person or address a measure opened from a link may take.
    for (const auto& [person, address] : {std::pair{kPrevAdult, kPrevAddressOfAdult}, {kPrevAlmostAdult, kPrevAddressOfMinor}}) {
      const std::string personSide = qel::GetRelFieldFrom(Connection(), "O_LICO", "O_ADRESS");
      const std::string addressSide = qel::GetRelFieldTo(Connection(), "O_LICO", "O_ADRESS");
      Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(id++)}, {"ТипСвязи", "1"}, {personSide, SqlInt(person)},
                                 {addressSide, SqlInt(address)}}));
    }
  }
  void TearDown() override {
    // The port's report is read before the base takes the session down. Any text in it fails the
    // test, so a test can also rely on this line to notice trouble with its prompts that it
    // doesn't check itself.
    EXPECT_EQ(port_->Problems(), "");
    QelSession::TearDown();
  }

  // Opens the table and leaves the dataset standing on the first row whose key equals value, which
  // is the row a later row command works on. Without a key it returns the dataset as opened, which
  // is enough for an insert. A missing row is recorded as a failure but the dataset is still
  // returned, standing past its last row, so the test runs on.
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, const std::string& key = {}, std::int64_t value = 0) {
    auto rows = ui::CreateDataSet(Connection(), table);
    rows->Open();
    if (key.empty()) return rows;
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName(key).AsInteger() == value) return rows;
    ADD_FAILURE() << "no " << table << " row " << value;
    return rows;
  }
  // Runs the command on rows with step as the card's answer.
  void OnCard(ui::TDataSet& rows, ui::TRowCommand command, const std::string& caption, const PrevCardStep& step,
              int result) {
    // The answer has to be queued before the command is run, because the card is modal: step runs
    // inside PerformRowCommand, and result is what the card is closed with afterwards. A step may
    // call OnCard or Offered itself, which queues the next prompt while this card is still open.
    // The cast is to a reference, so a form of another type throws instead of passing null to
    // step.
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(result, [step](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
    ui::PerformRowCommand(rows, command);
  }
  // The keys the choice offers (its browser opened and cancelled).
  std::set<std::int64_t> Offered(ui::tCommonViewEditForm& card, const std::string& frame) {
    // A missing frame is recorded as a failure and gives an empty set, so a test that expects an
    // empty set still fails on a misspelt name.
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(frame);
    EXPECT_NE(choice, nullptr) << frame;
    std::set<std::int64_t> keys;
    if (!choice) return keys;
    // The browser is recognised by the caption of the choice. Its rows are read after the choice's
    // own requests have narrowed them, and closing it with Cancel takes no key, so asking what is
    // offered doesn't change the card's field.
    port_->Expect(ui::TPromptKind::ModalForm, choice->Caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& f) {
                    ui::TDataSet& listed = *f.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (listed.First(); !listed.Eof(); listed.Next())
                      keys.insert(listed.FieldByName(choice->KeyField).AsInteger());
                  }));
    choice->EllipsisClick();
    return keys;
  }
  // The refusal of a key typed into the choice ("" when taken): a key the choice's requests
  // leave out is not found; one they let through may still be refused by a validation.
  static std::string Typed(ui::tCommonViewEditForm& card, const std::string& frame, std::int64_t key) {
    try {
      // The key goes through the choice, as if typed by the user, so the choice can refuse it.
      // Calling set_Value on the field takes another path: the link test uses it to store measure
      // 11 where it doesn't fit and has the record's check find that. Exceptions other than EError
      // are not caught here and fail the test.
      card.FindComponentAs<ui::TDBObjectChoice>(frame)->EnterKeyValue(core::Variant(key));
    } catch (const core::EError& e) {
      return e.what();
    }
    return {};
  }
  // The preventive mark is not a field of LC_D_PRF. It lives in a dataset of its own on the card,
  // with its own record controller, so it must be reached through this component and not through
  // card.DataSet().
  static ui::TField& ProphAccounting(ui::tCommonViewEditForm& card) {
    return card.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet_ProphAccType")->DataSet()->FieldByName(
        qel::kProphAccountingField);
  }
};

// The port matches a card by its caption, so these texts must equal the captions the cards show:
// the first for LC_D_PRF, the second for PROFWORK, the third for PRA_L_A.
const char* const kPrevAccCaption = "Профилактический учёт лиц";
const char* const kPrevWorkCaption = "Профилактика";
const char* const kPrevLinkCaption = "Профилактика лица по адресу";

// The mark and the category act on each other in both directions: the mark narrows the categories
// offered, and a chosen category resets the mark. The test walks through both on one unsaved
// record.
TEST_F(PreventionCardsSession, ANewRecordIsPreventiveUntilACategoryOfAnotherKindIsChosen) {
  auto rows = Rows("LC_D_PRF");
  OnCard(
      *rows, ui::rcInsert, kPrevAccCaption,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& data = *card.DataSet();
        ui::TDataSetRecordController& controller = ui::CreateRecordController(data);
        EXPECT_TRUE(ProphAccounting(card).AsBoolean());
        // With the mark set, the choice keeps the categories whose kind is in the preventive
        // group. That is 1 and 3; category 2 drops out because of kind 20.
        EXPECT_EQ(Offered(card, "DBEditFrame_Category"), (std::set<std::int64_t>{1, 3}));
        // The person's addresses are relations of the person.
        ui::TDataSet& addresses = *card.FindComponentAs<ui::TTableBrowser>("TableBrowser_Addresses")->DataSet();
        EXPECT_TRUE(addresses.get_Attr("13PD2EVRG").AsBool());
        EXPECT_EQ(addresses.get_Attr("750U3JEGR").AsString(), "O_LICO");
        EXPECT_EQ(addresses.get_Attr("I4V86MJNF").AsString(), "O_ADRESS");
        EXPECT_TRUE(controller.IsFieldRequiredByAlg("КодВида"));
        EXPECT_TRUE(controller.IsFieldRequiredByAlg("N докум"));
        // One category with what follows from it: the value of the mark, which also decides
        // whether КодВида is required; inclination, whether Окраска can be edited; and the
        // categories offered afterwards.
        struct Case {
          int category;
          bool preventive, inclination;
          std::set<std::int64_t> offered;
        };
        for (const Case& c : {Case{1, true, true, {1, 3}}, Case{2, false, false, {2}}}) {
          SCOPED_TRACE(c.category);
          // The field is set directly because category 2 isn't offered while the mark is still on.
          // Setting it turns the mark off, and from then on the choice offers {2} in place of {1,
          // 3}.
          data.FieldByName("КодКатегор").set_Value(core::Variant(c.category));
          EXPECT_EQ(ProphAccounting(card).AsBoolean(), c.preventive);
          EXPECT_EQ(controller.IsFieldRequiredByAlg("КодВида"), c.preventive);
          EXPECT_EQ(controller.IsFieldEnabled("Окраска"), c.inclination);
          EXPECT_EQ(Offered(card, "DBEditFrame_Category"), c.offered);
        }
        // The person says the record is preventive after all: category 2 no longer fits,
        // and the record's check says so until a fitting one is chosen.
        ProphAccounting(card).set_Value(true);
        // Turning the mark back on makes the record preventive, for which the kind and the
        // document number are required. They are filled here so that the refusal below speaks of
        // the category and not of an empty field.
        data.FieldByName("КодВида").set_Value(core::Variant(1));
        data.FieldByName("N докум").set_Value(core::Variant(std::string("12")));
        const auto check = [&] { return qel_test::Refusal([&] { controller.ValidateRecord(); }); };
        EXPECT_EQ(check(), "Значение \"2\" не найдено в таблице \"SPR001\"");
        data.FieldByName("КодКатегор").set_Value(core::Variant(1));
        EXPECT_EQ(check(), "");
      },
      ui::mrCancel);
}

// A partly locked record locks the preventive mark with the category it comes from.
TEST_F(PreventionCardsSession, APartlyLockedRecordLocksThePreventiveMarkWithTheCategory) {
  Exec(InsertSql("LC_D_PRF", {{"id_PRF", "1"}, {"КодЛица", SqlInt(kPrevAdult)}, {"КодКатегор", "1"}}));
  auto rows = Rows("LC_D_PRF", "id_PRF", 1);
  OnCard(
      *rows, ui::rcModify, kPrevAccCaption,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& marks = *card.FindComponentAs<ui::TDataSetComponent>("MemoryDataSet_ProphAccType")->DataSet();
        // The mark's state has to be asked of the controller of its own dataset; the card's
        // controller answers for the fields of LC_D_PRF.
        ui::TDataSetRecordController& virtuals = ui::CreateRecordController(marks);
        for (const auto& [locked, markEnabled] : {std::pair{"КодКатегор", false}, {"Основание", true}}) {
          SCOPED_TRACE(locked);
          // The predicate says which fields stay open, so it returns false for the one field being
          // locked. Both passes use the same card: the mark closed by the first pass must be open
          // after the second, so a new call replaces the earlier lock and doesn't add to it. The
          // name is copied into a string because C++17 can't capture a structured binding by name.
          ui::PartlyDisableRecordChange(card, "Снят с учёта", [locked = std::string(locked)](const dataschema::IFieldSpecPtr& spec) {
            return spec->Name() != locked;
          });
          EXPECT_FALSE(ui::GetRecordController(card.DataSet())->IsFieldEnabled(locked));
          EXPECT_EQ(virtuals.IsFieldEnabled(qel::kProphAccountingField), markEnabled);
        }
      },
      ui::mrCancel);
}

// Age is counted as days divided by 365.25, so the limit of 18 years lies at 6574.5 days. Below it
// the juvenile category alone is offered; from it on a person is offered both preventive ones, the
// juvenile category included.
TEST_F(PreventionCardsSession, APersonUnderEighteenTimesAYearOfDaysIsOfferedJuvenileCategories) {
  auto rows = Rows("LC_D_PRF");
  // Opens a new card for each person and cancels it, so no record is stored and each answer is
  // worked out afresh from the clock as it stands at the call.
  const auto offeredFor = [&](std::int64_t person) {
    std::set<std::int64_t> offered;
    OnCard(
        *rows, ui::rcInsert, kPrevAccCaption,
        [&](ui::tCommonViewEditForm& card) {
          card.DataSet()->FieldByName("КодЛица").set_Value(core::Variant(person));
          offered = Offered(card, "DBEditFrame_Category");
        },
        ui::mrCancel);
    return offered;
  };
  EXPECT_EQ(offeredFor(kPrevAdult), (std::set<std::int64_t>{1, 3}));
  EXPECT_EQ(offeredFor(kPrevAlmostAdult), (std::set<std::int64_t>{3}));
  // 6574 days after the birth on the 18th birthday: 17.998 years; the next day 18.
  EXPECT_EQ(offeredFor(kPrevBirthdayToday), (std::set<std::int64_t>{3}));
  // At 10:00 on the 10th 6574.42 days have passed since the start of the birth date, and on the
  // 11th 6575.42. The limit of 6574.5 lies between them whether or not the hours are counted; a
  // fixed clock set after noon on the 10th would lose that.
  clock_->SetLocalNow(core::EncodeDate(2026, 3, 11) + core::EncodeTime(10, 0, 0));
  EXPECT_EQ(offeredFor(kPrevBirthdayToday), (std::set<std::int64_t>{1, 3}));
}

TEST_F(PreventionCardsSession, LeavingAJuvenileCategoryAsksOnceAndCancelKeepsTheRecordAndItsJuvenileData) {
  // The kind and the number of the document are filled because category 1, chosen below, is
  // preventive and requires them. An empty one could stop the OK before the question about the
  // juvenile data is reached.
  Exec(InsertSql("LC_D_PRF", {{"id_PRF", "1"}, {"КодЛица", SqlInt(kPrevAlmostAdult)}, {"КодКатегор", "3"},
                              {"ДатаРегист", SqlDate("2026-03-01")}, {"КодВида", "1"}, {"N докум", SqlText("7")},
                              {"КодОснПрф", "1"}, {"Основание", SqlText("Рапорт")}, {"ДатаОснов", SqlDate("2026-03-01")}}));
  Exec(InsertSql("PRF_JUN", {{"id_PRF", "1"}, {"Наблюдает", SqlText("Инспектор")}}));
  // Counts the stored rows by SQL, past any dataset the card holds, so a deletion that is merely
  // pending in the card would not be counted as done.
  const auto juvenileRows = [&] { return Scalar("SELECT count(*) FROM \"" + qel_test::NativeTable("PRF_JUN") + "\""); };
  // The query has no condition on the record and relies on LC_D_PRF holding a single row in this
  // test.
  const auto category = [&] {
    return Scalar("SELECT \"" + qel_test::NativeField("LC_D_PRF", "КодКатегор") + "\" FROM \"" +
                  qel_test::NativeTable("LC_D_PRF") + "\"");
  };
  // Cancel has to come first: it leaves category 3 and the juvenile row in place, so the second
  // pass starts from the same data. The OK pass changes the category and deletes the row, after
  // which there would be nothing left to ask about.
  for (const int answer : {ui::mrCancel, ui::mrOk}) {
    SCOPED_TRACE(answer);
    auto rows = Rows("LC_D_PRF", "id_PRF", 1);
    port_->Expect(ui::TPromptKind::ModalForm, kPrevAccCaption, ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& form) {
                    auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                    card.DataSet()->Edit();
                    card.DataSet()->FieldByName("КодКатегор").set_Value(core::Variant(1));
                  }));
    port_->Expect(ui::TPromptKind::MessageBox, qel::SJuvenileDataDeleted, ui::TScriptedAnswer::Button(answer));
    // A cancelled question doesn't throw the user's work away: the card is shown again, still in
    // edit and with category 1 in the field. That second showing is then cancelled, which is what
    // keeps category 3 in the table. After OK no second card is expected.
    if (answer == ui::mrCancel)
      port_->Expect(ui::TPromptKind::ModalForm, kPrevAccCaption, ui::TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& form) {
                      auto& card = dynamic_cast<ui::tCommonViewEditForm&>(form);
                      EXPECT_EQ(card.DataSet()->State(), ui::dsEdit);
                      EXPECT_EQ(card.DataSet()->FieldByName("КодКатегор").AsInteger(), 1);
                    }));
    // One command runs the whole sequence queued above: the card, the question and, after a
    // refusal, the card again.
    ui::PerformRowCommand(*rows, ui::rcModify);
    EXPECT_EQ(category(), answer == ui::mrOk ? "1" : "3");
    EXPECT_EQ(juvenileRows(), answer == ui::mrOk ? "0" : "1");
  }
  // The card is closed: a post of the dataset it showed asks nothing and deletes nothing.
  Exec(InsertSql("PRF_JUN", {{"id_PRF", "1"}, {"Наблюдает", SqlText("Инспектор")}}));
  auto rows = Rows("LC_D_PRF", "id_PRF", 1);
  rows->Edit();
  rows->FieldByName("КодКатегор").set_Value(core::Variant(2));
  rows->Post();
  EXPECT_EQ(category(), "2");
  EXPECT_EQ(juvenileRows(), "1");
}

TEST_F(PreventionCardsSession, JuvenileDataOfAJuvenileCategoryAreWrittenAndDroppedWithTheCard) {
  // Records 1 and 2 have the juvenile category and record 3 has not. With the single PRF_JUN row
  // below, which belongs to record 1, this gives the three situations: juvenile data present,
  // missing, and not applicable.
  for (const auto& [id, category] : {std::pair{1, 3}, {2, 3}, {3, 2}})
    Exec(InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(id)}, {"КодЛица", SqlInt(kPrevAlmostAdult)}, {"КодКатегор", SqlInt(category)},
                                {"ДатаРегист", SqlDate("2026-03-01")}, {"КодВида", "1"}, {"N докум", SqlText("7")},
                                {"КодОснПрф", "1"}, {"Основание", SqlText("Рапорт")}, {"ДатаОснов", SqlDate("2026-03-01")}}));
  Exec(InsertSql("PRF_JUN", {{"id_PRF", "1"}, {"Наблюдает", SqlText("Инспектор")}}));
  // Reads the stored value directly from the table, so the tests can tell a value that is merely
  // edited in the card from one that has been written.
  const auto watcher = [&](int record) {
    return Scalar("SELECT \"" + qel_test::NativeField("PRF_JUN", "Наблюдает") + "\" FROM \"" +
                  qel_test::NativeTable("PRF_JUN") + "\" WHERE \"" + qel_test::NativeField("PRF_JUN", "id_PRF") +
                  "\" = " + std::to_string(record));
  };
  const auto juvenileOf = [](ui::tCommonViewEditForm& card) -> ui::TDataSet& {
    return *card.FindComponentAs<ui::TDataSourceComponent>("TableDataSource_PRF_JUN")->DataSet();
  };
  // One closing of the card. The cases run in order on the same rows: record 1 is cancelled first,
  // so its stored watcher is still the original when the next case edits it and confirms.
  struct Case {
    int record;
    int result;
    bool editRecord;     // a field of the record itself changed too
    const char* stored;  // the watcher stored after the card closed
  };
  const Case cases[] = {
      {1, ui::mrCancel, true, "Инспектор"},  // the card's Cancel drops the juvenile edit
      {1, ui::mrOk, false, "Другой"},        // OK writes it, though nothing of the record changed
      {2, ui::mrOk, true, "Другой"},         // a row added to a record without one belongs to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.record) + " " + std::to_string(c.result));
    const std::string before = watcher(c.record);
    auto rows = Rows("LC_D_PRF", "id_PRF", c.record);
    OnCard(
        *rows, ui::rcModify, kPrevAccCaption,
        [&](ui::tCommonViewEditForm& card) {
          ui::TDataSet& juvenile = juvenileOf(card);
          // From a card showing its record: an edit of the juvenile data starts the card's.
          card.DataSet()->Cancel();
          // An ASSERT leaves just this lambda. If it fails, the card is still closed with c.result
          // and the checks after OnCard still run.
          ASSERT_EQ(card.DataSet()->State(), ui::dsBrowse);
          if (juvenile.IsEmpty())
            juvenile.Insert();
          else
            juvenile.Edit();
          // The juvenile dataset and the card's dataset are edited as one: starting a change in
          // the first puts the second into edit. Otherwise the card would see no change of its own
          // at OK and the second case would lose the watcher.
          EXPECT_EQ(card.DataSet()->State(), ui::dsEdit);
          juvenile.FieldByName("Наблюдает").set_Value(core::Variant(std::string("Другой")));
          // An edit of the record's own fields does not write them ahead of the card.
          if (c.editRecord) card.DataSet()->FieldByName("Основание").set_Value(core::Variant(std::string("Заявление")));
          // Both lines guard the same rule: the juvenile row waits for the card. Had the edit of
          // Основание posted it early, the table would already hold the new watcher and the card's
          // Cancel could no longer take it back.
          EXPECT_EQ(watcher(c.record), before);
          EXPECT_NE(juvenile.State(), ui::dsBrowse);
        },
        c.result);
    EXPECT_EQ(watcher(c.record), c.stored);
  }
  // An adult category keeps the juvenile data read-only and apart from the card.
  auto rows = Rows("LC_D_PRF", "id_PRF", 3);
  OnCard(
      *rows, ui::rcModify, kPrevAccCaption,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& juvenile = juvenileOf(card);
        card.DataSet()->Cancel();
        // The controller forbids the change, but the dataset itself still accepts an Insert. What
        // matters then is that the card stays in browse, so a started juvenile row doesn't drag a
        // record of an adult category into edit. The row is cancelled before the card closes.
        EXPECT_FALSE(ui::CreateRecordController(juvenile).CanChangeRecord());
        juvenile.Insert();
        EXPECT_EQ(card.DataSet()->State(), ui::dsBrowse);
        juvenile.Cancel();
      },
      ui::mrCancel);
  // The card is closed: its datasets no longer answer for it.
  rows->Edit();
  rows->FieldByName("Основание").set_Value(core::Variant(std::string("Другое")));
  rows->Post();
}

// A section refuses a new record while id_OSV of the accounting record is empty. Once it is set,
// the new row receives the link to the record, and in NZ_FORML also the registration date as a
// starting value.
TEST_F(PreventionCardsSession, SupervisionSectionsWaitForTheReleaseDataAndTakeTheRegistrationDate) {
  Exec(InsertSql("LC_D_PRF", {{"id_PRF", "1"}, {"КодЛица", SqlInt(kPrevAdult)}, {"КодКатегор", "2"},
                              {"ДатаРегист", SqlDate("2026-03-02")}}));
  auto rows = Rows("LC_D_PRF", "id_PRF", 1);
  OnCard(
      *rows, ui::rcModify, kPrevAccCaption,
      [&](ui::tCommonViewEditForm& card) {
        for (const char* name : {"NADZORLC", "NZ_FORML"}) {
          SCOPED_TRACE(name);
          auto* section = card.FindComponentAs<ui::TSection_Browser>(name);
          ASSERT_NE(section, nullptr);
          ui::OpenSection(*section);
          ui::TDataSet* records = section->DataSet();
          ASSERT_NE(records, nullptr);
          try {
            records->Insert();
            ADD_FAILURE() << "a record was started before the release data";
          } catch (const core::EError& e) {
            EXPECT_EQ(std::string(e.what()), qel::SReleaseDataFirst);
          }
          // The refusal must also leave the section outside insert, or a half-started row would
          // remain after the message.
          EXPECT_NE(records->State(), ui::dsInsert);
          card.DataSet()->Edit();
          card.DataSet()->FieldByName("id_OSV").set_Value(core::Variant(std::int64_t{5}));
          records->Insert();
          EXPECT_EQ(records->FieldByName("id_PRF").get_Value().AsInt(), 1) << "the section's link";
          if (std::string(name) == "NZ_FORML") {
            EXPECT_EQ(records->FieldByName("ДатаРегист").AsDateTime(), core::EncodeDate(2026, 3, 2));
            // The date is the card's but not fixed by the link.
            ui::TFieldQuestion fixed{&records->FieldByName("ДатаРегист"), true};
            core::SendEvent(records, ui::evSectionFieldFromMaster, &fixed);
            EXPECT_FALSE(fixed.Answer);
            EXPECT_TRUE(ui::GetRecordController(records)->IsFieldEnabled("ДатаРегист"));
          }
          records->Cancel();
          // Emptying the field restores the state the refusal depends on. Without it the second
          // section of the loop would accept a record at once.
          card.DataSet()->FieldByName("id_OSV").Clear();
        }
      },
      ui::mrCancel);
}

TEST_F(PreventionCardsSession, ThePersonsSectionsAreReadAgainForAnotherPerson) {
  auto rows = Rows("LC_D_PRF");
  std::string order;  // outlives the card, whose close reads the sections once more
  OnCard(
      *rows, ui::rcInsert, kPrevAccCaption,
      [&](ui::tCommonViewEditForm& card) {
        for (const char* name : {"section_SU_ADM", "section_O_SOBIT", "section_OB_P_NCK"}) {
          auto* section = card.FindComponentAs<ui::TSection_Browser>(name);
          ASSERT_NE(section, nullptr) << name;
          // The handlers write the section names into one string, so the comparison below checks
          // three things together: which sections were read again, in what order, and that each
          // was read once.
          core::InstallEventHandler(section, ui::evSectionShowRecords, core::TEventHandler([&order, name](core::TComEvent&) {
                                      order += std::string(name) + ";";
                                    }));
        }
        // The person's measures open on the new record without storing it, and follow the person.
        auto* measures = card.FindComponentAs<ui::TSection_Browser>("section_PROFWORK");
        ASSERT_NE(measures, nullptr);
        // Opening a section of an unsaved record could force that record to be stored first. The
        // card must stay in insert, and with no person chosen the section is simply empty;
        // choosing 701 then shows one row, measure 11.
        ui::OpenSection(*measures);
        EXPECT_EQ(card.DataSet()->State(), ui::dsInsert);
        EXPECT_EQ(measures->DataSet()->RecordCount(), 0);
        card.DataSet()->FieldByName("КодЛица").set_Value(core::Variant(kPrevAdult));
        EXPECT_EQ(order, "section_SU_ADM;section_O_SOBIT;section_OB_P_NCK;");
        EXPECT_EQ(measures->DataSet()->RecordCount(), 1);
        // Cleared so that the next comparison sees just what follows from setting the same person
        // again: an unchanged value must not cause another reading.
        order.clear();
        card.DataSet()->FieldByName("КодЛица").set_Value(core::Variant(kPrevAdult));  // the same person
        EXPECT_EQ(order, "");
      },
      ui::mrCancel);
}

TEST_F(PreventionCardsSession, MeasureKindThreeDisablesTheViolationMark) {
  auto rows = Rows("PROFWORK");
  OnCard(
      *rows, ui::rcInsert, kPrevWorkCaption,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSetRecordController& controller = ui::CreateRecordController(*card.DataSet());
        ui::TField& kind = card.DataSet()->FieldByName("КодПрофМер");
        // The order covers both ways back: from 3 to another kind, and from 3 to an empty value.
        // Each must enable the mark again, so the rule has to be applied at every change and not
        // just when 3 is chosen.
        for (const auto& [value, enabled] : {std::pair{core::Variant(3), false}, {core::Variant(2), true},
                                             {core::Variant(3), false}, {core::Variant::Null(), true}}) {
          kind.set_Value(value);
          EXPECT_EQ(controller.IsFieldEnabled("НарушВыявл"), enabled) << value.AsString();
        }
        // Outside a link card no person is refused.
        EXPECT_EQ(card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Person")->GetRequest("6IFJ75VB3"), nullptr);
        EXPECT_EQ(Typed(card, "DBEditFrame_Person", kPrevAlmostAdult), "");
      },
      ui::mrCancel);
}

TEST_F(PreventionCardsSession, TheMeasuresPersonFollowsTheChosenAccountingRecord) {
  for (const auto& [id, person] : {std::pair{5, kPrevAdult}, {6, kPrevAlmostAdult}})
    Exec(InsertSql("LC_D_PRF", {{"id_PRF", SqlInt(id)}, {"КодЛица", SqlInt(person)}, {"КодКатегор", "2"},
                                {"ДатаРегист", SqlDate("2026-03-01")}}));
  auto rows = Rows("PROFWORK");
  OnCard(
      *rows, ui::rcInsert, kPrevWorkCaption,
      [&](ui::tCommonViewEditForm& card) {
        ui::TField& accounting = card.DataSet()->FieldByName("id_PRF");
        ui::TField& person = card.DataSet()->FieldByName("КодЛица");
        // With no accounting record chosen the choice is open to the three seeded persons.
        const std::set<std::int64_t> everyone{kPrevAdult, kPrevAlmostAdult, kPrevBirthdayToday};
        EXPECT_EQ(Offered(card, "DBEditFrame_Person"), everyone);
        struct Case {
          core::Variant record;
          std::set<std::int64_t> offered;
          core::Variant person;
        };
        // The sequence matters because each case starts from what the one before left: 5 to 6
        // replaces the person, 99 empties it, 5 fills it again from empty, and Null both clears it
        // and lifts the restriction.
        const Case cases[] = {
            {core::Variant(5), {kPrevAdult}, core::Variant(kPrevAdult)},
            {core::Variant(6), {kPrevAlmostAdult}, core::Variant(kPrevAlmostAdult)},
            // A record that does not exist leaves no person to take.
            {core::Variant(99), {}, core::Variant::Null()},
            {core::Variant(5), {kPrevAdult}, core::Variant(kPrevAdult)},
            // No record: any person, and the one taken from the record goes.
            {core::Variant::Null(), everyone, core::Variant::Null()},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.record.AsString());
          accounting.set_Value(c.record);
          EXPECT_EQ(person.get_Value().IsNull(), c.person.IsNull());
          if (!c.person.IsNull()) { EXPECT_EQ(person.AsInteger(), c.person.AsInt64()); }
          EXPECT_EQ(Offered(card, "DBEditFrame_Person"), c.offered);
        }
        // A person typed in while a record is chosen must be the record's.
        accounting.set_Value(core::Variant(6));
        // Record 6 belongs to 702, so 701 is refused, and the refused key must not disturb the
        // person already in the field.
        EXPECT_NE(Typed(card, "DBEditFrame_Person", kPrevAdult), "");
        EXPECT_EQ(person.AsInteger(), kPrevAlmostAdult);
      },
      ui::mrCancel);
}

TEST_F(PreventionCardsSession, AMeasureOpenedFromALinkOffersOnlyWhatTheOtherMeasureIsLinkedTo) {
  struct Case {
    std::int64_t link;
    const char* table;
    const char* caption;
    const char* frame;
    std::int64_t refused, taken;
    const char* message;
  };
  // Both cases end at the same pair, from opposite sides. Link 2 leads to address measure 22,
  // address 802 and so person 702. Link 3 leads to person measure 12, person 702 and so address
  // 802.
  const Case cases[] = {
      // The link's address measure is at the adult's address: only the adult.
      {2 /* address 22: the minor's */, "PROFWORK", kPrevWorkCaption, "DBEditFrame_Person", kPrevAdult, kPrevAlmostAdult,
       qel::SPersonNotLinkedToAddress},
      // The link's person measure is of the minor: only the minor's address.
      {3, "PROFADR", "Адреса профилактики", "DBEditFrame_Address", kPrevAddressOfAdult, kPrevAddressOfMinor,
       qel::SAddressNotLinkedToPerson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto links = Rows("PRA_L_A", "id_PRW_LA", c.link);
    // The link card has to stay open while the measure card is worked on, so the inner card is
    // opened from within the outer one's step. The restriction comes from that open card; the
    // measure being inserted holds no reference to the link.
    OnCard(
        *links, ui::rcModify, kPrevLinkCaption,
        [&](ui::tCommonViewEditForm&) {
          auto measures = Rows(c.table);
          OnCard(
              *measures, ui::rcInsert, c.caption,
              [&](ui::tCommonViewEditForm& card) {
                EXPECT_EQ(Offered(card, c.frame), (std::set<std::int64_t>{c.taken}));
                const ui::TField& value =
                    card.DataSet()->FieldByName(c.frame == std::string("DBEditFrame_Person") ? "КодЛица" : "КодАдреса");
                // At this point the choice's request already hides the key, so any refusal will
                // do. The exact message is compared further down, once the request is gone.
                EXPECT_NE(Typed(card, c.frame, c.refused), "");
                EXPECT_TRUE(value.IsNull());
                // Without the list's request the choice itself still refuses it.
                auto* choice = card.FindComponentAs<ui::TDBObjectChoice>(c.frame);
                // The removal must succeed, which also proves that the request was there. With it
                // gone the key can be found, and the refusal that remains is the validation's own,
                // with its own message.
                ASSERT_TRUE(choice->RemoveRequest("6IFJ75VB3"));
                EXPECT_EQ(Typed(card, c.frame, c.refused), c.message);
                EXPECT_TRUE(value.IsNull());
                EXPECT_EQ(Typed(card, c.frame, c.taken), "");
                EXPECT_EQ(value.AsInteger(), c.taken);
                if (std::string(c.table) == "PROFADR") {
                  auto* persons = card.FindComponentAs<ui::TTableBrowser>("TableBrowser_PersonsByAddress");
                  ASSERT_NE(persons, nullptr);
                  EXPECT_TRUE(persons->DataSet()->get_Attr("13PD2EVRG").AsBool());
                  // The counterpart of the address browser in the accounting card: there this
                  // attribute names O_ADRESS, here O_LICO.
                  EXPECT_EQ(persons->DataSet()->get_Attr("I4V86MJNF").AsString(), "O_LICO");
                }
              },
              ui::mrCancel);
        },
        ui::mrCancel);
  }
}

TEST_F(PreventionCardsSession, ALinkOffersMeasuresOfTheSameDayAndObjectAndKeepsAPersonMeasureToOneAddress) {
  // Link 3 (the minor's measure 12 of 09.03): address measures of 09.03 at the minor's address.
  auto third = Rows("PRA_L_A", "id_PRW_LA", 3);
  OnCard(
      *third, ui::rcModify, kPrevLinkCaption,
      [&](ui::tCommonViewEditForm& card) {
        // The day and the address both have to fit: 21 is at another address, 23 is of 08.03 and
        // 24 has no address, which leaves 22.
        EXPECT_EQ(Offered(card, "DBEditFrame_id_PRFADR"), (std::set<std::int64_t>{22}));
        // A person measure linked to an address measure already is refused.
        const std::string refusal = Typed(card, "DBEditFrame_id_PRFWORK", 11);
        EXPECT_EQ(refusal.rfind("Профилактика лица не может быть выбрана, поскольку уже указано, что она проведена 09.03.2026 по адресу ", 0), 0u)
            << refusal;
        // With no person measure there is nothing to compare address measures with, so the
        // narrowing request has to disappear and not just become empty.
        card.DataSet()->FieldByName("id_PRFWORK").Clear();
        EXPECT_EQ(card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_id_PRFADR")->GetRequest("HS3YU8WAN"), nullptr);
        // The pair checked again at the record's check after the other measure changed.
        ui::TDataSetRecordController& controller = ui::CreateRecordController(*card.DataSet());
        const auto check = [&] { return qel_test::Refusal([&] { controller.ValidateRecord(); }); };
        EXPECT_EQ(Typed(card, "DBEditFrame_id_PRFWORK", 12), "");
        EXPECT_EQ(Typed(card, "DBEditFrame_id_PRFADR", 22), "");
        EXPECT_EQ(check(), "");
        // Set on the field directly, past the choice, which would refuse it. Address measure 22
        // stays in its field although it no longer fits the adult, and the record's check is what
        // finds the mismatch.
        card.DataSet()->FieldByName("id_PRFWORK").set_Value(core::Variant(std::int64_t{11}));  // the adult's
        EXPECT_EQ(check(), "Значение \"22\" не найдено в таблице \"PROFADR\"");
      },
      ui::mrCancel);
  // Link 1 keeps its own measure; link 2 (address measure 22, the minor's): the minor's measure.
  auto first = Rows("PRA_L_A", "id_PRW_LA", 1);
  // The measure refused in link 3 is accepted here, because the link that already holds it is the
  // very record being edited. The search for another link has to leave out the record itself.
  OnCard(
      *first, ui::rcModify, kPrevLinkCaption,
      [&](ui::tCommonViewEditForm& card) { EXPECT_EQ(Typed(card, "DBEditFrame_id_PRFWORK", 11), ""); }, ui::mrCancel);
  auto second = Rows("PRA_L_A", "id_PRW_LA", 2);
  OnCard(
      *second, ui::rcModify, kPrevLinkCaption,
      [&](ui::tCommonViewEditForm& card) { EXPECT_EQ(Offered(card, "DBEditFrame_id_PRFWORK"), (std::set<std::int64_t>{12})); },
      ui::mrCancel);
  // An address measure without an address is told without one.
  Exec(InsertSql("PRA_L_A", {{"id_PRW_LA", "4"}, {"id_PRFWORK", "12"}, {"id_PRFADR", "24"}}));
  auto fresh = Rows("PRA_L_A");
  // A new record is not link 4, so link 4 counts against measure 12. Link 3 names that measure
  // too, but without an address measure. Since measure 24 has no address, the message is the one
  // that names none.
  OnCard(
      *fresh, ui::rcInsert, kPrevLinkCaption,
      [&](ui::tCommonViewEditForm& card) { EXPECT_EQ(Typed(card, "DBEditFrame_id_PRFWORK", 12), qel::SPersonMeasureLinked); },
      ui::mrCancel);
}

TEST_F(PreventionCardsSession, AttendeesAreRelativesOfTheMeasuresPerson) {
  // From the measure card's attendee browser: the relatives of the measure's person.
  auto measures = Rows("PROFWORK", "id_PRFWORK", 11);
  OnCard(
      *measures, ui::rcModify, kPrevWorkCaption,
      [&](ui::tCommonViewEditForm& card) {
        ui::TDataSet& attendees = *card.FindComponentAs<ui::TTableBrowser>("TableBrowser_PRW_PRES")->DataSet();
        // The attendance card is opened while the measure card is still open, which is when the
        // relatives' choice carries its extra request. The person is 701, by way of measure 11,
        // and the relatives are 31 and 32.
        OnCard(
            attendees, ui::rcInsert, "Присутствовавшие при профилактике",
            [&](ui::tCommonViewEditForm& attendance) {
              EXPECT_NE(attendance.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_id_RODST")->GetRequest("KKJ7Y9KGE"), nullptr);
              attendance.DataSet()->FieldByName("id_PRFWORK").set_Value(core::Variant(std::int64_t{11}));
              EXPECT_EQ(Offered(attendance, "DBEditFrame_id_RODST"), (std::set<std::int64_t>{31, 32}));
            },
            ui::mrCancel);
      },
      ui::mrCancel);
  // The measure card is closed: an attendance card of its own follows the measure it names.
  auto rows = Rows("PRW_PRES");
  OnCard(
      *rows, ui::rcInsert, "Присутствовавшие при профилактике",
      [&](ui::tCommonViewEditForm& attendance) {
        // The request must be gone along with the measure card. Without a measure named there is
        // no person, and the choice offers nobody instead of everybody; naming 12 leads to person
        // 702 and relative 33.
        EXPECT_EQ(attendance.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_id_RODST")->GetRequest("KKJ7Y9KGE"), nullptr);
        EXPECT_EQ(Offered(attendance, "DBEditFrame_id_RODST"), (std::set<std::int64_t>{}));
        attendance.DataSet()->FieldByName("id_PRFWORK").set_Value(core::Variant(std::int64_t{12}));
        EXPECT_EQ(Offered(attendance, "DBEditFrame_id_RODST"), (std::set<std::int64_t>{33}));
      },
      ui::mrCancel);
  // Opened from a relative's card: the measures of the person whose relative it is.
  auto relatives = Rows("LC_RODST", "id_LC_RODST", 31);
  OnCard(
      *relatives, ui::rcView, "Родственные связи лиц",
      [&](ui::tCommonViewEditForm&) {
        auto presence = Rows("PRW_PRES");
        OnCard(
            *presence, ui::rcInsert, "Присутствовавшие при профилактике",
            [&](ui::tCommonViewEditForm& attendance) {
              // The outer card shows relative 31 of the adult, but the record names 33 of the
              // minor. The relative in the record decides, so measure 12 is offered and 11 is not.
              attendance.DataSet()->FieldByName("id_RODST").set_Value(core::Variant(std::int64_t{33}));
              EXPECT_EQ(Offered(attendance, "DBEditFrame_id_PRFWORK"), (std::set<std::int64_t>{12}));
            },
            ui::mrCancel);
      },
      ui::mrCancel);
}

}  // namespace
