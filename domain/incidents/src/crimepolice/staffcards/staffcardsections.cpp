/*
 * Extends two staff cards with further sections while their forms are being prepared. The nickname
 * card gets a list of operative information whose query follows the nickname through the objects
 * that bear it. The employee card gets a panel loaded from a stored design. Both preparations do
 * nothing if the form lacks the list component they add to.
 */
#include "qel/incidents/staffcardsections.h"

#include <memory>

#include "core/variant.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

TSectHOperInfo_AddRequest::TSectHOperInfo_AddRequest(ui::TSection_Browser& section,
                                                     ui::TDataSourceComponent* dataSource)
    : TSectHAddRequest(section, dataSource), card_(dataSource) {}

ICursorSpecificationPtr TSectHOperInfo_AddRequest::GetRequest() {
  // An unopened or empty card gives a NULL code. The query is still built, but equality with NULL
  // matches nothing, so the section stays empty.
  ui::TDataSet* card = card_.Get() ? card_.Get()->DataSet() : nullptr;
  ui::TField* nickname = card && card->Active() && !card->IsEmpty() ? card->FindField("КодКлички") : nullptr;
  const core::Variant code = nickname ? nickname->get_Value() : core::Variant::Null();
  // O_INFO is reached through the object: nickname 5 borne by objects 11 and 12 selects the
  // information rows of both. The inner join leaves out information whose object has no nickname
  // row.
  ISelectPtr select = QuerySelect()
                          ->Column(SAsterisk("i"))
                          ->From("O_INFO", "i")
                          ->InnerJoin("OB_P_NCK", "n")
                          ->On(Compare(QRName("n", "КодОбъекта"), coEqual, QRName("i", "КодОбъекта")))
                          ->Where(Compare(QRName("n", "КодКлички"), coEqual,
                                          Parameter(kNicknameOperInfoLinkParam, Value(code, "LARGEINT"))));
  return Cursor()->SetSelect(select);
}

void PrepareForm_SO_KLCHK(ui::tCommonViewEditForm& form) {
  ui::TComponent* list = form.FindComponent(kNicknameSectionList);
  if (!list) return;
  auto made = std::make_unique<ui::TSection_Browser>(kNicknameOperInfoSection);
  made->Caption = kNicknameOperInfoCaption;
  made->TableName = "O_INFO";
  made->Section = "O_INFO";
  // The section must be in the list first, because the request handler is attached to the placed
  // section that Add returns.
  ui::TSection_Browser* placed = list->Add(std::move(made));
  try {
    new TSectHOperInfo_AddRequest(*placed, form.MainDataSource());
  } catch (...) {
    // If the handler cannot be created, the section is taken out again, so the card does not keep
    // a list with no link to its nickname. The exception still reaches the caller.
    list->ExtractComponent(placed);
    throw;
  }
}

void PrepareForm_SO_OPER(ui::tCommonViewEditForm& form) {
  ui::TComponent* list = form.FindComponent(kEmployeeSectionList);
  if (!list) return;
  auto made = std::make_unique<ui::TCaptionedPanel>(kEmployeeCrimePoliceSection);
  made->Caption = kEmployeeCrimePoliceCaption;
  // The design's sections are in place before the group joins the card: a design that
  // fails to load leaves the card without it.
  ui::LoadFrameInto(kEmployeeCrimePoliceDesign, *made);
  // The list takes ownership only here; if loading throws, the local pointer destroys the panel.
  list->Add(std::move(made));
}

}  // namespace qel
