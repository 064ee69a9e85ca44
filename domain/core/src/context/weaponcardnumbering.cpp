/*
 * Forwards card numbering to a pair of installable callbacks kept in one global guarded by a
 * mutex. SetWeaponCardNumbering replaces the pair; the other functions work on a copy taken by
 * Current.
 */
#include "qel/core/weaponcardnumbering.h"

#include <mutex>

#include "core/exceptions.h"

namespace qel {

const char* const kWeaponCardNumberingMissing =
    "Нумерация карточек учёта оружия недоступна: номер карточки не может быть выдан.";

namespace {

std::mutex g_weaponNumberingMutex;
TWeaponCardNumbering g_numbering;

// Returns a copy so that the callback runs after the lock is released: it may itself call into
// this unit without a deadlock, and a replacement made meanwhile does not touch the copy in use.
TWeaponCardNumbering Current() {
  std::lock_guard lock(g_weaponNumberingMutex);
  return g_numbering;
}

}  // namespace

void SetWeaponCardNumbering(TWeaponCardNumbering numbering) {
  std::lock_guard lock(g_weaponNumberingMutex);
  g_numbering = std::move(numbering);
}

// True needs both callbacks, while each forwarding function below tests just the one it calls.
bool HasWeaponCardNumbering() {
  const TWeaponCardNumbering numbering = Current();
  return numbering.GetMaxCardNo && numbering.FormQuittanceNumber;
}

std::int64_t GetMaxKART_OR_CardNo(ui::TDravoConnection& connection, const dataschema::TFieldValue& department,
                                  const core::Variant& registrationDate) {
  const TWeaponCardNumbering numbering = Current();
  if (!numbering.GetMaxCardNo) throw core::EWException(kWeaponCardNumberingMissing);
  return numbering.GetMaxCardNo(connection, department, registrationDate);
}

std::string FormKART_OR_QuittanceNumber(ui::TDravoConnection& connection, std::int64_t cardNo,
                                        const dataschema::TFieldValue& department) {
  const TWeaponCardNumbering numbering = Current();
  if (!numbering.FormQuittanceNumber) throw core::EWException(kWeaponCardNumberingMissing);
  return numbering.FormQuittanceNumber(connection, cardNo, department);
}

}  // namespace qel
