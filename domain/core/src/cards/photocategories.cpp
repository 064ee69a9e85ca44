/*
 * Gathers a list of category codes by sending an event whose data carries the list, with a
 * supplied callback that appends category 2.
 */
#include "qel/core/photocategories.h"

#include "core/events.h"

namespace qel {

const char* const evGetObjectCategoriesForPhoto = "GQPMLQD35";

namespace {
constexpr int kEventsCategory = 2;
}

std::vector<int> ObjectCategoriesForPhoto() {
  TObjectCategoriesForPhotoEvent event;
  core::SendEventEx(nullptr, evGetObjectCategoriesForPhoto, &event,
                    [&event](core::TComEvent&) { event.Categories.push_back(kEventsCategory); });
  return event.Categories;
}

}  // namespace qel
