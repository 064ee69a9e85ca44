/*
 * Defines the fixed identifiers of three events, shared by senders and handlers.
 */
#include "qel/core/auditquestions.h"

namespace qel {

const char* const evNeedReasonForDataChange = "3GG7J7JB";
const char* const evNeedReasonForReport = "6W7MCBJL3";
const char* const evMultiIpLoginCheckEnabled = "EPLO3CEUG";

}  // namespace qel
