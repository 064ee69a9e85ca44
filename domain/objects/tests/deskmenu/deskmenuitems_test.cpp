// The position rule of desk-menu items on the DESKMENU card: new items in the developer's
// database (no region id) and in a region's, and stored items by their "КодМенюОбс".
#include <gtest/gtest.h>

#include "qel/objects/deskmenuitems.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlInt;

constexpr std::int64_t kDeskMenuDeveloperMark = 5;
constexpr std::int64_t kDeskMenuUserMark = 16000001;

struct DeskMenuCase {
  const char* code;  // hex of the five groups
  const char* refusal;  // a part of the message; nullptr: accepted
};

class DeskMenuBase : public qel_test::QelSession {
 protected:
  // The record on a DESKMENU card (the card's installer attached the rule): a new one, or
  // the stored item of that mark; the answer is the refusal's text ("" accepted).
  std::string Validate(const char* code, std::int64_t storedMark = -1) {
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), "DESKMENU");
    data->Open();
    if (storedMark < 0) {
      data->Insert();
    } else {
      for (data->First(); !data->Eof(); data->Next())
        if (data->FieldByName("КодМенюОбс").AsInteger() == storedMark) break;
      EXPECT_FALSE(data->Eof());
      data->Edit();
    }
    std::unique_ptr<ui::tCommonViewEditForm> card =
        ui::CreateFormByCommand(*data, nullptr, "", storedMark < 0 ? ui::rcInsert : ui::rcModify);
    EXPECT_NE(card, nullptr);
    ui::TField& field = data->FieldByName("КодМеню");
    field.set_Value(core::Variant(std::string(code)));
    std::string refusal;
    try {
      ui::GetRecordController(data.get())->ValidateField(field);
    } catch (const ui::EAbortValidation& e) {
      refusal = e.what();
    }
    data->Cancel();
    return refusal;
  }
  void Check(const std::vector<DeskMenuCase>& cases, std::int64_t storedMark = -1) {
    for (const DeskMenuCase& c : cases) {
      const std::string refusal = Validate(c.code, storedMark);
      if (!c.refusal)
        EXPECT_EQ(refusal, "") << c.code;
      else
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.code << ": " << refusal;
    }
  }
};

// The developer's database: no region id.
class DeskMenuDeveloperDB : public DeskMenuBase {};

// A region's database, with one stored item of each kind.
class DeskMenuRegionDB : public DeskMenuBase {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("DESKMENU", {{"КодМеню", SqlCode("0301")}, {"КодМенюОбс", SqlInt(kDeskMenuDeveloperMark)}}));
    Exec(InsertSql("DESKMENU", {{"КодМеню", SqlCode("07FF02")}, {"КодМенюОбс", SqlInt(kDeskMenuUserMark)}}));
  }
};

TEST_F(DeskMenuDeveloperDB, ANewItemIsADeveloperItemOutsideTheUsersMenuUpTo150) {
  Check({
      {"07FF000000", nullptr},  // the users' menu item itself
      {"07FF010000", "В БД разработчика нельзя подчинять пункты меню пункту 007.255.000.000.000"},
      {"0396000000", nullptr},
      {"0397000000", "В БД разработчика последняя ненулевая цифра в поле \"Положение в меню\" не должна превышать 150."},
  });
}

TEST_F(DeskMenuRegionDB, ANewItemIsAUserItemUnderTheUsersMenuOrAbove150) {
  Check({
      {"07FF010000", nullptr},
      {"0597000000", nullptr},
      {"0596000000", "Пункт пользователя должен быть подчинён пункту 007.255.000.000.000 (Пользовательский пункт "
                     "меню) или последняя ненулевая цифра в поле \"Положение в меню\" должна быть больше 150."},
  });
}

TEST_F(DeskMenuRegionDB, AStoredItemKeepsTheKindItsMarkGives) {
  Check({{"07FF010000", "Пункт меню разработчика не может быть подчинён пункту 007.255.000.000.000"},
         {"0397000000", "Последняя ненулевая цифра в поле \"Положение в меню\" для пункта меню разработчика"},
         {"0396000000", nullptr}},
        kDeskMenuDeveloperMark);
  Check({{"07FF010000", nullptr}, {"0596000000", "Пункт пользователя должен быть подчинён"}}, kDeskMenuUserMark);
}

}  // namespace
