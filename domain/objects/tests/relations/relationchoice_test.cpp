// The relation handler of a record choice: the choice's browser of relation rows is
// prepared as a link section's is, so relations picked or made there are in object context.
#include <gtest/gtest.h>

#include "core/events.h"
#include "qel/objects/relationcard.h"
#include "qel/objects/relationcontrol.h"
#include "relation_session.h"
#include "ui/components.h"
#include "ui/objectchoice.h"

namespace {

class RelationChoice : public qel_test::RelationSession {};

TEST_F(RelationChoice, AChoiceBrowserOfRelationRowsOfAnObjectKindIsInObjectContext) {
  struct TCase {
    const char* table;
    const char* layoutKind;
    bool inObjectContext;
  };
  const TCase cases[] = {
      {"A_RELAT", "O_ADRESS", true},
      {"A_RELAT", "", false},       // no kind: not a relation list of one pair
      {"A_RELAT", "S_OVD", false},  // a kind that is no accounting object
      {"SPR045", "O_ADRESS", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.layoutKind);
    auto choice = std::make_unique<ui::TDBObjectChoice>("DBEditFrame_Relation");
    new qel::TObjChoiceH_Relations(*choice, "O_LICO");
    ui::TTableBrowser browser(ui::CreateDataSet(Connection(), c.table), std::make_unique<ui::TBrowserGrid>("Grid"));
    if (*c.layoutKind) browser.set_Attr(ui::kLayoutKindAttr, core::Variant(c.layoutKind));
    ui::TPrepareChoiceBrowserEvent prepare;
    prepare.Choice = choice.get();
    prepare.Browser = &browser;
    core::SendEvent(choice.get(), ui::evChoicePrepareChoiceBrowser, &prepare);
    ui::TDataSet& rows = *browser.DataSet();
    EXPECT_EQ(qel::IsRelationDataSetInObjectContext(rows), c.inObjectContext);
    if (c.inObjectContext) {
      EXPECT_EQ(rows.get_Attr(qel::kRelationOwnerTableAttr), core::Variant("O_LICO"));
      EXPECT_EQ(rows.get_Attr(qel::kRelationRelatedTableAttr), core::Variant("O_ADRESS"));
    }
  }
}

}  // namespace
