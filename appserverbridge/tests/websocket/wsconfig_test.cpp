/*
 * Checks both directions of the service.properties handling: GetWebSocketsParams filling a
 * TWebSocketParams from the file, and UpdateResponeWaitMilliSecondsInCnfFile rewriting one key in
 * it. Each test builds a temporary folder through ConfigFolder, passes that folder to the function
 * under test and compares either the filled fields or the raw bytes of the file. Marked presets
 * fields with recognisable values, so a field the reader left alone can be told from one it set to
 * a default.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/files.h"
#include "core/log.h"
#include "core/streams.h"
#include "websocket/wsconfig.h"

using namespace apsbridge;

namespace {

// A folder with conf/service.properties holding text.
class ConfigFolder {
 public:
  // The temporary name is freed first, because a plain file left at that path would keep
  // create_directories from making a folder there.
  explicit ConfigFolder(const std::string& text) {
    folder_ = core::GetTempFileName("wscfg");
    std::filesystem::remove(folder_);
    std::filesystem::create_directories(folder_ + "/conf");
    Write(text);
  }
  ~ConfigFolder() { std::filesystem::remove_all(folder_); }
  // The unnamed stream is closed at the end of the statement, so the text is on disk before the
  // function under test opens the file. An existing file is replaced whole.
  void Write(const std::string& text) const { std::ofstream(WebSocketsConfigPath(folder_), std::ios::binary) << text; }
  // Returns the bytes untouched, so the writer tests can tell "\r\n" from "\n".
  std::string Read() const {
    std::ifstream in(WebSocketsConfigPath(folder_), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// Values that match no default in the tables below: a row expecting "h0" or "caller" says the
// reader must not touch that field.
TWebSocketParams Marked() {
  TWebSocketParams p;
  p.Host = "h0";
  p.Port = "p0";
  p.Path = "/p0";
  p.LogLevel = "caller";
  p.ProxyHost = "ph0";
  return p;
}

}  // namespace

TEST(WsConfig, FileCases) {
  struct Case {
    const char* text;
    bool result;
    const char* host;
    const char* port;
    const char* path;
    std::int32_t buffer;
    std::int32_t wait;
    bool compression;
    const char* logLevel;
    bool secure;
  };
  // The result says whether a usable URL was found, not whether the other keys were read: the row
  // with "ws.responseWaitTimeout = -5" expects false and still a wait of 0. Unreadable numbers
  // such as "lots" or "soon" give the defaults 8192 and 7200000, and of two equal keys the first
  // counts, so 500 followed by 9 stays 500.
  const Case cases[] = {
      {"remote.service.url = ws://srv:8080/ws\n", true, "srv", "8080", "/ws", 8192, 7200000, false, "caller", false},
      {"remote.service.url=wss://srv.example:443/a/b\n", true, "srv.example", "443", "/a/b", 8192, 7200000, false,
       "caller", true},
      {"remote.service.url = ws://srv/ws\n", false, "h0", "p0", "/p0", 8192, 7200000, false, "caller", false},
      {"remote.service.url = WS://srv:1/ws\n", false, "h0", "p0", "/p0", 8192, 7200000, false, "caller", false},
      {"remote.service.url = http://srv:1/ws\n", false, "h0", "p0", "/p0", 8192, 7200000, false, "caller", false},
      {"remote.service.url = ws://srv:1\n", false, "h0", "p0", "/p0", 8192, 7200000, false, "caller", false},
      // commented out before the key; "#" after the value belongs to the value
      {"# remote.service.url = ws://a:1/x\nremote.service.url = ws://b:2/y#z\n", true, "b", "2", "/y#z", 8192, 7200000,
       false, "caller", false},
      // the first line decides, even when a later one is valid
      {"remote.service.url = ws://a/x\nremote.service.url = ws://b:2/y\n", false, "h0", "p0", "/p0", 8192, 7200000,
       false, "caller", false},
      {"REMOTE.SERVICE.URLX = ws://a:1/x\r\nWS.BUFFERSIZE = 4096\r\nws.compression = true\r\n", true, "a", "1", "/x",
       4096, 7200000, true, "caller", false},
      {"ws.buffersize = lots\nws.responseWaitTimeout = -5\nws.compression = yes\n", false, "h0", "p0", "/p0", 8192, 0,
       false, "caller", false},
      {"ws.responseWaitTimeout = 500\nws.responseWaitTimeout = 9\nws.logLevel = debug\n", false, "h0", "p0", "/p0",
       8192, 500, false, "DEBUG", false},
      {"ws.responseWaitTimeout = soon\nws.logLevel = verbose\n", false, "h0", "p0", "/p0", 8192, 7200000, false, "OFF",
       false},
      {"ws.buffersize 4096\n", false, "h0", "p0", "/p0", 8192, 7200000, false, "caller", false},
  };
  for (const Case& c : cases) {
    ConfigFolder dir(c.text);
    TWebSocketParams p = Marked();
    // Neither 1 is expected by any row, so these checks also prove that defaults are written over
    // the caller's numbers, even when the result is false.
    p.BufferSize = 1;
    p.ResponseWaitTimeout = 1;
    EXPECT_EQ(GetWebSocketsParams(dir.Folder(), p), c.result) << c.text;
    EXPECT_EQ(p.Host, c.host) << c.text;
    EXPECT_EQ(p.Port, c.port) << c.text;
    EXPECT_EQ(p.Path, c.path) << c.text;
    EXPECT_EQ(p.BufferSize, c.buffer) << c.text;
    EXPECT_EQ(p.ResponseWaitTimeout, c.wait) << c.text;
    EXPECT_EQ(p.Compression, c.compression) << c.text;
    EXPECT_EQ(p.LogLevel, c.logLevel) << c.text;
    EXPECT_EQ(p.Secure, c.secure) << c.text;
  }
}

TEST(WsConfig, ProxyKeysAndMissingFile) {
  ConfigFolder dir("ws.proxyHostName = proxy.local\nws.proxyPort=3128\nws.proxyUser = u\nws.proxyPassword = s3\n");
  TWebSocketParams p = Marked();
  EXPECT_FALSE(GetWebSocketsParams(dir.Folder(), p));
  EXPECT_EQ(p.ProxyHost, "proxy.local");
  EXPECT_EQ(p.ProxyPort, "3128");
  EXPECT_EQ(p.ProxyUser, "u");
  EXPECT_EQ(p.ProxyPassword, "s3");

  // With no file at all the caller's numbers survive: BufferSize stays 1, whereas a file that
  // merely lacks the key resets it to 8192.
  TWebSocketParams untouched = Marked();
  untouched.BufferSize = 1;
  EXPECT_FALSE(GetWebSocketsParams(dir.Folder() + "/nowhere", untouched));
  EXPECT_EQ(untouched.BufferSize, 1);
  EXPECT_EQ(untouched.Host, "h0");
}

TEST(WsConfig, ReadableProxyPasswordIsWarnedWithoutTheSecret) {
  ConfigFolder dir("ws.proxyPassword = s3cr3t\n");
  const std::string path = WebSocketsConfigPath(dir.Folder());
  std::vector<std::string> lines;
  // The sink holds a reference to lines, so it has to be replaced before the vector goes out of
  // scope.
  auto old = core::SetLogSink([&](const std::string& line) { lines.push_back(line); });
  ::chmod(path.c_str(), 0600);
  TWebSocketParams p;
  GetWebSocketsParams(dir.Folder(), p);
  EXPECT_TRUE(lines.empty());
  ::chmod(path.c_str(), 0640);
  GetWebSocketsParams(dir.Folder(), p);
  // Restored ahead of the ASSERT, which would leave the test at once and skip anything after it.
  core::SetLogSink(old);
  // One line for two reads: mode 0600 stays silent, and the group read bit of 0640 brings the
  // warning.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(path), std::string::npos);
  EXPECT_EQ(lines[0].find("s3cr3t"), std::string::npos);
}

TEST(WsConfig, WriterCases) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Expected output after setting 250. Each active line with the key is rewritten in place,
  // whatever its case, and a new line is appended when there is none; a commented-out key does not
  // count as present. All line ends come out as "\r\n", also on lines that are otherwise
  // unchanged.
  const Case cases[] = {
      {"remote.service.url = ws://a:1/x\n", "remote.service.url = ws://a:1/x\r\nws.responseWaitTimeout = 250\r\n"},
      {"ws.responseWaitTimeout = 1\nx = y\nWS.RESPONSEWAITTIMEOUT=2\n",
       "ws.responseWaitTimeout = 250\r\nx = y\r\nws.responseWaitTimeout = 250\r\n"},
      {"# ws.responseWaitTimeout = 1\n", "# ws.responseWaitTimeout = 1\r\nws.responseWaitTimeout = 250\r\n"},
      {"", "ws.responseWaitTimeout = 250\r\n"},
      // Blank lines and comments stay where they were.
      {"# link\n\nremote.service.url = ws://a:1/x\n\n! old\nws.responseWaitTimeout = 1\n\n",
       "# link\r\n\r\nremote.service.url = ws://a:1/x\r\n\r\n! old\r\nws.responseWaitTimeout = 250\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ConfigFolder dir(c.before);
    UpdateResponeWaitMilliSecondsInCnfFile(dir.Folder(), 250);
    EXPECT_EQ(dir.Read(), c.after) << c.before;
  }
}

TEST(WsConfig, WriterKeepsPermissionsAndNeedsTheFile) {
  ConfigFolder dir("ws.proxyPassword = s\n");
  const std::string path = WebSocketsConfigPath(dir.Folder());
  ::chmod(path.c_str(), 0600);
  // A negative value is written as given, although the reader turns a negative wait into 0.
  UpdateResponeWaitMilliSecondsInCnfFile(dir.Folder(), -1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.Read(), "ws.proxyPassword = s\r\nws.responseWaitTimeout = -1\r\n");
  // no temporary file is left behind
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.Folder() + "/conf"), std::filesystem::directory_iterator()),
      1);
  // Unlike the reader, which returns false for a missing file, the writer throws and does not
  // create one.
  EXPECT_THROW(UpdateResponeWaitMilliSecondsInCnfFile(dir.Folder() + "/nowhere", 5), core::EFOpenError);
}
