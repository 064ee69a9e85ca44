// The object cards' handlers live as long as their card: once a card is closed, the dataset
// it showed (and that dataset's record controller, which outlives the card) can be driven
// on without reaching the closed card, and the card's field rules no longer apply.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/strutils.h"
#include "core/variant.h"
#include "object_card_session.h"
#include "qel_fixture.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// One card: the table and how it is opened; the writes made after it is closed; and the
// field a handler of the open card would have rewritten, with the value it must keep.
struct LifetimeCase {
  const char* table;
  ui::TRowCommand command;  // rcModify opens the table's first row
  std::vector<std::pair<const char*, core::Variant>> writes;
  const char* untouched;  // nullptr: the card's handlers only read the card
  core::Variant kept;
};

class CardLifetime : public qel_test::ObjectCardSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(31)}, {"КодПодразд", SqlInt(1)}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql("SO_OTDEL", {{"КодОтдПодр", SqlInt(32)}, {"КодПодразд", SqlInt(2)}, {"КодОМ", SqlCode("01")}}));
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(202)},
                               {"ФИО опера", SqlText("Сидоров")},
                               {"КодОМ", SqlCode("0101")},
                               {"КодОтдПодр", SqlInt(31)},
                               {"КодПодразд", SqlInt(1)}}));
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(7)},
                                {"Таблица", SqlText("O_TEL")},
                                {"НазвОбъект", SqlText("Телефон")},
                                {"Твор.Падеж", SqlText("телефоном")},
                                {"Розыск", SqlInt(0)}}));
    Exec(InsertSql("SO_NASPN",
                   {{"КодНасПунк", SqlInt(1)}, {"НазвПункта", SqlText("город")}, {"ТелефКод", SqlText("843")}}));
    for (const auto& [kind, category] : {std::pair{1, 1}, std::pair{2, 4}})
      Exec(InsertSql("S_BELONG", {{"ПринадлВещ", SqlInt(kind)}, {"КатгОбъект", SqlInt(category)}}));
    Exec(InsertSql("SB_VERIF", {{"КодПроврСб", SqlInt(1)}, {"Проверяет", SqlInt(77)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}, {"КодОМ", SqlCode("0101")}}));
    Exec(InsertSql(
        "O_LICO",
        {{"КодЛица", SqlInt(1)}, {"КодОбъекта", SqlInt(1)}, {"Фамилия", SqlText("Лицо")}, {"КодПола", SqlInt(1)}}));
    Exec(InsertSql("S_RODSTV", {{"Родство", SqlInt(1)}, {"Название", SqlText("родство")}, {"КодПола", SqlInt(1)}}));
  }
  void Open(const LifetimeCase& c) {
    rows_ = ui::CreateDataSet(Connection(), c.table);
    rows_->Open();
    if (c.command == ui::rcInsert)
      rows_->Insert();
    else
      rows_->Edit();
    card_ = ui::CreateFormByCommand(*rows_, nullptr, "", c.command);
    ASSERT_NE(card_, nullptr) << c.table;
  }
  // Drives the dataset of a closed card: the card's record edited again (a new one for a
  // new-record card) and prepared, the writes, a prepared record again, and a return to
  // browsing without a post.
  void DriveAfterClose(const LifetimeCase& c) {
    if (c.command == ui::rcModify)
      rows_->Edit();
    else
      rows_->Insert();
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*rows_);
    controller.PrepareRecord();
    for (const auto& [field, value] : c.writes) rows_->FieldByName(field).set_Value(value);
    controller.PrepareRecord();
    if (c.untouched) {
      const ui::TField& field = rows_->FieldByName(c.untouched);
      EXPECT_TRUE(core::dbIsVariantsEqual(field.get_Value(), c.kept)) << c.table << "." << c.untouched;
    }
    rows_->Cancel();
    rows_->First();
    controller.PrepareRecord();
  }
};

TEST_F(CardLifetime, AClosedCardsDatasetAndControllerGoOnWithoutTheCard) {
  const LifetimeCase cases[] = {
      // The office subdivision would give its department (01).
      {"SO_OPER", ui::rcModify, {{"КодОтдПодр", core::Variant(32)}}, "КодОМ", core::Variant(core::Bytes{0x01, 0x01})},
      // Only a subdivision being modified restricts its parent choice, on every record.
      {"SO_OTDEL", ui::rcModify, {{"КодОтдПодр", core::Variant(33)}}, nullptr, core::Variant::Null()},
      // The user would take the employee's name.
      {"USERS",
       ui::rcInsert,
       {{"КодОМ", core::Variant(core::Bytes{0x01})}, {"КодСотрудн", core::Variant(202)}},
       "ИмяПольз.",
       core::Variant::Null()},
      // The chief's name would be written.
      {"REKV_OVD", ui::rcInsert, {{"КодСотрудн", core::Variant(202)}}, "Начальник", core::Variant::Null()},
      // The town's code would go in front of the local number.
      {"OBJECT_PHONE",
       ui::rcInsert,
       {{"N телефона", core::Variant("1234567")}, {"КодНасПунк", core::Variant(1)}},
       "N телефона",
       core::Variant("1234567")},
      // A change of kind would drop the owner.
      {"VES_RAR",
       ui::rcInsert,
       {{"ПринадлВещ", core::Variant(1)}, {"Владелец", core::Variant(5)}, {"ПринадлВещ", core::Variant(2)}},
       "Владелец",
       core::Variant(5)},
      // The verifier would become who assigned.
      {"SV_ASSIG", ui::rcInsert, {{"КодПроврСб", core::Variant(1)}}, "КемПоруч.", core::Variant::Null()},
      // The kinship and relative choices follow the sexes looked up from the card's record.
      {"LC_RODST",
       ui::rcInsert,
       {{"Родство от", core::Variant(1)}, {"Родство к", core::Variant(1)}, {"Родство", core::Variant(1)}},
       nullptr,
       core::Variant::Null()},
  };
  for (const LifetimeCase& c : cases) {
    Open(c);
    if (!card_) continue;
    card_->CloseCard(ui::mrCancel);
    card_.reset();
    DriveAfterClose(c);
    rows_.reset();
  }
}

}  // namespace
