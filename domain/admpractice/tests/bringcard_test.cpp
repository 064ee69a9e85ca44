// The bringing-in card (SU_DOST) opened through the row command on the in-process route
// (fixed clock 2026-03-10, scripted dialogs), the protocols drawn up from it and the
// brought-persons link of the SU_DOST browser.
//
// Department 52.01 has bringing-ins 7001 (number 1) and 7002 (number 10) in 2026 and 7003
// (number 4) in 2025; 52.02 has 7004 (number 50) in 2026. Persons: 501 an adult with
// addresses 301 (type 502) and 302 (type 501), 502 turning 18 tomorrow, 503 an adult
// without addresses; organisation 601. Protocol 801 of person 501 is linked to 7001;
// protocol 802 of 501 and 803 of 503 are linked to none. 7002 has a detention record.
// Grounds: 1 calls for a protocol, 3 does not. Punishments: 20 a ruling usable everywhere,
// 21 not usable in a protocol, 22 a protocol punishment not usable in a bringing-in, 23 of
// algorithm 29.
#include "qel/admpractice/bringcard.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cards/admprotocolbybring.h"
#include "core/events.h"
#include "protocolcard_session.h"
#include "qel/admpractice/disturberinfo.h"
#include "qel/core/qelprepareform.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/callwhenactive.h"
#include "ui/components.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/datasetclone.h"
#include "ui/form.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/recordlist.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/selector.h"
#include "ui/storedrequests.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::CodeValue;
using qel_test::DateValue;
using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Tests the bringing-in card by driving real forms against seeded tables. ProtocolCardRows
// supplies the rows. A test queues the prompts it expects on port_, then calls PerformRowCommand,
// and the queued script runs with the open card as its argument. Prompts raised from inside a
// script, such as questions or a nested protocol card, have to be queued before the action that
// raises them. Tests end by checking the stored rows, values gathered inside the script, or both,
// and mostly also that port_ reports no problems. The derived fixtures LinkBrought and
// BringProtocolLink reuse the same rows for the list of brought persons and for the DOST_ADM card.
class BringCard : public qel_test::ProtocolCardSession {
 protected:
  // The tests hard-code counts that follow from these rows: 4 in SU_DOST, 5 in SU_ADM and 1 in
  // DOST_ADM. Adding or removing a row here shifts those counts, and a new bringing-in can also
  // shift the expected next numbers.
  std::vector<std::string> ProtocolCardRows() const override {
    std::vector<std::string> rows = qel_test::AccountObjectCategoryRows();
    rows.push_back(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(3)},
                                          {"Таблица", SqlText("O_ADRESS")},
                                          {"НазвОбъект", SqlText("Адрес")},
                                          {"Твор.Падеж", SqlText("адресом")}}));
    struct TBring {
      int Key;
      const char* Depart;
      const char* Number;
      const char* Date;
      int Person;
    };
    // All four rows use ground 3, so saving one of them raises no protocol question unless the
    // test changes the ground. The numbers are stored as text, and each department and year has
    // its own greatest one: 10 for 5201 in 2026, 4 for 5201 in 2025, 50 for 5202 in 2026.
    for (const TBring& b : {TBring{7001, "5201", "1", "2026-01-15", 501}, TBring{7002, "5201", "10", "2026-02-01", 501},
                            TBring{7003, "5201", "4", "2025-06-01", 503}, TBring{7004, "5202", "50", "2026-02-01", 503}})
      rows.push_back(InsertSql("SU_DOST", {{"КодДоставл", SqlInt(b.Key)},
                                           {"КодОМ", SqlCode(b.Depart)},
                                           {"N регистр", SqlText(b.Number)},
                                           {"ДатаДостав", SqlDate(b.Date)},
                                           {"КодЛица", SqlInt(b.Person)},
                                           {"КодОсДоств", SqlInt(3)}}));
    struct TPerson {
      int Key;
      const char* Surname;
      const char* Born;
    };
    // The birth date of 502 sits on the boundary: 2008-03-11 plus 18 years is 2026-03-11, one day
    // after the fixed clock, so this person still counts as a minor.
    for (const TPerson& p : {TPerson{501, "Иванов", "1980-01-02"}, TPerson{502, "Петров", "2008-03-11"},
                             TPerson{503, "Сидоров", "1990-05-05"}}) {
      // The object key equals the person key, so a protocol's КодОбъекта can be compared directly
      // with a bringing-in's КодЛица, for example 501 with 501.
      rows.push_back(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(p.Key)}, {"КатгОбъект", SqlInt(1)}}));
      rows.push_back(InsertSql("O_LICO", {{"КодЛица", SqlInt(p.Key)},
                                          {"КодОбъекта", SqlInt(p.Key)},
                                          {"Фамилия", SqlText(p.Surname)},
                                          {"Имя", SqlText("Иван")},
                                          {"Отчество", SqlText("Иванович")},
                                          {"ДатаРожден", SqlDate(p.Born)}}));
    }
    // The object category of the organisation is 4, while protocol 805, which names it as
    // offender, carries 2 in its own Категория. The two columns use different codes.
    rows.push_back(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(601)}, {"КатгОбъект", SqlInt(4)}}));
    rows.push_back(InsertSql("O_ORGANZ",
                             {{"КодОрганиз", SqlInt(601)}, {"КодОбъекта", SqlInt(601)}, {"НазвОрганз", SqlText("ООО")}}));
    rows.push_back(InsertSql("SLOVO3", {{"КодОбласти", SqlInt(50)}, {"НазвОбласт", SqlText("Московская обл.")}}));
    rows.push_back(InsertSql("S_SOKR", {{"КодСокращ", SqlInt(2)}, {"КорНазв", SqlText("ул")}}));
    rows.push_back(InsertSql("SO_UL", {{"КодУлицы", SqlInt(21)}, {"КодСокращ", SqlInt(2)}, {"НазвУлицы", SqlText("Садовая")}}));
    struct TAddress {
      int Key;
      const char *House, *HouseLetter, *Flat, *FlatLetter;
    };
    // Each address leaves out a different part: 301 has a house but no flat, 302 has everything,
    // 303 has a house letter without a house, and 304 has a flat letter without a flat.
    for (const TAddress& a : {TAddress{301, "9", "", "", ""}, TAddress{302, "5", "А", "7", "Б"},
                              TAddress{303, "", "В", "12", "Г"}, TAddress{304, "3", "", "", "Д"}})
    {
      // These columns go into every address row. The optional parts are appended below when their
      // text is not empty, so an absent part is left out of the INSERT instead of being written as
      // an empty string.
      qel_test::TFixtureValues values = {
          {"КодАдреса", SqlInt(a.Key)}, {"КодОбъекта", SqlInt(a.Key)}, {"КодОбласти", SqlInt(50)}, {"КодУлицы", SqlInt(21)}};
      for (auto [field, text] : std::vector<std::pair<const char*, const char*>>{
               {"N дома", a.House}, {"ЛитераДома", a.HouseLetter}, {"Квартира", a.Flat}, {"Литера", a.FlatLetter}})
        if (*text) values.emplace_back(field, SqlText(text));
      rows.push_back(InsertSql("O_ADRESS", values));
    }
    auto relation = [](int id, int type, int from, int to) {
      return InsertSql("A_RELAT",
                       {{"id_RELAT", SqlInt(id)}, {"ТипСвязи", SqlInt(type)}, {"Связь от", SqlInt(from)}, {"Связь к", SqlInt(to)}});
    };
    // The smaller relation type, 501, is given to the row with the larger id and the larger
    // address key. Picking the address by first row or smallest key would therefore give 301,
    // while picking it by type gives 302.
    rows.push_back(relation(1, 502, 501, 301));
    rows.push_back(relation(2, 501, 501, 302));
    // Both ends of this relation type have category 1, the category the person objects above are
    // stored with.
    rows.push_back(InsertSql("SPR045", {{"ТипСвязи", SqlInt(qel::kBroughtPersonsRelationType)},
                                        {"НазвСвязи", SqlText("Доставлены вместе")},
                                        {"Откуда", SqlInt(1)},
                                        {"Куда", SqlInt(1)}}));
    // The flag АдмПоДост. decides whether saving with this ground asks for a protocol: ground 1
    // sets it, ground 3 does not.
    rows.push_back(InsertSql("S_O_DOST", {{"КодОсДоств", SqlInt(1)}, {"АдмПоДост.", SqlInt(1)}}));
    rows.push_back(InsertSql("S_O_DOST", {{"КодОсДоств", SqlInt(3)}, {"АдмПоДост.", SqlInt(0)}}));
    struct TPunishment {
      int Code, Algorithm;
      bool Protocol, Ruling, Bring;
    };
    // The three flags go to the columns Адм, Определен and Дост in that order. Code 20 sets all of
    // them, 21 just Дост, 22 just Адм, and 23 sets Адм and Дост together with algorithm 29, so
    // each code separates one rule from the others.
    for (const TPunishment& p : {TPunishment{20, 7, true, true, true}, TPunishment{21, 7, false, false, true},
                                 TPunishment{22, 7, true, false, false}, TPunishment{23, 29, true, false, true}})
      rows.push_back(InsertSql("SPR043", {{"Наказание", SqlInt(p.Code)},
                                          {"Название", SqlText("Решение " + std::to_string(p.Code))},
                                          {"КодАлг.", SqlInt(p.Algorithm)},
                                          {"Адм", SqlInt(p.Protocol)},
                                          {"Определен", SqlInt(p.Ruling)},
                                          {"Дост", SqlInt(p.Bring)}}));
    // A zero stands for a value not chosen, both for the offender and for the two decisions. It is
    // stored as 0, not as null.
    auto protocol = [](int key, int category, int offender, int punishment, int ruling) {
      return InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(key)},
                                  {"КодОМ", SqlCode("5201")},
                                  {"Категория", SqlInt(category)},
                                  {"КодОбъекта", SqlInt(offender)},
                                  {"Нарушитель", SqlText("Нарушитель " + std::to_string(key))},
                                  {"Наказание", SqlInt(punishment)},
                                  {"Определен.", SqlInt(ruling)}});
    };
    rows.push_back(protocol(801, 1, 501, 0, 0));
    // 802 carries two decisions at once, punishment 22 and ruling 20. Since 22 may not be used in
    // a bringing-in, this row shows whether the preset moves on to the second decision.
    rows.push_back(protocol(802, 1, 501, 22, 20));
    rows.push_back(protocol(803, 1, 503, 0, 0));
    // 804 has no offender at all and 805 has an organisation as offender, which gives the two ways
    // a bringing-in from a protocol can be refused.
    rows.push_back(protocol(804, 1, 0, 0, 0));
    rows.push_back(protocol(805, 2, 601, 0, 0));
    rows.push_back(InsertSql("DOST_ADM", {{"КодДоставл", SqlInt(7001)}, {"КодАдмНар.", SqlInt(801)}}));
    rows.push_back(InsertSql("DETENREG", {{"id_DETENREG", SqlInt(1)}, {"КодДоставл", SqlInt(7002)}, {"КодЛица", SqlInt(501)}}));
    // The two plot texts differ, so a test can tell the protocol's text from the one the
    // bringing-in already has.
    rows.push_back(InsertSql("ADM_TXT", {{"КодАдмНар.", SqlInt(802)}, {"Фабула", SqlText("Фабула протокола")}}));
    rows.push_back(InsertSql("DOST_TXT", {{"КодДоставл", SqlInt(7001)}, {"Фабула", SqlText("Фабула доставления")}}));
    return rows;
  }

  // The default Null key is what the insertion tests pass, because they need a dataset to insert
  // into and no existing row. The modification tests pass the key of the row to open.
  std::unique_ptr<ui::TDataSet> Bringings(const core::Variant& key = core::Variant::Null()) {
    return ui::CreateDataSetSelector(Connection(), "SU_DOST", {}, {{"КодДоставл", key}});
  }
  // The call just queues the script; fill runs later, when the row command opens the card. The
  // default result is mrCancel, so a test that wants to save calls CloseCard inside fill, or
  // triggers something that saves, and checks the outcome there.
  void ExpectBringCard(std::function<void(ui::TForm&)> fill, int result = ui::mrCancel) {
    port_->Expect(ui::TPromptKind::ModalForm, "Доставления", ui::TScriptedAnswer::Form(result, std::move(fill)));
  }
  void ExpectQuestion(const char* text, int answer) {
    port_->Expect(ui::TPromptKind::MessageBox, text, ui::TScriptedAnswer::Button(answer));
  }
  // A null field reads as an empty string here, so a comparison with "" does not tell null from
  // empty text.
  static std::string Text(ui::TForm& form, const char* field) {
    const ui::TField& f = Data(form).FieldByName(field);
    return f.IsNull() ? std::string() : f.AsString();
  }
  // Setting the department and the date makes the card number the record: with 5201 and March 2026
  // the seeded rows give 11. The default ground 3 keeps the protocol question out of tests that
  // are about something else.
  static void NewBring(ui::TDataSet& data, int ground = 3) {
    data.FieldByName("КодОМ").set_Value(CodeValue("5201"));
    data.FieldByName("ДатаДостав").set_Value(DateValue(2026, 3, 5));
    data.FieldByName("КодЛица").set_Value(501);
    data.FieldByName("КодОсДоств").set_Value(ground);
  }
  // Counts the message boxes whose text matches exactly, among those in the port's journal. A test
  // that calls ClearJournal starts this count afresh.
  int Asked(const char* text) const {
    int count = 0;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::MessageBox)) count += item.Text == text;
    return count;
  }
};

// ---- numbering

TEST_F(BringCard, ANewBringingInIsNumberedInItsDepartmentAndYear) {
  // Each step lists the number expected once both the department and the date are set. The number
  // is not read between the two assignments, when the new department still stands beside the
  // previous step's date.
  struct TStep {
    const char* Depart;
    int Year, Month;
    const char* Number;  // after the step
  };
  std::vector<std::string> numbers, expected;
  ExpectBringCard([&](ui::TForm& form) {
    ui::TDataSet& data = Data(form);
    // The number is emptied first, so the values recorded below come from the steps themselves.
    data.FieldByName("N регистр").Clear();
    // The greatest of 1 and 10 is 10 read as numbers.
    for (const TStep& s : {TStep{"5201", 2026, 3, "11"}, TStep{"5201", 2025, 12, "5"}, TStep{"5201", 2024, 5, "1"},
                           TStep{"5202", 2026, 1, "51"}, TStep{"5202", 2026, 7, "51"}}) {
      // Traced through the rows: 5201 in 2026 has 10 and gives 11, 5201 in 2025 has 4 and gives 5,
      // 5201 in 2024 has nothing and gives 1, 5202 in 2026 has 50 and gives 51. The last step
      // changes just the month, so 51 stays.
      data.FieldByName("КодОМ").set_Value(CodeValue(s.Depart));
      data.FieldByName("ДатаДостав").set_Value(DateValue(s.Year, s.Month, 5));
      numbers.push_back(Text(form, "N регистр"));
      expected.push_back(s.Number);
    }
    // Within the year a number the person typed stays.
    data.FieldByName("N регистр").set_Value(std::string("77"));
    // The department is still 5202 and the year still 2026, so this change of date gives no cause
    // to renumber.
    data.FieldByName("ДатаДостав").set_Value(DateValue(2026, 11, 30));
    numbers.push_back(Text(form, "N регистр"));
    expected.push_back("77");
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(port_->Problems(), "");
}

// The two halves answer Yes to the same question. For 7001 a second message follows and the field
// stays empty; for a new record the number is filled in, though the first save still does not
// close the card.
TEST_F(BringCard, ASaveWithoutANumberOffersOneOnlyToANewRecord) {
  // An existing record cannot be numbered again: Yes still ends in the required-field error.
  ExpectBringCard([&](ui::TForm& form) {
    Data(form).FieldByName("N регистр").Clear();
    // Both messages come from the one CloseCard call below, so they are queued in the order in
    // which the card raises them.
    ExpectQuestion(qel::SBringNumberMissingQuestion, ui::mrYes);
    ExpectQuestion(qel::SBringNumberRequired, ui::mrOk);
    Card(form).CloseCard(ui::mrOk);
    EXPECT_EQ(form.ModalResult, ui::mrNone);
    EXPECT_EQ(Text(form, "N регистр"), "");
  });
  ui::PerformRowCommand(*Bringings(7001), ui::rcModify);
  // The cleared number did not reach the table: 7001 still has its 1.
  EXPECT_EQ(Count("SU_DOST", Is("SU_DOST", "N регистр", "= '1'")), "1");

  // A new record gets its number and stays open silently; the next save keeps it.
  port_->ClearJournal();
  ExpectBringCard([&](ui::TForm& form) {
    // NewBring already leads to a number, so the field is cleared again right after it to bring
    // the card to the state the question is about.
    NewBring(Data(form));
    Data(form).FieldByName("N регистр").Clear();
    ExpectQuestion(qel::SBringNumberMissingQuestion, ui::mrYes);
    Card(form).CloseCard(ui::mrOk);
    EXPECT_EQ(form.ModalResult, ui::mrNone);
    EXPECT_EQ(Text(form, "N регистр"), "11");
    // The second save finds 11 in the field, so no further question is queued for it.
    Card(form).CloseCard(ui::mrOk);
    EXPECT_EQ(form.ModalResult, ui::mrOk);
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  EXPECT_EQ(Count("SU_DOST", Is("SU_DOST", "N регистр", "= '11'")), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// A number another workstation saved before the save is refused by the bringings-in's
// number key; one saved while the save ran (the key's search saw nothing) by the unique
// index. Either way the card stays open and the new record is renumbered.
TEST_F(BringCard, ANumberTakenMeanwhileIsRefusedAndTheNewRecordRenumbered) {
  struct Case {
    const char* What;
    bool KeySeesIt;
    std::string Question;
  };
  const Case cases[] = {
      {"seen by the key", true,
       "В картотеке доставлений уже содержится запись с указанными регистрационным номером, ОП и годом даты "
       "доставления!"},
      {"seen by the index", false,
       "Нарушено ограничение уникальности: такая запись уже существует.\r\n"
       "ORA-00001: unique constraint (NAX.SU_DOST_REGNUM) violated"},
  };
  // Keys for the rows written in the name of the other workstation. They start at 7101, clear of
  // the seeded 7001 to 7004, and the counter runs on across both cases.
  std::int64_t other = 7100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ui::TCompoundKey* key = ui::TryGetDictionaryCache(Connection())->Rules("SU_DOST").at(0);
    // Marking the check event as handled stops the key from looking for duplicates, so the save
    // gets as far as the database and the unique index refuses it there.
    core::TEventHandler checkMissed([](core::TComEvent& event) { event.Handled = true; });
    if (!c.KeySeesIt) core::InstallEventHandler(key, ui::evCompoundKeyCheck, checkMissed);
    // Declared outside the script because the count after the command needs it as well. It is 11
    // in the first case. That case leaves 11 and 12 stored, so the second case starts from 13.
    std::string first;
    ExpectBringCard([&](ui::TForm& form) {
      NewBring(Data(form));
      // The number has to be read before the competing row is inserted, because that row takes
      // exactly this value.
      first = Text(form, "N регистр");
      // Another workstation saves that number first.
      Exec(InsertSql("SU_DOST", {{"КодДоставл", SqlInt(++other)},
                                 {"КодОМ", SqlCode("5201")},
                                 {"N регистр", SqlText(first)},
                                 {"ДатаДостав", SqlDate("2026-02-20")}}));
      // The refusal text tells which of the two checks stopped the save: the key has its own
      // wording, while the index shows the database error.
      ExpectQuestion(c.Question.c_str(), ui::mrOk);
      Card(form).CloseCard(ui::mrOk);
      EXPECT_EQ(form.ModalResult, ui::mrNone);
      // Renumbering takes the next free number, for example 12 after 11 was taken, and the card
      // waits for another save instead of saving by itself.
      EXPECT_EQ(Text(form, "N регистр"), std::to_string(std::stoi(first) + 1));
      Card(form).CloseCard(ui::mrOk);
      EXPECT_EQ(form.ModalResult, ui::mrOk);
    });
    ui::PerformRowCommand(*Bringings(), ui::rcInsert);
    // The handler is a local object and the key belongs to the connection's dictionary cache, so
    // it is taken off before the next pass of the loop.
    core::RemoveEventHandler(key, ui::evCompoundKeyCheck, checkMissed);
    // Two rows are expected, the other workstation's with the first number and the new record with
    // the next one.
    EXPECT_EQ(Count("SU_DOST", Is("SU_DOST", "N регистр", "IN ('" + first + "', '" + std::to_string(std::stoi(first) + 1) + "')")), "2");
  }
  EXPECT_EQ(port_->Problems(), "");
}

// The stored request for the number is replaced by one with the same parameters whose MAX_NUMBER
// column returns text. This checks that the card refuses such an answer instead of turning it into
// a number.
TEST_F(BringCard, ANumberQueryThatAnswersTextIsRefusedAndNothingIsWritten) {
  ui::UnregisterStoredRequest(qel::kBringNumberRequest);
  ui::RegisterStoredRequest(qel::kBringNumberRequest, "SU_DOST", {{"ДатаДостав", "DATE", "DOSTDATE"}, {"КодОМ", "CODE", "KODOM"}},
                            [] {
                              using namespace stmtree;
                              // The query filters by department alone and ignores the date, so it
                              // finds the seeded rows of 5201 whatever date the card holds.
                              return Cursor()->SetSelect(QuerySelect()
                                                             ->Column(QRName("d", "ФИО СоСлов"), "MAX_NUMBER")
                                                             ->From("SU_DOST", "d")
                                                             ->Where(Compare(QRName("d", "КодОМ"), coEqual, Parameter("KODOM"))));
                            });
  // The text goes into every row of SU_DOST, so it does not matter which of the department's rows
  // the query returns first.
  Exec("UPDATE \"" + qel_test::NativeTable("SU_DOST") + "\" SET \"" + qel_test::NativeField("SU_DOST", "ФИО СоСлов") +
       "\" = 'Иванов'");
  std::string refusal;
  // The refusal comes as an exception from an assignment inside NewBring. It is caught within the
  // script, so the state of the open card can still be examined.
  ExpectBringCard([&](ui::TForm& form) {
    try {
      NewBring(Data(form));
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_EQ(Text(form, "N регистр"), "");
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  // The message has to contain the text that could not be used as a number.
  EXPECT_NE(refusal.find("Иванов"), std::string::npos) << refusal;
  EXPECT_EQ(Count("SU_DOST"), "4");
  EXPECT_EQ(port_->Problems(), "");
}

// ---- the protocol from a bringing-in

TEST_F(BringCard, AGroundThatCallsForAProtocolAsksOnceAndYesDrawsItUpLinked) {
  std::string offender, surname;
  ExpectBringCard([&](ui::TForm& form) {
    NewBring(Data(form), 1);
    // Cancel on the question stops the whole save: the card stays open and SU_DOST keeps its 4
    // rows. Saving again asks the question again.
    ExpectQuestion(qel::SBringGroundNeedsProtocol, ui::mrCancel);
    Card(form).CloseCard(ui::mrOk);
    EXPECT_EQ(form.ModalResult, ui::mrNone);
    EXPECT_EQ(Count("SU_DOST"), "4");
    ExpectQuestion(qel::SBringGroundNeedsProtocol, ui::mrYes);
    ExpectCard(
        [&](ui::TForm& card) {
          // The offender and the name are read before FillNew writes its own values, so what is
          // recorded here are the presets taken from the bringing-in.
          offender = Data(card).FieldByName("КодОбъекта").AsString();
          surname = Data(card).FieldByName("Нарушитель").AsString();
          FillNew(Data(card));
        },
        ui::mrOk);
    Card(form).CloseCard(ui::mrOk);
    EXPECT_EQ(form.ModalResult, ui::mrOk);
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  EXPECT_EQ(Asked(qel::SBringGroundNeedsProtocol), 2);  // once for each of the two saves
  EXPECT_EQ(offender, "501");
  EXPECT_EQ(surname, "Иванов");
  // The new record's key is not known to the test, so it is looked up by its number, 11, and then
  // used to find the link row.
  const std::string bring = Scalar("SELECT \"" + qel_test::NativeField("SU_DOST", "КодДоставл") + "\" FROM \"" +
                                   qel_test::NativeTable("SU_DOST") + "\" WHERE " + Is("SU_DOST", "N регистр", "= '11'"));
  EXPECT_EQ(Count("DOST_ADM", Is("DOST_ADM", "КодДоставл", "= " + bring)), "1");
  // Person 501 already has protocols 801 and 802, so the one drawn up from the card makes 3.
  EXPECT_EQ(Count("SU_ADM", Is("SU_ADM", "КодОбъекта", "= 501")), "3");
  EXPECT_EQ(port_->Problems(), "");
}

// No question is queued, and the row is saved by the first CloseCard. The single DOST_ADM row is
// the seeded link between 7001 and 801.
TEST_F(BringCard, AGroundWithoutAProtocolAsksNothing) {
  ExpectBringCard([&](ui::TForm& form) {
    NewBring(Data(form), 3);
    Card(form).CloseCard(ui::mrOk);
    EXPECT_EQ(form.ModalResult, ui::mrOk);
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  EXPECT_EQ(Count("SU_DOST"), "5");
  EXPECT_EQ(Count("DOST_ADM"), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// The question depends on the links already stored: 7001 is linked to 801 and is asked about the
// existing protocol, while 7002 has no link and is asked whether to draw one up. After Cancel or
// No the counts stay at 5 protocols and 1 link.
TEST_F(BringCard, TheButtonAsksWhetherAProtocolExistsAndStopsOnCancel) {
  struct TCase {
    int Bring;
    const char* Question;
    int Answer;
  };
  for (const TCase& c : {TCase{7001, qel::SBringProtocolExists, ui::mrCancel},
                         TCase{7002, qel::SBringMakeProtocolQuestion, ui::mrNo}}) {
    ExpectBringCard([&](ui::TForm& form) {
      ExpectQuestion(c.Question, c.Answer);
      core::SendEvent(form.FindComponent("btnAdmProtocol"), ui::evControlClick);
    });
    ui::PerformRowCommand(*Bringings(c.Bring), ui::rcModify);
    EXPECT_EQ(port_->Problems(), "") << c.Bring;
  }
  EXPECT_EQ(Count("SU_ADM"), "5");
  EXPECT_EQ(Count("DOST_ADM"), "1");
}

TEST_F(BringCard, TheButtonSavesTheCardAndShowsTheNewLinkInTheList) {
  int listed = 0;
  ExpectBringCard([&](ui::TForm& form) {
    // Ground 1 would raise the ground's question in an ordinary save. It is set here to show that
    // the button's own save skips that question, and the changed value also proves that the card
    // was written.
    Data(form).FieldByName("КодОсДоств").set_Value(1);
    ExpectQuestion(qel::SBringMakeProtocolQuestion, ui::mrYes);
    ExpectCard([&](ui::TForm& card) { FillNew(Data(card)); }, ui::mrOk);
    core::SendEvent(form.FindComponent("btnAdmProtocol"), ui::evControlClick);
    // Saved from code without the ground's question, and still editing for the card's save.
    EXPECT_EQ(Data(form).State(), ui::dsEdit);
    // The list is read while the card is open, right after the click, so the 1 shows that it was
    // refreshed without reopening the card.
    listed = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols")->DataSet()->RecordCount();
  });
  ui::PerformRowCommand(*Bringings(7002), ui::rcModify);
  EXPECT_EQ(Asked(qel::SBringGroundNeedsProtocol), 0);
  // The script ends with mrCancel, yet ground 1 is in the table, so it was the button that stored
  // the card.
  EXPECT_EQ(Count("SU_DOST", Is("SU_DOST", "КодОсДоств", "= 1")), "1");
  EXPECT_EQ(Count("DOST_ADM", Is("DOST_ADM", "КодДоставл", "= 7002")), "1");
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(BringCard, TheProtocolListIsClonedOnlyWithPermission) {
  ExpectBringCard([&](ui::TForm& form) {
    ui::TDataSet* list = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols")->DataSet();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->RecordCount(), 1);
    // Without permission the clone attempt aborts. The second call passes true and gets a separate
    // dataset, which has to be opened before its rows can be counted; it shows the same single
    // protocol, 801.
    EXPECT_THROW(ui::CloneDataSet(*list, false), ui::EAbort);
    std::unique_ptr<ui::TDataSet> clone = ui::CloneDataSet(*list, true);
    clone->Open();
    EXPECT_EQ(clone->RecordCount(), 1);
  });
  ui::PerformRowCommand(*Bringings(7001), ui::rcModify);
  EXPECT_EQ(port_->Problems(), "");
}

// Two attempts are made on 7003: one with the person cleared, which is refused, and one with the
// person present and an unsaved change, which has to be written before the choice goes on.
TEST_F(BringCard, AChoiceOnTheProtocolListNeedsThePersonAndSavesTheCardFirst) {
  std::string refusal;
  ui::TDataSetState after = ui::dsInactive;
  ExpectBringCard([&](ui::TForm& form) {
    ui::TDataSet* list = form.FindComponentAs<ui::TTableBrowser>("TableBrowser_AdmProtocols")->DataSet();
    // The choice finds its dataset through the name of the data source, so a source linked to the
    // protocol list is added to the form under the name used below.
    auto* source = form.Root().Add(std::make_unique<ui::TDataSourceComponent>("DataSource_Protocols"));
    source->SetLinkedDataSet(list);
    auto* choice = form.Root().Add(std::make_unique<ui::TDBObjectChoice>("DBEditFrame_ProtocolToLink"));
    choice->DataSourceName = "DataSource_Protocols";
    choice->FieldName = "КодАдмНар.";
    ui::TPrepareChoiceBrowserEvent payload{choice, nullptr};
    ui::TDataSet& data = Data(form);
    data.Edit();
    data.FieldByName("КодЛица").Clear();
    try {
      core::SendEvent(nullptr, ui::evPrepareChoiceBrowser, &payload);
    } catch (const core::EError& e) {
      refusal = e.what();
    }
    // Cancel drops the emptied person, so the second attempt works with the stored 503 again.
    data.Cancel();
    data.Edit();
    // The pending value serves as a marker. Finding 20 in the table afterwards shows that the
    // event posted the card, and the dsEdit state shows that editing went on after it.
    data.FieldByName("Наказание").set_Value(20);
    core::SendEvent(nullptr, ui::evPrepareChoiceBrowser, &payload);
    after = data.State();
  });
  ui::PerformRowCommand(*Bringings(7003), ui::rcModify);
  EXPECT_EQ(refusal, qel::SBringNoBroughtPerson);
  EXPECT_EQ(after, ui::dsEdit);
  EXPECT_EQ(Count("SU_DOST", Is("SU_DOST", "Наказание", "= 20")), "1");
  EXPECT_EQ(port_->Problems(), "");
}

// ---- presets between the two sides

TEST_F(BringCard, AProtocolFromABringingInTakesItsDecisionByThePunishmentsFlags) {
  // Code 20 may be both a ruling and a protocol punishment, and the ruling wins. Code 22 can be
  // used just as a punishment, 21 as neither, and 0 means no decision, so the last two leave both
  // fields empty.
  struct TCase {
    int Decision;
    std::string Ruling, Punishment;
  };
  for (const TCase& c : {TCase{20, "20", ""}, TCase{22, "", "22"}, TCase{21, "", ""}, TCase{0, "", ""}}) {
    std::unique_ptr<ui::TDataSet> bring = Bringings(7003);
    bring->Edit();
    // The decision is set but not posted, so the preset has to come from the dataset's current
    // values and not from the table.
    bring->FieldByName("Наказание").set_Value(c.Decision);
    std::unique_ptr<ui::TDataSet> protocol = NewProtocols();
    // The presets are attached before Insert because they take effect when the new row is created.
    qel::PrepareAdmProtocolDataSetForBring(*protocol, *bring);
    protocol->Insert();
    auto text = [&](const char* field) {
      const ui::TField& f = protocol->FieldByName(field);
      return f.IsNull() ? std::string() : f.AsString();
    };
    EXPECT_EQ(text("Определен."), c.Ruling) << c.Decision;
    EXPECT_EQ(text("Наказание"), c.Punishment) << c.Decision;
    EXPECT_EQ(text("КодОбъекта"), "503");
    protocol->Cancel();
  }
}

// Protocol 802 has punishment 22 and ruling 20. The Дост flag is off for 22 and on for 20, so the
// bringing-in receives 20, together with ground 2 and the offender as its person.
TEST_F(BringCard, ABringingInFromAProtocolTakesTheFirstDecisionAllowedForIt) {
  std::unique_ptr<ui::TDataSet> protocol = Protocols("КодАдмНар.", 802);
  std::unique_ptr<ui::TDataSet> bring = Bringings();
  qel::PrepareBringDataSetForAdmProtocol(*bring, *protocol);
  bring->Insert();
  EXPECT_EQ(bring->FieldByName("Наказание").AsString(), "20");  // 22 is not for a bringing-in
  EXPECT_EQ(bring->FieldByName("КодОсДоств").AsString(), "2");
  EXPECT_EQ(bring->FieldByName("КодЛица").AsString(), "501");
  EXPECT_EQ(bring->FieldByName("ФИО СоСлов").AsString(), "Нарушитель 802");
  // The dataset also remembers that it was made from a protocol, and who the offender was, in
  // attributes that exist apart from its fields.
  EXPECT_TRUE(bring->HasAttr(qel::kAttrBringMadeFromProtocol));
  EXPECT_EQ(bring->get_Attr(qel::kAttrBringProtocolOffender).AsString(), "501");
  bring->Cancel();
}

TEST_F(BringCard, ABringingInFromAProtocolWithoutAPersonOffenderIsRefused) {
  struct TCase {
    int Protocol;
    const char* Refusal;
  };
  for (const TCase& c : {TCase{804, "Для заведения доставления необходимо указать нарушителя. В адмпротоколе нарушитель "
                                    "не указан."},
                         TCase{805, "Доставление может быть заведено только для нарушителя-лица."}}) {
    port_->ClearJournal();
    std::unique_ptr<ui::TDataSet> bring = Bringings();
    // The protocol dataset is a temporary that is destroyed at the end of this statement, before
    // the insertion below runs. Nothing used later may point into it.
    qel::PrepareBringDataSetForAdmProtocol(*bring, *Protocols("КодАдмНар.", c.Protocol));
    ExpectQuestion(c.Refusal, ui::mrOk);
    // The refusal comes in place of the card: just a message is queued and no form, and the
    // command returns mrNone.
    EXPECT_EQ(ui::PerformRowCommand(*bring, ui::rcInsert), ui::mrNone);
  }
  EXPECT_EQ(Count("SU_DOST"), "4");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(BringCard, ThePlotTextIsCopiedOnlyIntoANewRecord) {
  // The card's plot source gets its dataset as the card is prepared, as a plot section does.
  std::unique_ptr<ui::TDataSet> plot;
  // Runs for each form being prepared. It makes a new dataset for the plot text, links it to the
  // form's plot source if the form has one, and passes the event on so that other handlers still
  // receive it.
  const core::TEventHandler givePlotSource([&](core::TComEvent& event) {
    auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
    plot = ui::CreateDataSetSelector(Connection(), "DOST_TXT", {}, {{"КодДоставл", core::Variant::Null()}});
    // The dataset is handed over closed, so that it is opened in the script below, once the card
    // is prepared. The text is looked for at that later opening.
    plot->Close();
    if (auto* source = prepared->Form->FindComponentAs<ui::TDataSourceComponent>(qel::kBringPlotSource))
      source->SetLinkedDataSet(plot.get());
    core::PassEvent(event);
  });
  core::InstallAppEventHandler(ui::evPrepareForm, givePlotSource);
  std::vector<std::string> copied;
  for (ui::TRowCommand command : {ui::rcInsert, ui::rcModify}) {
    // Insertion uses the Null key and modification uses 7001. Both datasets get the same
    // preparation from protocol 802, so the difference in the result comes from the command alone.
    std::unique_ptr<ui::TDataSet> bring = Bringings(command == ui::rcInsert ? core::Variant::Null() : core::Variant(7001));
    qel::PrepareBringDataSetForAdmProtocol(*bring, *Protocols("КодАдмНар.", 802));
    ExpectBringCard([&](ui::TForm&) {
      plot->Open();
      // An open dataset in the insert state means that a plot record was started for the card, and
      // its text is recorded. The dash stands for no new record, as expected when 7001 is
      // modified.
      copied.push_back(plot->State() == ui::dsInsert ? plot->FieldByName("Фабула").AsString() : "-");
    });
    ui::PerformRowCommand(*bring, command);
  }
  // The handler is installed for the whole application and holds a reference to the local plot, so
  // it must be removed before this test returns.
  core::RemoveAppEventHandler(ui::evPrepareForm, givePlotSource);
  EXPECT_EQ(copied, (std::vector<std::string>{"Фабула протокола", "-"}));
  EXPECT_EQ(port_->Problems(), "");
}

// ---- the brought person

TEST_F(BringCard, ThePersonFillsTheNamesAndTheAddressOfTheSmallerType) {
  ExpectBringCard([&](ui::TForm& form) {
    // Person 501 has address 301 under type 502 and address 302 under type 501. The smaller type
    // wins, which gives house 5А and flat 7-Б in the line below.
    Data(form).FieldByName("КодЛица").set_Value(501);
    EXPECT_EQ(Text(form, "ФИО СоСлов"), "Иванов");
    EXPECT_EQ(Data(form).FieldByName("ДатаРожден").get_Value(), DateValue(1980, 1, 2));
    EXPECT_EQ(Text(form, "Адр.СоСлов"), "Московская обл., ул.  Садовая д.5А кв.7-Б");
    // Person 503 has no address, so the line filled in for 501 has to be emptied rather than left
    // behind.
    Data(form).FieldByName("КодЛица").set_Value(503);
    EXPECT_EQ(Text(form, "Адр.СоСлов"), "");
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  EXPECT_EQ(port_->Problems(), "");
}

// Calls the address function directly, without a card. The two spaces after "ул." belong to the
// expected text.
TEST_F(BringCard, TheAddressLineJoinsOnlyThePartsPresent) {
  struct TCase {
    int Address;
    const char* Line;
  };
  for (const TCase& c : {TCase{301, "Московская обл., ул.  Садовая д.9"},  // no flat
                         TCase{303, "Московская обл., ул.  Садовая кв.12-Г"},  // no house: its letter goes too
                         TCase{304, "Московская обл., ул.  Садовая д.3"}})  // no flat: its letter goes too
    EXPECT_EQ(qel::DisturberAddressText(Connection(), core::Variant(c.Address)), c.Line) << c.Address;
  // The inner catch checks the wording and throws the error again. Without that, EXPECT_THROW
  // would see no exception. Address 399 is not among the seeded rows.
  EXPECT_THROW(
      try { qel::DisturberAddressText(Connection(), core::Variant(399)); } catch (const core::EError& e) {
        EXPECT_STREQ(e.what(), qel::SDisturberAddressMissing);
        throw;
      },
      core::EError);
}

// 7001 is linked to protocol 801, which is why the change is questioned. No puts 501 back and
// keeps the link; Yes accepts 503 and deletes the link.
TEST_F(BringCard, ChangingThePersonOfABringingInWithProtocolsAsksAndNoRestoresIt) {
  ExpectBringCard([&](ui::TForm& form) {
    ExpectQuestion(qel::SBringPersonChangeQuestion, ui::mrNo);
    Data(form).FieldByName("КодЛица").set_Value(503);
    EXPECT_EQ(Text(form, "КодЛица"), "501");
    EXPECT_EQ(Count("DOST_ADM"), "1");
    ExpectQuestion(qel::SBringPersonChangeQuestion, ui::mrYes);
    Data(form).FieldByName("КодЛица").set_Value(503);
    EXPECT_EQ(Text(form, "КодЛица"), "503");
    // The link is gone as soon as the question is answered, while the card is still open and
    // before any save of it.
    EXPECT_EQ(Count("DOST_ADM"), "0");
  });
  ui::PerformRowCommand(*Bringings(7001), ui::rcModify);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(BringCard, AMinorKeepsEveryPunishmentAndAnAdultLosesAlgorithm29) {
  std::vector<std::string> offered;
  ExpectBringCard([&](ui::TForm& form) {
    auto* choice = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Punishment");
    for (int person : {502, 501}) {
      Data(form).FieldByName("КодЛица").set_Value(person);
      // A missing request means that the choice is not narrowed, so the minor is offered all
      // punishments. The minor comes first, so the second pass also shows that the request appears
      // when an adult is chosen in the same card.
      stmtree::IPredicatePtr request = choice->GetRequest(qel::kAdultPunishmentsRequest);
      if (!request) {
        offered.push_back(std::to_string(person) + ": all");
        continue;
      }
      using namespace stmtree;
      std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
      // Runs the choice's restriction as a query of its own. The lower bound of 20 leaves out any
      // smaller codes the table may hold, and of 20 to 23 the adult loses 23, the one with
      // algorithm 29.
      rows->SetRequest(Cursor()->SetSelect(QuerySelect()
                                               ->Column(QRName("t", "Наказание"))
                                               ->From("SPR043", "t")
                                               ->Where(And({request, Compare(QRName("t", "Наказание"), coGreatEqual,
                                                                             Value(core::Variant(20), "INTEGER"))}))));
      rows->Open();
      std::string codes;
      for (; !rows->Eof(); rows->Next()) codes += (codes.empty() ? "" : " ") + rows->Fields(0).AsString();
      offered.push_back(std::to_string(person) + ": " + codes);
    }
  });
  ui::PerformRowCommand(*Bringings(), ui::rcInsert);
  EXPECT_EQ(offered, (std::vector<std::string>{"502: all", "501: 20 21 22"}));
  EXPECT_EQ(port_->Problems(), "");
}

// DETENREG has a row for 7002 and none for 7001, so the person field is disabled in the first card
// and enabled in the second.
TEST_F(BringCard, ADetentionRecordOfTheBringingInLocksThePerson) {
  std::vector<bool> enabled;
  for (int bring : {7002, 7001}) {
    ExpectBringCard([&](ui::TForm& form) {
      enabled.push_back(ui::GetRecordController(&Data(form))->IsFieldEnabled("КодЛица"));
    });
    ui::PerformRowCommand(*Bringings(bring), ui::rcModify);
  }
  EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(BringCard, ANewDetentionRecordOfTheSectionTakesThePerson) {
  std::string preset;
  ExpectBringCard([&](ui::TForm& form) {
    auto* section = form.FindComponentAs<ui::TSection_Browser>("DETENREG");
    std::unique_ptr<ui::TDataSet> rows =
        ui::CreateDataSetSelector(Connection(), "DETENREG", {}, {{"КодДоставл", core::Variant(7001)}});
    // The section prepares the dataset before the row is inserted, because the person has to be in
    // place when the new row is created.
    ui::SectionPrepareDataSet(*section, *rows);
    ui::CreateRecordController(*rows);
    rows->Insert();
    preset = rows->FieldByName("КодЛица").AsString();
    // The row served just to show its preset, so it is dropped and DETENREG stays as seeded.
    rows->Cancel();
  });
  ui::PerformRowCommand(*Bringings(7001), ui::rcModify);
  EXPECT_EQ(preset, "501");
  EXPECT_EQ(port_->Problems(), "");
}

// ---- the brought-persons link

class LinkBrought : public BringCard {
 protected:
  // The SU_DOST browser's list handler; the browser stands on the bringing-in of the key.
  ui::TBrwH_LinkRecordsMenuHandler& Menu() {
    // The browser form is created on the first call and then kept, so the rows a test adds one
    // after another gather in the same list.
    if (!form_) form_ = ui::CreateTableBrowserForm(Connection(), "SU_DOST", ui::kViewMode);
    for (ui::TTableBrowserPlugIn* plugIn : form_->Browser()->PlugInHost().PlugIns())
      if (auto* link = dynamic_cast<qel::TLinkBroughtPlugin*>(plugIn)) return link->MenuHandler();
    throw std::runtime_error("no TLinkBroughtPlugin on the SU_DOST browser");
  }
  // Walks the rows from the first one until the key matches and leaves the cursor there, since
  // AddCurrentRow takes the row the browser stands on. The form must exist already, because this
  // method does not create it.
  void StandOn(int bring) {
    ui::TDataSet& data = *form_->Browser()->DataSet();
    if (!data.Active()) data.Open();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КодДоставл").AsInteger() == bring) return;
    FAIL() << "no bringing-in " << bring;
  }
  // Returns the refusal's text, or an empty string when the row was accepted, so that a test can
  // compare the outcome in one line.
  std::string Add(int bring) {
    StandOn(bring);
    try {
      Menu().AddCurrentRow();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Brings three outcomes down to one string: "linked", "not linked" when the handler declines
  // without an error, and otherwise the text of the error.
  std::string Link() {
    try {
      return Menu().LinkRecords() ? "linked" : "not linked";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Counts just this relation type, because A_RELAT also holds the two address relations of person
  // 501.
  std::string Links() {
    return Count("A_RELAT", Is("A_RELAT", "ТипСвязи", "= " + std::to_string(qel::kBroughtPersonsRelationType)));
  }
  // Owned by the fixture, so the handler reference returned by Menu stays usable until the test
  // ends.
  std::unique_ptr<ui::TTableBrowserForm> form_;
};

TEST_F(LinkBrought, AnOrderedPairOfDifferentPersonsIsLinkedOnce) {
  // Creates the browser form. Add moves the cursor before it asks for the handler, so the form has
  // to exist before the first Add.
  Menu();
  // 7001 and 7002 bring the same person.
  Add(7001);
  Add(7002);
  EXPECT_EQ(Link(), qel::SLinkBroughtSamePerson);
  // Empties the list between scenarios; otherwise the next two rows would join the ones that were
  // refused.
  Menu().CloseList();
  // Stores the link from 501 to 503 directly. 7001 brings 501 and 7003 brings 503, so adding them
  // in that order asks for exactly this pair.
  Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(90)},
                             {"ТипСвязи", SqlInt(qel::kBroughtPersonsRelationType)},
                             {"Связь от", SqlInt(501)},
                             {"Связь к", SqlInt(503)}}));
  Add(7001);
  Add(7003);
  EXPECT_EQ(Link(), qel::SLinkBroughtExists);
  Menu().CloseList();
  // The reverse pair is another link for the list; but a link between two persons gets its
  // mirror row, which would repeat the stored link: the relation key refuses it.
  Add(7003);
  Add(7001);
  // Answering No links nothing but keeps the list, which is why Link can be called again below
  // without adding the rows a second time.
  ExpectQuestion(qel::SLinkBroughtQuestion, ui::mrNo);
  EXPECT_EQ(Link(), "not linked");
  EXPECT_EQ(Links(), "1");
  ExpectQuestion(qel::SLinkBroughtQuestion, ui::mrYes);
  EXPECT_EQ(Link(), "Связь \"Доставлены вместе\" не будет внесена в базу данных, поскольку такая связь уже существует!");
  // Still one link: the refusal of the mirror row left no half of the pair behind.
  EXPECT_EQ(Links(), "1");
  // Without the stored one the pair is linked, with its mirror.
  Exec("DELETE FROM \"" + qel_test::NativeTable("A_RELAT") + "\"");
  // The DELETE above emptied A_RELAT, and the list has outlived the refused attempt, so the same
  // pair can now be linked.
  ExpectQuestion(qel::SLinkBroughtQuestion, ui::mrYes);
  EXPECT_EQ(Link(), "linked");
  EXPECT_TRUE(Menu().List().empty());
  // The row keeps the order in which the bringings-in were added, from 503 to 501, and its date is
  // the fixed clock's day at midnight.
  EXPECT_EQ(Count("A_RELAT", Is("A_RELAT", "Связь от", "= 503") + " AND " + Is("A_RELAT", "Связь к", "= 501") + " AND " +
                                 Is("A_RELAT", "ДатаУстан.", "= '2026-03-10 00:00:00'")),
            "1");
  // The ordered row and its mirror, from 501 to 503, make 2.
  EXPECT_EQ(Links(), "2");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(LinkBrought, ABringingInWithoutAPersonCannotJoinTheList) {
  // The person is set to 0 in the table before Menu opens the browser, so the browser reads the
  // changed row.
  Exec("UPDATE \"" + qel_test::NativeTable("SU_DOST") + "\" SET \"" + qel_test::NativeField("SU_DOST", "КодЛица") +
       "\" = 0 WHERE \"" + qel_test::NativeField("SU_DOST", "КодДоставл") + "\" = 7004");
  Menu();
  EXPECT_EQ(Add(7004), qel::SLinkBroughtNoPerson);
  EXPECT_TRUE(Menu().List().empty());
  // A list of one row links nothing.
  Add(7001);
  // A single row ends the attempt quietly, with neither a question nor an error.
  EXPECT_EQ(Link(), "not linked");
  EXPECT_EQ(Links(), "0");
}

// ---- the DOST_ADM card

class BringProtocolLink : public BringCard {
 protected:
  // The Null key gives a dataset for inserting a new link, not for showing the seeded one.
  std::unique_ptr<ui::TDataSet> Links() {
    return ui::CreateDataSetSelector(Connection(), "DOST_ADM", {}, {{"КодДоставл", core::Variant::Null()}});
  }
  // The protocols the choice offers: its composite request over SU_ADM.
  std::string Offered(ui::TDBObjectChoice& choice, const char* table, const char* key) {
    using namespace stmtree;
    // Puts the choice's restriction into a plain query over its table and joins the keys found
    // into one string. Without a restriction all rows are listed, and the ordering by key keeps
    // the expected strings stable.
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    ISelectPtr select = QuerySelect()->Column(QRName("t", key))->From(table, "t");
    if (IPredicatePtr request = choice.CompositeRequest()) select->Where(request);
    rows->SetRequest(Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("t", key), odAsc)));
    rows->Open();
    std::string keys;
    for (; !rows->Eof(); rows->Next()) keys += (keys.empty() ? "" : " ") + rows->Fields(0).AsString();
    return keys;
  }
};

TEST_F(BringProtocolLink, TheProtocolChoiceFollowsTheChosenBringingIn) {
  std::vector<std::string> offered;
  int rebuilt = 0;
  port_->Expect(ui::TPromptKind::ModalForm, "Адмпротоколы, составленные по доставлениям",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  auto* protocols = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmProtocol");
                  // With no bringing-in chosen the list leaves out 801, the one protocol already
                  // linked. After 7001 is chosen the offender decides instead, and both protocols
                  // of person 501 appear, the linked 801 among them.
                  offered.push_back(Offered(*protocols, "SU_ADM", "КодАдмНар."));
                  Data(form).FieldByName("КодДоставл").set_Value(7001);
                  offered.push_back(Offered(*protocols, "SU_ADM", "КодАдмНар."));
                  // Choosing the same bringing-in again builds no new request.
                  stmtree::IPredicatePtr before = protocols->GetRequest(qel::kBringChoiceRequest);
                  Data(form).FieldByName("КодДоставл").set_Value(7001);
                  // Compares the request objects themselves, so a rebuilt request would count even
                  // if it selected the same rows.
                  rebuilt += protocols->GetRequest(qel::kBringChoiceRequest) != before;
                  Data(form).FieldByName("КодАдмНар.").set_Value(803);
                  auto* bringings = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Bring");
                  // The choice works in the other direction too: protocol 803 has offender 503, so
                  // the bringings-in of that person, 7003 and 7004, are offered.
                  offered.push_back(Offered(*bringings, "SU_DOST", "КодДоставл"));
                }));
  ui::PerformRowCommand(*Links(), ui::rcInsert);
  EXPECT_EQ(offered, (std::vector<std::string>{"802 803 804 805", "801 802", "7003 7004"}));
  EXPECT_EQ(rebuilt, 0);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(BringProtocolLink, OpenedFromAProtocolCardTheBringingInChoiceFollowsThatCardsSaves) {
  std::vector<std::string> offered;
  ExpectCard([&](ui::TForm& protocolCard) {
    auto* section = protocolCard.FindComponentAs<ui::TSection_Browser>("DOST_ADM");
    ASSERT_NE(section, nullptr);
    // The section gets the links of protocol 802, and the link card is then opened from this
    // dataset while the protocol card stays open beneath it.
    section->SetDataSet(ui::CreateDataSetSelector(Connection(), "DOST_ADM", {}, {{"КодАдмНар.", core::Variant(802)}}));
    port_->Expect(ui::TPromptKind::ModalForm, "Адмпротоколы, составленные по доставлениям",
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    auto* bringings = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Bring");
                    Data(form).FieldByName("КодАдмНар.").set_Value(802);
                    // Taken three times: 7001 and 7002 for offender 501, the same after the table
                    // changed behind the card, and 7003 and 7004 for offender 503 once the
                    // protocol card has been saved.
                    offered.push_back(Offered(*bringings, "SU_DOST", "КодДоставл"));
                    // The protocol's offender changes elsewhere; the protocol card's save is
                    // what the choice follows.
                    Exec("UPDATE \"" + qel_test::NativeTable("SU_ADM") + "\" SET \"" +
                         qel_test::NativeField("SU_ADM", "КодОбъекта") + "\" = 503 WHERE \"" +
                         qel_test::NativeField("SU_ADM", "КодАдмНар.") + "\" = 802");
                    offered.push_back(Offered(*bringings, "SU_DOST", "КодДоставл"));
                    ui::TDataSet& protocol = Data(protocolCard);
                    protocol.Edit();
                    // No field of the protocol was changed here, so the record is marked as
                    // modified to make Post carry out a real save.
                    protocol.ForceModified();
                    protocol.Post();
                    offered.push_back(Offered(*bringings, "SU_DOST", "КодДоставл"));
                  }));
    ui::PerformRowCommand(*section->DataSet(), ui::rcInsert);
  });
  ui::PerformRowCommand(*Protocols("КодАдмНар.", 802), ui::rcModify);
  EXPECT_EQ(offered, (std::vector<std::string>{"7001 7002", "7001 7002", "7003 7004"}));
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(BringProtocolLink, AProtocolCreatedInTheChoiceListCarriesTheBringingInsPresets) {
  std::string offender;
  port_->Expect(ui::TPromptKind::ModalForm, "Адмпротоколы, составленные по доставлениям",
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  Data(form).FieldByName("КодДоставл").set_Value(7003);
                  auto* protocols = form.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_AdmProtocol");
                  // The choice's list: a new protocol made there.
                  std::unique_ptr<ui::TDataSet> list = NewProtocols();
                  // The browser takes over ownership of the list, so from here on the rows are
                  // reached through browser.DataSet().
                  ui::TTableBrowser browser(std::move(list), nullptr);
                  ui::TPrepareChoiceBrowserEvent payload{protocols, &browser};
                  // The event has to come before Insert, because it is what gives the list the
                  // presets of the chosen bringing-in. 7003 brings person 503, and the new
                  // protocol gets 503 as its offender.
                  core::SendEvent(protocols, ui::evChoicePrepareChoiceBrowser, &payload);
                  browser.DataSet()->Insert();
                  offender = browser.DataSet()->FieldByName("КодОбъекта").AsString();
                  browser.DataSet()->Cancel();
                }));
  ui::PerformRowCommand(*Links(), ui::rcInsert);
  EXPECT_EQ(offender, "503");
  EXPECT_EQ(port_->Problems(), "");
}

}  // namespace
