// The edition of databases without the public-security-police addition: applies to a
// connection whose dictionary does not use that addition. While an instance lives, the
// cards of its connection lose the sections that belong to that service: the person card
// its "УД" (YD), "Дела" (Dela) and "Операции ФМС" (FMS), the organisation card its
// "Технологические операции" (A_TO).
//
//   qel::RegisterDBSpecificityHandler_PublicSecurityPolice();   // at the library's start-up
#pragma once

#include "qel/core/dbspecificity.h"

namespace qel {

extern const TDBSpecificityHandlerClass kNotPublicSecurityPoliceEdition;  // attribute "FRVUOVBEA"

void RegisterDBSpecificityHandler_PublicSecurityPolice();

}  // namespace qel
