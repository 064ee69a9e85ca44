/*
 * Reads and writes configuration parameters of the application server through two service calls
 * that carry the values as text. The wait timeout is one such parameter, converted between text
 * and a 32-bit integer.
 */
#include "mwclient/javasrvsettings.h"

#include <limits>

#include "core/formatsettings.h"
#include "mwclient/connection.h"

namespace mwclient {

const char* const kJavaSrvReadTimeoutSetting = "http.readTimeout";

void ReadJavaSrvSetting(TDravoDBkbmMW_Connection& connection, const std::string& name, std::string& value) {
  // Cleared first, so an answer that is not a string leaves an empty text instead of the caller's
  // earlier value.
  value.clear();
  const core::Variant answer = connection.RequestService("JAVA_get-config-param", {core::Variant(name)});
  if (answer.Type() == core::VarType::String) value = answer.AsString();
}

void WriteJavaSrvSetting(TDravoDBkbmMW_Connection& connection, const std::string& name, const std::string& value) {
  connection.RequestService("JAVA_set-config-param", {core::Variant(name), core::Variant(value)});
}

std::int32_t ReadJavaSrvWaitTimeout(TDravoDBkbmMW_Connection& connection) {
  std::string text;
  ReadJavaSrvSetting(connection, kJavaSrvReadTimeoutSetting, text);
  long long value = 0;
  // The range is tested before the cast: 2147483648 parses as a 64-bit number but gives -1 here. A
  // stored -1 looks the same to the caller as unreadable text.
  if (!core::TryStrToInt64(text, value) || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max())
    return -1;
  return static_cast<std::int32_t>(value);
}

void SetJavaSrvWaitTimeout(TDravoDBkbmMW_Connection& connection, std::int32_t milliseconds) {
  WriteJavaSrvSetting(connection, kJavaSrvReadTimeoutSetting, core::IntToStr(milliseconds));
}

}  // namespace mwclient
