// The payment identifier (UIN) of an administrative-offence protocol: 20 digits built from
// the protocol row (SU_ADM) and three dictionaries, in the old scheme or, from the region's
// start date on, the new one, closed by the state payment system's check digit.
//
//   if (qel::ShouldCalculateUIN(protocol, false))
//     protocol->FieldByName("УИН").set_Value(qel::CalcUIN(protocol, qel::CalcUINFirstPart(protocol)));
//
// The operations read the current row of any open dataset that holds the SU_ADM fields they
// name, and look the dictionaries up through the dataset's connection; they write nothing.
// A missing dictionary row counts as an empty value.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/datetime.h"
#include "core/exceptions.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The identifier cannot be built; the message says what is missing.
class ECalcUINError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ECalcUINError"; }
};

// Raised only when the subdivision has no code: callers show it as a notice and save the
// protocol without an identifier.
class ECalcUINWarning : public ECalcUINError {
 public:
  using ECalcUINError::ECalcUINError;
  const char* ClassName() const override { return "ECalcUINWarning"; }
};

// Dataset attributes that carry the identifier between the card, the trigger and the fine
// recalculation.
inline constexpr const char* kAttrCalcUIN = "64WWA3WPA";       // Boolean: compute on this save
inline constexpr const char* kAttrUINFirstPart = "9LPOAIS0E";  // text: the first part computed on the card
inline constexpr const char* kAttrUINNotUnique = "FECPG5A8F";  // the identifier is held by another protocol

// Everything before the number: 10 characters in the new scheme, 15 in the old one (with
// the dictionary codes at their standard widths). Raises ECalcUINError (ECalcUINWarning for
// the missing subdivision code) with the message of the first gap found; the dataset must
// be assigned and not empty (contract).
std::string CalcUINFirstPart(ui::TDataSet* dataSet);

// firstPart + the number part + the check digit. firstPart is taken as given. Contracts: the
// dataset is assigned and not empty, "ДатаСостав" and the number field the scheme selects
// are filled (CalcUINFirstPart reports the same gaps with messages).
std::string CalcUIN(ui::TDataSet* dataSet, const std::string& firstPart);

// Whether the protocol needs an identifier. Without force a filled "УИН" answers false at
// once; force ignores it (to check whether a stored identifier still fits the protocol).
bool ShouldCalculateUIN(ui::TDataSet* dataSet, bool force);

// The SU_ADM fields the identifier depends on, in a fixed order.
std::vector<std::string> GetFieldForCalcUINNames();

// Whether a protocol registered on the date takes the new scheme: the region has a start
// date and the date is on or after it (less than a millisecond apart counts as equal).
bool IsNewUINScheme(ui::TDravoConnection& connection, core::TDateTime registrationDate);

// The check digit of the state payment system's identifiers over a text of digits.
char CalcUINCheckDigit(std::string_view digits);

}  // namespace qel
