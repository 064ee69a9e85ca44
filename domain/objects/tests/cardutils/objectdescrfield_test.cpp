// The object-description column: a section's browser gets it each time the section
// prepares its form, and each row shows its object's description, the code when there is
// none, or nothing without a code.
#include <gtest/gtest.h>

#include <map>

#include "core/strutils.h"
#include "qel/core/qelprepareform.h"
#include "qel/objects/objectdescrfield.h"
#include "relation_session.h"
#include "ui/browserlayout.h"
#include "ui/form.h"
#include "ui/objectdescription.h"
#include "ui/section.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::kRelationAddress;
using qel_test::kRelationPersonA;

// An object whose category names no table, and a code A_OBJEKT does not hold.
constexpr std::int64_t kDescrObjectOfNoTable = 990;
constexpr std::int64_t kDescrMissingObject = 5555;

class ObjectDescrColumn : public qel_test::RelationSession {
 protected:
  void SeedMore() override {
    Exec(qel_test::InsertSql("A_OBJEKT",
                             {{"КодОбъекта", qel_test::SqlInt(kDescrObjectOfNoTable)}, {"КатгОбъект", "99"}}));
    const std::vector<std::pair<int, std::int64_t>> participants{
        {1, kRelationPersonA}, {2, kRelationAddress}, {3, kDescrObjectOfNoTable}, {4, kDescrMissingObject}, {5, 0}};
    for (const auto& [id, object] : participants) {
      qel_test::TFixtureValues values{{"id_ADMPART", qel_test::SqlInt(id)}};
      if (object != 0) values.push_back({"КодОбъекта", qel_test::SqlInt(object)});
      Exec(qel_test::InsertSql("ADM_PART", values));
    }
  }
  // The section's browser form over the participants, as the section opens it.
  std::unique_ptr<ui::TTableBrowserForm> OpenSection(ui::TSection_Browser& section) {
    auto form = std::make_unique<ui::TTableBrowserForm>();
    form->Browser()->SetDataSet(ui::CreateDataSet(Connection(), "ADM_PART"));
    ui::SectionPrepareForm(section, *form);
    form->Browser()->DataSet()->Open();
    return form;
  }
  // What the column shows, row by row in the order of the participants' ids.
  static std::vector<std::string> Shown(ui::TTableBrowser& browser) {
    std::map<std::int64_t, std::string> byId;
    ui::TDataSet& rows = *browser.DataSet();
    for (rows.First(); !rows.Eof(); rows.Next())
      byId[rows.FieldByName("id_ADMPART").AsInteger()] = browser.ColumnValue(qel::kObjDescrFieldName).AsString();
    std::vector<std::string> out;
    for (const auto& [id, text] : byId) out.push_back(text);
    return out;
  }
  std::string DescriptionOf(const char* table, std::int64_t object) {
    std::string text;
    EXPECT_TRUE(ui::TryGetObjectDescription(Connection(), table, "КодОбъекта", core::Variant(object), text)) << table;
    return text;
  }
};

TEST_F(ObjectDescrColumn, EachRowShowsItsObjectsDescriptionOrItsCodeOrNothing) {
  ui::TSection_Browser section("ADM_PART");
  qel::AddSHAlgKeyDescrField(section, "Участник адмпроизводства", 255, 400);
  std::unique_ptr<ui::TTableBrowserForm> form = OpenSection(section);
  ui::TTableBrowser& browser = *form->Browser();
  ui::TAHBrwAlgField* column = browser.FindAlgField(qel::kObjDescrFieldName);
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->Field().Caption, "Участник адмпроизводства");
  EXPECT_EQ(column->Field().Size, 255);
  EXPECT_EQ(browser.ColumnWidths.back(), std::string(qel::kObjDescrFieldName) + "=400");

  const std::string person = DescriptionOf("O_LICO", kRelationPersonA);
  EXPECT_NE(person.find("Иванов"), std::string::npos) << person;
  EXPECT_EQ(Shown(browser), (std::vector<std::string>{person, DescriptionOf("O_ADRESS", kRelationAddress),
                                                      std::to_string(kDescrObjectOfNoTable),
                                                      std::to_string(kDescrMissingObject), ""}));
  // The section's own layout applied again keeps the column last.
  ui::ApplyLayout(browser, "View");
  EXPECT_EQ(browser.Columns.back(), qel::kObjDescrFieldName);
}

TEST_F(ObjectDescrColumn, ALongDescriptionIsCutToTheColumnsSize) {
  ui::TSection_Browser section("ADM_PART");
  qel::AddSHAlgKeyDescrField(section, "Участник", 3, 400);
  std::unique_ptr<ui::TTableBrowserForm> form = OpenSection(section);
  EXPECT_EQ(Shown(*form->Browser()),
            (std::vector<std::string>{"Ива", core::Utf8Substr(DescriptionOf("O_ADRESS", kRelationAddress), 0, 3), "990",
                                      "555", ""}));
}

TEST_F(ObjectDescrColumn, TheSlotPutsTheColumnOnEveryFormOfTheNamedSectionUntilTheSectionIsGone) {
  const auto& add = qel::CardPreparationSlots().AddSHAlgKeyDescrField;
  ASSERT_TRUE(add);
  ui::tCommonViewEditForm card(nullptr, nullptr, ui::rcView);
  auto* section = card.Root().Add(std::make_unique<ui::TSection_Browser>("ADM_PART"));
  add(card, "ADM_PART", "Участник адмпроизводства", 255, 400);
  // A card without the section is left as it is.
  add(card, "Section_None", "Объект", 255, 400);
  for (int open = 0; open < 2; ++open) {
    std::unique_ptr<ui::TTableBrowserForm> form = OpenSection(*section);
    EXPECT_NE(form->Browser()->FindAlgField(qel::kObjDescrFieldName), nullptr) << open;
    EXPECT_EQ(form->Browser()->AlgFields().size(), 1u);
  }
  // The handler goes with its section: a form the section no longer prepares keeps its
  // own columns, and the browser that had the column still works out its rows.
  std::unique_ptr<ui::TTableBrowserForm> earlier = OpenSection(*section);
  ui::TSection_Browser other("ADM_PART");
  card.Root().ExtractComponent(section).reset();
  std::unique_ptr<ui::TTableBrowserForm> later = OpenSection(other);
  EXPECT_EQ(later->Browser()->FindAlgField(qel::kObjDescrFieldName), nullptr);
  EXPECT_EQ(Shown(*earlier->Browser()).front(), DescriptionOf("O_LICO", kRelationPersonA));
}

}  // namespace
