// The wanted-list section of a searchable object's card: its datasets know their card
// (also through the core's row-command registry) and its OB_P_ROZ browser is laid out for
// the kind of object, with the search context on its dataset.
#include <gtest/gtest.h>

#include "qel/core/rowcommandcheckers.h"
#include "qel/incidents/objectsearchsection.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;

// Registers a frame holding nothing but the search section, opens a person card through it, and
// checks what the section gives to the OB_P_ROZ datasets prepared for it. One test follows the tie
// from dataset to card until the card is destroyed; the other needs no card for its browsers and
// picks their layout by an attribute. The frame has to be registered before a card is created and
// stays so until the session is down.
constexpr const char* kSearchPersonCardFrame = "{3DF6521E-B688-4FD6-ACBB-04CC656F1FA1}";

class SearchSection : public qel_test::QelSession {
 protected:
  void SetUp() override {
    ui::RegisterFrameResource(kSearchPersonCardFrame, [](ui::TComponent& parent) {
      parent.Add(std::make_unique<ui::TSection_Browser>(qel::kSearchSection));
    });
    QelSession::SetUp();
  }
  void TearDown() override {
    // The dataset was created on the session's connection, so it is released before the session
    // ends.
    data_.reset();
    QelSession::TearDown();
    ui::UnRegisterFrameResource(kSearchPersonCardFrame);
  }
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("A_OBJEKT", {{"КодОбъекта", SqlInt(1)}, {"КатгОбъект", SqlInt(1)}}));
    Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(1)}, {"КодОбъекта", SqlInt(1)}}));
  }
  // The caller owns the card and the fixture owns its dataset. A test's local card is destroyed
  // before TearDown releases data_; a second call would replace the dataset under a card still
  // alive.
  std::unique_ptr<ui::tCommonViewEditForm> Card() {
    data_ = ui::CreateDataSet(Connection(), "OBJECT_PERSON");
    data_->Open();
    std::unique_ptr<ui::tCommonViewEditForm> card = ui::CreateFormByCommand(*data_, nullptr, "", ui::rcModify);
    EXPECT_NE(card, nullptr);
    return card;
  }
  std::unique_ptr<ui::TDataSet> data_;
};

TEST_F(SearchSection, TheSectionsDataSetsKnowTheirCardUntilItIsGone) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card();
  auto* section = card->FindComponentAs<ui::TSection_Browser>(qel::kSearchSection);
  ASSERT_NE(section, nullptr);
  ui::TTableBrowserForm form;
  form.Browser()->SetDataSet(ui::CreateDataSet(Connection(), "OB_P_ROZ"));
  ui::SectionPrepareForm(*section, form);
  ui::TDataSet& rows = *form.Browser()->DataSet();
  ui::tCommonViewEditForm* owner = nullptr;
  EXPECT_TRUE(qel::tfhObjectSearchSection::TryGetObjectForm(rows, owner));
  EXPECT_EQ(owner, card.get());
  EXPECT_EQ(qel::TryGetObjectForm(rows), card.get());
  card.reset();
  // The form and its rows outlive the card here, so the lookup must notice that the card has gone.
  // Only the result is checked; owner is not dereferenced, as the card it pointed to no longer
  // exists.
  EXPECT_FALSE(qel::tfhObjectSearchSection::TryGetObjectForm(rows, owner));
}

TEST_F(SearchSection, AWantedListIsLaidOutForTheKindOfObjectAndCarriesTheSearchContext) {
  std::unique_ptr<ui::tCommonViewEditForm> card = Card();
  struct TCase {
    const char* kind;
    const char* first;
    std::size_t columns;
    const char* context;
  };
  // A null first column marks a kind without a layout of its own: S_OVD then expects the layout
  // name "View" and an empty context.
  for (const TCase& c : {TCase{"O_LICO", "[LC_P_ROZ].ДатаИсчезн=114", 4, "O_LICO"},
                         TCase{"O_SOBIT", "N докум=112", 8, "O_SOBIT"}, TCase{"S_OVD", nullptr, 0, ""}}) {
    SCOPED_TRACE(c.kind);
    ui::TTableBrowser browser(ui::CreateDataSet(Connection(), "OB_P_ROZ"), std::make_unique<ui::TBrowserGrid>("Grid"));
    // Set before ApplyLayout, because the layout is chosen by this attribute.
    browser.set_Attr(ui::kLayoutKindAttr, core::Variant(c.kind));
    ui::ApplyLayout(browser, "View");
    if (c.first) {
      // Stops the test on a wrong count, so the first element is not read from an empty list.
      ASSERT_EQ(browser.ColumnWidths.size(), c.columns);
      EXPECT_EQ(browser.ColumnWidths[0], c.first);
    } else {
      EXPECT_EQ(browser.LayoutName, "View");  // not an accounting object: the table's own layout
    }
    EXPECT_EQ(qel::tfhObjectSearchSection::GetSearchContext(*browser.DataSet()), c.context);
  }
}

}  // namespace
