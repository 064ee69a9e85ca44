// Presets of new records, the defaults of new objects, what a copied record leaves behind,
// service fields and a derived object's identity attributes, on the system's database
// through the library's own start-up (fixed clock 10.03.2026 10:00).
#include "qel/core/recordpresets.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlCode;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

constexpr const char* kPersonFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";
constexpr const char* kWeaponFrame = "{44E80A69-1F11-4E39-866B-594BD9982D62}";
// The address and the event use one number both as their own key and as КодОбъекта, so
// OpenOn("OBJECT_EVENT", kEvent) can find the event by its object code. The protocol gets no
// A_OBJEKT row.
constexpr std::int64_t kAddress = 301;
constexpr std::int64_t kEvent = 401;
constexpr std::int64_t kProtocol = 501;
// This is the fixed clock's date without its 10:00. Date fields are compared with it for equality,
// so they have to hold the bare date.
const core::TDateTime kToday = core::EncodeDate(2026, 3, 10);

// Shared fixture: it seeds the rows the tests read, keeps opened cards alive for the length of a
// test and puts session-wide settings back afterwards. The tests that set project defaults or the
// decision field provider rely on TearDown to undo them.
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
    // The copy test needs a value in each number and decision field here, because a null in the
    // copy proves nothing if the source was null too. ДатаСоверш is the control that must survive
    // the copy.
    Exec(InsertSql("O_SOBIT", {{"КодСобытия", SqlInt(kEvent)},
                               {"КодОбъекта", SqlInt(kEvent)},
                               {"N регистр", SqlText("1234")},
                               {"N в ПОМ", SqlText("77")},
                               {"ЕдНомСоб", SqlText("E-1")},
                               {"КодРешения", SqlInt(5)},
                               {"ПоследнРеш", SqlInt(9)},
                               {"ДатаСоверш", SqlDate("2026-03-01")}}));
    // Filled for the same reason: the two stamps are to be left out, КодЖурнала, УИН and КБК are
    // to end up empty, and АдмУчасток is an ordinary field that must carry over.
    Exec(InsertSql("SU_ADM", {{"КодАдмНар.", SqlInt(kProtocol)},
                              {"КодОМ", SqlCode("0101")},
                              {"КодЖурнала", SqlInt(3)},
                              {"УИН", SqlText("18810000000000000017")},
                              {"КБК", SqlText("18811601123010001140")},
                              {"ЮК_ДатИзм", SqlDate("2026-03-02")},
                              {"ГМП_ОтвИзм", SqlInt(7)},
                              {"АдмУчасток", SqlInt(4)}}));
    Exec(InsertSql("SLOVO1",
                   {{"КодРайона", SqlInt(10)}, {"AOID", SqlText("a-1")}, {"НазвРайона", SqlText("Ленинский")}}));
  }
  void SetUp() override {
    CardSession::SetUp();
    RegisterEmptyFrame(kPersonFrame);
    RegisterEmptyFrame(kWeaponFrame);
  }
  void TearDown() override {
    // Cards are closed while their datasets in datasets_ still exist, since each card was created
    // on a dataset it does not own.
    cards_.clear();
    // Project defaults are set through free functions and not through the fixture, so a value left
    // behind would reach the next test, for example a nationality of 12 where null is expected.
    for (const char* name : {"Субъект", "РаботаВ02", "Лицо.Нац.", "НачРОВД", "СотрНачРОВД", qel::kRegionCodeSubjectAttr,
                             qel::kRegionCodeAttr})
      dataschema::ClearConfigDefault(name);
    qel::SetDecisionFieldListProvider(nullptr);
    CardSession::TearDown();
  }

  // Opens a view card of the dataset; it stays open until the test ends.
  void OpenCard(std::unique_ptr<ui::TDataSet> data) {
    // The card gets the dataset by reference and raw pointer, so the dataset must outlive it. A
    // failed ASSERT below leaves only this helper, not the calling test.
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data, data.get(), {}, ui::rcView);
    ASSERT_NE(card, nullptr);
    cards_.push_back(std::move(card));
    // Moving the unique_ptr changes its owner but not the dataset's address, so the pointer given
    // to the card stays valid.
    datasets_.push_back(std::move(data));
  }
  // A new record of the table in a dataset with its record controller.
  std::unique_ptr<ui::TDataSet> NewRecord(const std::string& table) {
    std::unique_ptr<ui::TDataSet> data = Open(table);
    // The controller has to be in place before Insert, because the presets fill the record as it
    // starts. Callers end the insert with Cancel, so nothing is stored.
    ui::CreateRecordController(*data);
    data->Insert();
    return data;
  }
  // A copy of source's current record as the framework makes it: "G2LP038KB" goes out, and
  // its default copies every field the handlers did not exclude.
  std::unique_ptr<ui::TDataSet> Copy(ui::TDataSet& source, const std::string& table,
                                     std::vector<std::string>* excluded = nullptr) {
    // Unlike NewRecord, no record controller is created here, so what the copy holds is the work
    // of the event's handlers and the default below.
    std::unique_ptr<ui::TDataSet> copy = Open(table);
    copy->Insert();
    qel::TRecordDoubleEvent doubled{&source, copy.get(), {}};
    // The default captures doubled by reference and reads ExcludedFields only when it runs, so it
    // sees the names handlers have added by then. With ЮК_ДатИзм in the list, for instance, that
    // field is never written and stays null.
    core::SendEventEx(nullptr, qel::evRecordDoubleExcludedFields, &doubled, [&](core::TComEvent&) {
      for (int i = 0; i < source.FieldCount(); ++i) {
        const ui::TField& field = source.Fields(i);
        const auto& ex = doubled.ExcludedFields;
        if (std::find(ex.begin(), ex.end(), field.FieldName()) == ex.end())
          copy->FieldByName(field.FieldName()).set_Value(field.get_Value());
      }
    });
    // The caller's list is replaced, not extended, so one vector can serve several copies in a
    // row.
    if (excluded) *excluded = doubled.ExcludedFields;
    return copy;
  }

  std::vector<std::unique_ptr<ui::TDataSet>> datasets_;
  std::vector<std::unique_ptr<ui::tCommonViewEditForm>> cards_;
};

// Returns the first preset with that field name, or nullptr when the controller has none. Tests
// use the nullptr result to tell a missing preset from one that gives an empty value.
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
  // The two mixed cases hold the same cards in opposite order, which shows that the last one
  // opened decides: address then person gives 4, person then address gives 2. SU_ADM shows that an
  // open card alone is not enough.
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
    // Cards left from the previous case would count as the user's context, so each case starts
    // with none. They are cleared before the datasets they were created on.
    cards_.clear();
    datasets_.clear();
    // The name is wrapped in std::string so that the text is compared and not the pointers. The
    // person card is opened on a particular object, the other tables without one.
    for (const char* table : c.cards)
      OpenCard(std::string(table) == "OBJECT_PERSON" ? OpenOn(table, qel_test::kPersonObject) : Open(table));
    std::unique_ptr<ui::TDataSet> district = NewRecord("SLOVO1");
    const ui::TField& belonging = district->FieldByName("КодПринАдр");
    // Without a context the preset must be absent altogether; an empty field alone would also fit
    // a preset that yields null.
    if (c.belonging.IsNull()) {
      EXPECT_TRUE(belonging.IsNull());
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
  // The question starts with the answer true. For КодОсЗадрж a handler takes the event and turns
  // it to false; for КодЛица nobody handles it, SendEvent returns false and the initial true
  // stands.
  for (const Case& c : {Case{"КодОсЗадрж", false, true}, Case{"КодЛица", true, false}}) {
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
  // The card's root owns the section, so the pointer is good only while the card stays in cards_.
  auto* section = cards_.back()->Root().Add(std::make_unique<ui::TSection_Browser>("Section_KartOr"));
  section->SetDataSet(Open("KART_OR"));
  ui::TDataSet& inCard = *section->DataSet();
  // By now the dataset already belongs to the section in the weapon card. That place is what the
  // preset depends on: the same table opened alone further down gets no value, although the weapon
  // card is still open.
  ui::CreateRecordController(inCard);
  inCard.Insert();
  EXPECT_EQ(inCard.FieldByName("КодТипаУч").AsInteger(), 1);
  EXPECT_FALSE(ui::GetRecordController(&inCard)->IsFieldEnabled("КодТипаУч"));
  inCard.Cancel();
  // The same table outside the card is free.
  std::unique_ptr<ui::TDataSet> alone = NewRecord("KART_OR");
  EXPECT_TRUE(alone->FieldByName("КодТипаУч").IsNull());
  EXPECT_TRUE(ui::GetRecordController(alone.get())->IsFieldEnabled("КодТипаУч"));
  alone->Cancel();
}

TEST_F(RecordPresets, ARulingNamesTheChiefOfTheProjectWhenTheProjectHasOne) {
  std::unique_ptr<ui::TDataSet> unset = NewRecord("ADM_DIR");
  EXPECT_TRUE(unset->FieldByName("ОпрПринял").IsNull());
  EXPECT_TRUE(unset->FieldByName("ВынесОпр").IsNull());
  unset->Cancel();
  // The two defaults differ in type, a name as text and an employee code as a number. ВынесОпр is
  // read back as a string, so 601 is expected as "601".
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
  EXPECT_EQ(FindPreset(*ui::GetRecordController(persons.get()), "КатгДоступ"), nullptr);
  persons->Cancel();
}

TEST_F(RecordPresets, TheEmployeeOfTheSignedInUser) {
  core::Variant employee;
  // ASSERT stops the test here on failure, as employee holds no usable code unless the call
  // returns true.
  ASSERT_TRUE(qel::TryGetEmployeeCodeOfUser(Connection(), employee));
  EXPECT_EQ(employee.AsInt64(), qel_test::TRegionFixture{}.EmployeeCode);
}

// ---- defaults of new objects

TEST_F(RecordPresets, ANewEventStartsInTheJournalOfToday) {
  // Both states are set explicitly. Журнал, ДатаСообщ and КодКв6глУК must come out the same in
  // each, while КодПричЗап and ДатаРегист are filled only with the duty service on.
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
      EXPECT_TRUE(event->FieldByName("КодПричЗап").IsNull());
      EXPECT_TRUE(event->FieldByName("ДатаРегист").IsNull());
    }
    event->Cancel();
  }
}

TEST_F(RecordPresets, ANewPersonTakesTheProjectNationalityWhenItIsSet) {
  // With no project default the field must stay null, which also shows that the 12 below comes
  // from the setting.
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
  // The row now says 17, yet 16 is returned, because the code is remembered for as long as the
  // subject stays the same.
  EXPECT_EQ(qel::GetDefaultSubjectRegionCode(Connection()).AsInt64(), 16);
  // Another subject is read anew; one without a row gives none.
  dataschema::SetConfigDefault("Субъект", core::Variant(std::string("no-such-subject")));
  EXPECT_TRUE(qel::GetDefaultSubjectRegionCode(Connection()).IsEmptyOrNull());
  dataschema::SetConfigDefault("Субъект", core::Variant(region.RegionAOID));
  // Only the latest subject is remembered. Asking for another one dropped the 16, so coming back
  // to the first subject reads the row again and finds 17.
  EXPECT_EQ(qel::GetDefaultSubjectRegionCode(Connection()).AsInt64(), 17);
}

// ---- copies

TEST_F(RecordPresets, ACopiedEventLosesItsNumbersAndDecisionsTheSourceKeepsThem) {
  // The provider names the decision fields to drop from a copy. This stand-alone one ignores the
  // connection and names just КодРешения, which the second half of the test shows is kept when no
  // provider is set.
  qel::SetDecisionFieldListProvider([](ui::TDravoConnection&) { return std::vector<std::string>{"КодРешения"}; });
  std::unique_ptr<ui::TDataSet> source = OpenOn("OBJECT_EVENT", kEvent);
  std::unique_ptr<ui::TDataSet> copy = Copy(*source, "OBJECT_EVENT");
  // Checking the source as well proves that the handlers empty the copy and do not write to the
  // record being copied.
  for (const char* field : {"N регистр", "N в ПОМ", "ЕдНомСоб", "ПоследнРеш", "КодРешения"}) {
    EXPECT_TRUE(copy->FieldByName(field).IsNull()) << field;
    EXPECT_FALSE(source->FieldByName(field).IsNull()) << field;
  }
  EXPECT_EQ(copy->FieldByName("ДатаСоверш").AsDateTime(), core::EncodeDate(2026, 3, 1));  // the rest is copied
  copy->Cancel();

  // Without the incidents unit the decision stays on the copy; the numbers go all the same.
  qel::SetDecisionFieldListProvider(nullptr);
  std::unique_ptr<ui::TDataSet> plain = Copy(*source, "OBJECT_EVENT");
  EXPECT_EQ(plain->FieldByName("КодРешения").AsInteger(), 5);
  EXPECT_TRUE(plain->FieldByName("N регистр").IsNull());
  plain->Cancel();
}

TEST_F(RecordPresets, ACopiedProtocolLeavesOutItsStampsAndClearsItsNumbers) {
  std::unique_ptr<ui::TDataSet> source = Open("SU_ADM");
  std::vector<std::string> excluded;
  std::unique_ptr<ui::TDataSet> copy = Copy(*source, "SU_ADM", &excluded);
  // Vectors compare element by element, so the order in which the handlers add the names matters
  // too, not just the set.
  EXPECT_EQ(excluded,
            (std::vector<std::string>{"ЮК_ДатИзм", "ЮК_ВрИзм", "ЮК_ОтвИзм", "ГМП_ДатИзм", "ГМП_ВрИзм", "ГМП_ОтвИзм"}));
  // Two routes lead to null here. ЮК_ДатИзм and ГМП_ОтвИзм are excluded and never copied;
  // КодЖурнала, УИН and КБК are not in the excluded list, so the default copies them and they must
  // be cleared after it.
  for (const char* field : {"ЮК_ДатИзм", "ГМП_ОтвИзм", "КодЖурнала", "УИН", "КБК"})
    EXPECT_TRUE(copy->FieldByName(field).IsNull()) << field;
  EXPECT_EQ(source->FieldByName("УИН").AsString(), "18810000000000000017");
  EXPECT_EQ(source->FieldByName("КодЖурнала").AsInteger(), 3);
  EXPECT_EQ(copy->FieldByName("АдмУчасток").AsInteger(), 4);
  copy->Cancel();

  // A district's copy loses its federal address id and excludes nothing.
  std::unique_ptr<ui::TDataSet> district = Open("SLOVO1");
  // The list still holds the protocol's six names at this point; Copy overwrites it, so the empty
  // result belongs to the district.
  std::unique_ptr<ui::TDataSet> districtCopy = Copy(*district, "SLOVO1", &excluded);
  EXPECT_TRUE(excluded.empty());
  EXPECT_TRUE(districtCopy->FieldByName("AOID").IsNull());
  EXPECT_EQ(districtCopy->FieldByName("НазвРайона").AsString(), "Ленинский");
  EXPECT_EQ(district->FieldByName("AOID").AsString(), "a-1");
  districtCopy->Cancel();
}

// ---- service fields and derived objects

TEST_F(RecordPresets, ServiceFieldsByTable) {
  struct Case {
    const char* table;
    std::vector<std::string> fields;
  };
  // The expected order is part of the check. S_OKRAS stands for a table without service fields,
  // where the list must stay empty.
  const std::vector<Case> cases = {
      {"O_LICO", {"КодОбъекта", "ТекущПреб."}},
      {"A_OBJEKT", {"КодОМ", "КодОбъекта", "КатгОбъект"}},
      {"SU_ADM", {"КодОМ"}},
      {"SLOVO1", {"КодПринАдр"}},
      {"S_OKRAS", {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ui::TDataSet> data = Open(c.table);
    // A new list for each table keeps names collected for one case out of the next.
    std::vector<std::string> fields;
    qel::TCollectServiceFieldsData collect{data.get(), &fields};
    core::SendEvent(nullptr, qel::evCollectServiceFields, &collect);
    EXPECT_EQ(fields, c.fields) << c.table;
  }
}

TEST_F(RecordPresets, ADerivedObjectTakesOnlyTheIdentityItLacks) {
  core::TWBaseClass source;
  core::TWBaseClass derived;
  // Each attribute tests one rule: VERDYQFY is on both objects, 750U3JEGR only on the source,
  // DJQG8KDMK is null on the source, and OTHERATTR is outside the identity set.
  source.set_Attr("VERDYQFY", core::Variant(1));
  source.set_Attr("750U3JEGR", core::Variant(std::string("origin")));
  source.set_Attr("DJQG8KDMK", core::Variant::Null());
  source.set_Attr("OTHERATTR", core::Variant(3));
  derived.set_Attr("VERDYQFY", core::Variant(2));
  qel::TObjectDerivedData data{&source, &derived};
  core::SendEvent(nullptr, qel::evObjectDerived, &data);
  EXPECT_EQ(derived.get_Attr("VERDYQFY").AsInt64(), 2);  // its own value stays
  EXPECT_EQ(derived.get_Attr("750U3JEGR").AsString(), "origin");
  // A null on the source is not handed over: the derived object must not even gain the attribute
  // with an empty value.
  EXPECT_FALSE(derived.HasAttr("DJQG8KDMK"));
  EXPECT_FALSE(derived.HasAttr("OTHERATTR"));  // not an identity attribute

  // An object derived from itself changes nothing.
  qel::TObjectDerivedData self{&source, &source};
  core::SendEvent(nullptr, qel::evObjectDerived, &self);
  EXPECT_EQ(source.get_Attr("VERDYQFY").AsInt64(), 1);
}

}  // namespace
