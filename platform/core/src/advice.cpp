/*
 * Defines one Russian sentence that tells the user to contact the administrator.
 */
#include "core/advice.h"

namespace core {

const char* const stCallToAdm = "Обратитесь к администратору.";

}  // namespace core
