// The address lists (districts, settlements, places, streets) change only from the cards
// that own such addresses: inside an address card or a person card, and never for a
// foreign address card's record of another state.
#include "cards/applicationcontext.h"
#include "core/casefold.h"
#include "qel/core/qeldbc.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"

namespace qel {

namespace {

const char* const kAddressCardContext = "9R741VL2K";
const char* const kPersonCardContext = "A3YI823CC";
const char* const kSettlementListContext = "51QEX29VG";
constexpr int kPrincipalAddressLocked = 1;
constexpr int kForeignStateCode = 143;

}  // namespace

void TRowCommandAdressListsChangeAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command != ui::rcCopy && command != ui::rcInsert && command != ui::rcModify) return;
  std::string table;
  ui::TryGetTableName(&dataSet, table);
  std::vector<std::string> ids = {kAddressCardContext, kPersonCardContext};
  if (command == ui::rcInsert && core::SameText(table, snSLOVO1) && !GetLastApplicationContextCard(ids) &&
      GetLastApplicationContextCard({kSettlementListContext}))
    RaiseCheckerAccessDenied({});
  if (command == ui::rcModify) {
    const ui::TField* principal = dataSet.FindField("КодПринАдр");
    if (principal && !principal->IsNull() && principal->AsInteger() == kPrincipalAddressLocked)
      RaiseCheckerAccessDenied({});
  }
  if (core::SameText(table, snSO_UL)) ids = {kAddressCardContext};
  std::string id;
  ui::tCommonViewEditForm* owner = GetLastApplicationContextCard(ids, &id);
  if (!owner) RaiseCheckerAccessDenied({});
  if (core::SameText(id, kAddressCardContext) && owner->DataSet()) {
    const ui::TField* state = owner->DataSet()->FindField("КодГос-ва");
    if (state && !state->IsNull() && state->AsInteger() == kForeignStateCode) RaiseCheckerAccessDenied({});
  }
}

}  // namespace qel
