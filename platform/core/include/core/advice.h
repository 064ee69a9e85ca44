// The framework's standard advice texts, appended to refusals the person cannot mend alone.
#pragma once

namespace core {

extern const char* const stCallToAdm;  // "Обратитесь к администратору."

}  // namespace core
