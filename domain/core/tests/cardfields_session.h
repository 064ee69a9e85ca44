// The session of the card-field tests: the card fixture (persons, things, vehicles and
// their categories) and the rows the field handlers read: employees dismissed yesterday
// (5101) and tomorrow (5102) and one without a post (5103); addresses with site 0 (601) and
// site 77 (602); weapon models and the colourings of their kinds; articles with and
// without the new-code flag (21 new, 22 old); protocol 701 at address 602 with employee 5101. Cards are
// built around frames the tests register (CardFrame) under the card map's frame ids.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/core/qelprepareform.h"
#include "card_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"

namespace qel_test {

inline constexpr const char* kSuAdmFrame = "{B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2}";
inline constexpr const char* kPersonCardFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";
inline constexpr const char* kThingCardFrame = "{8B822E81-7412-4053-AC6B-3E9E3AAE1559}";
inline constexpr const char* kTransportCardFrame = "{3321D727-B485-4749-8B6F-DCAFCB6BC9B9}";
inline constexpr std::int64_t kProtocol = 701;

// An edit frame (or a record choice when table is given) of the card's main data source.
struct TFrameField {
  const char* Name;
  const char* Field;
  const char* Table = nullptr;
  const char* Key = nullptr;
};

inline std::vector<std::string> CardFieldRows() {
  auto employee = [](int code, int subdivision, const char* post, const char* dismissed) {
    // Employees of the user's department, so that choices limited to the user's organ offer them.
    TFixtureValues values = {{"КодСотрудн", SqlInt(code)},
                             {"КодПодразд", SqlInt(subdivision)},
                             {"КодОМ", qel_test::SqlCode(qel_test::TRegionFixture{}.Department)}};
    if (post) values.push_back({"КодДолжн.", post});
    if (dismissed) values.push_back({"ДатаУвольн", SqlDate(dismissed)});
    return InsertSql("SO_OPER", values);
  };
  // A null kind is left out (stored as the empty value).
  auto model = [](int code, const char* kind, const char* make) {
    TFixtureValues values = {{"КодМоделОр", SqlInt(code)}, {"Марка", SqlText(make)}};
    if (kind) values.push_back({"КодВидаОр", kind});
    return InsertSql("S_MOD_OR", values);
  };
  auto article = [](int code, const char* flag) {
    return InsertSql("S_STAT", {{"КодСтатьи", SqlInt(code)}, {"НовКодекс", flag}});
  };
  return {
      employee(5101, 7, "3", "2026-03-09"),
      employee(5102, 8, "4", "2026-03-11"),
      employee(5103, 9, nullptr, nullptr),
      InsertSql("O_ADRESS", {{"КодАдреса", "601"}, {"АдмУчасток", "0"}}),
      InsertSql("O_ADRESS", {{"КодАдреса", "602"}, {"АдмУчасток", "77"}}),
      model(11, "1", "ПМ"),
      model(12, "2", "АКМ"),
      model(13, nullptr, "Сайга"),
      InsertSql("OK_VD_OR", {{"Окраска", "5"}, {"КодВидаОр", "1"}}),
      InsertSql("OK_VD_OR", {{"Окраска", "6"}, {"КодВидаОр", "2"}}),
      InsertSql("OK_VD_OR", {{"Окраска", "7"}, {"КодВидаОр", "3"}}),
      article(21, "1"),
      article(22, "0"),
      InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kProtocol)},
                           {"КодСотрудн", "5101"},
                           {"КодПодразд", "5"},
                           {"ГдеСоверш.", "602"},
                           {"АдмУчасток", "77"}}),
  };
}

class CardFieldSession : public CardSession {
 protected:
  void SetUp() override {
    CardSession::SetUp();
    // The cards here carry test frames of a few fields: the areas' own card installers,
    // which look up their whole frames, make way.
    qel::ClearFormHandlersInstallers();
  }
  void SeedDatabase() override {
    CardSession::SeedDatabase();
    for (const std::string& sql : CardFieldRows()) Exec(sql);
    MoreRows();
  }
  // Rows a test group adds before login.
  virtual void MoreRows() {}

  // Registers the frame of a card map id with the given fields.
  void CardFrame(const std::string& guid, std::vector<TFrameField> fields) {
    ui::RegisterFrameResource(guid, [fields](ui::TComponent& parent) {
      for (const TFrameField& f : fields) {
        std::unique_ptr<ui::TDBEditFrame> frame;
        if (f.Table) {
          auto choice = std::make_unique<ui::TDBObjectChoice>(f.Name);
          choice->TableName = f.Table;
          choice->KeyField = f.Key;
          frame = std::move(choice);
        } else {
          frame = std::make_unique<ui::TDBEditFrame>(f.Name);
        }
        frame->DataSourceName = "DataSource_Main";
        frame->FieldName = f.Field;
        parent.Add(std::move(frame));
      }
    });
    frames_.push_back(guid);
  }
  std::unique_ptr<ui::tCommonViewEditForm> Card(ui::TDataSet& data, ui::TRowCommand command) {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(data, &data, {}, command);
    EXPECT_NE(card, nullptr);
    return card;
  }
  // The dataset standing on the row whose field holds the value.
  std::unique_ptr<ui::TDataSet> OpenAt(const std::string& table, const std::string& field, std::int64_t value) {
    std::unique_ptr<ui::TDataSet> data = Open(table);
    for (data->First(); !data->Eof(); data->Next())
      if (!data->FieldByName(field).IsNull() && data->FieldByName(field).AsInteger() == value) break;
    EXPECT_FALSE(data->Eof()) << table << " " << value;
    return data;
  }
};

}  // namespace qel_test
