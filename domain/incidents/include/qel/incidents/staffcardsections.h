// The criminal police's sections on two cards of the library, added when the card is whole
// ("EQHSE45L7"; the edition's dispatcher calls them for a card of its own connection):
// - the nickname card (SO_KLCHK) gets, in its list "SectionList", the browser section
//   "Оперинформация": the operative information about the objects that bear the nickname
//   (O_INFO rows whose object has the card's "КодКлички" among its nicknames, OB_P_NCK);
// - the employee card (SO_OPER) gets, in its list "SectionListDopInfo", the section group
//   "КП" of the design kEmployeeCrimePoliceDesign: the employee's operative information, the
//   information the employee controls and realises, case files, organised groups and
//   pseudonyms.
// A card without the list is left as it is.
//
//   qel::PrepareForm_SO_KLCHK(card);
//   qel::PrepareForm_SO_OPER(card);
#pragma once

#include "core/saferef.h"
#include "qel/core/sectionhandlers.h"

namespace ui {
class TDataSourceComponent;
class TSection_Browser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

inline constexpr const char* kNicknameSectionList = "SectionList";
inline constexpr const char* kNicknameOperInfoSection = "Section_NicknameOperInfo";
inline constexpr const char* kNicknameOperInfoCaption = "Оперинформация";
// The card data source's link parameter of the nickname section's request.
inline constexpr const char* kNicknameOperInfoLinkParam = "LINK_GNWXO0ESI";

inline constexpr const char* kEmployeeSectionList = "SectionListDopInfo";
inline constexpr const char* kEmployeeCrimePoliceSection = "Section_KP";
inline constexpr const char* kEmployeeCrimePoliceCaption = "КП";
inline constexpr const char* kEmployeeCrimePoliceDesign = "{B6C87FD9-6EBA-453E-A234-799260FC26EA}";

void PrepareForm_SO_KLCHK(ui::tCommonViewEditForm& form);
void PrepareForm_SO_OPER(ui::tCommonViewEditForm& form);

// The nickname section's request: O_INFO rows joined with OB_P_NCK on "КодОбъекта" whose
// OB_P_NCK "КодКлички" is the card's current one; built at each reading, so it follows the
// card's record.
class TSectHOperInfo_AddRequest : public TSectHAddRequest {
 public:
  TSectHOperInfo_AddRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource);
  const char* ClassName() const override { return "TSectHOperInfo_AddRequest"; }
  stmtree::ICursorSpecificationPtr GetRequest() override;

 private:
  // The card's source, read as gone when the section outlives its card.
  core::TSafeRef<ui::TDataSourceComponent> card_;
};

}  // namespace qel
