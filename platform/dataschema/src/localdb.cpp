#include "dataschema/localdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"

namespace dataschema {

namespace {

const char* const kLocalDatabaseName = "local.db";

// Makes the file with mode 0600 unless it exists; a symbolic link is refused (O_NOFOLLOW
// on the last part of the path; a dangling link fails O_EXCL as well).
void CreatePrivateFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      throw core::EError(core::Format("Локальная база данных %s является символической ссылкой", {path}));
    return;
  }
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;  // made by another process meanwhile
    throw core::EError(core::Format("Не удалось создать локальную базу данных %s: %s", {path, std::strerror(errno)}));
  }
  ::close(fd);
}

}  // namespace

std::string DefaultLocalDatabasePath() { return core::GetLocalDir() + "/" + kLocalDatabaseName; }

SqliteDb ConnectToSQlite(const std::string& fileName) {
  const std::string path = fileName.empty() ? DefaultLocalDatabasePath() : fileName;
  CreatePrivateFile(path);
  return OpenDatabase(path, TOpenMode::Existing);
}

}  // namespace dataschema
