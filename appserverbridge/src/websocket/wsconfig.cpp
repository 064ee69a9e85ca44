/*
 * Reads and rewrites a properties file one line at a time. Reading and updating both recognise a
 * key through `KeyValue`, so the lines the update replaces are the ones the reader would accept.
 * Nothing is kept between calls: each opens the file again. The reader fills the caller's struct
 * in a single pass, while the update builds the whole new text in memory before it touches the
 * disk.
 */
#include "websocket/wsconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "core/streams.h"
#include "core/strutils.h"

namespace apsbridge {

namespace {

constexpr const char* kUrlKey = "remote.service.url";
constexpr const char* kCompressionKey = "ws.compression";
constexpr const char* kBufferSizeKey = "ws.buffersize";
constexpr const char* kResponseWaitKey = "ws.responseWaitTimeout";
constexpr const char* kProxyHostKey = "ws.proxyHost";
constexpr const char* kProxyPortKey = "ws.proxyPort";
constexpr const char* kProxyUserKey = "ws.proxyUser";
constexpr const char* kProxyPasswordKey = "ws.proxyPassword";
constexpr const char* kLogLevelKey = "ws.logLevel";
constexpr std::int32_t kDefaultBufferSize = 8192;
// Two hours in milliseconds. `TWebSocketParams` repeats this number and the buffer size as its
// initial values, so change them together.
constexpr std::int32_t kDefaultResponseWait = 7200000;

// The key's value in the line, or nullopt when the line does not hold the key (absent,
// commented out by a "#" before it, or without "=" after it).
std::optional<std::string> KeyValue(const std::string& line, const std::string& key) {
  const std::string upperLine = core::UpperCaseLatin(line);
  // The position found in the upper-cased copy is used on the original line below, so upper-casing
  // must keep the byte count.
  const std::size_t at = upperLine.find(core::UpperCaseLatin(key));
  if (at == std::string::npos) return std::nullopt;
  // Without a "#", find gives npos, the largest size_t, and the test fails as needed. A "#" after
  // the key stays part of the value.
  if (upperLine.find('#') < at) return std::nullopt;
  const std::size_t eq = line.find('=', at + 1);
  if (eq == std::string::npos) return std::nullopt;
  // An empty value comes back as an empty string, not nullopt, so the key still counts as found.
  // Later "=" signs are kept: "ws.proxyUser = a=b" gives "a=b".
  return core::Trim(line.substr(eq + 1));
}

std::optional<std::int32_t> ToInt(const std::string& text) {
  std::int32_t value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars does not accept a leading plus sign.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Trailing text and overflow are refused too: "8192k" stops at "k", before the end.
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

// "ws://host:port/path" or "wss://..."; false (params untouched) for anything else.
bool ParseUrl(const std::string& url, TWebSocketParams& params) {
  const std::size_t sep = url.find("://");
  if (sep == std::string::npos) return false;
  const std::string scheme = url.substr(0, sep);
  if (scheme != "ws" && scheme != "wss") return false;
  const std::size_t hostStart = sep + 3;
  const std::size_t colon = url.find(':', hostStart);
  if (colon == std::string::npos) return false;
  const std::size_t slash = url.find('/', colon + 1);
  if (slash == std::string::npos) return false;
  params.Host = url.substr(hostStart, colon - hostStart);
  params.Port = url.substr(colon + 1, slash - colon - 1);
  params.Path = url.substr(slash);
  params.Secure = scheme == "wss";
  return true;
}

// Unknown or empty text turns logging to "OFF"; " warn " becomes "WARN".
std::string NormalLogLevel(const std::string& value) {
  const std::string upper = core::UpperCaseLatin(core::Trim(value));
  for (const char* level : {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"})
    if (upper == level) return upper;
  return "OFF";
}

std::vector<std::string> ReadLines(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // The stream is binary, so CRLF files leave a "\r" here; kept, it would be doubled when the
    // update adds its own line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string WebSocketsConfigPath(const std::string& folder) {
  return core::AddBackSlash(folder) + "conf/service.properties";
}

bool GetWebSocketsParams(const std::string& folder, TWebSocketParams& params) {
  const std::string path = WebSocketsConfigPath(folder);
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // This field and the response wait get defaults when their keys are absent; the other fields
  // then keep what the caller passed in.
  params.BufferSize = kDefaultBufferSize;
  bool result = false;
  bool urlSeen = false, compressionSeen = false, bufferSeen = false, waitSeen = false, logSeen = false;
  bool proxySeen[4] = {false, false, false, false};
  // Parallel to `proxyKeys` and `proxySeen`; index 3 must stay the password, as the permission
  // check below relies on it.
  std::string* proxyFields[4] = {&params.ProxyHost, &params.ProxyPort, &params.ProxyUser, &params.ProxyPassword};
  const char* proxyKeys[4] = {kProxyHostKey, kProxyPortKey, kProxyUserKey, kProxyPasswordKey};
  for (const std::string& line : ReadLines(in)) {
    if (!urlSeen)
      if (auto v = KeyValue(line, kUrlKey)) {
        // Set even when the value proves invalid, so a later line cannot replace a bad first one.
        urlSeen = true;
        result = ParseUrl(*v, params);
      }
    if (!compressionSeen)
      if (auto v = KeyValue(line, kCompressionKey)) {
        compressionSeen = true;
        params.Compression = core::UpperCaseLatin(*v) == "TRUE";
      }
    if (!bufferSeen)
      if (auto v = KeyValue(line, kBufferSizeKey)) {
        bufferSeen = true;
        params.BufferSize = ToInt(*v).value_or(kDefaultBufferSize);
      }
    if (!waitSeen)
      if (auto v = KeyValue(line, kResponseWaitKey)) {
        waitSeen = true;
        // "-5" becomes 0, meaning no limit, while "abc" gives the default.
        params.ResponseWaitTimeout = std::max<std::int32_t>(0, ToInt(*v).value_or(kDefaultResponseWait));
      }
    for (int i = 0; i < 4; ++i)
      if (!proxySeen[i])
        if (auto v = KeyValue(line, proxyKeys[i])) {
          proxySeen[i] = true;
          *proxyFields[i] = *v;
        }
    if (!logSeen)
      if (auto v = KeyValue(line, kLogLevelKey)) {
        logSeen = true;
        params.LogLevel = NormalLogLevel(*v);
      }
  }
  if (!waitSeen) params.ResponseWaitTimeout = kDefaultResponseWait;
  struct stat st {};
  // 044 covers the read bits of group and others: 0640 warns, 0600 does not.
  if (proxySeen[3] && !params.ProxyPassword.empty() && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 044) != 0)
    core::LogPrintLn(core::Format("Файл настроек %s содержит пароль прокси и доступен для чтения другим пользователям",
                                  {core::Variant(path)}));
  return result;
}

void UpdateResponeWaitMilliSecondsInCnfFile(const std::string& folder, std::int32_t milliseconds) {
  const std::string path = WebSocketsConfigPath(folder);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::EFOpenError(core::Format("Не удается открыть файл %s", {core::Variant(path)}));
  std::vector<std::string> lines = ReadLines(in);
  in.close();
  const std::string newLine = std::string(kResponseWaitKey) + " = " + std::to_string(milliseconds);
  bool replaced = false;
  for (std::string& line : lines)
    if (KeyValue(line, kResponseWaitKey)) {
      line = newLine;
      replaced = true;
    }
  // A commented-out key does not match above, so it stays and a new line is added at the end.
  if (!replaced) lines.push_back(newLine);
  // Every line goes back as it was, blank ones and comments too.
  std::string text;
  // Each line gets CRLF, whatever ending it had.
  for (const std::string& line : lines) text += line + "\r\n";

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw core::EFOpenError(core::Format("Не удается открыть файл %s", {core::Variant(path)}));
  // Placed beside the target so the rename stays within one file system. mkstemp writes the real
  // name into this string.
  std::string tmpl = path + ".XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw core::EFOpenError(core::Format("Не удается создать файл %s", {core::Variant(tmpl)}));
  // mkstemp creates the file for its owner only, so the original mode is put back.
  bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  std::size_t done = 0;
  // A write may take only part of the text; the next one continues from `done`.
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so a crash should not leave the real name on incomplete data.
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that the descriptor is released even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    throw core::EWriteError(core::Format("Не удается записать файл %s", {core::Variant(path)}));
  }
}

}  // namespace apsbridge
