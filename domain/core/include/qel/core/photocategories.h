// The object categories whose photo and appearance cards show the appearance-photo
// section: collected from the application event "GQPMLQD35" (payload
// TObjectCategoriesForPhotoEvent), whose default procedure adds category 2 (events);
// an edition adds its own categories in a handler.
//
//   const std::vector<int> shown = qel::ObjectCategoriesForPhoto();
#pragma once

#include <vector>

namespace qel {

extern const char* const evGetObjectCategoriesForPhoto;  // "GQPMLQD35"

struct TObjectCategoriesForPhotoEvent {
  std::vector<int> Categories;
};

std::vector<int> ObjectCategoriesForPhoto();

}  // namespace qel
