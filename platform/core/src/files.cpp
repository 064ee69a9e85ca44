/*
 * Finds and creates the program's folders and files: a private temp folder, uniquely named temp
 * files and the per-user local folder, and reads and writes lines on streams. The settings sit in
 * one FilesState under one mutex, which the public functions lock; PrivateTempDir and
 * CreateNumberedFile expect it to be held already. A failed creation or deletion throws EError,
 * and a malformed name fails a Contract check.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/strutils.h"

namespace core {

namespace {

struct FilesState {
  std::mutex mutex;
  std::string projectName = "nax";
  std::string localRoot;  // override for tests
  std::string tempDir;    // private folder of this process
  unsigned counter = 0;
};

FilesState& State() {
  // Never destroyed, since the exit handler set in PrivateTempDir still reads it.
  static FilesState* state = new FilesState;
  return *state;
}

std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, so the result does not depend on the current folder.
  std::string root = (tmp && *tmp == '/') ? tmp : "/tmp";
  return AddBackSlash(root);
}

// The private temp folder, made once per process (mkdtemp gives mode 0700).
std::string PrivateTempDir(FilesState& st) {
  if (st.tempDir.empty()) {
    // Reads st.projectName directly, because ProjectName() would lock the mutex the caller already
    // holds. The folder keeps this name if the project is renamed later.
    std::string templ = TempRoot() + st.projectName + "-XXXXXX";
    if (!::mkdtemp(templ.data()))
      throw EError("Не удается создать временную папку: " + std::string(std::strerror(errno)));
    st.tempDir = templ;
    // Remove the folder at exit when its files were all deleted (rmdir keeps a non-empty one).
    std::atexit([] { ::rmdir(State().tempDir.c_str()); });
  }
  return st.tempDir;
}

bool IsPlainName(const std::string& name) {
  // An empty name passes, so callers that need one test for it themselves. The NUL test matters
  // because c_str() would cut the path there.
  return name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::string ProjectName() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().projectName;
}

void SetProjectName(const std::string& name) {
  Contract(!name.empty() && IsPlainName(name), "Неверное имя проекта");
  std::lock_guard<std::mutex> lock(State().mutex);
  State().projectName = name;
}

namespace {

// A new file named prefix, pid, a counter and extension in dir, created with O_EXCL
// (which also refuses a symbolic link of that name). Under st.mutex.
std::string CreateNumberedFile(FilesState& st, const std::string& dir, const std::string& prefix,
                               const std::string& extension) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The counter rises on every attempt, so a taken name leads to a new one, such as ab12_1.tmp
    // and then ab12_2.tmp for prefix ab and pid 12.
    const std::string path =
        AddBackSlash(dir) + prefix + std::to_string(::getpid()) + "_" + std::to_string(++st.counter) + extension;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another try; an error such as a missing folder ends the loop at
    // once.
    if (errno != EEXIST) throw EError("Не удается создать временный файл: " + std::string(std::strerror(errno)));
  }
  throw EError("Не удается создать временный файл");
}

}  // namespace

std::string GetPrivateTempDir() {
  FilesState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  return PrivateTempDir(st);
}

std::string GetTempFileName(const std::string& prefix, const std::string& extension) {
  // The x in front lets the extension be judged as part of a name, so a lone dot passes while a
  // slash is still refused.
  Contract(IsPlainName(prefix) && IsPlainName("x" + extension), "Неверное имя временного файла");
  FilesState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  return CreateNumberedFile(st, PrivateTempDir(st), prefix, extension);
}

std::string CreateExclusiveFileIn(const std::string& folder, const std::string& prefix, const std::string& extension) {
  Contract(IsPlainName(prefix) && IsPlainName("x" + extension), "Неверное имя временного файла");
  Contract(!folder.empty(), "Пустой путь папки");
  FilesState& st = State();
  std::lock_guard<std::mutex> lock(st.mutex);
  return CreateNumberedFile(st, folder, prefix, extension);
}

std::unique_ptr<TFileStream> CreateTempFileStream() {
  auto stream = std::make_unique<TFileStream>(GetTempFileName(), FileMode::OpenReadWrite);
  stream->SetDeleteOnClose(true);
  return stream;
}

void DeleteFileE(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw EError("Не удается удалить файл \"" + path + "\": " + std::strerror(errno));
}

const char* const evGetLocalDirName = "CXX3ZFJKE";

std::string GetLocalDirName(const std::string& name) {
  Contract(name.empty() || IsPlainName(name), "Неверное имя локальной папки: " + name);
  if (!name.empty()) {
    TLocalDirNameEvent asked{name, {}};
    // Handlers of the application event are asked first, and the mutex is not held while they run,
    // so they can call ProjectName. An unhandled event or an empty answer falls through to the
    // default place.
    if (SendEvent(nullptr, evGetLocalDirName, &asked) && !asked.Answer.empty()) return asked.Answer;
  }
  std::string root;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    root = State().localRoot;
    // The override is used as it is, without the project name. Otherwise, with no XDG_DATA_HOME,
    // HOME=/home/u and project nax give /home/u/.local/share/nax, and the name cache adds /cache.
    if (root.empty()) {
      const char* xdg = std::getenv("XDG_DATA_HOME");
      if (xdg && *xdg == '/') {
        root = xdg;
      } else {
        const char* home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.local/share";
      }
      root = AddBackSlash(root) + State().projectName;
    }
  }
  return name.empty() ? root : AddBackSlash(root) + name;
}

std::string GetLocalDir(const std::string& name) {
  const std::string dir = GetLocalDirName(name);
  ForceDirectories(dir);
  return dir;
}

void SetLocalDirRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().localRoot = root;
}

void ForceDirectories(const std::string& path) {
  Contract(!path.empty(), "Пустой путь папки");
  std::string current;
  for (const std::string& part : Split(path, "/")) {
    current += part;
    if (!current.empty()) {
      // EEXIST is accepted at each step, even when a plain file has that name; the stat after the
      // loop checks that the full path is a folder.
      if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
        throw EError("Не удается создать папку \"" + current + "\": " + std::strerror(errno));
    }
    current += '/';
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw EError("Не удается создать папку \"" + path + "\"");
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<TFileStream> CreateFileStream(const std::string& path, FileMode mode) {
  return std::make_unique<TFileStream>(path, mode);
}

bool ReadLine(TStream& stream, std::string& line) {
  line.clear();
  char buf[1];
  bool any = false;
  while (stream.Read(buf, 1) == 1) {
    any = true;
    if (buf[0] == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line += buf[0];
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Tells an empty line from the end of the stream: for two newlines after "a" the calls give "a",
  // then an empty line with true, then false.
  return any;
}

void WriteLine(TStream& stream, const std::string& text) {
  stream.WriteString(text);
  stream.WriteBuffer("\n", 1);
}

}  // namespace core
