// The session of the card tests: the region fixture, accounting objects of three kinds
// (person 101, thing 102 of access category 2, vehicle 103) with their A_OBJEKT rows, an
// A_OBJEKT row 104 whose thing row is missing, things searchable, persons not; colour
// marks "01" (things) and "02" (persons); a recorder of what the card handlers call.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/idle.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"

namespace qel_test {

inline constexpr std::int64_t kPersonObject = 101;
inline constexpr std::int64_t kThingObject = 102;
inline constexpr std::int64_t kVehicleObject = 103;
inline constexpr std::int64_t kOrphanObject = 104;

inline std::vector<std::string> CardObjectRows() {
  auto category = [](int number, const char* table, const char* name, bool searchable) {
    return InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(number)},
                                  {"Таблица", SqlText(table)},
                                  {"НазвОбъект", SqlText(name)},
                                  {"Твор.Падеж", SqlText(name)},
                                  {"Розыск", SqlInt(searchable ? 1 : 0)}});
  };
  auto object = [](std::int64_t code, int number) {
    // The objects of the user's department, so that choices limited to the user's organ offer them.
    return InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(code)}, {"КатгОбъект", SqlInt(number)},
                                  {"КодОМ", qel_test::SqlCode(qel_test::TRegionFixture{}.Department)}});
  };
  return {
      category(6, "O_AVTO", "Транспорт", true),
      category(9, "O_VESCH", "Вещь", true),
      object(kPersonObject, 1),
      object(kThingObject, 9),
      object(kVehicleObject, 6),
      object(kOrphanObject, 9),
      InsertSql("O_LICO", {{"КодЛица", SqlInt(kPersonObject)}, {"КодОбъекта", SqlInt(kPersonObject)}}),
      InsertSql("O_VESCH",
                {{"КодВещи", SqlInt(kThingObject)}, {"КодОбъекта", SqlInt(kThingObject)}, {"КатгДоступ", SqlInt(2)}}),
      InsertSql("O_AVTO", {{"КодАвтомоб", SqlInt(kVehicleObject)}, {"КодОбъекта", SqlInt(kVehicleObject)}}),
      InsertSql("S_ACCESS", {{"КатгДоступ", SqlInt(2)}, {"Название", SqlText("Для служебного пользования")}}),
      InsertSql("S_KT_OKR", {{"КодОкраски", SqlCode("01")}, {"Название", SqlText("Изъято")}}),
      InsertSql("S_KT_OKR", {{"КодОкраски", SqlCode("02")}, {"Название", SqlText("Судим")}}),
      InsertSql("KT_OB_OK", {{"КатгОбъект", SqlInt(9)}, {"КодОкраски", SqlCode("01")}}),
      InsertSql("KT_OB_OK", {{"КатгОбъект", SqlInt(1)}, {"КодОкраски", SqlCode("02")}}),
  };
}

class CardSession : public QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : RegionFixture()) Exec(sql);
    for (const std::string& sql : CardObjectRows()) Exec(sql);
  }
  void TearDown() override {
    for (const std::string& guid : frames_) ui::UnRegisterFrameResource(guid);
    QelSession::TearDown();
  }

  // An empty frame under the id, for cards whose frame comes later as JSON.
  void RegisterEmptyFrame(const std::string& guid) {
    ui::RegisterFrameResource(guid, [](ui::TComponent&) {});
    frames_.push_back(guid);
  }
  std::unique_ptr<ui::TDataSet> Open(const std::string& tableOrObject) {
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), tableOrObject);
    data->Open();
    return data;
  }
  // The object's dataset standing on the object code.
  std::unique_ptr<ui::TDataSet> OpenOn(const std::string& object, std::int64_t code) {
    std::unique_ptr<ui::TDataSet> data = Open(object);
    for (data->First(); !data->Eof(); data->Next())
      if (data->FieldByName("КодОбъекта").AsInteger() == code) break;
    EXPECT_FALSE(data->Eof()) << object << " " << code;
    return data;
  }

  std::vector<std::string> calls_;
  std::vector<std::string> frames_;
};

}  // namespace qel_test
