/*
 * Defines the message text that reports a cancelled request.
 */
#include "mwhost/errors.h"

namespace mwhost {

const char* const SCancelRequestMessage = "Выполнение запроса было отменено.";

}  // namespace mwhost
