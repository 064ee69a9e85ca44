/*
 * Tells handlers, through an event sent to no particular object, that one object derives from
 * another.
 */
#include "ui/objectderived.h"

#include "core/events.h"

namespace ui {

const char* const evObjectDerived = "JL26W518S";

void AnnounceDerivedObject(core::TWBaseClass& source, core::TWBaseClass& object) {
  TObjectDerivedData data{&source, &object};
  core::SendEvent(nullptr, evObjectDerived, &data);
}

}  // namespace ui
