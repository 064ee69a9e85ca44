// Dates the data dictionary marks as never later than today: every field of a card's
// table that carries the mark kDateLeTodayMark gets a TDenyDatesGreaterThanCurrentValidator
// (empty title: the field's caption) when the framework makes the card's record
// controller ("I4CW6EQWP"), whatever else the card's table attaches.
#pragma once

namespace qel {

inline constexpr const char* kDateLeTodayMark = "{7DF1A5DE-48A9-4390-9029-60FC1BF20533}";

// true installs the handler, false removes it.
void InstallDateLeTodayValidator(bool install);

}  // namespace qel
