// The Oracle message translator: recognises an Oracle error ("ORA-" and five digits)
// in a failure text and gives the message the user sees: a Russian explanation for
// the errors the application server produces, followed by the Oracle line itself
// (from "ORA-" to the end of its line); for other Oracle errors the Oracle line alone.
#pragma once

#include <string>

namespace apsbridge {

// True when text holds an Oracle error; message := the translated message.
bool TryTranslateOraErrorMessage(const std::string& text, std::string& message);

}  // namespace apsbridge
