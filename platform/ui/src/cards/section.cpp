#include "ui/section.h"

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evSectionPrepareForm = "1HVH5HZPN";
const char* const evSectionPrepareDataSet = "HWTWOAVZX";
const char* const evSectionShowRecords = "B216M3NU6";
const char* const evSectionLayoutKind = "KR1DC9QJ4";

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

std::string SectionLayoutKind(TSection_Browser& section) {
  TSectionLayoutKindEvent ask{&section, {}};
  core::SendEventEx(&section, evSectionLayoutKind, &ask,
                    [&ask, &section](core::TComEvent&) { ask.LayoutKind = section.LayoutKind(); });
  return ask.LayoutKind;
}

}  // namespace ui
