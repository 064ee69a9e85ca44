// Settings of the Java application server behind a middleware connection, read and
// written through the server functions "JAVA_get-config-param" and "JAVA_set-config-param"
// (the connection's RequestService). The one setting the client edits is the server's
// response wait time, "http.readTimeout", in milliseconds.
//
//   std::string value;
//   mwclient::ReadJavaSrvSetting(connection, "http.readTimeout", value);  // "" when unset
//   mwclient::SetJavaSrvWaitTimeout(connection, 60000);
//
// Errors of the server call reach the caller.
#pragma once

#include <cstdint>
#include <string>

namespace mwclient {

class TDravoDBkbmMW_Connection;

extern const char* const kJavaSrvReadTimeoutSetting;  // "http.readTimeout"

// Value := "" first; the server's answer when it is a text.
void ReadJavaSrvSetting(TDravoDBkbmMW_Connection& connection, const std::string& name, std::string& value);
void WriteJavaSrvSetting(TDravoDBkbmMW_Connection& connection, const std::string& name, const std::string& value);

// The wait time in milliseconds; -1 when the server has none (an empty answer or one
// that is not a 32-bit whole number).
std::int32_t ReadJavaSrvWaitTimeout(TDravoDBkbmMW_Connection& connection);
// Writes the decimal text of milliseconds (-1 included: the server's own default).
void SetJavaSrvWaitTimeout(TDravoDBkbmMW_Connection& connection, std::int32_t milliseconds);

}  // namespace mwclient
