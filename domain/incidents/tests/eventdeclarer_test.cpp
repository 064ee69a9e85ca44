// The declarer of the event card: panels by the category's algorithm, clearing on a
// category edit, filling from the linked person, organisation or employee, the anonymous
// causes, the category preset from the cause, the cause list by the form of receipt, the
// representative's message and the relation sections that post the declarer first.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "event_card_session.h"
#include "qel/incidents/eventdeclarer.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/field.h"
#include "ui/objectchoice.h"
#include "ui/objectdescription.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace {

using incidents_test::InsertSql;
using incidents_test::kLastYearEvent;
using incidents_test::kOwnEvent;
using incidents_test::SqlCode;
using incidents_test::SqlInt;
using incidents_test::SqlText;

// Categories 10..13 of algorithms 4, 5, 6 and 0; 14 has no S_APPLIC row.
constexpr int kCategoryPerson = 10, kCategoryOrganization = 11, kCategoryEmployee = 12, kCategoryOther = 13,
              kCategoryUnknown = 14;
// Causes: 1 of form 1 implying the organisation category, 2 of every form, 3 of form 2, 7 anonymous.
constexpr int kCauseOrganization = 1, kCauseAnyForm = 2, kCauseForm2 = 3, kCauseAnonymous = 7;
constexpr std::int64_t kDeclarerPerson = 301, kDeclarerOrganization = 401, kEmployeeElsewhere = 502;

// Three links and four texts. The card treats them as one group: a change of category or an
// anonymous cause must empty them together.
const char* const kSevenDeclarerFields[] = {"ЗаявитЛицо", "ЗаявитОргн", "СотрудЗаяв", "Заявитель",
                                            "Имя",        "Отчество",   "РаботаЗаяв"};

// The suite runs once for each route, so the declarer rules are held to the same results on both.
// Route() passes the parameter to the base session, and the test bodies need not mention it.
class EventDeclarer : public incidents_test::EventCardSession, public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
  void SeedMore() override {
    for (auto [category, algorithm] : {std::pair{kCategoryPerson, 4}, {kCategoryOrganization, 5},
                                       {kCategoryEmployee, 6}, {kCategoryOther, 2}})
      Exec(InsertSql("S_APPLIC", {{"КодКтгЗаяв", SqlInt(category)}, {"КодАлг.", SqlInt(algorithm)}}));
    Exec(InsertSql("SPR084", {{"КодПричЗап", SqlInt(kCauseOrganization)},
                              {"КодФормПос", SqlInt(1)},
                              {"КодКтгЗаяв", SqlInt(kCategoryOrganization)}}));
    // With no form given, this cause is offered under every form of receipt. It also names no
    // category, so setting it presets nothing, and NewEvent relies on that.
    Exec(InsertSql("SPR084", {{"КодПричЗап", SqlInt(kCauseAnyForm)}}));
    Exec(InsertSql("SPR084", {{"КодПричЗап", SqlInt(kCauseForm2)}, {"КодФормПос", SqlInt(2)}}));
    Exec(InsertSql("SPR084", {{"КодПричЗап", SqlInt(kCauseAnonymous)}, {"КодФормПос", SqlInt(1)}}));
    // Membership of group 202 is what marks a cause as anonymous; its row in SPR084 alone looks
    // like that of an ordinary cause of form 1.
    Exec(InsertSql("GR_SP084", {{"ГруппаЗап", SqlInt(202)}, {"КодПричЗап", SqlInt(kCauseAnonymous)}}));
    // The relation types the server's event trigger writes for the declarer: the person and
    // the organisation to the event (group 222), the person to the organisation.
    for (auto [type, name, from, to] : {std::tuple{5326, "Заявитель", 1, 2}, {5327, "Заявитель (организация)", 2, 4},
                                        {5513, "Представитель", 1, 4}})
      Exec(InsertSql("SPR045", {{"ТипСвязи", SqlInt(type)},
                                {"НазвСвязи", qel_test::SqlText(name)},
                                {"Откуда", SqlInt(from)},
                                {"Куда", SqlInt(to)}}));
    for (int type : {5326, 5327}) Exec(InsertSql("GR_RELAT", {{"ГрСвязей", SqlInt(222)}, {"ТипСвязи", SqlInt(type)}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kDeclarerPerson)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(kDeclarerPerson)},
                              {"КодОбъекта", SqlInt(kDeclarerPerson)},
                              {"Фамилия", SqlText("Петров")},
                              {"Имя", SqlText("Пётр")},
                              {"Отчество", SqlText("Петрович")}}));
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(kDeclarerOrganization)}, {"КатгОбъект", SqlInt(4)}}));
    Exec(InsertSql("O_ORGANZ", {{"КодОрганиз", SqlInt(kDeclarerOrganization)},
                                {"КодОбъекта", SqlInt(kDeclarerOrganization)},
                                {"НазвОрганз", SqlText("ООО Ромашка")}}));
    Exec(qel_test::UpdateSql("SO_OPER", {{"ФИО опера", SqlText("Сидоров")}, {"Имя", SqlText("Иван")}}, "КодСотрудн",
                             "501"));
    // Department 0999 is the one without an S_OVD row, so this employee has a name to copy but no
    // department name.
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(kEmployeeElsewhere)},
                               {"КодОМ", SqlCode("0999")},
                               {"ФИО опера", SqlText("Кузнецов")}}));
    // The stored events' plots, which a save requires.
    for (std::int64_t event : {kOwnEvent, kLastYearEvent})
      Exec(InsertSql("OB_D_FAB", {{"КодОбъекта", SqlInt(event)}, {"Фабула", SqlText("Кража")}}));
    // Two stored events of other categories, for loads.
    Exec(qel_test::UpdateSql("O_SOBIT",
                             {{"КодКтгЗаяв", SqlInt(kCategoryPerson)}, {"Заявитель", SqlText("Иванов")},
                              {"КодПричЗап", SqlInt(kCauseAnyForm)}},
                             "КодСобытия", std::to_string(kOwnEvent)));
    // The two events differ in category, person against employee, so that scrolling from one to
    // the other has to switch the panel, and in surname, so that a declarer cleared by the load
    // would be noticed.
    Exec(qel_test::UpdateSql("O_SOBIT",
                             {{"КодКтгЗаяв", SqlInt(kCategoryEmployee)}, {"Заявитель", SqlText("Смирнов")},
                              {"КодПричЗап", SqlInt(kCauseAnyForm)}},
                             "КодСобытия", std::to_string(kLastYearEvent)));
  }
  // The result is a set, so a comparison with one name also proves that the other two panels are
  // hidden.
  static std::set<std::string> VisiblePanels(ui::tCommonViewEditForm& card) {
    std::set<std::string> visible;
    for (const char* name : {"FizLico", "Panel_DeclarerOrganization", "Panel_DeclarerEmployee"}) {
      ui::TComponent* panel = card.FindComponent(name);
      EXPECT_NE(panel, nullptr) << name;
      if (panel && panel->Visible) visible.insert(name);
    }
    return visible;
  }
  static bool Enabled(ui::tCommonViewEditForm& card, const char* field) {
    return ui::GetRecordController(card.DataSet())->IsFieldEnabled(field);
  }
  // Values are written through the field, as an edit in the card would do, because the reactions
  // under test hang on the field change; an SQL update would pass them by.
  static void Set(ui::TDataSet& event, const char* field, const core::Variant& value) {
    event.FieldByName(field).set_Value(value);
  }
  static core::Variant Int(std::int64_t value) { return core::Variant(value); }
  static std::string Text(ui::TDataSet& event, const char* field) { return event.FieldByName(field).AsString(); }
  // A new event with a cause that lets the declarer be linked.
  ui::tCommonViewEditForm& NewEvent() {
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
    // The cause is set because an empty one locks the person link. kCauseAnyForm carries no
    // category, so it leaves the choice of the declarer's category to the test.
    Set(*card.DataSet(), "КодПричЗап", Int(kCauseAnyForm));
    return card;
  }
};

TEST_P(EventDeclarer, TheCategoryAlgorithmChoosesThePanelAndTheEmployeeLock) {
  struct TCase {
    core::Variant Category;
    const char* Panel;
    bool EmployeeEnabled;
  };
  // Algorithm 4 shows the person's panel, 5 the organisation's, and the other cases fall to the
  // employee's panel. The panel alone therefore does not tell an employee category from an unknown
  // one: the employee link opens for algorithm 6 only.
  const TCase cases[] = {
      {Int(kCategoryPerson), "FizLico", false},
      {Int(kCategoryOrganization), "Panel_DeclarerOrganization", false},
      {Int(kCategoryEmployee), "Panel_DeclarerEmployee", true},
      {Int(kCategoryOther), "Panel_DeclarerEmployee", false},    // algorithm 2 counts as 0
      {Int(kCategoryUnknown), "Panel_DeclarerEmployee", false},  // no S_APPLIC row
      {core::Variant::Null(), "Panel_DeclarerEmployee", false},
  };
  ui::tCommonViewEditForm& card = NewEvent();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Category.AsString());
    Set(*card.DataSet(), "КодКтгЗаяв", c.Category);
    EXPECT_EQ(VisiblePanels(card), std::set<std::string>{c.Panel});
    EXPECT_EQ(Enabled(card, "СотрудЗаяв"), c.EmployeeEnabled);
  }
  card.DataSet()->Cancel();
}

TEST_P(EventDeclarer, ACategoryEditClearsTheDeclarerALoadOnlySwitchesPanels) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcView, kOwnEvent);
  ui::TDataSet& events = *card.DataSet();
  EXPECT_EQ(VisiblePanels(card), std::set<std::string>{"FizLico"});
  // Another event of another category comes: its declarer stays.
  for (events.First(); !events.Eof(); events.Next())
    if (events.FieldByName("КодСобытия").AsInteger() == kLastYearEvent) break;
  EXPECT_EQ(VisiblePanels(card), std::set<std::string>{"Panel_DeclarerEmployee"});
  EXPECT_EQ(Text(events, "Заявитель"), "Смирнов");
  // Editing its category clears all seven declarer fields.
  events.Edit();
  Set(events, "РаботаЗаяв", core::Variant(std::string("Завод")));
  Set(events, "КодКтгЗаяв", Int(kCategoryPerson));
  for (const char* field : kSevenDeclarerFields) EXPECT_TRUE(ui::SFieldIsNull(events.FieldByName(field))) << field;
  EXPECT_EQ(VisiblePanels(card), std::set<std::string>{"FizLico"});
  events.Cancel();
}

TEST_P(EventDeclarer, ALinkedPersonOrganisationOrEmployeeFillsTheDeclarer) {
  ui::tCommonViewEditForm& card = NewEvent();
  ui::TDataSet& event = *card.DataSet();
  // A person: the name comes from the person and cannot be typed; unlinked, it is cleared
  // and typed again.
  Set(event, "КодКтгЗаяв", Int(kCategoryPerson));
  // Writing the link copies surname, first name and patronymic into the event and locks the
  // surname; the place of work stays open, since the person does not supply it.
  Set(event, "ЗаявитЛицо", Int(kDeclarerPerson));
  EXPECT_EQ(Text(event, "Заявитель") + " " + Text(event, "Имя") + " " + Text(event, "Отчество"),
            "Петров Пётр Петрович");
  EXPECT_FALSE(Enabled(card, "Заявитель"));
  EXPECT_TRUE(Enabled(card, "РаботаЗаяв"));
  Set(event, "ЗаявитЛицо", core::Variant::Null());
  for (const char* field : {"Заявитель", "Имя", "Отчество"}) {
    EXPECT_TRUE(ui::SFieldIsNull(event.FieldByName(field))) << field;
    EXPECT_TRUE(Enabled(card, field)) << field;
  }
  // An organisation: its name is the place of work, which is then not typed.
  Set(event, "КодКтгЗаяв", Int(kCategoryOrganization));
  // The change of category has emptied the group, so no organisation is linked yet and the place
  // of work can still be typed. The lock comes with the link, not with the category.
  EXPECT_TRUE(Enabled(card, "РаботаЗаяв"));
  Set(event, "ЗаявитОргн", Int(kDeclarerOrganization));
  EXPECT_EQ(Text(event, "РаботаЗаяв"), "ООО Ромашка");
  EXPECT_FALSE(Enabled(card, "РаботаЗаяв"));
  Set(event, "ЗаявитЛицо", Int(kDeclarerPerson));  // its representative
  EXPECT_EQ(Text(event, "Заявитель"), "Петров");
  // An employee: the name and the department's name; one of a department without an S_OVD
  // row keeps the place of work that was there.
  Set(event, "КодКтгЗаяв", Int(kCategoryEmployee));
  Set(event, "СотрудЗаяв", Int(501));
  EXPECT_EQ(Text(event, "Заявитель") + " " + Text(event, "Имя"), "Сидоров Иван");
  EXPECT_EQ(Text(event, "РаботаЗаяв"), "Отдел полиции № 1");
  // Nothing is cleared between the two employees. The surname is replaced, while the place of work
  // still shows the department of 501, because the department of 502 has no name to offer.
  Set(event, "СотрудЗаяв", Int(kEmployeeElsewhere));
  EXPECT_EQ(Text(event, "Заявитель"), "Кузнецов");
  EXPECT_EQ(Text(event, "РаботаЗаяв"), "Отдел полиции № 1");
  EXPECT_FALSE(Enabled(card, "Заявитель"));
  event.Cancel();
}

TEST_P(EventDeclarer, AnAnonymousCauseClearsAndLocksTheDeclarerAndNoCauseLocksTheLinks) {
  ui::tCommonViewEditForm& card = NewEvent();
  ui::TDataSet& event = *card.DataSet();
  Set(event, "КодКтгЗаяв", Int(kCategoryOrganization));
  Set(event, "ЗаявитОргн", Int(kDeclarerOrganization));
  // The name is typed although no person is linked, so the anonymous cause has both a link and a
  // typed text to remove.
  Set(event, "Заявитель", core::Variant(std::string("Сидоренко")));
  // The employee link is the category's to lock here.
  for (const char* link : {"ЗаявитЛицо", "ЗаявитОргн"}) EXPECT_TRUE(Enabled(card, link)) << link;
  Set(event, "КодПричЗап", Int(kCauseAnonymous));
  for (const char* field : kSevenDeclarerFields) EXPECT_TRUE(ui::SFieldIsNull(event.FieldByName(field))) << field;
  for (const char* link : {"ЗаявитЛицо", "ЗаявитОргн", "СотрудЗаяв"}) EXPECT_FALSE(Enabled(card, link)) << link;
  // The lock follows the current cause: one that is not anonymous opens the person link again, and
  // an empty one closes it.
  Set(event, "КодПричЗап", Int(kCauseAnyForm));
  EXPECT_TRUE(Enabled(card, "ЗаявитЛицо"));
  Set(event, "КодПричЗап", core::Variant::Null());
  EXPECT_FALSE(Enabled(card, "ЗаявитЛицо"));
  event.Cancel();
}

TEST_P(EventDeclarer, ACauseImplyingACategoryPresetsItOnlyWhenNoneIsSet) {
  // NewEvent is not used here, because it would already have set a cause, and the first write
  // below has to meet a record without a category.
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  ui::TDataSet& event = *card.DataSet();
  Set(event, "КодПричЗап", Int(kCauseOrganization));
  EXPECT_EQ(event.FieldByName("КодКтгЗаяв").AsInteger(), kCategoryOrganization);
  EXPECT_EQ(VisiblePanels(card), std::set<std::string>{"Panel_DeclarerOrganization"});
  Set(event, "КодКтгЗаяв", Int(kCategoryPerson));
  // The cause goes to 2 and back to 1 so that the second write is a real change and the preset
  // gets another chance to act. Category 10, chosen by hand, must survive it.
  Set(event, "КодПричЗап", Int(kCauseAnyForm));
  Set(event, "КодПричЗап", Int(kCauseOrganization));
  EXPECT_EQ(event.FieldByName("КодКтгЗаяв").AsInteger(), kCategoryPerson);
  event.Cancel();
}

TEST_P(EventDeclarer, TheCauseListFollowsTheFormOfReceipt) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcInsert);
  ui::TDataSet& event = *card.DataSet();
  auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_FillCauseCode");
  ASSERT_NE(choice, nullptr);
  // Builds the list a user would be offered: the choice's combined request becomes the WHERE
  // clause over SPR084. A null request means no restriction, and the select then returns the whole
  // table.
  const auto offered = [&]() {
    using namespace stmtree;
    ISelectPtr select = QuerySelect()->Column(QRName("t", "КодПричЗап"))->From("SPR084", "t");
    if (IPredicatePtr request = choice->CompositeRequest()) select->Where(request);
    std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    std::set<std::int64_t> causes;
    for (rows->First(); !rows->Eof(); rows->Next()) causes.insert(rows->Fields(0).AsInteger());
    return causes;
  };
  Set(event, "КодФормПос", core::Variant::Null());
  EXPECT_EQ(choice->GetRequest(qel::kFillCauseRequestName), nullptr);
  Set(event, "КодФормПос", Int(2));
  // Form 2 gives cause 3, which names it, and cause 2, which names none. Form 1 gives 1, 2 and 7
  // in the same way, and an empty form returns to the four seeded causes.
  EXPECT_EQ(offered(), (std::set<std::int64_t>{kCauseAnyForm, kCauseForm2}));
  Set(event, "КодФормПос", Int(1));
  EXPECT_EQ(offered(), (std::set<std::int64_t>{kCauseOrganization, kCauseAnyForm, kCauseAnonymous}));
  Set(event, "КодФормПос", core::Variant::Null());
  EXPECT_EQ(offered().size(), 4u);
  event.Cancel();
}

TEST_P(EventDeclarer, TheRepresentativesRelationIsAnnouncedOnceAfterTheSave) {
  ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
  ui::TDataSet& event = *card.DataSet();
  // The category goes first because changing it empties the links; set last, it would wipe out the
  // organisation and the person that make the relation.
  Set(event, "КодКтгЗаяв", Int(kCategoryOrganization));
  Set(event, "ЗаявитОргн", Int(kDeclarerOrganization));
  Set(event, "ЗаявитЛицо", Int(kDeclarerPerson));
  std::string person;
  // The expected message is built from the description the library itself gives for this person,
  // so the test does not depend on how a person is worded.
  ASSERT_TRUE(ui::TryGetObjectDescription(Connection(), "O_LICO", "КодЛица", Int(kDeclarerPerson), person));
  // The server's event trigger makes the relation on the save and marks the save for the card.
  port_->Expect(ui::TPromptKind::MessageBox,
                "Лицу " + person + " установлена связь \"ПРЕДСТАВИТЕЛЬ ОРГАНИЗАЦИИ\" с организацией ООО Ромашка.",
                ui::TScriptedAnswer::Button(ui::mrOk));
  // The message is queued before the post since it appears during it. The attribute that marks the
  // save must be gone afterwards, or the next save could announce the relation again.
  event.Post();
  EXPECT_FALSE(event.HasAttr(qel::kAttrRepresentativeRelationMade));
  // No message is queued for this second save, so a repeated announcement would come out as a
  // problem in the port.
  event.Edit();
  Set(event, "Заявитель", core::Variant(std::string("Петров")));
  event.Post();
  EXPECT_EQ(port_->Problems(), "");
}

TEST_P(EventDeclarer, ARelationSectionShowingTheDeclarerPostsTheEventFirst) {
  struct TCase {
    const char* What;
    const char* Field;
    core::Variant Value;
    const char* Section;
    bool Posted;
  };
  // A section forces the post only for changes that concern it: the persons for the person link,
  // the organisations for the organisation link, and the persons for the category as well. A
  // change of the place of work leaves the event in edit when the persons are shown.
  const TCase cases[] = {
      {"the person, seen by the persons", "ЗаявитЛицо", Int(kDeclarerPerson), "Section_Persons", true},
      {"the person, seen by the organisations", "ЗаявитЛицо", Int(kDeclarerPerson), "Section_Organizations", false},
      {"the organisation, seen by the organisations", "ЗаявитОргн", Int(kDeclarerOrganization),
       "Section_Organizations", true},
      {"the organisation, seen by the persons", "ЗаявитОргн", Int(kDeclarerOrganization), "Section_Persons", false},
      {"the category, seen by either", "КодКтгЗаяв", Int(kCategoryOrganization), "Section_Persons", true},
      {"another field", "РаботаЗаяв", core::Variant(std::string("Завод")), "Section_Persons", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ui::tCommonViewEditForm& card = OpenEventCard(ui::rcModify, kOwnEvent);
    // The sections of the card's links list, as the relation sections make them.
    for (const char* name : {"Section_Persons", "Section_Organizations"})
      card.Root().Add(std::make_unique<ui::TSection_Browser>(name));
    card.AddHandler(std::make_unique<qel::TFHDeclarerSectionUpdate>(card));
    ui::TDataSet& event = *card.DataSet();
    Set(event, c.Field, c.Value);
    ui::SectionShowRecords(*card.FindComponentAs<ui::TSection_Browser>(c.Section));
    // Both comparisons work in both directions. For a case that must not post, the event has to
    // remain in edit and the table must still hold a value different from the one written.
    EXPECT_EQ(event.State() == ui::dsBrowse, c.Posted);
    EXPECT_EQ(Stored("O_SOBIT", c.Field, "КодСобытия", kOwnEvent) == c.Value.AsString(), c.Posted);
    if (event.State() != ui::dsBrowse) event.Cancel();
    // A posted case changes the stored row, so it is put back for the next one. Without this, 301
    // saved by the first case would still be there in the second, which writes 301 again and
    // expects it not to be stored.
    Exec(qel_test::UpdateSql("O_SOBIT",
                             {{"КодКтгЗаяв", SqlInt(kCategoryPerson)}, {"ЗаявитЛицо", SqlInt(0)}, {"ЗаявитОргн", SqlInt(0)},
                              {"РаботаЗаяв", SqlText(" ")}},
                             "КодСобытия", std::to_string(kOwnEvent)));
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, EventDeclarer, qel_test::kBothRoutes, qel_test::RouteName);

}  // namespace
