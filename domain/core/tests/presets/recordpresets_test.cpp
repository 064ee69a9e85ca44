// Presets of new records, the defaults of new objects, what a copied record leaves behind,
// service fields and a derived object's identity attributes, on the system's database
// through the library's own start-up (fixed clock 10.03.2026 10:00).
#include "presets/recordpresets.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "card_session.h"
#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "qel/core/accobjectdoubling.h"
#include "qel/core/newobjectdefaults.h"
#include "qel/core/objectderived.h"
#include "qel/core/recorddoubling.h"
#include "qel/core/servicefields.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectderived.h"
#include "ui/recordcontroller.h"
#include "ui/recorddouble.h"
#include "ui/rowcommand.h"
#include "ui/scriptedinteraction.h"
#include "ui/servicefields.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// SetUp registers these ids as empty frames, so the tests can open the cards without the real
// layouts.
constexpr const char* kPresetPersonFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";
constexpr const char* kWeaponFrame = "{44E80A69-1F11-4E39-866B-594BD9982D62}";
constexpr const char* kEventFrame = "{B7D21DD2-C8A1-49A2-87B0-9824C7C424B0}";
// The address and event ids serve both as the object's code and as the code of its concrete row,
// which is how the seeded pairs of rows are joined.
constexpr std::int64_t kAddress = 301;
constexpr std::int64_t kEvent = 401;
constexpr std::int64_t kProtocol = 501;
// This has to agree with the fixed clock of the session, because the presets for today are
// compared with it exactly.
const core::TDateTime kToday = core::EncodeDate(2026, 3, 10);
constexpr const char* kEventCaption = "События";
constexpr const char* kProtocolCaption = "Протоколы об административных правонарушениях";
constexpr const char* kDistrictCaption = "Районы";
constexpr const char* kRelationCaption = "Связи объектов учета";

// Some presets depend on which cards are open, so the fixture keeps cards and their datasets alive
// until a test drops them. NewRecord shows what the presets put into an inserted record, and
// CopyInCard shows what survives copying.
class RecordPresets : public qel_test::CardSession {
 protected:
  void SeedDatabase() override {
    CardSession::SeedDatabase();
    Exec(InsertSql("S_KT_OBJ", {{"КатгОбъект", SqlInt(7)},
                                {"Таблица", SqlText("O_ORUJ")},
                                {"НазвОбъект", SqlText("Оружие")},
                                {"Твор.Падеж", SqlText("оружием")},
                                {"Розыск", SqlInt(1)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kAddress)}, {"КатгОбъект", SqlInt(3)}}));
    Exec(InsertSql("O_ADRESS", {{"КодАдреса", SqlInt(kAddress)}, {"КодОбъекта", SqlInt(kAddress)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kEvent)}, {"КатгОбъект", SqlInt(2)}}));
    // The fields that a copy must lose are all filled here, since a null in the copy proves
    // nothing if the source was null too. The date of the event is the counterpart that must be
    // copied.
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kEvent)},
                               {"КодОбъекта", SqlInt(kEvent)},
                               {"N регистр", SqlText("1234")},
                               {"N в ПОМ", SqlText("77")},
                               {"ЕдНомСоб", SqlText("E-1")},
                               {"КодРешения", SqlInt(5)},
                               {"ПоследнРеш", SqlInt(9)},
                               {"ДатаСоверш", SqlDate("2026-03-01")}}));
    // Of the stamps left out of a copy, two are filled here, one from each prefix. The section
    // number 4 is the ordinary value that has to come through.
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kProtocol)},
                              {"КодОМ", SqlCode("0101")},
                              {"КодЖурнала", SqlInt(3)},
                              {"УИН", SqlText("18810000000000000017")},
                              {"КБК", SqlText("18811601123010001140")},
                              {"ЮК_ДатИзм", SqlDate("2026-03-02")},
                              {"ГМП_ОтвИзм", SqlInt(7)},
                              {"АдмУчасток", SqlInt(4)}}));
    // The belonging is 3 on purpose: an open address card presets 2, so a copy that merely carried
    // the source's value over would be noticed.
    Exec(InsertSql("SLOVO1", {{"КодРайона", SqlInt(10)},
                              {"AOID", SqlText("a-1")},
                              {"НазвРайона", SqlText("Ленинский")},
                              {"КодПринАдр", SqlInt(3)}}));
  }
  void SetUp() override {
    CardSession::SetUp();
    RegisterEmptyFrame(kPresetPersonFrame);
    RegisterEmptyFrame(kWeaponFrame);
    RegisterEmptyFrame(kEventFrame);
  }
  void TearDown() override {
    // The cards go first because they still refer to the datasets and to the session that the base
    // class is about to take down.
    cards_.clear();
    // Defaults outlast a test, so each one set here has to be removed. The two region code entries
    // are removed with them, or a code remembered for one test's subject could answer in the next.
    for (const char* name : {"Субъект", "РаботаВ02", "Лицо.Нац.", "НачРОВД", "СотрНачРОВД", qel::kRegionCodeSubjectAttr,
                             qel::kRegionCodeAttr})
      dataschema::ClearConfigDefault(name);
    // The provider is installed globally, so it must not stay in force for later tests.
    qel::SetDecisionFieldListProvider(nullptr);
    CardSession::TearDown();
  }

  // Opens a view card of the dataset; it stays open until the test ends.
  void OpenCard(std::unique_ptr<ui::TDataSet> data) {
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data, data.get(), {}, ui::rcView);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on without the card.
    ASSERT_NE(card, nullptr);
    cards_.push_back(std::move(card));
    // Moving the pointer does not move the dataset, so the reference the card received stays
    // valid.
    datasets_.push_back(std::move(data));
  }
  // A new record of the table in a dataset with its record controller.
  std::unique_ptr<ui::TDataSet> NewRecord(const std::string& table) {
    // The controller has to exist before Insert, because it is what applies the presets to the new
    // record. The caller cancels the record, so nothing is stored.
    std::unique_ptr<ui::TDataSet> data = Open(table);
    ui::CreateRecordController(*data);
    data->Insert();
    return data;
  }
  // Copies source's current record with the row command, as a browser on it does: the
  // card of the copy opens (check sees the copy in it) and is cancelled. excluded receives
  // the fields the handlers left out of the copy.
  void CopyInCard(ui::TDataSet& source, const std::string& caption, const std::function<void(ui::TDataSet&)>& check,
                  std::vector<std::string>* excluded = nullptr) {
    // Installed last, this handler runs first and sees the list once the others have run.
    core::TEventHandler watch([excluded](core::TComEvent& e) {
      core::PassEvent(e);
      if (excluded) *excluded = e.DataAs<ui::TRecordDoubleEvent>()->ExcludedFields;
    });
    // The handler is installed for the whole application and holds the caller's pointer, so it is
    // removed again right after the command. Otherwise a later copy would write through a pointer
    // that may no longer be valid.
    core::InstallAppEventHandler(ui::evRecordDoubleExcludedFields, watch);
    // The callback runs while the card is open, the only time the copy can be inspected. Answering
    // with mrCancel then discards the copy, so the tests can look for an untouched source.
    port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                    ui::TDataSet* copy = dynamic_cast<ui::tCommonViewEditForm&>(form).DataSet();
                    ASSERT_EQ(copy->State(), ui::dsInsert);
                    check(*copy);
                  }));
    ui::PerformRowCommand(source, ui::rcCopy);
    core::RemoveAppEventHandler(ui::evRecordDoubleExcludedFields, watch);
    // The check function runs only from the scripted card. Without this line a card that never
    // opened would leave the copy unchecked and the test still passing.
    EXPECT_EQ(port_->Problems(), "");
  }
  // Reads the value with plain SQL, past any dataset, so a change that reached the database cannot
  // hide behind values held in memory. The names are quoted because some contain spaces or dots,
  // such as "N регистр".
  std::string Stored(const std::string& table, const std::string& field, const std::string& key, std::int64_t id) {
    auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    return Scalar("SELECT " + quoted(qel_test::NativeField(table, field)) + " FROM " +
                  quoted(qel_test::NativeTable(table)) + " WHERE " + quoted(qel_test::NativeField(table, key)) + " = " +
                  std::to_string(id));
  }

  // Members are destroyed in reverse order, so having the datasets declared first means that the
  // cards go before the data they show.
  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

// The time of day a time field holds.
core::TDateTime TimeOfField(const ui::TField& field) { return core::TimeOf(field.AsDateTime()); }
// Date-times count in days, so a second is 1/86400. Times are compared within this tolerance
// because 10:00, for example, is 10/24 of a day and has no exact binary value.
constexpr double kSecond = 1.0 / 86400;

// Returns null when the controller has no preset for the field. That tells a missing rule from a
// rule that yields null, which the field's value alone cannot do.
const ui::TFieldPreset* FindPreset(const ui::TDataSetRecordController& controller, const std::string& field) {
  for (const ui::TFieldPreset& preset : controller.Presets())
    if (preset.FieldName == field) return &preset;
  return nullptr;
}

// ---- presets by the card the user came from

TEST_F(RecordPresets, ADistrictTakesItsBelongingFromTheCardOpenedLast) {
  struct Case {
    const char* name;
    std::vector<const char*> cards;  // opened in this order
    core::Variant belonging;
  };
  // The last two-card cases use the same pair in opposite order: address then person gives 4,
  // person then address gives 2. So it is the card opened last that decides, not a fixed rank
  // between the tables.
  const std::vector<Case> cases = {
      {"no card", {}, core::Variant::Null()},
      {"address card", {"O_ADRESS"}, core::Variant(2)},
      {"person card", {"OBJECT_PERSON"}, core::Variant(4)},
      {"a person card over an address card", {"O_ADRESS", "OBJECT_PERSON"}, core::Variant(4)},
      {"an address card over a person card", {"OBJECT_PERSON", "O_ADRESS"}, core::Variant(2)},
      {"a card of no context", {"SU_ADM"}, core::Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has to start with no card open, or the previous case's card would still supply the
    // context. Cards are closed before their datasets are freed.
    cards_.clear();
    datasets_.clear();
    // The person is opened on a given object by its code, while for the other tables the dataset
    // as opened is enough.
    for (const char* table : c.cards)
      OpenCard(std::string(table) == "OBJECT_PERSON" ? OpenOn(table, qel_test::kPersonObject) : Open(table));
    std::unique_ptr<ui::TDataSet> district = NewRecord("SLOVO1");
    const ui::TField& belonging = district->FieldByName("КодПринАдр");
    if (c.belonging.IsNull()) {
      EXPECT_TRUE(belonging.IsNull());
      // A null field could also come from a preset with a null value, so the absence of the preset
      // itself is checked.
      EXPECT_EQ(FindPreset(*ui::GetRecordController(district.get()), "КодПринАдр"), nullptr);
    } else {
      EXPECT_EQ(belonging.AsInteger(), c.belonging.AsInt64());
      // The belonging holds for a copied record as well.
      const ui::TFieldPreset* preset = FindPreset(*ui::GetRecordController(district.get()), "КодПринАдр");
      ASSERT_NE(preset, nullptr);
      EXPECT_EQ(preset->Kind, ui::fpkAlways);
      EXPECT_TRUE(preset->OnCopy);
      EXPECT_TRUE(preset->OnInsert);
    }
    district->Cancel();
  }
}

TEST_F(RecordPresets, ADetentionIsRegisteredTodayAndItsGroundsAreNotCheckedOnInsert) {
  std::unique_ptr<ui::TDataSet> detention = NewRecord("DETENREG");
  ui::TDataSetRecordController& controller = *ui::GetRecordController(detention.get());
  EXPECT_EQ(detention->FieldByName("ДатаРегист").AsDateTime(), kToday);
  EXPECT_FALSE(controller.IsFieldEnabled("ДатаРегист"));  // the date belongs to the register

  struct Case {
    const char* field;
    bool validated;
    bool handled;
  };
  for (const Case& c : {Case{"КодОсЗадрж", false, true}, Case{"КодЛица", true, false}}) {
    // The answer starts as true, so a false for "КодОсЗадрж" can only have been written by a
    // handler. For "КодЛица" the event stays unhandled and the true is simply what was put in.
    ui::TFieldQuestion question{&detention->FieldByName(c.field), true};
    EXPECT_EQ(core::SendEvent(&controller, ui::evNeedValidateFieldForInsert, &question), c.handled) << c.field;
    EXPECT_EQ(question.Answer, c.validated) << c.field;
  }
  detention->Cancel();

  // Another table's controller keeps validating the field it may have of that name.
  std::unique_ptr<ui::TDataSet> protocol = NewRecord("SU_ADM");
  ui::TFieldQuestion question{&protocol->FieldByName("КодОМ"), true};
  EXPECT_FALSE(core::SendEvent(ui::GetRecordController(protocol.get()), ui::evNeedValidateFieldForInsert, &question));
  EXPECT_TRUE(question.Answer);
  protocol->Cancel();
}

TEST_F(RecordPresets, AWeaponCardFixesTheKindOfTheCardsShownInIt) {
  // A card of a weapon shows its control cards in a section; a new one there is a weapon's.
  OpenCard(Open("OBJECT_WEAPON"));
  // The section is added under the card's root so that the dataset in it counts as shown inside
  // the weapon card. That placement is what differs from the free-standing dataset at the end of
  // the test.
  auto* section = cards_.back()->Root().Add(std::make_unique<ui::TSection_Browser>("Section_KartOr"));
  // The section takes over the dataset, which is why it is reached through the section from here
  // on.
  section->SetDataSet(Open("KART_OR"));
  ui::TDataSet& inCard = *section->DataSet();
  ui::CreateRecordController(inCard);
  inCard.Insert();
  // The preset value and the locked field go together: inside a weapon card the kind is 1 and the
  // user cannot change it.
  EXPECT_EQ(inCard.FieldByName("КодТипаУч").AsInteger(), 1);
  EXPECT_FALSE(ui::GetRecordController(&inCard)->IsFieldEnabled("КодТипаУч"));
  // The insert is cancelled while the card that owns the section is still open.
  inCard.Cancel();
  // The same table outside the card is free.
  std::unique_ptr<ui::TDataSet> alone = NewRecord("KART_OR");
  EXPECT_TRUE(alone->FieldByName("КодТипаУч").IsNull());
  EXPECT_TRUE(ui::GetRecordController(alone.get())->IsFieldEnabled("КодТипаУч"));
  alone->Cancel();
}

TEST_F(RecordPresets, ARulingNamesTheChiefOfTheProjectWhenTheProjectHasOne) {
  // This record is made before the project has a chief, and both fields must stay null instead of
  // receiving empty text or 0.
  std::unique_ptr<ui::TDataSet> unset = NewRecord("ADM_DIR");
  EXPECT_TRUE(unset->FieldByName("ОпрПринял").IsNull());
  EXPECT_TRUE(unset->FieldByName("ВынесОпр").IsNull());
  unset->Cancel();
  // The defaults are set between the two records, so the second one shows that they are read when
  // a record is made and not once per session.
  dataschema::SetConfigDefault("НачРОВД", core::Variant(std::string("Петров П. П.")));
  dataschema::SetConfigDefault("СотрНачРОВД", core::Variant(std::int64_t{601}));
  std::unique_ptr<ui::TDataSet> ruling = NewRecord("ADM_DIR");
  EXPECT_EQ(ruling->FieldByName("ОпрПринял").AsString(), "Петров П. П.");
  EXPECT_EQ(ruling->FieldByName("ВынесОпр").AsString(), "601");
  ruling->Cancel();
}

TEST_F(RecordPresets, AnAccountingObjectStartsOpenToAll) {
  std::unique_ptr<ui::TDataSet> person = NewRecord("OBJECT_PERSON");
  EXPECT_EQ(person->FieldByName("КатгДоступ").AsInteger(), 0);
  person->Cancel();
  // A plain table of the same field gets no such preset.
  std::unique_ptr<ui::TDataSet> persons = NewRecord("O_LICO");
  // The preset is looked up directly because an empty field would not show whether a rule exists
  // for the plain table.
  EXPECT_EQ(FindPreset(*ui::GetRecordController(persons.get()), "КатгДоступ"), nullptr);
  persons->Cancel();
}

TEST_F(RecordPresets, TheEmployeeOfTheSignedInUser) {
  core::Variant employee;
  // The lookup reports success separately from the value, so the code is compared only once an
  // employee has been found for the user.
  ASSERT_TRUE(qel::TryGetEmployeeCodeOfUser(Connection(), employee));
  EXPECT_EQ(employee.AsInt64(), qel_test::TRegionFixture{}.EmployeeCode);
}

// ---- prevention records

TEST_F(RecordPresets, APreventionCheckTakesItsDateTimeAndEmployeeFromThePairedMeasure) {
  const qel_test::TRegionFixture region;
  // A time field is stored on 1899-12-30, which is day zero of the date-time count, so only the
  // fraction of the day is left: 14:30 is about 0.604.
  auto time = [](const char* hhmmss) { return SqlText(std::string("1899-12-30 ") + hhmmss); };
  // Employee 777 is placed in subdivision 12, and the PROFADR row below names no subdivision. A 12
  // in the paired check must therefore have been looked up through the employee.
  Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(777)}, {"КодОМ", SqlCode("0101")}, {"КодПодразд", SqlInt(12)}}));
  Exec(InsertSql("PROFADR", {{"id_PRFADR", SqlInt(1)},
                             {"ДатаПровер", SqlDate("2026-03-05")},
                             {"ВремяПров.", time("14:30:00")},
                             {"КодСотрудн", SqlInt(777)}}));
  Exec(InsertSql("PROFWORK", {{"id_PRFWORK", SqlInt(2)},
                              {"ДатаПровер", SqlDate("2026-03-06")},
                              {"ВремяПров.", time("09:15:00")},
                              {"КодСотрудн", SqlInt(777)}}));
  // Joins measure 2 with address check 1. The two have different dates and times, 5 March 14:30
  // for the check and 6 March 09:15 for the measure, so a value taken from the wrong side is
  // visible.
  Exec(InsertSql("PRA_L_A", {{"id_PRW_LA", SqlInt(3)}, {"id_PRFWORK", SqlInt(2)}, {"id_PRFADR", SqlInt(1)}}));

  // Outside a pairing card: the signed-in user's employee checks now.
  std::unique_ptr<ui::TDataSet> measure = NewRecord("PROFWORK");
  EXPECT_EQ(measure->FieldByName("КодПрофМер").AsInteger(), 1);
  EXPECT_EQ(measure->FieldByName("КодСотрудн").AsInteger(), region.EmployeeCode);
  // Outside the pairing card the measure gets an employee but no date. The date asserted further
  // down can then only come from the paired check.
  EXPECT_TRUE(measure->FieldByName("ДатаПровер").IsNull());
  measure->Cancel();
  std::unique_ptr<ui::TDataSet> check = NewRecord("PROFADR");
  EXPECT_NEAR(TimeOfField(check->FieldByName("ВремяПров.")), core::EncodeTime(10, 0, 0), kSecond);
  EXPECT_EQ(check->FieldByName("КодСотрудн").AsInteger(), region.EmployeeCode);
  EXPECT_EQ(check->FieldByName("КодПодразд").AsInteger(), region.ActivityLine);
  EXPECT_EQ(check->FieldByName("КодМерАдр").AsInteger(), 1);
  check->Cancel();

  // Inside the card that pairs a person measure with an address check, each takes the
  // other's date, time and employee (and the address check that employee's subdivision).
  std::unique_ptr<ui::TDataSet> pairs = Open("PRA_L_A");
  // The row is verified before the dataset is handed to the card, as the unique_ptr is empty after
  // the move.
  ASSERT_EQ(pairs->FieldByName("id_PRW_LA").AsInteger(), 3);
  OpenCard(std::move(pairs));
  // Adds a section to the card opened last, so it may be called only after OpenCard. The returned
  // reference points to a dataset owned by that section and lives no longer than the card.
  auto inCard = [&](const char* table) -> ui::TDataSet& {
    auto* section = cards_.back()->Root().Add(std::make_unique<ui::TSection_Browser>(std::string("Section_") + table));
    section->SetDataSet(Open(table));
    ui::TDataSet& data = *section->DataSet();
    ui::CreateRecordController(data);
    data.Insert();
    return data;
  };
  ui::TDataSet& pairedMeasure = inCard("PROFWORK");
  // The new measure shows the address check's 5 March and 14:30, not the 6 March and 09:15 of the
  // measure already stored in the pair.
  EXPECT_EQ(pairedMeasure.FieldByName("ДатаПровер").AsDateTime(), core::EncodeDate(2026, 3, 5));
  EXPECT_NEAR(TimeOfField(pairedMeasure.FieldByName("ВремяПров.")), core::EncodeTime(14, 30, 0), kSecond);
  EXPECT_EQ(pairedMeasure.FieldByName("КодСотрудн").AsInteger(), 777);
  pairedMeasure.Cancel();
  ui::TDataSet& pairedCheck = inCard("PROFADR");
  // The same rule the other way round: the new address check takes the stored measure's 6 March
  // and 09:15.
  EXPECT_EQ(pairedCheck.FieldByName("ДатаПровер").AsDateTime(), core::EncodeDate(2026, 3, 6));
  EXPECT_NEAR(TimeOfField(pairedCheck.FieldByName("ВремяПров.")), core::EncodeTime(9, 15, 0), kSecond);
  EXPECT_EQ(pairedCheck.FieldByName("КодСотрудн").AsInteger(), 777);
  EXPECT_EQ(pairedCheck.FieldByName("КодПодразд").AsInteger(), 12);
  pairedCheck.Cancel();

  std::unique_ptr<ui::TDataSet> recommendation = NewRecord("PRA_REC");
  EXPECT_EQ(recommendation->FieldByName("ДатаРеком.").AsDateTime(), kToday);
  recommendation->Cancel();
}

// ---- defaults of new objects

TEST_F(RecordPresets, ANewEventStartsInTheJournalOfToday) {
  // Both settings are tried in one session. The journal, the message date and the card's own
  // preset must hold in either pass, while the reason and the registration date depend on the duty
  // service.
  for (bool dutyService : {false, true}) {
    SCOPED_TRACE(dutyService ? "02 duty service" : "no duty service");
    dataschema::SetConfigDefault("РаботаВ02", dutyService);
    std::unique_ptr<ui::TDataSet> event = NewRecord("OBJECT_EVENT");
    EXPECT_EQ(event->FieldByName("Журнал").AsInteger(), 2);
    EXPECT_EQ(event->FieldByName("ДатаСообщ").AsDateTime(), kToday);
    EXPECT_EQ(event->FieldByName("КодКв6глУК").AsInteger(), 1);  // the card's own preset
    if (dutyService) {
      EXPECT_EQ(event->FieldByName("КодПричЗап").AsInteger(), 10);
      EXPECT_EQ(event->FieldByName("ДатаРегист").AsDateTime(), kToday);
    } else {
      // The second pass sets these two fields, so their being null here shows that the rule
      // depends on the setting and is not a general preset.
      EXPECT_TRUE(event->FieldByName("КодПричЗап").IsNull());
      EXPECT_TRUE(event->FieldByName("ДатаРегист").IsNull());
    }
    event->Cancel();
  }
}

TEST_F(RecordPresets, ANewPersonTakesTheProjectNationalityWhenItIsSet) {
  // With no nationality in the project the field must stay null, so that an unset default does not
  // become code 0.
  std::unique_ptr<ui::TDataSet> unset = NewRecord("OBJECT_PERSON");
  EXPECT_TRUE(unset->FieldByName("КодНацион.").IsNull());
  unset->Cancel();
  dataschema::SetConfigDefault("Лицо.Нац.", core::Variant(std::int64_t{12}));
  std::unique_ptr<ui::TDataSet> person = NewRecord("OBJECT_PERSON");
  EXPECT_EQ(person->FieldByName("КодНацион.").AsInteger(), 12);
  person->Cancel();
}

TEST_F(RecordPresets, TheRegionOfTheProjectSubjectIsReadOncePerSubject) {
  const qel_test::TRegionFixture region;
  EXPECT_TRUE(qel::GetDefaultSubjectRegionCode(Connection()).IsEmptyOrNull());  // no subject
  dataschema::SetConfigDefault("Субъект", core::Variant(region.RegionAOID));
  EXPECT_EQ(qel::GetDefaultSubjectRegionCode(Connection()).AsInt64(), 16);
  // A second house passport of the session gets the same code without a new read.
  Exec(qel_test::UpdateSql("SLOVO3", {{"КодОбласти", SqlInt(17)}}, "AOID", SqlText(region.RegionAOID)));
  // The row now says 17, yet the answer is still 16, so the code came from what was remembered for
  // the subject. A change of the region's row is not noticed while the subject stays the same.
  EXPECT_EQ(qel::GetDefaultSubjectRegionCode(Connection()).AsInt64(), 16);
  // Another subject is read anew; one without a row gives none.
  dataschema::SetConfigDefault("Субъект", core::Variant(std::string("no-such-subject")));
  EXPECT_TRUE(qel::GetDefaultSubjectRegionCode(Connection()).IsEmptyOrNull());
  dataschema::SetConfigDefault("Субъект", core::Variant(region.RegionAOID));
  // Returning to the first subject gives 17 and not the earlier 16, so only the latest subject's
  // code is remembered and each change of subject leads to a new read.
  EXPECT_EQ(qel::GetDefaultSubjectRegionCode(Connection()).AsInt64(), 17);
}

// ---- copies

TEST_F(RecordPresets, ACopiedEventLosesItsNumbersAndDecisionsTheSourceKeepsThem) {
  // The provider names only "КодРешения". "ПоследнРеш" must be null in the copy as well, although
  // this list does not mention it.
  qel::SetDecisionFieldListProvider([](ui::TDravoConnection&) { return std::vector<std::string>{"КодРешения"}; });
  std::unique_ptr<ui::TDataSet> events = OpenOn("OBJECT_EVENT", kEvent);
  CopyInCard(*events, kEventCaption, [](ui::TDataSet& copy) {
    for (const char* field : {"N в ПОМ", "ЕдНомСоб", "ПоследнРеш", "КодРешения"})
      EXPECT_TRUE(copy.FieldByName(field).IsNull()) << field;
    // The event card takes a number of its own for the copy.
    EXPECT_NE(copy.FieldByName("N регистр").AsString(), "1234");
    EXPECT_EQ(copy.FieldByName("ДатаСоверш").AsDateTime(), core::EncodeDate(2026, 3, 1));  // the rest is copied
  });
  // The source record keeps everything, in the dataset and in the database.
  EXPECT_EQ(events->State(), ui::dsBrowse);
  EXPECT_EQ(events->FieldByName("N регистр").AsString(), "1234");
  EXPECT_EQ(events->FieldByName("КодРешения").AsInteger(), 5);
  // The database is asked too, because a clearing step that was saved by mistake would not show in
  // a dataset still holding the old values.
  EXPECT_EQ(Stored("O_SOBIT", "N регистр", "КодСобытия", kEvent), "1234");
  EXPECT_EQ(Stored("O_SOBIT", "ЕдНомСоб", "КодСобытия", kEvent), "E-1");

  // Without the provider the event card still clears the decision it mirrors; the numbers go
  // all the same.
  qel::SetDecisionFieldListProvider(nullptr);
  // The same copy is made again with the provider gone, so any difference between the passes can
  // come only from the provider.
  CopyInCard(*events, kEventCaption, [](ui::TDataSet& copy) {
    EXPECT_TRUE(copy.FieldByName("КодРешения").IsNull());
    EXPECT_NE(copy.FieldByName("N регистр").AsString(), "1234");
  });
}

TEST_F(RecordPresets, ACopiedProtocolLeavesOutItsStampsAndClearsItsNumbers) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  std::vector<std::string> excluded;
  CopyInCard(
      *protocols, kProtocolCaption,
      [](ui::TDataSet& copy) {
        // These fields end up null in two ways. The two stamps are in the excluded list checked
        // below, while the journal, "УИН" and "КБК" are not in it and are cleared separately.
        for (const char* field : {"ЮК_ДатИзм", "ГМП_ОтвИзм", "КодЖурнала", "УИН", "КБК", "КодАдмНар."})
          EXPECT_TRUE(copy.FieldByName(field).IsNull()) << field;
        EXPECT_EQ(copy.FieldByName("АдмУчасток").AsInteger(), 4);
        // The department is a service field: the copy's comes from its presets or its save.
        EXPECT_TRUE(copy.FieldByName("КодОМ").IsNull());
      },
      &excluded);
  // The whole vector is compared, so order counts as well as content. Four of the six stamps have
  // no seeded value, and only this list shows that they are left out.
  EXPECT_EQ(excluded,
            (std::vector<std::string>{"ЮК_ДатИзм", "ЮК_ВрИзм", "ЮК_ОтвИзм", "ГМП_ДатИзм", "ГМП_ВрИзм", "ГМП_ОтвИзм"}));
  EXPECT_EQ(protocols->FieldByName("УИН").AsString(), "18810000000000000017");
  EXPECT_EQ(protocols->FieldByName("КодЖурнала").AsInteger(), 3);
  EXPECT_EQ(Stored("SU_ADM", "КБК", "КодАдмНар.", kProtocol), "18811601123010001140");

  // A district's copy loses its federal address id and excludes nothing; its belonging is
  // a service field, not copied, so the copy takes it from the address card's preset.
  // Address lists change only inside a card that owns addresses: the copy is made over one.
  OpenCard(Open("O_ADRESS"));
  std::unique_ptr<ui::TDataSet> districts = Open("SLOVO1");
  CopyInCard(
      *districts, kDistrictCaption,
      [](ui::TDataSet& copy) {
        EXPECT_TRUE(copy.FieldByName("AOID").IsNull());
        // The district itself stores 3 and the open address card presets 2, so 2 here proves that
        // the value was preset and not copied.
        EXPECT_EQ(copy.FieldByName("КодПринАдр").AsInteger(), 2);
        EXPECT_EQ(copy.FieldByName("НазвРайона").AsString(), "Ленинский");
      },
      &excluded);
  // The vector still held the protocol's six names before this copy. The handler replaces its
  // whole content, so an empty vector means that the event arrived with an empty list.
  EXPECT_TRUE(excluded.empty());
  EXPECT_EQ(districts->FieldByName("AOID").AsString(), "a-1");
  EXPECT_EQ(districts->FieldByName("КодПринАдр").AsInteger(), 3);
}

TEST_F(RecordPresets, ProtocolsAndCuttingsSwitchTheControllerOptionOn) {
  struct Case {
    const char* table;
    bool option;
  };
  // The district is the counterexample: without it, a controller that had the option on by default
  // would pass unnoticed.
  for (const Case& c : {Case{"SU_ADM", true}, Case{"RIFLING", true}, Case{"SLOVO1", false}}) {
    std::unique_ptr<ui::TDataSet> data = Open(c.table);
    EXPECT_EQ(ui::CreateRecordController(*data).Option(), c.option) << c.table;
  }
}

// ---- service fields and derived objects

TEST_F(RecordPresets, ServiceFieldsByTable) {
  struct Case {
    const char* table;
    std::vector<std::string> fields;
  };
  // The lists are compared in order. "S_OKRAS" covers a table with no service fields, for which an
  // empty list is expected.
  const std::vector<Case> cases = {
      {"O_LICO", {"КодОбъекта", "ТекущПреб."}},
      {"A_OBJEKT", {"КодОМ", "КодОбъекта", "КатгОбъект"}},
      {"SU_ADM", {"КодОМ"}},
      {"SLOVO1", {"КодПринАдр"}},
      {"S_OKRAS", {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TDataSet> data = Open(c.table);
    EXPECT_EQ(ui::CollectServiceFields(*data), c.fields) << c.table;
  }
}

TEST_F(RecordPresets, ADerivedObjectTakesOnlyTheIdentityItLacks) {
  // A relations browser's dataset makes a dataset of its own for the card of a row.
  std::unique_ptr<ui::TDataSet> relations = Open("A_RELAT");
  // Four attributes cover the four outcomes: one that the derived dataset already has, one that it
  // lacks, one that is null and one that does not belong to the identity.
  relations->set_Attr("VERDYQFY", core::Variant(1));
  relations->set_Attr("750U3JEGR", core::Variant(std::string("O_SOBIT")));
  relations->set_Attr("DJQG8KDMK", core::Variant::Null());
  relations->set_Attr("OTHERATTR", core::Variant(3));
  // The event carries both an owner and a plain pointer. Owned keeps the new dataset alive while
  // Result names the dataset to use, so the two have to be set together.
  core::TEventHandler make([this](core::TComEvent& e) {
    auto* data = e.DataAs<ui::TCreateRowCommandDataSetEvent>();
    data->Owned = Open("A_RELAT");
    // This value is set before the dataset is announced as derived, so a 2 in the card shows that
    // the source's 1 did not overwrite it.
    data->Owned->set_Attr("VERDYQFY", core::Variant(2));
    data->Result = data->Owned.get();
  });
  core::InstallEventHandler(relations.get(), ui::evCreateRowCommandDataSet, make);
  port_->Expect(ui::TPromptKind::ModalForm, kRelationCaption,
                ui::TScriptedAnswer::Form(ui::mrCancel, [&](ui::TForm& form) {
                  ui::TDataSet& derived = *dynamic_cast<ui::tCommonViewEditForm&>(form).DataSet();
                  // If the card used the browser's own dataset, the attribute checks below would
                  // be reading the source itself.
                  ASSERT_NE(&derived, relations.get());
                  EXPECT_EQ(derived.get_Attr("VERDYQFY").AsInt64(), 2);  // its own value stays
                  EXPECT_EQ(derived.get_Attr("750U3JEGR").AsString(), "O_SOBIT");
                  EXPECT_FALSE(derived.HasAttr("DJQG8KDMK"));
                  EXPECT_FALSE(derived.HasAttr("OTHERATTR"));  // not an identity attribute
                }));
  ui::PerformRowCommand(*relations, ui::rcView);
  // The handler is taken off explicitly once the command is done, so the dataset does not go on
  // making rows' datasets through it.
  core::RemoveEventHandler(relations.get(), ui::evCreateRowCommandDataSet, make);
  EXPECT_EQ(port_->Problems(), "");

  // An object announced as derived from itself changes nothing.
  core::TWBaseClass source;
  source.set_Attr("VERDYQFY", core::Variant(1));
  ui::AnnounceDerivedObject(source, source);
  EXPECT_EQ(source.get_Attr("VERDYQFY").AsInt64(), 1);
}

}  // namespace
