// The values a new accounting object or record starts with when the framework asks for
// them ("30HOE783E", payload ui::TNewObjectDefaultsData): the project's nationality and
// citizenship for a person, today's date for an event, a protocol, a relation, the
// current time for a report source, the region of the project's subject for a house
// passport, and so on. The handler neither answers the event nor passes it on; table
// names compare without regard to case.
//
//   qel::SetQelcnstrEventHandler(qel::TQelcnstrRow::NewObjectDefaults,
//                                core::TEventHandler(qel::OnNewObjectDefaults));
#pragma once

#include "core/variant.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDravoConnection;
}

namespace qel {

// The two values of the region-code cache in the session's configuration store: the
// subject the code was read for, and the code.
inline constexpr const char* kRegionCodeSubjectAttr = "8YQSVH6BG";
inline constexpr const char* kRegionCodeAttr = "534ZMEH4S";

void OnNewObjectDefaults(core::TComEvent& event);

// "КодОбласти" of the SLOVO3 row of the project default "Субъект" (Null when the subject
// is empty or names no row). Read once per subject: while the subject stays the same the
// cached answer is given.
core::Variant GetDefaultSubjectRegionCode(ui::TDravoConnection& connection);

}  // namespace qel
