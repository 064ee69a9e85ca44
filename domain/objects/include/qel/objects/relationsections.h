// The link sections of an accounting-object card: one browser section of A_RELAT rows per
// kind of related object, inside the card's section list "SectionListLinks". A section
// shows exactly the relations whose SPR045 type joins the card's category with the related
// category, in the direction the categories give (the lower category in "Связь от"; for
// equal categories the card's object in "Связь от"), and opens only for a user with the
// section right.
//
//   qel::BuildAccObjectAdditionalSections(card);  // card creation, accounting-object cards
//   qel::BuildAccObjectRelationSection(list, card.MainDataSource(), category, "O_ORUJ", "Ор&ужие");
//
// Handlers made here free themselves with their section.
#pragma once

#include <cstdint>
#include <string>

#include "qel/core/accobjectsections.h"
#include "qel/core/sectionhandlers.h"

namespace ui {
class TComponent;
class TDataSourceComponent;
class TDravoConnection;
class TSection_Browser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

// "27E7NQE3J" and "2AYKSFAW0" (accobjectsections.h) collect the link and the property
// sections: the default procedure of the first builds the thirteen standard sections; a
// handler passes the event on first and then adds its own with BuildAccObjectRelationSection.
inline constexpr const char* kPropertySectionList = "SectionListProperties";
inline constexpr const char* kNoSectionRight = "Доступ к информации в разделе запрещён!";
// The card data source's link parameter of the section request.
inline constexpr const char* kSectionLinkParam = "LINK_7KPNT96PD";


// Builds the link sections (and asks for the property sections) of an accounting-object
// card. A card whose table is no accounting object fails the core framework's contract; a
// card frame without "SectionListLinks" gets one at the foot of the card.
void BuildAccObjectAdditionalSections(ui::tCommonViewEditForm& form);

// One link section inside owner (a section list); dataSource is the card's main data
// source, category the card object's. A related table that is no accounting object fails
// the contract; a failure frees the half-built section and passes on.
ui::TSection_Browser* BuildAccObjectRelationSection(ui::TComponent& owner, ui::TDataSourceComponent* dataSource,
                                                    std::uint8_t category, const std::string& relatedTable,
                                                    const std::string& caption);

// The section's rows: A_RELAT joined with SPR045, the card's object in the field the
// categories give, the type joining the two categories in that direction.
class TSHRelationsRequest : public TSectHAddRequest {
 public:
  TSHRelationsRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource, std::uint8_t cardCategory,
                      std::uint8_t relatedCategory);
  const char* ClassName() const override { return "TSHRelationsRequest"; }
  stmtree::ICursorSpecificationPtr GetRequest() override;

 private:
  std::uint8_t cardCategory_;
  std::uint8_t relatedCategory_;
  std::string objectField_;
  std::string cardCategoryColumn_;
  std::string relatedCategoryColumn_;
};

// Refuses to open the section ("Доступ к информации в разделе запрещён!") for a user
// without the right to the related table inside cards of the card's table.
class TAccObjSectHCheckRight : public core::TWBaseClass {
 public:
  TAccObjSectHCheckRight(ui::TDravoConnection& connection, ui::TSection_Browser& section, std::string cardTable,
                         std::string relatedTable);
  const char* ClassName() const override { return "TAccObjSectHCheckRight"; }

 private:
  void OnOpen(core::TComEvent& event);
  ui::TDravoConnection& connection_;
  std::string cardTable_;
  std::string relatedTable_;
};

}  // namespace qel
