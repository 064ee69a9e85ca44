// The events that collect the link and property sections of an accounting-object card, and
// the builder of one link section, for areas that add sections of their own (the builder
// belongs to the relations of the objects area, which fills the slot):
//
//   "27E7NQE3J"  the link sections; the default procedure builds the standard ones, so a
//                handler passes the event on first and then adds its own;
//   "2AYKSFAW0"  the property sections of the card's "SectionListProperties".
//
//   qel::AccObjectSectionSlots().BuildAccObjectRelationSection(list, source, category, "O_INFO", "Оперинформация");
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ui {
class TComponent;
class TDataSourceComponent;
class TSection_Browser;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

extern const char* const evCollectLinkSections;      // "27E7NQE3J"
extern const char* const evCollectPropertySections;  // "2AYKSFAW0"

struct TEvent_CollectLinkSections {
  ui::tCommonViewEditForm* Form = nullptr;
  std::uint8_t Category = 0;
  ui::TComponent* List = nullptr;
};
struct TEvent_CollectPropertySections {
  ui::tCommonViewEditForm* Form = nullptr;
  ui::TComponent* List = nullptr;
};

struct TAccObjectSectionSlots {
  // One link section inside owner (a section list) for the card's main data source and
  // the category of the card's object.
  std::function<ui::TSection_Browser*(ui::TComponent& owner, ui::TDataSourceComponent* dataSource,
                                      std::uint8_t category, const std::string& relatedTable,
                                      const std::string& caption)>
      BuildAccObjectRelationSection;
};
TAccObjectSectionSlots& AccObjectSectionSlots();

}  // namespace qel
