/*
 * Derives the payment status of a fine by comparing the fine with a collected amount in whole
 * kopecks. A handler on the card recalculates statuses just before the record is posted, so they
 * are saved with the amounts they depend on. Three pairs of collected amount and status share a
 * single fine field.
 */
#include "qel/admpractice/penaltystatus.h"

#include <cmath>
#include <memory>

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

namespace {

const char* const fFine = "СуммаШтраф";
const char* const fCollected = "ШтрафВзыск";
const char* const fStatus = "ШтрафСост";
const char* const fCollectedByPayments = "ШтрВзыскЮК";
const char* const fStatusByPayments = "ШтрСостЮК";
const char* const fCollectedByGmp = "ШтрафВзГМП";
const char* const fStatusByGmp = "ШтрСостГМП";

// Keeps "not filled in" apart from zero, since the status rules treat them differently. A field
// that reports IsNull but still returns a value counts as filled only if it was changed.
std::optional<std::int64_t> FilledKopecks(const ui::TField& field) {
  const core::Variant value = field.get_Value();
  if (value.IsEmptyOrNull()) return std::nullopt;
  if (field.IsNull() && !field.FieldChanged()) return std::nullopt;
  return MoneyToKopecks(field.AsFloat());
}

class TFHCheckPenaltyStatus : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHCheckPenaltyStatus(ui::tCommonViewEditForm& card) : ui::TCommonViewEditFormHandler(card) {
    core::InstallEventHandler(GetDataSet(), ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHCheckPenaltyStatus::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHCheckPenaltyStatus"; }

 private:
  void OnBeforePost(core::TComEvent&) {
    ui::TDataSet& data = *GetDataSet();
    const bool fineChanged = data.FieldByName(fFine).FieldChanged();
    if (fineChanged || data.FieldByName(fCollected).FieldChanged()) SetPenaltyStatus(data, fCollected, fStatus);
    // The other two statuses are refreshed here only when the fine changes, as that alters the
    // result for all three pairs.
    if (!fineChanged) return;
    SetPenaltyStatus(data, fCollectedByPayments, fStatusByPayments);
    SetPenaltyStatus(data, fCollectedByGmp, fStatusByGmp);
  }
};

}  // namespace

// Rounds because a decimal amount may be inexact as a double: 0.29 * 100 gives slightly less than
// 29, which truncation would turn into 28.
std::int64_t MoneyToKopecks(double amount) { return static_cast<std::int64_t>(std::llround(amount * 100.0)); }

// With a fine of 50000, collected 20000 is part payment, 50000 is full and 60000 is overpaid. A
// missing collected amount counts as 0; a missing fine gives overpaid if something is recorded as
// collected, otherwise no status.
std::optional<int> PenaltyStatusOfAmounts(std::optional<std::int64_t> fine, std::optional<std::int64_t> collected) {
  if (!fine) return collected ? std::optional<int>(kPenaltyOverpaid) : std::nullopt;
  const std::int64_t paid = collected.value_or(0);
  if (paid <= 0) return kPenaltyNothingPaid;
  if (paid < *fine) return kPenaltyPaidInPart;
  return paid == *fine ? kPenaltyPaidInFull : kPenaltyOverpaid;
}

// Tests equality first, so 0 against 0 is paid in full here, while PenaltyStatusOfAmounts returns
// nothing paid.
int PenaltyStatusOfPayments(std::int64_t fine, std::int64_t collected) {
  if (collected == fine) return kPenaltyPaidInFull;
  if (collected > fine) return kPenaltyOverpaid;
  return collected > 0 ? kPenaltyPaidInPart : kPenaltyNothingPaid;
}

// Clears the status when both amounts are missing, so an old value does not linger.
void SetPenaltyStatus(ui::TDataSet& protocol, const std::string& collectedField, const std::string& statusField) {
  const std::optional<int> status = PenaltyStatusOfAmounts(FilledKopecks(protocol.FieldByName(fFine)),
                                                           FilledKopecks(protocol.FieldByName(collectedField)));
  ui::TField& target = protocol.FieldByName(statusField);
  if (status)
    target.set_Value(core::Variant(static_cast<std::int64_t>(*status)));
  else
    target.Clear();
}

void InstallCheckPenaltyStatus(ui::tCommonViewEditForm& card) {
  card.AddHandler(std::make_unique<TFHCheckPenaltyStatus>(card));
}

}  // namespace qel
