// The session of the relation tests: categories 1 persons, 2 events, 3 addresses, 4
// organisations; persons A (201) and B (202), an address (301) with both persons, events
// 401..403 of person A on three dates; relation types of SPR045:
//   10 person-person (loaded without "Выбирать": choosable), 11 person-person not choosable,
//   20 person-address (the one type of the pair), 30 and 31 person-event,
//   50 person-organisation; no type for events and addresses.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace qel_test {

// Fills a test database with linked records through SQL inserts, then gives derived fixtures
// helpers to read it back through datasets and choice dialogs. SeedDatabase writes the base rows
// first, then the objects, the relation types and the relations between them, and calls SeedMore
// last, so an override can build on everything before it. The helpers share the session's
// connection and its scripted port, where a dialog's answer must be queued before the click that
// opens it.
inline constexpr std::int64_t kRelationPersonA = 201;
inline constexpr std::int64_t kRelationPersonB = 202;
inline constexpr std::int64_t kRelationAddress = 301;
// The first of three consecutive codes: the seeding adds 0, 1 and 2 to it, so 402 and 403 must
// stay free for events.
inline constexpr std::int64_t kRelationEvent1 = 401;

class RelationSession : public QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : RegionFixture()) Exec(sql);
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(3)},
                                {"Таблица", SqlText("O_ADRESS")},
                                {"НазвОбъект", SqlText("Адрес")},
                                {"Твор.Падеж", SqlText("адресом")}}));
    // Writes the A_OBJEKT row of an object. The callers then reuse the same number as the key of
    // the object's own table, so 201 is both КодЛица and КодОбъекта and can stand at either end of
    // a relation.
    auto object = [this](std::int64_t code, int category) {
      Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(code)}, {"КатгОбъект", SqlInt(category)},
                                  {"КодОМ", SqlCode(TRegionFixture{}.Department)}}));
    };
    for (std::int64_t person : {kRelationPersonA, kRelationPersonB}) {
      object(person, 1);
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(person)}, {"КодОбъекта", SqlInt(person)},
                                {"Фамилия", SqlText(person == kRelationPersonA ? "Иванов" : "Петров")}}));
    }
    object(kRelationAddress, 3);
    Exec(InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(kRelationAddress)}, {"КодОбъекта", SqlInt(kRelationAddress)}}));
    // Not in key order: by date the events run 401, 403, 402, so sorting by date and sorting by
    // code give different results.
    const char* dates[] = {"2025-01-10", "2026-02-01", "2025-07-15"};
    for (int i = 0; i < 3; ++i) {
      object(kRelationEvent1 + i, 2);
      Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kRelationEvent1 + i)},
                                 {"КодОбъекта", SqlInt(kRelationEvent1 + i)},
                                 {"ДатаРегист", SqlDate(dates[i])}}));
    }
    auto type = [this](int code, const char* name, int from, int to, const char* choosable) {
      TFixtureValues values{{"ТипСвязи", SqlInt(code)}, {"НазвСвязи", SqlText(name)},
                            {"Откуда", SqlInt(from)}, {"Куда", SqlInt(to)}};
      // A null pointer leaves the column out of the insert, which differs from storing "0"; other
      // values go in as raw SQL text.
      if (choosable) values.push_back({"Выбирать", choosable});
      Exec(InsertSql("SPR045", values));
    };
    type(10, "Родственник", 1, 1, nullptr);
    type(11, "Соучастник", 1, 1, "0");
    type(20, "Проживает", 1, 3, "1");
    type(30, "Потерпевший", 1, 2, "1");
    type(31, "Подозреваемый", 1, 2, "1");
    type(50, "Работает", 1, 4, "1");
    auto relation = [this](std::int64_t id, int type, std::int64_t from, std::int64_t to) {
      Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(id)}, {"ТипСвязи", SqlInt(type)},
                                 {"Связь от", SqlInt(from)}, {"Связь к", SqlInt(to)}}));
    };
    relation(1, 10, kRelationPersonA, kRelationPersonB);
    relation(2, 10, kRelationPersonB, kRelationPersonA);  // the mirror the relation rules keep
    relation(3, 20, kRelationPersonA, kRelationAddress);
    relation(4, 20, kRelationPersonB, kRelationAddress);
    // Gives relations 5, 6 and 7 to events 401, 402 and 403, so the next free id is 8.
    for (int i = 0; i < 3; ++i) relation(5 + i, 30, kRelationPersonA, kRelationEvent1 + i);
    // Joins the same two persons as relation 1, so only the type differs between them; this one
    // has no mirror row.
    relation(8, 11, kRelationPersonA, kRelationPersonB);
    SeedMore();
  }
  // Runs after all other rows exist; ids and codes used above are taken.
  virtual void SeedMore() {}

  std::unique_ptr<ui::TDataSet> OpenTable(const std::string& tableOrObject) {
    std::unique_ptr<ui::TDataSet> data = ui::CreateDataSet(Connection(), tableOrObject);
    data->Open();
    return data;
  }
  // The dataset standing on the row whose field holds value.
  std::unique_ptr<ui::TDataSet> OpenOnRow(const std::string& tableOrObject, const std::string& field,
                                          std::int64_t value) {
    std::unique_ptr<ui::TDataSet> data = OpenTable(tableOrObject);
    for (data->First(); !data->Eof(); data->Next())
      if (data->FieldByName(field).AsInteger() == value) break;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // When no row matches, the failure is recorded and the caller still gets the dataset, standing
    // at its end.
    EXPECT_FALSE(data->Eof()) << tableOrObject << " " << value;
    return data;
  }
  // The key values a record choice offers: its dialog is answered with Cancel after the
  // rows were read.
  std::vector<std::int64_t> Offered(ui::TDBObjectChoice& choice, const std::string& caption) {
    std::vector<std::int64_t> keys;
    port_->Expect(ui::TPromptKind::ModalForm, caption,
                  ui::TScriptedAnswer::Form(ui::mrCancel, [&keys, &choice](ui::TForm& form) {
                    auto* browser = form.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                    // Leaves the list empty, the same result as a dialog without rows.
                    if (!browser || !browser->DataSet()) return;
                    ui::TDataSet& rows = *browser->DataSet();
                    // Keys are collected in the browser's row order, so a caller expecting several
                    // should sort before comparing.
                    for (rows.First(); !rows.Eof(); rows.Next())
                      keys.push_back(rows.FieldByName(choice.KeyField).AsInteger());
                  }));
    // Opens the dialog and so runs the callback above, which fills keys before they are returned.
    choice.EllipsisClick();
    return keys;
  }
};

}  // namespace qel_test
