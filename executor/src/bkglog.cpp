/*
 * Redirects the process's log to a file the customer names, or to standard error when no file is
 * named or it cannot be opened, with an optional title before each line.
 */
#include "bkgexecutor/bkglog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/log.h"

namespace bkgexec {

namespace {

// The customer's log file, opened for appending, so lines of several programs interleave
// whole.
class TAppendFile {
 public:
  explicit TAppendFile(int fd) : fd_(fd) {}
  ~TAppendFile() { ::close(fd_); }
  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
      // A partial write goes on from done and an interrupted one is repeated; any other failure
      // drops the rest of the line.
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
};

}  // namespace

void ApplyBkgLog(const std::string& titleDopInfo, const std::string& fileName) {
  std::shared_ptr<TAppendFile> file;
  if (!fileName.empty()) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      core::LogPrintLn("Не удалось открыть журнал \"" + fileName + "\": " + std::strerror(errno));
    else
      file = std::make_shared<TAppendFile>(fd);
  }
  const std::string prefix = titleDopInfo.empty() ? std::string() : titleDopInfo + " ";
  // The sink holds its own share of the file, so the descriptor stays open until the last copy of
  // the sink is gone.
  core::SetLogSink([file, prefix](const std::string& line) {
    if (file)
      file->WriteLine(prefix + line);
    else
      std::cerr << prefix << line << std::endl;
  });
}

void ResetBkgLog() { core::SetLogSink({}); }

}  // namespace bkgexec
