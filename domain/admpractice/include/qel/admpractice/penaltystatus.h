// The payment status of a protocol's fine, and its rule on the protocol card. A protocol
// carries the imposed fine ("СуммаШтраф") and three pairs of a collected amount and its
// status: typed on the card ("ШтрафВзыск"/"ШтрафСост"), summed from the acknowledged
// payments ("ШтрВзыскЮК"/"ШтрСостЮК") and reported by the state payment system
// ("ШтрафВзГМП"/"ШтрСостГМП"). Money is compared in kopecks, so 8.10 + 0.20 pays 8.30.
//
//   qel::SetPenaltyStatus(protocol, "ШтрафВзыск", "ШтрафСост");  // in edit or insert state
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/variant.h"
#include "ui/card.h"

namespace ui {
class TDataSet;
}

namespace qel {

inline constexpr int kPenaltyPaidInFull = 1;
inline constexpr int kPenaltyNothingPaid = 2;
inline constexpr int kPenaltyPaidInPart = 3;
inline constexpr int kPenaltyOverpaid = 4;  // on the card also: collected without a fine

// A money amount in kopecks, rounded half away from zero.
std::int64_t MoneyToKopecks(double amount);

// The card's rule; nullopt for an amount that is not filled. No fine: nothing collected
// clears the status (nullopt), anything collected gives 4. With a fine: collected not above
// 0 gives 2, else 3, 1 or 4 as it is below, equal to or above the fine.
std::optional<int> PenaltyStatusOfAmounts(std::optional<std::int64_t> fine, std::optional<std::int64_t> collected);
// The recalculation's rule (an empty fine reads as 0): equal 1, above 4, else above 0 3,
// else 2.
int PenaltyStatusOfPayments(std::int64_t fine, std::int64_t collected);

// Sets statusField of the protocol's edited record from collectedField and "СуммаШтраф"
// by the card's rule. An amount is filled when it holds a value, or when it was typed in
// this edit (a typed 0 is filled; a stored 0 is the database's empty value).
void SetPenaltyStatus(ui::TDataSet& protocol, const std::string& collectedField, const std::string& statusField);

// TFHCheckPenaltyStatus on the protocol card: before each post, when the fine or the typed
// collected amount changed, "ШтрафСост" follows; when the fine changed, also "ШтрСостЮК"
// and "ШтрСостГМП".
void InstallCheckPenaltyStatus(ui::tCommonViewEditForm& card);

}  // namespace qel
