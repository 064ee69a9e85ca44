// User-defined card sections: the sheet a card of a table with USER_SECTIONS rows gets, the
// status of sections without a usable layout, the right checks and the session cache.
#include "qel/audit/usersections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/log.h"
#include "dataschema/component_stream.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "user_sections_session.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/sectionlist.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlCode;
using qel_test::SqlInt;
using qel_test::SqlText;

// Opens cards over seeded USER_SECTIONS rows and inspects the sections they get: for an ordinary
// and a limited user, with one table refused, with unreadable layouts and in a database that lacks
// the table. The derived fixtures replace SeedSections, which runs at the end of SeedDatabase; a
// test then signs in, opens a card and reads its sections in order. Some tests also build a
// TUserSectionsLayoutCache on the same connection to see what was parsed from the rows.
const char* const kUsLimitedUser = "010203";  // level 10: sections need a grant
// The same code has to stand in S_TABLES and in a section's BASE_TABLE, because that is how a
// section is tied to the table of its card.
constexpr int kUsLicoCode = 301, kUsSourceCode = 302, kUsRozCode = 303;

// A class the registry does not know, to stand for a layout of another program.
class TUsStrangeComponent : public dataschema::TPersistentComponent {
 public:
  // The descriptor is a function-local static, built on the first call, and its initialiser asks
  // for the parent's descriptor, so the parent's exists first.
  static const dataschema::TComponentClass& StaticClass() {
    static const dataschema::TComponentClass cls("TUsStrangeComponent", &TPersistentComponent::StaticClass(),
                                                 &dataschema::TComponentClass::Make<TUsStrangeComponent>);
    return cls;
  }
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
};

// Sets the layout's fields directly, without a browser, and gives it no linking request.
std::string UsLayoutBytes(const std::string& table, std::vector<std::string> columns) {
  qel::TUserSectionTableBrowserLayout layout;
  layout.UserSectionTableName = table;
  layout.LayoutName = "View";
  layout.Columns = std::move(columns);
  const core::Bytes bytes = dataschema::WriteComponentToBytes(layout);
  return std::string(bytes.begin(), bytes.end());
}

std::string UsTooDeepLayoutBytes() {
  qel::TUserSectionTableBrowserLayout layout;
  layout.UserSectionTableName = "OB_P_ROZ";
  dataschema::TPersistentComponent* level = &layout;
  // Each pass nests one component inside the previous one, which makes a chain of
  // kUserSectionLayoutMaxDepth + 2 below the layout. That is past the limit whether or not the
  // layout itself counts as a level.
  for (int i = 0; i < qel::kUserSectionLayoutMaxDepth + 2; ++i)
    level = &level->InsertComponent(std::make_unique<qel::TUserSectionRequestFactory>());
  const core::Bytes bytes = dataschema::WriteComponentToBytes(layout);
  return std::string(bytes.begin(), bytes.end());
}

class UserSections : public qel_test::UserSectionsSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionFixture()) Exec(row);
    Dbinit(std::string("--add-account ") + kUsLimitedUser + " --level 10", std::string(qel_test::kQelPassword) + "\n");
    Exec(qel_test::UpdateSql("USERS", {{"КодОМ", SqlCode("0101")}}, "КодПольз.", SqlCode(kUsLimitedUser)));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(kUsLicoCode)}, {"Таблица", SqlText("O_LICO")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(kUsSourceCode)}, {"Таблица", SqlText("SOURC_SB")}}));
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(kUsRozCode)}, {"Таблица", SqlText("OB_P_ROZ")}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(701)}}));
    // SOURC_SB gets a row and a table code but no sections, so its card is the one that must come
    // without the sheet.
    Exec(InsertSql("SOURC_SB", {{"КодИсточн", SqlInt(501)}}));
    SeedSections();
  }
  virtual void SeedSections() {
    // Inserted out of title order: the database's order (the row id) counts.
    Section(2, kUsLicoCode, "Розыск лица", SqlBlob(UsLayoutBytes("OB_P_ROZ", {"Фабула"})));
    Section(1, kUsLicoCode, "Не настроен", "NULL");
  }
  // The card of the table's first row, viewed.
  std::unique_ptr<ui::tCommonViewEditForm> Card(const std::string& table) {
    // Replaces the dataset of an earlier card, so that card has to be closed before this is called
    // again.
    rows_ = ui::CreateDataSet(Connection(), table);
    rows_->Open();
    return ui::CreateFormByCommand(*rows_, nullptr, {}, ui::rcView);
  }
  std::unique_ptr<ui::TDataSet> rows_;
};

TEST_F(UserSections, ACardGetsItsTableSectionsInDatabaseOrderOnTheirOwnSheet) {
  SignIn();
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO");
  ASSERT_NE(card, nullptr);
  auto* sheet = card->FindComponentAs<ui::TCaptionedPanel>(qel::kUserSectionsSheet);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Caption, "Доп. разделы");
  EXPECT_EQ(card->FindComponentAs<ui::TCaptionedPanel>(qel::kUserSectionList)->Caption, "Разделы пользователя");
  std::vector<ui::TSection_Browser*> sections = SectionsOf(*card);
  ASSERT_EQ(sections.size(), 2u);
  // Row 1 comes first although row 2 was inserted before it.
  EXPECT_EQ(sections[0]->Caption, "Не настроен");
  EXPECT_EQ(int(ui::SectionStatus(*sections[0])), 3) << "an empty LAYOUT";
  EXPECT_EQ(sections[0]->TableName, "");
  EXPECT_EQ(sections[1]->Caption, "Розыск лица");
  EXPECT_EQ(sections[1]->TableName, "OB_P_ROZ");
  EXPECT_EQ(int(ui::SectionStatus(*sections[1])), int(ui::ssUnknown));

  // The stored layout is shown on the browser of the section's form, also after the card went.
  ui::TSection_Browser* tuned = sections[1];
  // The section is taken out of the card's ownership, so it outlives the reset below and has to
  // manage with its own layout.
  std::unique_ptr<ui::TSection_Browser> kept(
      static_cast<ui::TSection_Browser*>(tuned->Owner()->ExtractComponent(tuned).release()));
  card.reset();
  ui::TForm form;
  auto* browser = form.Root().Add(std::make_unique<ui::TTableBrowser>("Browser"));
  // The section applies its layout to a browser already on the form, so the browser is added
  // before the event is sent.
  core::SendEvent(kept.get(), ui::evSectionPrepareForm, &form);
  EXPECT_EQ(browser->Columns, std::vector<std::string>{"Фабула"});
  EXPECT_EQ(browser->LayoutName, "View");

  // A table without rows gets no sheet.
  std::unique_ptr<ui::tCommonViewEditForm> source = Card("SOURC_SB");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->FindComponent(qel::kUserSectionsSheet), nullptr);
}

TEST_F(UserSections, TableNamesDifferingInCaseShareOneCacheEntry) {
  SignIn();
  qel::TUserSectionsLayoutCache cache(Connection());
  // Tables are counted, not sections: O_LICO counts once for its two rows.
  EXPECT_EQ(cache.TableCount(), 1u);
  const qel::TTableUSInfo* upper = cache.Find("O_LICO");
  ASSERT_NE(upper, nullptr);
  // Compares addresses, so a second entry with equal content would fail.
  EXPECT_EQ(cache.Find("o_lico"), upper);
  EXPECT_EQ(upper->SectionsCount(), 2u);
  EXPECT_EQ(cache.Find("SOURC_SB"), nullptr);
}

TEST_F(UserSections, AUserWithoutTheSectionRightDoesNotSeeTheSection) {
  SignIn(kUsLimitedUser);
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO");
  ASSERT_NE(card, nullptr);
  std::vector<ui::TSection_Browser*> sections = SectionsOf(*card);
  // The untuned section names no table and stays; the tuned one needs the grant.
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0]->Caption, "Не настроен");
}

// Refuses to view OB_P_ROZ, as a user without the table's select right is refused.
class TUsNoRozViewChecker : public ui::TRowCommandAccessChecker {
 public:
  // Returning without raising means no objection. Other commands and tables pass, so the O_LICO
  // card itself still opens and only its OB_P_ROZ section is affected.
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool) override {
    if (command == ui::rcView && ui::GetTableName(dataSet) == "OB_P_ROZ") RaiseCheckerAccessDenied("нет права");
  }
};

// The event is passed on first, so the usual checkers are collected as well and this one is added
// to them instead of replacing them.
void UsAddNoRozViewChecker(void*, core::TComEvent& event) {
  core::PassEvent(event);
  if (auto* collect = event.DataAs<ui::TGetRowCommandAccessCheckersEvent>())
    collect->Checkers->push_back(std::make_unique<TUsNoRozViewChecker>());
}

TEST_F(UserSections, WithoutTheViewRightOnTheSectionTableTheSectionIsLeftOut) {
  SignIn();
  const core::TEventHandler refuse = core::ProcToEventHandler(&UsAddNoRozViewChecker);
  core::InstallAppEventHandler(ui::evGetRowCommandAccessCheckers, refuse);
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO");
  // The handler applies to the whole application, so it is removed as soon as the card exists.
  // This has to come before the ASSERT, which leaves the test at once on failure and would keep
  // the handler installed for later tests.
  core::RemoveAppEventHandler(ui::evGetRowCommandAccessCheckers, refuse);
  ASSERT_NE(card, nullptr);
  std::vector<ui::TSection_Browser*> sections = SectionsOf(*card);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0]->Caption, "Не настроен");
}

class UserSectionsBadLayout : public UserSections {
 protected:
  // Three different ways to fail: bytes that are no stream, a well-formed stream of an unknown
  // class, and a known class nested too deeply.
  void SeedSections() override {
    Section(1, kUsLicoCode, "Не поток", SqlBlob("not a component stream"));
    TUsStrangeComponent strange;
    const core::Bytes bytes = dataschema::WriteComponentToBytes(strange);
    Section(2, kUsLicoCode, "Чужой класс", SqlBlob(std::string(bytes.begin(), bytes.end())));
    Section(3, kUsLicoCode, "Слишком глубоко", SqlBlob(UsTooDeepLayoutBytes()));
  }
};

TEST_F(UserSectionsBadLayout, AnUnreadableLayoutShowsStatusThreeAndIsLogged) {
  SignIn();
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO");
  ASSERT_NE(card, nullptr);
  std::vector<ui::TSection_Browser*> sections = SectionsOf(*card);
  ASSERT_EQ(sections.size(), 3u);
  for (ui::TSection_Browser* section : sections) {
    SCOPED_TRACE(section->Caption);
    EXPECT_EQ(int(ui::SectionStatus(*section)), 3);
    EXPECT_EQ(section->TableName, "");
    int logged = 0;
    // No title is part of another, so a count of 1 belongs to this section alone.
    for (const std::string& line : log_) logged += line.find(section->Caption) != std::string::npos;
    EXPECT_EQ(logged, 1);
  }
  // Reads the same rows a second time, after the log lines have been counted, since this reading
  // may log the failures again.
  qel::TUserSectionsLayoutCache cache(Connection());
  const qel::TTableUSInfo* info = cache.Find("O_LICO");
  ASSERT_NE(info, nullptr);
  for (std::size_t i = 0; i < info->SectionsCount(); ++i) {
    // A section that cannot be read keeps its entry, with no layout and with the reason in
    // LayoutError.
    EXPECT_EQ(info->SectionLayout(i), nullptr);
    EXPECT_FALSE(info->Section(i).LayoutError().empty());
  }
}

class UserSectionsWithoutTable : public UserSections {
 protected:
  std::vector<std::string> ExtraTables() const override {
    return {R"({"name": "US_PLACEHOLDER", "caption": "x", "record_id": ["K"],
               "fields": [{"name": "K", "type": "INTEGER", "caption": "K"}]})"};
  }
  // Takes USER_SECTIONS out of both the table list and the add_table steps of the upgrades; if
  // either stayed, the dictionary would still ask for the table.
  void AdjustDictionary(nlohmann::json& d) const override {
    auto& tables = d["tables"];
    for (auto it = tables.begin(); it != tables.end(); ++it)
      if ((*it)["name"] == "USER_SECTIONS") {
        // erase invalidates the iterator, so the loop has to end here.
        tables.erase(it);
        break;
      }
    // On a non-const object d["upgrades"] would insert a null member if the key were absent, hence
    // the test first.
    if (!d.contains("upgrades")) return;
    for (auto& upgrade : d["upgrades"]) {
      auto& steps = upgrade["steps"];
      // erase returns the position after the removed step, so the iterator moves on in both
      // branches. A step without add_table yields an empty string and is kept.
      for (auto it = steps.begin(); it != steps.end();)
        it = it->value("add_table", "") == "USER_SECTIONS" ? steps.erase(it) : it + 1;
    }
  }
  // The inherited version would insert into a table this database does not have.
  void SeedSections() override {}
};

TEST_F(UserSectionsWithoutTable, ADatabaseWithoutTheTableHasNoSectionsAndNoError) {
  SignIn();
  std::unique_ptr<ui::tCommonViewEditForm> card = Card("O_LICO");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->FindComponent(qel::kUserSectionsSheet), nullptr);
  qel::TUserSectionsLayoutCache cache(Connection());
  // Building the cache directly shows that a missing table gives an empty cache and no exception.
  EXPECT_EQ(cache.TableCount(), 0u);
}

}  // namespace
