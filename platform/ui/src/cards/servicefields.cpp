/*
 * Asks event handlers which service fields a dataset has: they append names to a list passed in
 * the event data. Names are then returned in first-seen order, keeping the first spelling when
 * several match under SameText.
 */
#include "ui/servicefields.h"

#include <algorithm>

#include "core/casefold.h"
#include "core/events.h"

namespace ui {

const char* const evCollectServiceFields = "BV4S6FA70";

std::vector<std::string> CollectServiceFields(TDataSet& dataSet) {
  std::vector<std::string> named;
  TCollectServiceFieldsData data{&dataSet, &named};
  core::SendEvent(nullptr, evCollectServiceFields, &data);
  std::vector<std::string> fields;
  for (const std::string& name : named) {
    if (std::none_of(fields.begin(), fields.end(), [&](const std::string& f) { return core::SameText(f, name); }))
      fields.push_back(name);
  }
  return fields;
}

}  // namespace ui
