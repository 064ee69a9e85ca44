// The websocket link's configuration file: "conf/service.properties" under a given folder,
// lines of "key = value". `GetWebSocketsParams` reads it into `TWebSocketParams`;
// `UpdateResponeWaitMilliSecondsInCnfFile` rewrites the response wait time.
//
// A key is found anywhere in a line, in any letter case, unless a "#" comes before it;
// its value is what follows the first "=" after it, trimmed. Each key takes the first line
// holding it. "remote.service.url" takes "ws://host:port/path" or "wss://host:port/path"
// (Secure: the container is then set up with SetSecure); the scheme is lower case.
#pragma once

#include <cstdint>
#include <string>

namespace apsbridge {

struct TWebSocketParams {
  std::string Host;
  std::string Port;
  std::string Path;  // begins with "/"
  std::int32_t BufferSize = 8192;
  std::int32_t ResponseWaitTimeout = 7200000;  // ms; 0 = no limit
  std::string ProxyHost;
  std::string ProxyPort;
  std::string ProxyUser;
  std::string ProxyPassword;
  std::string LogLevel;
  bool Compression = false;
  bool Secure = false;  // "wss"
};

// The file's path under folder.
std::string WebSocketsConfigPath(const std::string& folder);

// False when the file is missing (params untouched) or its first "remote.service.url"
// line holds no valid URL; params are filled as far as the file allows. A file holding a
// proxy password that the group or others can read is warned about in the log.
bool GetWebSocketsParams(const std::string& folder, TWebSocketParams& params);

// Sets every "ws.responseWaitTimeout" line (appends one when none) and rewrites the file
// through a temporary file and a rename, keeping its permissions. A missing file raises
// core::EFOpenError.
void UpdateResponeWaitMilliSecondsInCnfFile(const std::string& folder, std::int32_t milliseconds);

}  // namespace apsbridge
