// What a copied record ("G2LP038KB", payload TRecordDoubleEvent of accobjectdoubling.h)
// must not keep: a protocol's six change stamps are not copied at all; after the copy
// (the event passed on) the copy loses what identifies the original: the federal address
// id of a district, settlement or street, an event's registration numbers and decisions, a
// person's wanted mark, a protocol's journal, payment identifier and budget code. The
// source record is left as it is.
//
//   qel::SetDecisionFieldListProvider(&GetDecisionFieldList);   // the incidents unit
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace core {
struct TComEvent;
}
namespace ui {
class TDravoConnection;
}

namespace qel {

void OnRecordDoubleExcludedFields(core::TComEvent& event);

// The names of the event decision fields a copied event must not keep; the incidents unit
// fills it at start-up. Empty: a copied event keeps its decision fields.
using TDecisionFieldListProvider = std::function<std::vector<std::string>(ui::TDravoConnection&)>;
void SetDecisionFieldListProvider(TDecisionFieldListProvider provider);

}  // namespace qel
