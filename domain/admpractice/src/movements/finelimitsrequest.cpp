// The stored request of a protocol's fine limits: the STR_KOAP rows of an article and an
// offender category.
#include "qel/admpractice/admprotocolcard.h"
#include "qel/core/qeldbc_extra.h"
#include "sqlmodel/fluent.h"
#include "ui/storedrequests.h"

namespace qel {

namespace {

stmtree::ICursorSpecificationPtr BuildFineLimits() {
  using namespace stmtree;
  return Cursor()->SetSelect(QuerySelect()
                                 ->Column(SAsterisk("k"))
                                 ->From(std::string(snSTR_KOAP), "k")
                                 ->Where(And({Compare(QRName("k", "ВидНаруш."), coEqual, Parameter("KIND")),
                                              Compare(QRName("k", "Категория"), coEqual, Parameter("CATEGORY"))})));
}

}  // namespace

void RegisterFineLimitsRequest(bool install) {
  if (!install) {
    ui::UnregisterStoredRequest(kFineLimitsRequest);
    return;
  }
  if (ui::IsStoredRequestRegistered(kFineLimitsRequest)) return;
  ui::RegisterStoredRequest(kFineLimitsRequest, std::string(snSTR_KOAP),
                            {{"ВидНаруш.", "CODE", "KIND"}, {"Категория", "INTEGER", "CATEGORY"}}, BuildFineLimits);
}

}  // namespace qel
