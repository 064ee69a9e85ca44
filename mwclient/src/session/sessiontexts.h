// Date and time texts of the session handlers' messages: "dd/mm/yyyy hh:mm:ss" and
// "hh:mm:ss", the forms the server writes in its refusals.
#pragma once

#include <string>

#include "core/datetime.h"

namespace mwclient {

std::string DateTimeText(core::TDateTime value);
std::string TimeText(core::TDateTime value);

}  // namespace mwclient
