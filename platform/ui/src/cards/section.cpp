#include "ui/section.h"

#include "core/events.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evSectionPrepareForm = "1HVH5HZPN";
const char* const evSectionPrepareDataSet = "HWTWOAVZX";

void SectionPrepareForm(TSection_Browser& section, TForm& form) {
  core::SendEvent(&section, evSectionPrepareForm, &form);
}

void SectionPrepareDataSet(TSection_Browser& section, TDataSet& dataSet) {
  core::SendEvent(&section, evSectionPrepareDataSet, &dataSet);
}

}  // namespace ui
