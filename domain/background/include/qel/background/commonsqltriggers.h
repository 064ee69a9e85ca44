// The common application triggers of the detention register (DETENREG) and the weapon
// control cards (KART_OR), registered on a connection that offers the trigger registry
// (ui/triggers.h), the server-side connection, where they run inside the save's transaction.
//
// DETENREG, a new record: "N реестра" = the last two digits of the current year, the
// region's traffic-police code and a seven-digit serial, one above the highest stored
// number of that prefix ("0000001" for the first). A save refused by the unique index
// kDetentionRegisterIndex takes the next number and is tried again, up to ten times; the
// eleventh collision raises kDetentionRegisterBusy. A missing region code, or a stored
// number of the prefix that does not end in seven digits, refuses the save.
//
// KART_OR, a new or edited record, all in one transaction (rolled back whole on any error):
// the control-registration flag of a new card; the kind "КодТипаУч" (1 a weapon, 2 to 4
// with ammunition details, anything else kKindInvalid); the fields a kind or the
// departmental flag leaves out cleared; the write, for a new control-registered card with
// a card number issued when it has none (qel/core/weaponcardnumbering.h) and retried on a
// collision with kCardNumberIndex (ten times, then kCardNumberTaken with the number); the
// ammunition row in SU_AMMUN (written from the details, removed when the card stops having
// details), its appearance text in AMM_TXT, and the event-weapon relation by S_REL065.
// Dataset attributes the card sends: kAttrAmmunitionDetails (a variant array of
// "Маркировка", "Кол-во", "ВидВещ-ва", "Вес (г.)", "КодСостОрж" in this order) and
// kAttrAppearanceText; a save that issued a card number gets kAttrCardNumberIssued back.
//
//   qel::RegisterCommonSQLTriggers(serverConnection);
#pragma once

#include <functional>
#include <string>

#include "core/events.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

extern const char* const kDetentionRegisterIndex;  // "IDX_DETENREG_N_REESTRA"
extern const char* const kCardNumberIndex;         // "AGZ36VT0F"
extern const char* const kDetentionRegisterBusy;
extern const char* const kCardNumberTaken;  // with the number (%d)
extern const char* const kKindInvalid;      // with the kind (%d)
extern const char* const kAmmunitionDetailsMissing;

extern const char* const kAttrAmmunitionDetails;  // "3NYS6GU0F65616CMEM"
extern const char* const kAttrAppearanceText;     // "F9956A5IN"
extern const char* const kAttrCardNumberIssued;   // "1V0QQS0HC"

// How many times a numbered save is tried again after a collision.
inline constexpr int kNumberedWriteRetries = 10;

void Trigger_DETENREG(void* data, core::TComEvent& event);
void Trigger_KART_OR(void* data, core::TComEvent& event);

// Registers the DETENREG handler, then the KART_OR handler, when the connection offers the
// trigger registry; does nothing otherwise.
void RegisterCommonOracleTriggers(ui::TDravoConnection& connection);
void RegisterCommonSQLTriggers(ui::TDravoConnection& connection);

// A seam for tests of concurrent saves: called with the trigger's connection and the
// number just taken, between the read of the maximum and the write (DETENREG's register
// number, KART_OR's card number as text). Empty by default.
void SetNumberTakenHook(std::function<void(ui::TDravoConnection&, const std::string& number)> hook);

}  // namespace qel
