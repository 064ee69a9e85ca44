// The cards of the audit tables: each built around its own stored frame, and the sections that
// list the rows linked to the card's record, following the record and outliving nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audit_test_session.h"
#include "core/casefold.h"
#include "dataschema/resourcestore.h"
#include "qel/audit/auditforms.h"
#include "qel/core/datasetrequests.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/application.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

class AuditCardsSession : public audit_test::AuditTestSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    // Event 10 copies event 9's data and is copied by 11; 12 and 13 are sessions linked to 10
    // from either side; 14 is linked to none.
    for (int event : {9, 10, 11, 12, 13, 14})
      Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(event)}, {"ВидСобАуд", SqlInt(5)},
                                  {"ОписСобАуд", SqlText("Событие " + std::to_string(event))}}));
    Exec(InsertSql("AU_EXPRT", {{"Событие", SqlInt(10)}, {"ОткудКопир", SqlInt(4)}, {"ПредшСобыт", SqlInt(9)}}));
    Exec(InsertSql("AU_EXPRT", {{"Событие", SqlInt(11)}, {"ОткудКопир", SqlInt(4)}, {"ПредшСобыт", SqlInt(10)}}));
    Exec(InsertSql("AU_RELAT", {{"КодСобАуд", SqlInt(12)}, {"КодСвязСеанс", SqlInt(10)}}));
    Exec(InsertSql("AU_RELAT", {{"КодСобАуд", SqlInt(10)}, {"КодСвязСеанс", SqlInt(13)}}));
    Exec(InsertSql("AU_RPT", {{"КодПротОтч", SqlInt(70)}, {"Событие", SqlInt(10)}, {"ДлитОтчет", SqlInt(5)}}));
    Exec(InsertSql("AU_RPT", {{"КодПротОтч", SqlInt(71)}, {"Событие", SqlInt(14)}, {"ДлитОтчет", SqlInt(6)}}));
    Exec(InsertSql("AU_SIGN", {{"КодСобАуд", SqlInt(10)}, {"КодОбъекта", SqlInt(1)}}));
    Exec(InsertSql("AU_DSK", {{"КодСобАуд", SqlInt(10)}}));
    Exec(InsertSql("AU_DSK", {{"КодСобАуд", SqlInt(11)}}));
    Exec(InsertSql("AU_CARD", {{"Событие", SqlInt(10)}, {"КодТаблицы", SqlInt(1)}, {"ЗначКлюча", SqlText("1")}}));
    Exec(InsertSql("AU_JRNUSREQ", {{"Событие", SqlInt(10)}, {"Примечание", SqlText("запрос")}}));
    // Report run 70 took objects 80 and 81, run 71 object 82.
    for (int object : {80, 81, 82})
      Exec(InsertSql("AURPTOBJ", {{"КодОбъекОтч", SqlInt(object)}, {"КодПротОтч", SqlInt(object == 82 ? 71 : 70)},
                                  {"КодТаблицы", SqlInt(1)}, {"Объект", SqlInt(object)}}));
    // Object 83 names a table S_TABLES does not know.
    Exec(InsertSql("AURPTOBJ", {{"КодОбъекОтч", SqlInt(83)}, {"КодПротОтч", SqlInt(72)}, {"КодТаблицы", SqlInt(77)},
                                {"Объект", SqlInt(5)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("STAT_REG", {{"КодРегСтан", SqlInt(8)}, {"Доп_адрес", SqlText("02:00:00:00:00:0b")}}));
    Exec(InsertSql("STAT_REG", {{"КодРегСтан", SqlInt(9)}}));
    Exec(InsertSql("IDENTIF", {{"КодИдентиф", SqlInt(900)}, {"КодРегСтан", SqlInt(8)}}));
    Exec(InsertSql("IDENTIF", {{"КодИдентиф", SqlInt(901)}, {"КодРегСтан", SqlInt(8)}}));
    Exec(InsertSql("IDENTIF", {{"КодИдентиф", SqlInt(902)}, {"КодРегСтан", SqlInt(9)}}));
    Exec(InsertSql("AUDIT_EV", {{"КодСобАуд", SqlInt(20)}, {"КодИдентиф", SqlInt(900)}, {"ВидСобАуд", SqlInt(1)}}));
  }
  // The rows of the table whose key field is one of keys (every row when keys is empty), open.
  std::unique_ptr<ui::TDataSet> Rows(const std::string& table, const std::string& keyField,
                                     const std::vector<int>& keys = {}) {
    using namespace stmtree;
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), table);
    if (!keys.empty()) {
      TColumnExpressionArray values;
      for (int key : keys) values.push_back(Value(core::Variant(key)));
      qel::AddDataSetCondition(*rows, "AuditCardsTestRows", QRName("t", keyField)->In(values));
    }
    rows->Open();
    return rows;
  }
  // The values of the field in the section's rows, "|"-joined in key order.
  static std::string SectionRows(ui::tCommonViewEditForm& card, const std::string& section, const std::string& field) {
    auto* browser = card.FindComponentAs<ui::TSection_Browser>(section);
    if (!browser) return "no section " + section;
    ui::TDataSet* rows = browser->DataSet();
    if (!rows || !rows->Active()) return "not shown";
    std::vector<std::string> values;
    for (rows->First(); !rows->Eof(); rows->Next()) values.push_back(rows->FieldByName(field).AsString());
    std::sort(values.begin(), values.end());
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : "|") + value;
    return text;
  }
};

// Each audit table's card is built around its own frame, which the resource store holds.
TEST_F(AuditCardsSession, EachAuditTableOpensItsOwnFrame) {
  struct Case {
    const char* Table;
    const char* KeyField;
    const char* Field;
    const char* Caption;
  };
  for (const Case& c : {Case{"AU_CARD", "Событие", "Событие", "Событие аудита"},
                        Case{"AU_EXPRT", "Событие", "ОткудКопир", "Откуда копируется"},
                        Case{"AU_RPT", "КодПротОтч", "КодХран", "&Отчетная форма"},
                        Case{"AUDIT_EV", "КодСобАуд", "КодИдентиф", "Идентификация станции"},
                        Case{"AURPTOBJ", "КодОбъекОтч", "КодПротОтч", "Протокол выполнения отчетной формы"},
                        Case{"IDENTIF", "КодИдентиф", "КодРегСтан", "Зарегистрированная станция"},
                        Case{"STAT_REG", "КодРегСтан", "ИдентифНом", "Идентификационный номер"},
                        Case{"AU_SIGN", "КодСобАуд", "КодОбъекта", "Объект"}}) {
    SCOPED_TRACE(c.Table);
    const std::string frame = qel::AuditCardFrame(c.Table);
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(dataschema::HasResource(dataschema::TResourceKind::Frame, frame));
    EXPECT_EQ(qel::AuditCardFrame(core::LowerCase(c.Table)), frame) << "the table is matched without regard to case";
    std::unique_ptr<ui::TDataSet> rows = Rows(c.Table, c.KeyField);
    ASSERT_FALSE(rows->IsEmpty());
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    ui::TDBEditFrame* edit = card->FindEditFrame(c.Field);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Caption, c.Caption);
  }
  EXPECT_EQ(qel::AuditCardFrame("AU_DSK"), "");
  // The object of an AURPTOBJ or AU_SIGN row is a choice of its own.
  for (const char* table : {"AURPTOBJ", "AU_SIGN"}) {
    std::unique_ptr<ui::TDataSet> rows = Rows(table, table == std::string("AU_SIGN") ? "КодСобАуд" : "КодОбъекОтч");
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_ObjectCode"), nullptr) << table;
  }
}

// The nine sections of an event's card list what the event's key links, and follow the record.
TEST_F(AuditCardsSession, TheSectionsOfAnEventsCardListItsLinkedRowsAndFollowTheRecord) {
  struct Case {
    const char* Section;
    const char* Field;
    const char* OfEvent10;
    const char* OfEvent11;
  };
  const std::vector<Case> cases = {
      {"Section_AU_RPT", "КодПротОтч", "70", ""},
      {"Section_AU_EXPRT", "ПредшСобыт", "9", "10"},
      {"Section_PrevEvent", "КодСобАуд", "9", "10"},
      {"Section_NextEvent", "КодСобАуд", "11", ""},
      {"Section_AU_SIGN", "КодОбъекта", "1", ""},
      {"Section_AU_DSK", "КодСобАуд", "10", "11"},
      {"Section_AU_CARD", "ЗначКлюча", "1", ""},
      {"Section_LinkedSessions", "КодСобАуд", "12|13", ""},
      {"Section_AU_JRNUSREQ", "Примечание", "запрос", ""},
  };
  std::unique_ptr<ui::TDataSet> events = Rows("AUDIT_EV", "КодСобАуд", {10, 11});
  ASSERT_EQ(events->FieldByName("КодСобАуд").AsString(), "10");
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*events, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  for (const Case& c : cases) EXPECT_EQ(SectionRows(*card, c.Section, c.Field), c.OfEvent10) << c.Section;
  auto* linked = card->FindComponentAs<ui::TSection_Browser>("Section_LinkedSessions");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->Caption, "Связанные сеансы");
  events->Next();
  ASSERT_EQ(events->FieldByName("КодСобАуд").AsString(), "11");
  core::SendEvent(ui::GetRecordController(events.get()), ui::evPrepareRecord, nullptr);
  for (const Case& c : cases) EXPECT_EQ(SectionRows(*card, c.Section, c.Field), c.OfEvent11) << c.Section;
  // The card goes; its dataset's controller is driven on without it.
  card.reset();
  events->First();
  core::SendEvent(ui::GetRecordController(events.get()), ui::evPrepareRecord, nullptr);
}

// A report run lists its objects, an identification its events, a station its identifications.
TEST_F(AuditCardsSession, TheReportRunIdentificationAndStationCardsListTheirRows) {
  struct Case {
    const char* Table;
    const char* KeyField;
    int Key;
    const char* Section;
    const char* Field;
    const char* Shown;
  };
  for (const Case& c : {Case{"AU_RPT", "КодПротОтч", 70, "Section_AURPTOBJ", "КодОбъекОтч", "80|81"},
                        Case{"AU_RPT", "КодПротОтч", 71, "Section_AURPTOBJ", "КодОбъекОтч", "82"},
                        Case{"IDENTIF", "КодИдентиф", 900, "Section_AUDIT_EV", "КодСобАуд", "20"},
                        Case{"IDENTIF", "КодИдентиф", 901, "Section_AUDIT_EV", "КодСобАуд", ""},
                        Case{"STAT_REG", "КодРегСтан", 8, "Section_IDENTIF", "КодИдентиф", "900|901"},
                        Case{"STAT_REG", "КодРегСтан", 9, "Section_IDENTIF", "КодИдентиф", "902"}}) {
    SCOPED_TRACE(std::string(c.Table) + " " + std::to_string(c.Key));
    std::unique_ptr<ui::TDataSet> rows = Rows(c.Table, c.KeyField, {c.Key});
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(SectionRows(*card, c.Section, c.Field), c.Shown);
  }
}

// A card without a record has no key: its sections are shown empty.
TEST_F(AuditCardsSession, TheSectionsOfACardWithoutRecordAreEmpty) {
  std::unique_ptr<ui::TDataSet> events = Rows("AUDIT_EV", "КодСобАуд", {999});
  ASSERT_TRUE(events->IsEmpty());
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*events, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  for (const char* section : {"Section_AU_RPT", "Section_PrevEvent", "Section_LinkedSessions"})
    EXPECT_EQ(SectionRows(*card, section, "КодПрограм"), "") << section;
}

// An AURPTOBJ card's object choice follows the table of the row's table code, captioned with
// its name; a code S_TABLES does not know leaves the choice as designed.
TEST_F(AuditCardsSession, TheObjectOfAReportRunIsChosenInTheTableOfItsCode) {
  struct Case {
    int Object;
    const char* Table;
    const char* KeyField;
    const char* Caption;
  };
  for (const Case& c : {Case{80, "O_LICO", "КодЛица", "Лица"}, Case{83, "", "", "<Имя таблицы>"}}) {
    SCOPED_TRACE(c.Object);
    std::unique_ptr<ui::TDataSet> rows = Rows("AURPTOBJ", "КодОбъекОтч", {c.Object});
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    auto* choice = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_ObjectCode");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->TableName, c.Table);
    EXPECT_EQ(choice->KeyField, c.KeyField);
    EXPECT_EQ(choice->Caption, c.Caption);
  }
}

// The object of a signal is chosen in its own accounting table.
TEST_F(AuditCardsSession, TheObjectOfASignalIsChosenInItsAccountingTable) {
  std::unique_ptr<ui::TDataSet> rows = Rows("AU_SIGN", "КодСобАуд", {10});
  std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*rows, nullptr, {}, ui::rcView);
  ASSERT_NE(card, nullptr);
  auto* choice = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_ObjectCode");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->TableName, "A_OBJEKT");
  // The choice's browser is prepared on the table the click pointed it at; the test stops there.
  std::string browsed;
  core::TEventHandler stop = core::ProcToEventHandler(+[](void* out, core::TComEvent& e) {
    *static_cast<std::string*>(out) = e.DataAs<ui::TPrepareChoiceBrowserEvent>()->Choice->TableName;
    throw ui::EAbort();
  }, &browsed);
  core::InstallAppEventHandler(ui::evPrepareChoiceBrowser, stop);
  EXPECT_THROW(choice->EllipsisClick(), ui::EAbort);
  core::RemoveAppEventHandler(ui::evPrepareChoiceBrowser, stop);
  EXPECT_EQ(choice->TableName, "O_LICO");
  EXPECT_EQ(browsed, "O_LICO");
}

}  // namespace
