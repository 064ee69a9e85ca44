#include "ui/section.h"

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evSectionPrepareForm = "1HVH5HZPN";
const char* const evSectionPrepareDataSet = "HWTWOAVZX";
const char* const evSectionShowRecords = "B216M3NU6";

void SectionPrepareForm(TSection_Browser& section, TForm& form) {
  core::SendEvent(&section, evSectionPrepareForm, &form);
}

void SectionPrepareDataSet(TSection_Browser& section, TDataSet& dataSet) {
  core::SendEvent(&section, evSectionPrepareDataSet, &dataSet);
}

void SectionShowRecords(TSection_Browser& section) {
  core::SendEvent(&section, evSectionShowRecords);
  TDataSet* dataSet = section.DataSet();
  if (!dataSet) return;
  if (dataSet->Active())
    dataSet->Requery();
  else
    dataSet->Open();
}

}  // namespace ui
