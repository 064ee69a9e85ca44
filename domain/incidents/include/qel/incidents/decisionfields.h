// The decision fields an event mirrors: the fields of SB_RESH that O_SOBIT also has (the
// last decision's kind, date, notification and acceptance data), which a saved decision
// copies onto its event and a new or copied event never keeps.
//
//   for (const std::string& name : qel::GetDecisionFieldList(connection)) ...
//   qel::CopyDecisionFields(decision, event);
#pragma once

#include <string>
#include <vector>

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// In the dictionary's order: every SB_RESH field that is a data field (not part of the
// record identifier, not a code or phonetic companion filled by the data layer), is not
// КодСобытия, and exists in O_SOBIT.
std::vector<std::string> GetDecisionFieldList(ui::TDravoConnection& connection);
// Sets each of those fields of dest to the value of source (of the source's connection).
void CopyDecisionFields(const ui::TDataSet& source, ui::TDataSet& dest);

}  // namespace qel
