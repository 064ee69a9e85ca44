// The description rules of the criminal police's records (the application event "485PGU80"):
// operative information (O_INFO), organised groups (O_OPF), case files (O_DELO) and agents'
// features (S_TP_AG), e.g.
//
//   ОИ исх.N15, от 01.03.2026. Вид: Агентурная ОП-1
//   ОПФ "Северные" Вид: Банда. Числ-ть: 5
//   ДОУ N7 рег.от 02.02.2026 прекр. 01.03.2026, Разработка
//   Рост: высокий
//
// The criminal-police edition installs the handler while it lives; other tables are left to
// other handlers.
#pragma once

#include "ui/objectdescription.h"

namespace qel {

void GetDescrRule_S_TP_AG(ui::IObjectDescriptionRulePtr& rule);
void InstallGetQelCrimeObjDescrRuleHandler(bool install);

}  // namespace qel
