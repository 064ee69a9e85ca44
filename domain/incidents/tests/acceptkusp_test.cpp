// Events sent by territoriality, as the user's department (0101, territorial organ 01 "МВД по
// региону") accepts them: a new КУСП filled from the sent one, a link with an event it has
// registered, and the unlink. The sender is the sibling organ 02. Writes of a second session
// are made on the database file directly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "appserver/procedures.h"
#include "qel/core/enginereads.h"
#include "sqlmodel/fluent.h"
#include "ui/actions.h"
#include "core/format.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "event_card_session.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "qel/incidents/eventacceptbuttons.h"
#include "qel/incidents/eventplot.h"
#include "ui/components.h"
#include "ui/dbobject.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/table.h"
#include "ui/selector.h"
#include "record_dialog_probe.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kSiblingEvent;
using incidents_test::SqlCode;
using incidents_test::SqlDate;
using incidents_test::SqlInt;
using incidents_test::SqlText;
using qel_test::NativeField;
using qel_test::NativeTable;

const char* const kAkTerritorialName = "МВД по региону";
const char* const kAkMovementsCaption = "Движение материалов событий";
const char* const kAkEventsCaption = "События";

// Events: 8101 sent from 02 on 2026-02-05 10:00 by decisions 7101 (movement 6101, group 3)
// and 7102 (movement 6102, no group), both to 01; its declarer person 9001 ("Петров") and
// its properties. 8102 sent once (6103, whose receiving event 99999 was deleted). 8110
// registered in 0101 at 07:00 that day, passing material on in group 2 (6110); 8111 at
// 06:59; 8112 on the next day, received by a movement (6111).
class AcceptKusp : public incidents_test::EventCardSession, protected qel_test::TRecordDialogProbe {
 protected:
  void SeedMore() override {
    Exec(qel_test::UpdateSql("REK_REG", {{"Интервал", SqlInt(3)}}, "КодОМ", SqlCode("01")));
    // The declarer is a person object, and a saved event relates to it (relation type 5326 of
    // the declarer group 222) through the server's event trigger; every organ numbers its
    // events by its own ГАС ПС code.
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(9001)}, {"КатгОбъект", SqlInt(1)}, {"КодОМ", SqlCode("02")}}));
    Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(5326)}, {"НазвСвязи", SqlText("Заявитель")}, {"Откуда", SqlInt(1)},
                              {"Куда", SqlInt(2)}}));
    Exec(InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(222)}, {"ТипСвязи", SqlInt(5326)}}));
    for (const char* organ : {"01", "02"})
      Exec(InsertSql("REK_OVDR", {{"КодОМ", SqlCode(organ)}, {"КодГАС_ПС", SqlText("1234")}}));
    for (int group : {2, 3}) Exec(InsertSql("GR_TRANS", {{"ГруппаДвиж", SqlInt(group)}}));
    AddEvent(8101, "02", 2, "71", "2026-02-05");
    SetEvent(8101, {{"ВремяРег.", Time("10:00:00")},
                    {"ЗаявитЛицо", SqlInt(9001)},
                    {"Заявитель", SqlText("Петров")},
                    {"Имя", SqlText("Пётр")},
                    {"КодКтгЗаяв", SqlInt(1)},
                    {"Окраска", SqlInt(5)},
                    {"ПоследнРеш", SqlInt(7102)}});
    for (std::int64_t plotted : {std::int64_t{8101}, kSiblingEvent})
      Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(plotted)}, {"Фабула", SqlText("Кража велосипеда")}}));
    Decision(7101, 8101);
    Decision(7102, 8101);
    Movement(6101, 8101, 0, 7101, 3);
    Movement(6102, 8101, 0, 7102, 0);
    AddEvent(8102, "02", 2, "72", "2026-02-05");
    Decision(7103, 8102);
    Movement(6103, 8102, 99999, 7103, 0);
    AddEvent(8110, "0101", 2, "11", "2026-02-05");
    SetEvent(8110, {{"ВремяРег.", Time("07:00:00")}});
    Movement(6110, 8110, 0, 0, 2);
    AddEvent(8111, "0101", 2, "12", "2026-02-05");
    SetEvent(8111, {{"ВремяРег.", Time("06:59:00")}});
    AddEvent(8112, "0101", 2, "13", "2026-02-06");
    AddEvent(8113, "0101", 2, "14", "2026-02-06");
    Movement(6111, 8004, 8113, 0, 0);
    // The sent event's properties.
    Exec(InsertSql("SB_EXAMN", {{"id_SB_EXAMN", SqlInt(1)}, {"КодСобытия", SqlInt(8101)}, {"ВидЭксп.", SqlInt(4)},
                                {"Binary", qel_test::SqlBlob("PDF")}, {"Text", SqlText("Заключение")}}));
    Exec(InsertSql("SB_EXAMN", {{"id_SB_EXAMN", SqlInt(2)}, {"КодСобытия", SqlInt(8101)}, {"ВидЭксп.", SqlInt(5)}}));
    Exec(InsertSql("OB_P_OKR", {{"id_OB_P_OKR", SqlInt(1)}, {"КодОбъекта", SqlInt(8101)}, {"Окраска", SqlInt(5)}}));
    Exec(InsertSql("OB_P_OKR", {{"id_OB_P_OKR", SqlInt(2)}, {"КодОбъекта", SqlInt(8101)}, {"Окраска", SqlInt(6)}}));
    Exec(InsertSql("OB_P_DTF", {{"КодОбъекта", SqlInt(8101)}, {"КатгОбъект", SqlInt(2)}}));
    Exec(InsertSql("SB_VESCH", {{"id_SB_VESCH", SqlInt(1)}, {"КодСобытия", SqlInt(8101)}, {"Наименован", SqlText("Нож")}}));
    Exec(InsertSql("SB_NARK", {{"id_SB_NARK", SqlInt(1)}, {"КодСобытия", SqlInt(8101)}, {"ВидНарк.", SqlInt(3)}}));
    Exec(InsertSql("SB_ORNT", {{"id_SB_ORNT", SqlInt(1)}, {"КодСобытия", SqlInt(8101)}, {"N ориент.", SqlText("5/1")},
                               {"КодОМ", SqlCode("02")}}));
    Exec(InsertSql("OB_PHOTO", {{"Код фото", SqlInt(1)}, {"КодОбъекта", SqlInt(8101)}, {"Binary", qel_test::SqlBlob("JPG")}}));
    Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(41)}, {"КодОбъекта", SqlInt(8101)}, {"КодПола", SqlInt(1)}}));
    for (int sign : {1, 2})
      Exec(InsertSql("VN_PRIM", {{"id_VN_PRIM", SqlInt(sign)}, {"КодВнешн", SqlInt(41)}, {"Примета", SqlInt(sign)}}));
    Exec(InsertSql("VN_OSOB", {{"КодВнешн", SqlInt(41)}, {"Особен-сть", SqlInt(7)}}));
    Exec(InsertSql("OB_P_NCK", {{"КодОбъекта", SqlInt(8101)}, {"КодКлички", SqlInt(77)}}));
    Exec(InsertSql("SB_LINOT", {{"id_SB_LINOT", SqlInt(1)}, {"КодСобытия", SqlInt(8101)}, {"ЛинияСлуж.", SqlInt(3)}}));
    Exec(InsertSql("SB_RASKR", {{"id_SB_RASKR", SqlInt(1)}, {"КодСобытия", SqlInt(8101)}, {"КодСотрудн", SqlInt(501)}}));
    Exec(InsertSql("OB_FILE", {{"КодФайла", SqlInt(1)}, {"КодОбъекта", SqlInt(8101)}, {"ИмяФайла", SqlText("акт")},
                               {"Расширение", SqlText("pdf")}, {"Binary", qel_test::SqlBlob("PDF")}}));
    // Relations of the sent event: a plain one copied, the acceptance type and a type of
    // relation group 222 not.
    for (int type : {700, 701, 702})
      Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(type)}, {"НазвСвязи", SqlText("Связь " + std::to_string(type))},
                                {"Откуда", SqlInt(2)}, {"Куда", SqlInt(2)}}));
    Exec(InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(222)}, {"ТипСвязи", SqlInt(702)}}));
    Relation(1, 701, 8101, 8004);
    Relation(2, 700, 8003, 8101);
    Relation(3, 702, 8101, 8002);
    // A КУСП of the territorial organ with the same declarer person, no organisation and no
    // employee, registered on the decision's day.
    AddEvent(8120, "01", 2, "20", "2026-02-05");
    SetEvent(8120, {{"ЗаявитЛицо", SqlInt(9001)}});
  }

  void TearDown() override {
    if (originalProcedure_) appserver::AddProcessProcedure(qel::kAcceptEventMovementProcedure, originalProcedure_);
    incidents_test::EventCardSession::TearDown();
  }
  // The engine's movement write with a step before it (on the session's own connection, as
  // another session's committed write would look) and optionally a failure after it.
  void WrapMovementProcedure(std::function<void(const appserver::TProcedureCall&)> before, bool failAfter) {
    if (!originalProcedure_) originalProcedure_ = appserver::FindProcessProcedure(qel::kAcceptEventMovementProcedure);
    appserver::TProcedure original = originalProcedure_;
    appserver::AddProcessProcedure(qel::kAcceptEventMovementProcedure,
                                   [original, before, failAfter](const appserver::TProcedureCall& call) {
                                     if (before) before(call);
                                     std::vector<core::Variant> answer = original(call);
                                     if (failAfter) throw core::EError("сбой записи движения");
                                     return answer;
                                   });
  }
  appserver::TProcedure originalProcedure_;

  static std::string Time(const char* time) { return SqlText(std::string("1872-01-01 ") + time); }
  void SetEvent(std::int64_t event, const qel_test::TFixtureValues& values) {
    Exec(qel_test::UpdateSql("O_SOBIT", values, "КодСобытия", SqlInt(event)));
  }
  void Decision(std::int64_t id, std::int64_t event) {
    Exec(InsertSql("SB_RESH", {{"id_SB_RESH", SqlInt(id)}, {"КодСобытия", SqlInt(event)}, {"КодРешения", SqlInt(3)},
                               {"ДатаРешен", SqlDate("2026-02-05")}, {"КодОМКуда", SqlCode("01")}}));
  }
  void Movement(std::int64_t id, std::int64_t from, std::int64_t to, std::int64_t decision, std::int64_t group) {
    qel_test::TFixtureValues values{{"id", SqlInt(id)}, {"КодСобОт", SqlInt(from)}, {"КодОМКуда", SqlCode("01")}};
    if (to) values.push_back({"КодСобКуда", SqlInt(to)});
    if (decision) values.push_back({"id_SB_RESH", SqlInt(decision)});
    if (group) values.push_back({"ГруппаДвиж", SqlInt(group)});
    Exec(InsertSql("SB_TRANS", values));
  }
  void Relation(std::int64_t id, int type, std::int64_t from, std::int64_t to) {
    Exec(InsertSql("A_RELAT", {{"id_RELAT", SqlInt(id)}, {"ТипСвязи", SqlInt(type)}, {"Связь от", SqlInt(from)},
                               {"Связь к", SqlInt(to)}}));
  }

  std::string Field(const std::string& table, const std::string& field, const std::string& where) {
    return Scalar("SELECT \"" + NativeField(table, field) + "\" FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }
  std::string Is(const std::string& table, const std::string& field, const std::string& condition) {
    return "\"" + NativeField(table, field) + "\" " + condition;
  }
  std::string Count(const std::string& table, const std::string& where = "1=1") {
    return Scalar("SELECT COUNT(*) FROM \"" + NativeTable(table) + "\" WHERE " + where);
  }
  std::string Copies(const char* table, const char* key, std::int64_t id) {
    return Count(table, Is(table, key, "= " + std::to_string(id)));
  }
  std::string MovementTo(std::int64_t movement) {
    return Field("SB_TRANS", "КодСобКуда", Is("SB_TRANS", "id", "= " + std::to_string(movement)));
  }
  std::string GroupOf(std::int64_t movement) {
    return Field("SB_TRANS", "ГруппаДвиж", Is("SB_TRANS", "id", "= " + std::to_string(movement)));
  }
  std::string Relations700(std::int64_t from, std::int64_t to) {
    return Count("A_RELAT", Is("A_RELAT", "ТипСвязи", "= 700") + " AND " + Is("A_RELAT", "Связь от", "= " + std::to_string(from)) +
                                " AND " + Is("A_RELAT", "Связь к", "= " + std::to_string(to)));
  }
  std::string AcceptedBy(std::int64_t decision) {
    return core::Trim(Field("SB_RESH", "N рег.прин", Is("SB_RESH", "id_SB_RESH", "= " + std::to_string(decision)))) + "/" +
           core::Trim(Field("SB_RESH", "КемПринят", Is("SB_RESH", "id_SB_RESH", "= " + std::to_string(decision))));
  }

  // The event 8101 (or another) as an events browser's row.
  std::unique_ptr<ui::TDataSet> EventRow(std::int64_t event) {
    return ui::CreateDataSetSelector(Connection(), "O_SOBIT", {}, {{"КодСобытия", core::Variant(event)}});
  }

  // The events browser's list standing on the event: a table that takes one more record by
  // its id.
  std::unique_ptr<ui::TDataSet> EventsList(std::int64_t event) {
    std::unique_ptr<ui::TDataSet> list = ui::CreateDataSet(Connection(), "O_SOBIT");
    list->Open();
    EXPECT_NE(ui::Supports<ui::IRecordPositioning>(list.get()), nullptr);
    for (list->First(); !list->Eof(); list->Next())
      if (list->FieldByName("КодСобытия").AsInteger() == event) break;
    EXPECT_FALSE(list->Eof()) << event;
    return list;
  }

  void ExpectDialog(const char* caption, std::function<void(ui::TForm&)> fill, int result = ui::mrOk) {
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(result, std::move(fill)));
  }
  void ExpectMessage(const std::string& text, int answer = ui::mrOk) {
    port_->Expect(ui::TPromptKind::MessageBox, text, ui::TScriptedAnswer::Button(answer));
  }
  std::string Errors() {
    std::string errors;
    for (const ui::TShownItem& item : port_->Shown(ui::TPromptKind::Error)) errors += item.Text + "\n";
    return errors;
  }

  // The new event's card: the framework gives the record its ids and what 0101 needs (the
  // application's handler runs before the filler's), the test fills the card and closes it.
  void ExpectNewEventCard(std::function<void(ui::tCommonViewEditForm&)> fill, int result = ui::mrOk) {
    OnApp(ui::evPrepareForm, [](core::TComEvent& event) {
      auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
      if (!prepared || !prepared->Form || !prepared->Form->DataSet()) return;
      ui::TDataSet& data = *prepared->Form->DataSet();
      if (data.get_Attr(qel::kAttrNewEventByTerritory).IsNull() || !data.FieldByName("КодСобытия").IsNull()) return;
      FillNewEvent(data, 8201);
      data.FieldByName("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 2, 6)));
      data.FieldByName("ДатаСоверш").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 2, 4)));
      data.FieldByName("ДатаСообщ").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 2, 6)));
      data.FieldByName("ВремяСообщ").set_Value(core::Variant::FromDateTime(core::EncodeTime(11, 0, 0)));
    });
    port_->Expect(ui::TPromptKind::Progress, qel::SKuspCreatingNewEvent);
    port_->Expect(ui::TPromptKind::ModalForm, kAkEventsCaption,
                  ui::TScriptedAnswer::Form(result, [fill](ui::TForm& form) {
                    auto* card = dynamic_cast<ui::tCommonViewEditForm*>(&form);
                    ASSERT_NE(card, nullptr);
                    fill(*card);
                  }));
  }
};

TEST_F(AcceptKusp, AnEventWithoutAMovementToTheDepartmentIsNotAccepted) {
  const std::string warning = core::Format(qel::SKuspNoOpenMovement, {kAkTerritorialName});
  ExpectMessage(warning);
  ExpectMessage(warning);
  qel::AcceptKUSPByTerritory_RegisterNew(*EventRow(kSiblingEvent));
  qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(kSiblingEvent));
  EXPECT_FALSE(qel::IsPerformedAcceptKUSPByTerritoryAlg());
  EXPECT_EQ(Count("A_RELAT"), "3");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AcceptKusp, ANewKuspIsFilledFromTheSentOneAndLinkedAtItsFinalSave) {
  // Two open movements: the one chosen is accepted meanwhile by another session, so its
  // event is shown and the other movement is taken.
  std::set<std::int64_t> movements, sameDeclarer, shownEvent;
  ExpectDialog(kAkMovementsCaption, [&](ui::TForm& form) {
    EXPECT_EQ(Header(form), core::Format(qel::SKuspChooseMovement, {kAkTerritorialName}));
    movements = Listed(form, "id");
    Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(8004)}}, "id", SqlInt(6101)));
    StandOn(form, "id", 6101);
  });
  ExpectDialog(kAkEventsCaption, [&](ui::TForm& form) {
    EXPECT_EQ(Header(form), qel::SKuspMovementRegistered);
    shownEvent = Listed(form, "КодСобытия");
  });
  ExpectDialog("Предупреждение", [&](ui::TForm& form) {
    EXPECT_EQ(Header(form), core::Format(qel::SKuspSameDeclarer, {kAkTerritorialName, "Петров Пётр"}));
    sameDeclarer = Listed(form, "КодСобытия");
  });
  bool filled = false;
  ExpectNewEventCard([&](ui::tCommonViewEditForm& card) {
    filled = true;
    ui::TDataSet& data = *card.DataSet();
    ui::TDataSetRecordController& controller = *ui::GetRecordController(&data);
    EXPECT_EQ(controller.PrePostState(), ui::ppsPosted);
    EXPECT_FALSE(Connection().InTransaction());
    EXPECT_TRUE(qel::IsPerformedAcceptKUSPByTerritoryAlg());
    EXPECT_FALSE(qel::CanEventBeAcceptedByTerritoriality(*EventRow(8101)));
    EXPECT_EQ(data.FieldByName("Заявитель").AsString(), "Петров");
    EXPECT_EQ(data.FieldByName("ЗаявитЛицо").AsInteger(), 9001);
    EXPECT_EQ(data.FieldByName("Окраска").AsInteger(), 5);
    EXPECT_EQ(data.FieldByName("КодФормПос").AsInteger(), 1);
    EXPECT_EQ(data.FieldByName("КодСпсПост").AsInteger(), 2);
    // Empty in the sent event: the new card's own value stays.
    EXPECT_EQ(data.FieldByName("ДатаСоверш").AsDateTime(), core::EncodeDate(2026, 2, 4));
    EXPECT_EQ(DataSetOf(card, qel::kPlotDataSource).FieldByName(qel::kPlotField).AsString(), "Кража велосипеда");
    // The properties and relations are written with the provisional save.
    for (const auto& [table, key] : std::vector<std::pair<const char*, const char*>>{
             {"OB_P_DTF", "КодОбъекта"}, {"SB_VESCH", "КодСобытия"}, {"SB_NARK", "КодСобытия"},
             {"SB_ORNT", "КодСобытия"}, {"OB_PHOTO", "КодОбъекта"}, {"OB_P_VN", "КодОбъекта"},
             {"OB_P_NCK", "КодОбъекта"}, {"SB_LINOT", "КодСобытия"}, {"SB_RASKR", "КодСобытия"},
             {"OB_FILE", "КодОбъекта"}})
      EXPECT_EQ(Copies(table, key, 8201), "1") << table;
    EXPECT_EQ(Copies("SB_EXAMN", "КодСобытия", 8201), "2");
    EXPECT_EQ(Copies("OB_P_OKR", "КодОбъекта", 8201), "2");
    // A registration before the sent one's 2026-02-05 10:00 is refused.
    data.FieldByName("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 2, 5)));
    data.FieldByName("ВремяРег.").set_Value(core::Variant::FromDateTime(core::EncodeTime(9, 59, 0)));
    ExpectMessage(qel::SKuspRegistrationBeforeSent);
    EXPECT_FALSE(controller.Post());
    EXPECT_EQ(controller.PrePostState(), ui::ppsPosted);
    data.FieldByName("ДатаРегист").set_Value(core::Variant::FromDateTime(core::EncodeDate(2026, 2, 6)));
    data.FieldByName("ВремяРег.").set_Value(core::Variant::FromDateTime(core::EncodeTime(12, 0, 0)));
  });
  std::unique_ptr<ui::TDataSet> list = EventsList(8101);
  const int listed = list->RecordCount();
  qel::AcceptKUSPByTerritory_RegisterNew(*list);
  ASSERT_TRUE(filled);
  // The list shows the new event and stands on it.
  EXPECT_EQ(list->RecordCount(), listed + 1);
  EXPECT_EQ(list->FieldByName("КодСобытия").AsInteger(), 8201);
  EXPECT_EQ(movements, (std::set<std::int64_t>{6101, 6102}));
  EXPECT_EQ(shownEvent, (std::set<std::int64_t>{8004}));
  EXPECT_EQ(sameDeclarer, (std::set<std::int64_t>{8120}));
  EXPECT_EQ(Errors(), "");
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_FALSE(qel::IsPerformedAcceptKUSPByTerritoryAlg());
  // Linked at the final save: the relation, the movement and the acceptance data.
  EXPECT_EQ(Relations700(8101, 8201), "1");
  EXPECT_EQ(MovementTo(6102), "8201");
  const std::string number = Field("O_SOBIT", "N регистр", Is("O_SOBIT", "КодСобытия", "= 8201"));
  EXPECT_EQ(AcceptedBy(7102), number + "/Отдел полиции № 1");
  EXPECT_EQ(Field("O_SOBIT", "N рег.прин", Is("O_SOBIT", "КодСобытия", "= 8101")), number);
  EXPECT_EQ(AcceptedBy(7101), "/");
  // The relations: the plain one copied to the new event; the acceptance and group 222 not.
  EXPECT_EQ(Count("A_RELAT", Is("A_RELAT", "Связь от", "= 8201") + " AND " + Is("A_RELAT", "ТипСвязи", "= 701")), "1");
  EXPECT_EQ(Scalar("SELECT group_concat(x, ';') FROM (SELECT \"" + NativeField("A_RELAT", "ТипСвязи") + "\" || ':' || \"" +
                   NativeField("A_RELAT", "Связь от") + "\" || '>' || \"" + NativeField("A_RELAT", "Связь к") +
                   "\" AS x FROM \"" + NativeTable("A_RELAT") + "\" WHERE " + Is("A_RELAT", "Связь от", "= 8201") + " OR " +
                   Is("A_RELAT", "Связь к", "= 8201") + " ORDER BY 1)"),
            // the relation trigger mirrors each; the event trigger relates the declarer
            "5326:9001>8201;700:8101>8201;700:8201>8101;701:8004>8201;701:8201>8004");
  // Blob fields go with SB_EXAMN and OB_PHOTO only; an empty one stays empty.
  EXPECT_EQ(Count("SB_EXAMN", Is("SB_EXAMN", "КодСобытия", "= 8201") + " AND " + Is("SB_EXAMN", "Binary", "IS NOT NULL") +
                                  " AND " + Is("SB_EXAMN", "Text", "= 'Заключение'")),
            "1");
  EXPECT_EQ(Count("OB_PHOTO", Is("OB_PHOTO", "КодОбъекта", "= 8201") + " AND " + Is("OB_PHOTO", "Binary", "IS NOT NULL")), "1");
  EXPECT_EQ(Count("OB_FILE", Is("OB_FILE", "КодОбъекта", "= 8201") + " AND " + Is("OB_FILE", "Binary", "IS NULL") + " AND " +
                                 Is("OB_FILE", "ИмяФайла", "= 'акт'")),
            "1");
  // The exterior's signs and features follow the copied exterior.
  const std::string exterior = Field("OB_P_VN", "КодВнешн", Is("OB_P_VN", "КодОбъекта", "= 8201"));
  ASSERT_NE(exterior, "");
  EXPECT_NE(exterior, "41");
  EXPECT_EQ(Copies("VN_PRIM", "КодВнешн", std::stoll(exterior)), "2");
  EXPECT_EQ(Copies("VN_OSOB", "КодВнешн", std::stoll(exterior)), "1");
  EXPECT_EQ(Copies("VN_PRIM", "КодВнешн", 41), "2");
  // A department field takes the receiving user's department, not the sender's.
  EXPECT_EQ(Field("SB_ORNT", "КодОМ", Is("SB_ORNT", "КодСобытия", "= 8201")), 
            Field("S_OVD", "КодОМ", Is("S_OVD", "ОтдМилиции", "= 'Отдел полиции № 1'")));
}

TEST_F(AcceptKusp, AbandoningTheNewCardAsksBeforeDeletingIt) {
  Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(8004)}}, "id", SqlInt(6101)));
  const std::string events = Count("O_SOBIT");
  // Cancelling the same-declarer question ends the acceptance without a card.
  ExpectDialog("Предупреждение", {}, ui::mrCancel);
  qel::AcceptKUSPByTerritory_RegisterNew(*EventRow(8101));
  EXPECT_EQ(Count("O_SOBIT"), events);
  EXPECT_FALSE(qel::IsPerformedAcceptKUSPByTerritoryAlg());
  EXPECT_EQ(port_->Problems(), "");

  ExpectDialog("Предупреждение", {});
  ExpectNewEventCard([](ui::tCommonViewEditForm&) {}, ui::mrCancel);
  ExpectMessage(qel::SKuspAbandonNewEvent, ui::mrNo);
  // No keeps the card, with the provisionally saved event.
  std::string kept;
  port_->Expect(ui::TPromptKind::ModalForm, kAkEventsCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm&) { kept = Copies("O_SOBIT", "КодСобытия", 8201); }));
  ExpectMessage(qel::SKuspAbandonNewEvent, ui::mrYes);
  std::unique_ptr<ui::TDataSet> list = EventsList(8101);
  const int listed = list->RecordCount();
  qel::AcceptKUSPByTerritory_RegisterNew(*list);
  EXPECT_EQ(kept, "1");
  // The deleted event is not shown: the list stays where it stood.
  EXPECT_EQ(list->RecordCount(), listed);
  EXPECT_EQ(list->FieldByName("КодСобытия").AsInteger(), 8101);
  EXPECT_EQ(Copies("O_SOBIT", "КодСобытия", 8201), "0");
  // With its properties and relations.
  EXPECT_EQ(Copies("SB_VESCH", "КодСобытия", 8201), "0");
  EXPECT_EQ(Copies("OB_P_OKR", "КодОбъекта", 8201), "0");
  EXPECT_EQ(Copies("A_RELAT", "Связь от", 8201), "0");
  EXPECT_EQ(Copies("A_RELAT", "Связь к", 8201), "0") << "the declarer's relation stayed behind";
  EXPECT_EQ(MovementTo(6102), "0");
  EXPECT_EQ(Relations700(8101, 8201), "0");
  EXPECT_FALSE(qel::IsPerformedAcceptKUSPByTerritoryAlg());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AcceptKusp, AFailedLinkAtTheFinalSaveKeepsTheNewEventAndSaysWhy) {
  Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(8004)}}, "id", SqlInt(6101)));
  WrapMovementProcedure({}, true);
  ExpectDialog("Предупреждение", {});
  ExpectNewEventCard([](ui::tCommonViewEditForm& card) {
    card.DataSet()->FieldByName("ВремяРег.").set_Value(core::Variant::FromDateTime(core::EncodeTime(12, 0, 0)));
  });
  // A selection that cannot read one record on its own stays where it stood.
  std::unique_ptr<ui::TDataSet> selection = EventRow(8101);
  qel::AcceptKUSPByTerritory_RegisterNew(*selection);
  EXPECT_EQ(selection->RecordCount(), 1);
  EXPECT_EQ(selection->FieldByName("КодСобытия").AsInteger(), 8101);
  EXPECT_EQ(Copies("O_SOBIT", "КодСобытия", 8201), "1");
  EXPECT_NE(Errors().find("сбой записи движения"), std::string::npos) << Errors();
  EXPECT_EQ(Relations700(8101, 8201), "0");
  EXPECT_EQ(MovementTo(6102), "0");
  EXPECT_EQ(AcceptedBy(7102), "/");
  EXPECT_FALSE(Connection().InTransaction());
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AcceptKusp, LinkingOffersTheEventsSinceTheIntervalAndKeepsTheSmallerGroup) {
  Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(8004)}}, "id", SqlInt(6102)));
  std::set<std::int64_t> listed;
  ExpectDialog(kAkEventsCaption, [&](ui::TForm& form) {
    EXPECT_EQ(Header(form), qel::SKuspChooseLinkCandidate);
    EXPECT_FALSE(Connection().InTransaction());
    listed = Listed(form, "КодСобытия");
    StandOn(form, "КодСобытия", 8110);
  });
  qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(8101));
  // From 07:00 on (10:00 less 3 hours); 8113 was received by a movement already.
  EXPECT_EQ(listed, (std::set<std::int64_t>{8110, 8112}));
  EXPECT_EQ(Relations700(8101, 8110), "1");
  EXPECT_EQ(MovementTo(6101), "8110");
  EXPECT_EQ(AcceptedBy(7101), "11/Отдел полиции № 1");
  EXPECT_EQ(GroupOf(6101), "2");
  EXPECT_EQ(GroupOf(6110), "2");
  EXPECT_EQ(Copies("GR_TRANS", "ГруппаДвиж", 3), "0");
  EXPECT_EQ(Copies("GR_TRANS", "ГруппаДвиж", 2), "1");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AcceptKusp, AMovementWhoseReceivingEventWasDeletedIsLinkedAgain) {
  ExpectDialog(kAkEventsCaption, [&](ui::TForm& form) { StandOn(form, "КодСобытия", 8112); });
  qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(8102));
  EXPECT_EQ(MovementTo(6103), "8112");
  // A movement without a group takes the chosen event's, when it passes material on: 8112
  // passes none, so nothing merges.
  EXPECT_EQ(GroupOf(6103), "0");
  // Without events since the interval's start the link stops.
  SetEvent(8102, {{"ДатаРегист", SqlDate("2026-03-01")}, {"ВремяРег.", Time("02:00:00")}});
  Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(0)}}, "id", SqlInt(6103)));
  ExpectMessage(core::Format(qel::SKuspNoLinkCandidates,
                             {kAkTerritorialName, core::DateTimeToStr(core::EncodeDate(2026, 2, 28) + core::EncodeTime(23, 0, 0))}));
  qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(8102));
  EXPECT_EQ(MovementTo(6103), "0");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AcceptKusp, ALinkStepThatFailsOrFindsTheMovementTakenChangesNothing) {
  Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(8004)}}, "id", SqlInt(6102)));
  auto unchanged = [&] {
    EXPECT_EQ(Relations700(8101, 8110), "0");
    EXPECT_EQ(AcceptedBy(7101), "/");
    EXPECT_EQ(GroupOf(6101), "3");
    EXPECT_EQ(Copies("GR_TRANS", "ГруппаДвиж", 3), "1");
    EXPECT_FALSE(Connection().InTransaction());
  };
  auto chooseEvent = [&] { ExpectDialog(kAkEventsCaption, [&](ui::TForm& form) { StandOn(form, "КодСобытия", 8110); }); };
  // A failure after the relation and the movement were written rolls both back.
  WrapMovementProcedure({}, true);
  chooseEvent();
  EXPECT_THROW(qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(8101)), core::EWException);
  EXPECT_EQ(MovementTo(6101), "0");
  unchanged();
  // Another session accepted the movement between the re-read and the write.
  WrapMovementProcedure(
      [](const appserver::TProcedureCall& call) {
        using namespace stmtree;
        qel::detail::ExecuteEngineChange(call.Engine, *call.Db,
                                         QueryUpdate("SB_TRANS")
                                             ->SetR("\"КодСобКуда\"", Value(core::Variant(std::int64_t{8004}), "LARGEINT"))
                                             ->Where(Compare(QRName("", "id"), coEqual,
                                                             Value(core::Variant(std::int64_t{6101}), "LARGEINT"))));
      },
      false);
  chooseEvent();
  try {
    qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(8101));
    ADD_FAILURE() << "no refusal";
  } catch (const core::EWException& e) {
    EXPECT_NE(std::string(e.what()).find(qel::SKuspMovementTakenMeanwhile), std::string::npos) << e.what();
  }
  EXPECT_EQ(MovementTo(6101), "0");
  unchanged();
  // Accepted before the link step re-reads it: the event it went to is shown.
  WrapMovementProcedure({}, false);
  std::set<std::int64_t> shown;
  ExpectDialog(kAkEventsCaption, [&](ui::TForm& form) {
    Exec(qel_test::UpdateSql("SB_TRANS", {{"КодСобКуда", SqlInt(8003)}}, "id", SqlInt(6101)));
    StandOn(form, "КодСобытия", 8110);
  });
  ExpectDialog(kAkEventsCaption, [&](ui::TForm& form) {
    EXPECT_EQ(Header(form), qel::SKuspAlreadyRegisteredHeader);
    shown = Listed(form, "КодСобытия");
  });
  qel::AcceptKUSPByTerritory_LinkToExisting(*EventRow(8101));
  EXPECT_EQ(shown, (std::set<std::int64_t>{8003}));
  EXPECT_EQ(MovementTo(6101), "8003");
  unchanged();
  EXPECT_EQ(port_->Problems(), "");
}

// A chain 8131 -> 8132 -> 8133 -> 8134 of movements 6131..6133 in group 5, and a single
// movement 6135 of 8135 -> 8136 in group 6; each accepted with its relation.
class AcceptKuspUnlink : public AcceptKusp {
 protected:
  void SeedMore() override {
    AcceptKusp::SeedMore();
    for (int group : {5, 6}) Exec(InsertSql("GR_TRANS", {{"ГруппаДвиж", SqlInt(group)}}));
    for (std::int64_t event = 8131; event <= 8136; ++event) AddEvent(event, "0101", 2, std::to_string(event), "2026-02-07");
    for (std::int64_t step = 0; step < 3; ++step) {
      Decision(7131 + step, 8131 + step);
      Movement(6131 + step, 8131 + step, 8132 + step, 7131 + step, 5);
      Relation(131 + step, 700, 8131 + step, 8132 + step);
    }
    Decision(7135, 8135);
    Movement(6135, 8135, 8136, 7135, 6);
    Relation(135, 700, 8135, 8136);
    Exec(qel_test::UpdateSql("SB_RESH", {{"N рег.прин", SqlText("8133")}}, "id_SB_RESH", SqlInt(7132)));
  }
};

TEST_F(AcceptKuspUnlink, UnlinkingTheMiddleOfAChainRegroupsWhatFollows) {
  ExpectMessage(qel::SKuspWorkDone);
  qel::UnlinkKUSPByTerritory(*EventRow(8133));
  EXPECT_EQ(MovementTo(6132), "0");
  EXPECT_EQ(Relations700(8132, 8133), "0");
  EXPECT_EQ(AcceptedBy(7132), "/");
  EXPECT_EQ(GroupOf(6131), "5");
  EXPECT_EQ(GroupOf(6132), "5");
  const std::string group = GroupOf(6133);
  EXPECT_NE(group, "5");
  EXPECT_EQ(Copies("GR_TRANS", "ГруппаДвиж", std::stoll(group)), "1");
  // A single movement leaves the groups as they are.
  const std::string groups = Count("GR_TRANS");
  ExpectMessage(qel::SKuspWorkDone);
  qel::UnlinkKUSPByTerritory(*EventRow(8136));
  EXPECT_EQ(MovementTo(6135), "0");
  EXPECT_EQ(GroupOf(6135), "6");
  EXPECT_EQ(Count("GR_TRANS"), groups);
  // An event no movement went to is not linked.
  ExpectMessage(qel::SKuspNotLinked);
  qel::UnlinkKUSPByTerritory(*EventRow(8131));
  // Without the right to change the event nothing is undone.
  OnApp(ui::evCheckRowCommandAccess, [](core::TComEvent& event) {
    if (auto* check = event.DataAs<ui::TCheckRowCommandAccessEvent>(); check && check->RowCommand == ui::rcModify) {
      check->Allowed = false;
      event.Handled = true;
    }
  });
  ExpectMessage(qel::kNoRightsForOperationText);
  qel::UnlinkKUSPByTerritory(*EventRow(8132));
  EXPECT_EQ(MovementTo(6131), "8132");
  EXPECT_EQ(Relations700(8131, 8132), "1");
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(AcceptKusp, TheEventsBrowserOffersTheAcceptanceUnlessTheEventWasAddedToAnotherKusp) {
  std::unique_ptr<ui::TTableBrowserForm> form = ui::CreateTableBrowserForm(Connection(), "O_SOBIT", ui::kViewMode);
  ui::TTableBrowser& browser = *form->Browser();
  ui::TDataSet& data = *browser.DataSet();
  auto standOn = [&](std::int64_t event) {
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName("КодСобытия").AsInteger() == event) return;
    ADD_FAILURE() << event;
  };
  auto enabled = [&](const char* action) {
    ui::TActionComponent* command = ui::FindAction(browser.PopupMenu(), action);
    EXPECT_NE(command, nullptr) << action;
    return command && ui::UpdateAction(*command);
  };
  standOn(8101);
  for (const char* action : {"Action_RegisterNewKUSP", "Action_LinkToExistingKUSP", "Action_UnLink"})
    EXPECT_TRUE(enabled(action)) << action;
  SetEvent(8101, {{"КодРешения", SqlInt(26)}});
  data.Close();
  data.Open();
  standOn(8101);
  EXPECT_FALSE(qel::CanEventBeAcceptedByTerritoriality(data));
  for (const char* action : {"Action_RegisterNewKUSP", "Action_LinkToExistingKUSP", "Action_UnLink"})
    EXPECT_FALSE(enabled(action)) << action;
}

}  // namespace

namespace {

TEST_F(AcceptKusp, TheCardButtonAcceptsOnlyARecordNotBeingEntered) {
  auto button = [](ui::tCommonViewEditForm& card) {
    auto* found = card.FindComponentAs<ui::TWActionsButton>(qel::kAcceptByTerritorialityButton);
    EXPECT_NE(found, nullptr);
    return found;
  };
  ui::tCommonViewEditForm& view = OpenEventCard(ui::rcView, 8101);
  ASSERT_NE(button(view), nullptr);
  EXPECT_EQ(button(view)->Caption, "Принять по территориальности");
  EXPECT_TRUE(button(view)->Enabled);
  ui::TActionComponent* registerNew = ui::FindAction(view.Root(), qel::kAcceptRegisterNewAction);
  ASSERT_NE(registerNew, nullptr);
  EXPECT_TRUE(ui::UpdateAction(*registerNew));
  // Being entered: the button waits for the save.
  ui::tCommonViewEditForm& edit = OpenEventCard(ui::rcModify, kSiblingEvent);
  ASSERT_NE(button(edit), nullptr);
  EXPECT_FALSE(button(edit)->Enabled);
  // A pending change is saved first when the person agrees; No leaves it and starts nothing.
  ui::TDataSet& data = *edit.DataSet();
  data.FieldByName("Заявитель").set_Value(core::Variant(std::string("Сидоров")));
  ui::TActionComponent* link = ui::FindAction(edit.Root(), qel::kAcceptLinkToExistingAction);
  ASSERT_NE(link, nullptr);
  ExpectMessage(qel::SAcceptSavesTheEventFirst, ui::mrNo);
  EXPECT_TRUE(ui::ExecuteAction(*link));
  EXPECT_EQ(data.State(), ui::dsEdit);
  ExpectMessage(qel::SAcceptSavesTheEventFirst, ui::mrYes);
  ExpectMessage(core::Format(qel::SKuspNoOpenMovement, {kAkTerritorialName}));
  EXPECT_TRUE(ui::ExecuteAction(*link));
  EXPECT_EQ(core::Trim(Stored("O_SOBIT", "Заявитель", "КодСобытия", kSiblingEvent)), "Сидоров");
  // An event added to another КУСП offers no acceptance.
  SetEvent(8101, {{"КодРешения", SqlInt(26)}});
  ui::tCommonViewEditForm& added = OpenEventCard(ui::rcView, 8101);
  EXPECT_FALSE(button(added)->Enabled);
  EXPECT_FALSE(ui::UpdateAction(*ui::FindAction(added.Root(), qel::kAcceptRegisterNewAction)));
  EXPECT_EQ(port_->Problems(), "");
  // A closed card leaves nothing hooked on the controller of the dataset that outlives it.
  std::unique_ptr<ui::TDataSet> events = ui::CreateDataSet(Connection(), "OBJECT_EVENT");
  events->Open();
  ui::CreateRecordController(*events);
  std::unique_ptr<ui::tCommonViewEditForm> closed = ui::CreateFormByCommand(*events, events.get(), {}, ui::rcView);
  ASSERT_NE(closed, nullptr);
  closed.reset();
  ui::GetRecordController(events.get())->PrepareRecord();
  events->Next();
}

}  // namespace
