// The project defaults that depend on the signed-in user's territorial organ, refreshed
// after every login ("DYAKC87Y2", payload ui::TAuthorizationEventData):
//
// 1. the public project parameter "РегТерОрган", when declared, is computed again from the
//    connection (TRegionTerrDepartParam::ReGetValueFromDBConnection);
// 2. "КодОВД" := the territorial organ id of the setting "nax.terorgan_id" (0 when the
//    setting is absent or no 1..4-digit number);
// 3. the chief of the user's territorial organ (REKV_OVD: "КодСотрудн", "Начальник",
//    "Звание") becomes "СотрНачРОВД", "НачРОВД" and "ЗваниеНач." when there is a row, its
//    employee code is not null and differs from the current "СотрНачРОВД"; the person then
//    sees the pop-up "Изменены параметры программы" for 10 000 ms naming the table by its
//    display title. An equal chief, or no row, changes nothing and shows nothing.
//
// The values go to the current configuration-defaults store and stay for the session.
// Reading the user's territorial organ needs the session's user parameters
// (currentuserparams.h); a read that fails raises into the login.
#pragma once

namespace core {
struct TComEvent;
}

namespace qel {

extern const char* const kCfgTerrOrganId;     // "КодОВД"
extern const char* const kCfgChiefEmployee;   // "СотрНачРОВД"
extern const char* const kCfgChiefName;       // "НачРОВД"
extern const char* const kCfgChiefRank;       // "ЗваниеНач."
extern const char* const SPrjOptionsChanged;  // "Изменены параметры программы"
// "%s": the display title of REKV_OVD.
extern const char* const SChiefTakenFromTable;
inline constexpr unsigned kChiefPopupMilliseconds = 10000;

// The handler of "DYAKC87Y2" (row 28 of the start-up).
void OnAfterLogIn(void* data, core::TComEvent& event);

}  // namespace qel
