// The link sections of accounting-object cards made by the card's creation: one section
// per kind the database lists, the relations of the card's object in the direction the
// categories give, handlers adding their own sections, and the section right.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/datetime.h"
#include "core/events.h"
#include "qel/objects/relationcard.h"
#include "qel/objects/relationsections.h"
#include "relation_session.h"
#include "ui/browserlayout.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/table.h"
#include "ui/section.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::kRelationAddress;
using qel_test::kRelationPersonA;

constexpr const char* kSectionsNoRightLogin = "0202";

// The object cards' own frames that are not resources yet: empty frames stand for them
// (the address card has its own).
const char* const kSectionsCardFrames[] = {"{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}"};

class RelationSections : public qel_test::RelationSession {
 protected:
  void SetUp() override {
    for (const char* guid : kSectionsCardFrames) ui::RegisterFrameResource(guid, [](ui::TComponent&) {});
    RelationSession::SetUp();
    // Signed in through the authorization, so the session's section rights are read.
    if (!HasFatalFailure()) SignIn();
  }
  bool LoginInSetUp() const override { return false; }
  void TearDown() override {
    data_.reset();
    RelationSession::TearDown();
    for (const char* guid : kSectionsCardFrames) ui::UnRegisterFrameResource(guid);
  }
  void SeedMore() override {
    // A relation of a type SPR045 does not hold.
    Exec(qel_test::InsertSql("A_RELAT", {{"id_RELAT", "20"},
                                         {"ТипСвязи", "77"},
                                         {"Связь от", qel_test::SqlInt(kRelationPersonA)},
                                         {"Связь к", qel_test::SqlInt(qel_test::kRelationPersonB)}}));
  }
  // The card of the object, made as a row command makes it.
  std::unique_ptr<ui::tCommonViewEditForm> Card(const std::string& object, const std::string& key, std::int64_t code) {
    data_ = OpenOnRow(object, key, code);
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcModify);
    EXPECT_NE(card, nullptr);
    return card;
  }
  static std::vector<ui::TSection_Browser*> Sections(ui::tCommonViewEditForm& card) {
    std::vector<ui::TSection_Browser*> out;
    ui::TComponent* list = card.FindComponent(qel::kRelationSectionList);
    if (!list) return out;
    for (ui::TComponent* child : list->Children())
      if (auto* section = dynamic_cast<ui::TSection_Browser*>(child)) out.push_back(section);
    return out;
  }
  static ui::TSection_Browser* SectionOf(ui::tCommonViewEditForm& card, const std::string& related) {
    for (ui::TSection_Browser* section : Sections(card))
      if (section->Section == related) return section;
    return nullptr;
  }
  // The relation ids the section shows.
  std::vector<std::int64_t> Rows(ui::TSection_Browser& section) {
    std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "A_RELAT");
    ui::SectionPrepareDataSet(section, *rows);
    rows->Open();
    std::vector<std::int64_t> ids;
    for (rows->First(); !rows->Eof(); rows->Next()) ids.push_back(rows->FieldByName("id_RELAT").AsInteger());
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The persons section of the card opens its browser form over A_RELAT rows.
  void OpenPersonsSection(ui::tCommonViewEditForm& card, ui::TTableBrowserForm& form) {
    auto* section = card.FindComponentAs<ui::TSection_Browser>("Section_Persons");
    ASSERT_NE(section, nullptr);
    form.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "A_RELAT"));
    ui::SectionPrepareForm(*section, form);
  }
  // The persons, events and addresses sections of persons A and B and of the address.
  void ExpectSectionRowsInTheCategoriesDirection() {
    struct TCase {
      const char* object;
      const char* key;
      std::int64_t code;
      const char* related;
      std::vector<std::int64_t> rows;
    };
    const std::vector<TCase> cases{
        {"OBJECT_PERSON", "КодЛица", kRelationPersonA, "O_LICO", {1, 8}},
        {"OBJECT_PERSON", "КодЛица", qel_test::kRelationPersonB, "O_LICO", {2}},
        {"OBJECT_PERSON", "КодЛица", kRelationPersonA, "O_SOBIT", {5, 6, 7}},
        {"OBJECT_PERSON", "КодЛица", kRelationPersonA, "O_ADRESS", {3}},
        {"OBJECT_ADDRESS", "КодАдреса", kRelationAddress, "O_LICO", {3, 4}},
        {"OBJECT_ADDRESS", "КодАдреса", kRelationAddress, "O_SOBIT", {}},
    };
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.object) + " " + std::to_string(c.code) + " " + c.related);
      std::unique_ptr<ui::tCommonViewEditForm> card = Card(c.object, c.key, c.code);
      ui::TSection_Browser* section = SectionOf(*card, c.related);
      ASSERT_NE(section, nullptr);
      EXPECT_EQ(Rows(*section), c.rows);
    }
  }
  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(RelationSections, ACardGetsTheSectionsOfTheKindsTheDatabaseListsInTheirOrder) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OBJECT_PERSON", "КодЛица", kRelationPersonA);
  std::vector<std::string> captions;
  for (ui::TSection_Browser* section : Sections(*card)) {
    captions.push_back(section->Caption);
    EXPECT_EQ(section->TableName, "A_RELAT");
    EXPECT_EQ(section->LayoutKind(), section->Section);
    EXPECT_EQ(ui::SectionLayoutKind(*section), section->Section);
  }
  // A link section without a layout kind is a fault of its builder.
  ASSERT_FALSE(Sections(*card).empty());
  ui::TSection_Browser& first = *Sections(*card).front();
  first.set_Attr(ui::kLayoutKindAttr, core::Variant(std::string()));
  EXPECT_THROW(ui::SectionLayoutKind(first), core::EContractFailed);
  EXPECT_EQ(captions, (std::vector<std::string>{"&Лица", "&События", "Ад&реса", "Ор&ганизации"}));
  EXPECT_NE(card->FindComponent("Section_Persons"), nullptr);
  EXPECT_NE(card->FindComponent("Section_Organizations"), nullptr);
}

// Person to person: the rows where the person stands in "Связь от" (not the mirror), of
// person-to-person types only; an address lists its persons through "Связь к"; a row of a
// type SPR045 lacks is not listed.
TEST_F(RelationSections, ASectionListsTheRelationsOfItsPairInTheCategoriesDirection) {
  ExpectSectionRowsInTheCategoriesDirection();
}

TEST_F(RelationSections, AHandlerAddsItsSectionsAfterTheStandardOnes) {
  OnApp(qel::evCollectLinkSections, [](core::TComEvent& e) {
    core::PassEvent(e);
    auto* data = e.DataAs<qel::TEvent_CollectLinkSections>();
    qel::BuildAccObjectRelationSection(*data->List, data->Form->MainDataSource(), data->Category, "O_LICO", "Лидер");
  });
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OBJECT_PERSON", "КодЛица", kRelationPersonA);
  std::vector<ui::TSection_Browser*> sections = Sections(*card);
  ASSERT_EQ(sections.size(), 5u);
  EXPECT_EQ(sections.back()->Caption, "Лидер");
  // A related table that is no accounting object is refused, and nothing is left behind.
  EXPECT_THROW(qel::BuildAccObjectRelationSection(*card->FindComponent(qel::kRelationSectionList),
                                                  card->MainDataSource(), 1, "S_OVD", "Отделы"),
               core::EContractFailed);
  EXPECT_EQ(Sections(*card).size(), 5u);
}

// A relation made from a link section is in object context: the card's table and the
// section's related table go with the section browser's dataset, so the new relation's
// card presets the pair's only type.
TEST_F(RelationSections, ARelationMadeFromALinkSectionIsInObjectContext) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OBJECT_PERSON", "КодЛица", kRelationPersonA);
  ui::TTableBrowserForm form;
  OpenPersonsSection(*card, form);
  ui::TDataSet& rows = *form.Browser()->DataSet();
  EXPECT_EQ(rows.get_Attr(qel::kRelationOwnerTableAttr), core::Variant("O_LICO"));
  EXPECT_EQ(rows.get_Attr(qel::kRelationRelatedTableAttr), core::Variant("O_LICO"));

  rows.Open();
  rows.Insert();
  std::unique_ptr<ui::tCommonViewEditForm> relation = ui::CreateFormByCommand(rows, nullptr, "", ui::rcInsert);
  ASSERT_NE(relation, nullptr);
  EXPECT_EQ(relation->FindComponent(qel::kRelationFromFrame), nullptr);
  EXPECT_EQ(rows.FieldByName("ТипСвязи").get_Value(), core::Variant(10));
  rows.Cancel();
}

// A relation browser lists the related objects: the relation type's name first, 200 wide,
// then the related table's own columns; a browser of another table keeps its layout.
TEST_F(RelationSections, ALinkSectionShowsTheTypeNameFirstAndThenTheRelatedObjectsColumns) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("OBJECT_PERSON", "КодЛица", kRelationPersonA);
  ui::TTableBrowserForm form;
  OpenPersonsSection(*card, form);
  ui::TTableBrowser& browser = *form.Browser();
  ui::ApplyLayout(browser, "View");
  ASSERT_GE(browser.Columns.size(), 2u);
  EXPECT_EQ(browser.Columns[0], "SPR045.НазвСвязи");
  EXPECT_EQ(browser.ColumnWidths[0], "SPR045.НазвСвязи=200");
  for (std::size_t i = 1; i < browser.Columns.size(); ++i) EXPECT_EQ(browser.Columns[i].rfind("O_LICO1.", 0), 0u);
  ASSERT_NE(std::find(browser.Columns.begin(), browser.Columns.end(), "O_LICO1.Фамилия"), browser.Columns.end());

  // Each row reads the type's name and the related person's columns as its own fields.
  ui::TDataSet& rows = *browser.DataSet();
  ui::SectionPrepareDataSet(*card->FindComponentAs<ui::TSection_Browser>("Section_Persons"), rows);
  rows.Open();
  std::map<std::int64_t, std::pair<std::string, std::string>> shown;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    for (const std::string& column : browser.Columns) EXPECT_NO_THROW(browser.ColumnValue(column)) << column;
    shown[rows.FieldByName("id_RELAT").AsInteger()] = {browser.ColumnValue("SPR045.НазвСвязи").AsString(),
                                                        browser.ColumnValue("O_LICO1.Фамилия").AsString()};
  }
  EXPECT_EQ(shown, (std::map<std::int64_t, std::pair<std::string, std::string>>{{1, {"Родственник", "Петров"}},
                                                                               {8, {"Соучастник", "Петров"}}}));
  // A change of the relation row is written without the joined fields, which it keeps.
  rows.First();
  rows.Edit();
  rows.FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::EncodeDate(2025, 3, 1)));
  rows.Post();
  EXPECT_EQ(browser.ColumnValue("SPR045.НазвСвязи").AsString(), "Родственник");
  std::unique_ptr<ui::TDataSet> stored = OpenOnRow("A_RELAT", "id_RELAT", rows.FieldByName("id_RELAT").AsInteger());
  EXPECT_EQ(stored->FieldByName("ДатаУстан.").AsDateTime(), core::EncodeDate(2025, 3, 1));
  rows.Close();

  ui::TTableBrowser other(ui::CreateDataSet(Connection(), "SPR045"), std::make_unique<ui::TBrowserGrid>("Grid"));
  ui::ApplyLayout(other, "View");
  ASSERT_FALSE(other.Columns.empty());
  EXPECT_EQ(other.Columns[0].find('.'), std::string::npos);
}

// The events section of a card, laid out as a relation browser; order receives the
// relation ids in the order the rows come.
std::vector<ui::TLayoutSortItem> SectionsEventsLaidOut(ui::tCommonViewEditForm& card, ui::TDravoConnection& connection,
                                                       std::vector<std::int64_t>& order,
                                                       std::vector<ui::TLayoutSortItem> storedSort = {}) {
  ui::TSection_Browser* section = nullptr;
  for (ui::TComponent* child : card.FindComponent(qel::kRelationSectionList)->Children())
    if (auto* s = dynamic_cast<ui::TSection_Browser*>(child); s && s->Section == "O_SOBIT") section = s;
  EXPECT_NE(section, nullptr);
  if (!section) return {};
  ui::TTableBrowserForm form;
  form.Browser()->SetDataSet(ui::CreateDataSet(connection, "A_RELAT"));
  ui::SectionPrepareForm(*section, form);
  ui::TDataSet& rows = *form.Browser()->DataSet();
  ui::TCustomDataSetLayout& layout = static_cast<ui::ILayoutDataSet*>(rows.GetInterface(ui::ILayoutDataSet::kIID))->Layout();
  layout.SetSort(std::move(storedSort));
  ui::ApplyLayout(*form.Browser(), "Choice");
  ui::SectionPrepareDataSet(*section, rows);
  rows.Open();
  for (rows.First(); !rows.Eof(); rows.Next()) order.push_back(rows.FieldByName("id_RELAT").AsInteger());
  return layout.Sort();
}

// A person's events come newest registration first (relations 6, 7, 5 of the events of
// 2026-02-01, 2025-07-15 and 2025-01-10), an older sort on the date is replaced and other
// sort items stay behind it; an address card's events keep the order they had.
TEST_F(RelationSections, APersonsEventsComeNewestFirstAndAnAddresssKeepTheirOrder) {
  std::vector<std::int64_t> order;
  std::unique_ptr<ui::tCommonViewEditForm> person = Card("OBJECT_PERSON", "КодЛица", kRelationPersonA);
  const std::vector<ui::TLayoutSortItem> sort =
      SectionsEventsLaidOut(*person, Connection(), order, {{"O_SOBIT1.ДатаРегист", false}, {"id_RELAT", false}});
  EXPECT_EQ(order, (std::vector<std::int64_t>{6, 7, 5}));
  ASSERT_EQ(sort.size(), 2u);
  EXPECT_EQ(sort[0].FieldName, "O_SOBIT1.ДатаРегист");
  EXPECT_TRUE(sort[0].Descending);
  EXPECT_EQ(sort[1].FieldName, "id_RELAT");

  order.clear();
  std::unique_ptr<ui::tCommonViewEditForm> address = Card("OBJECT_ADDRESS", "КодАдреса", kRelationAddress);
  const std::vector<ui::TLayoutSortItem> kept = SectionsEventsLaidOut(*address, Connection(), order, {{"id_RELAT", true}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].FieldName, "id_RELAT");
}

class RelationSectionsWithoutRight : public RelationSections {
 protected:
  void SeedMore() override {
    Dbinit(std::string("--add-account ") + kSectionsNoRightLogin + " --level 10",
           std::string(qel_test::kQelPassword) + "\n");
  }
  void ExpectTheSectionRightIsChecked() {
    for (const char* login : {qel_test::kQelLogin, kSectionsNoRightLogin}) {
      SCOPED_TRACE(login);
      if (login != std::string(qel_test::kQelLogin)) {
        // The user has no department requisites of his own.
        port_->Expect(ui::TPromptKind::MessageBox,
                      "Невозможно установить опцию \"ФИАС\" из-за некорректного\r\nзаполнения \"Реквизитов "
                      "тер.органа Tamrel России\".\r\nОбратитесь к региональному администратору.");
        SignIn(login);
      }
      std::unique_ptr<ui::tCommonViewEditForm> card = Card("OBJECT_PERSON", "КодЛица", kRelationPersonA);
      ui::TSection_Browser* section = SectionOf(*card, "O_LICO");
      ASSERT_NE(section, nullptr);
      if (login == std::string(qel_test::kQelLogin)) {
        EXPECT_EQ(Rows(*section), (std::vector<std::int64_t>{1, 8}));
      } else {
        std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "A_RELAT");
        try {
          ui::SectionPrepareDataSet(*section, *rows);
          ADD_FAILURE() << "the section was prepared";
        } catch (const core::EError& e) {
          EXPECT_STREQ(e.what(), qel::kNoSectionRight);
        }
      }
      card.reset();
      data_.reset();
    }
  }
};

TEST_F(RelationSectionsWithoutRight, ASectionOpensOnlyForAUserWithTheSectionRight) { ExpectTheSectionRightIsChecked(); }

// The same through the websocket link: the server answers the section requests and checks
// the section right of the user logged in there.
class RelationSectionsRoutes : public RelationSectionsWithoutRight,
                               public ::testing::WithParamInterface<qel_test::TRoute> {
 protected:
  qel_test::TRoute Route() const override { return GetParam(); }
};

TEST_P(RelationSectionsRoutes, ASectionListsTheRelationsOfItsPairInTheCategoriesDirection) {
  ExpectSectionRowsInTheCategoriesDirection();
}

TEST_P(RelationSectionsRoutes, ASectionOpensOnlyForAUserWithTheSectionRight) { ExpectTheSectionRightIsChecked(); }

INSTANTIATE_TEST_SUITE_P(Routes, RelationSectionsRoutes, ::testing::Values(qel_test::TRoute::WebSocket),
                         qel_test::RouteName);

}  // namespace
