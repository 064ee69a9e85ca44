/*
 * Turns ZIP and 7z archives held in memory into lists of named byte strings, writes such lists
 * back as ZIP, and saves one member to disk, with libarchive doing the format work. When reading,
 * each header passes the name, link and type checks before its data are inflated under the size
 * limits. One refused member throws and drops everything collected so far. The writer applies the
 * same name check. Calls share no state, and detected failures raise EArchiveError, which
 * LooksLikeArchive turns into false.
 */
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/format.h"
#include "core/variant.h"

namespace archives {

const char* const SArchiveUnreadable = "Архив не прочитан: %s";
const char* const SArchiveBadMemberName = "Недопустимое имя элемента архива: \"%s\"";
const char* const SArchiveMemberIsLink = "Элемент архива \"%s\" является ссылкой";
const char* const SArchiveMemberTooLarge = "Элемент архива \"%s\" больше допустимого размера (%d байт)";
// ExtractMemberTo uses this too, with the full path and the system's error text in place of the
// bare name.
const char* const SArchiveBadFileName = "Недопустимое имя файла: \"%s\"";

namespace {

struct TReadFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
struct TWriteFree {
  // Freeing a writer that is still open closes it first, which can call the write callback once
  // more, so the callback's target must outlive the handle.
  void operator()(struct archive* a) const { archive_write_free(a); }
};
using TReadHandle = std::unique_ptr<struct archive, TReadFree>;
using TWriteHandle = std::unique_ptr<struct archive, TWriteFree>;

[[noreturn]] void RaiseUnreadable(struct archive* a) {
  // The text belongs to the handle, so it is copied into the exception before unwinding frees the
  // archive. A null handle or a missing text gives the fallback wording.
  const char* text = a ? archive_error_string(a) : nullptr;
  throw EArchiveError(core::Format(SArchiveUnreadable, {std::string(text ? text : "неизвестная ошибка")}));
}

// libarchive reads straight from the caller's buffer without copying it, so bytes must stay alive
// and unchanged as long as the returned handle is used.
TReadHandle OpenForReading(const std::string& bytes) {
  TReadHandle a(archive_read_new());
  if (!a) RaiseUnreadable(nullptr);
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  // Only plain ZIP and 7z are enabled: an archive wrapped in an outer compression such as gzip is
  // not recognised.
  archive_read_support_filter_none(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) RaiseUnreadable(a.get());
  return a;
}

// Absolute names, drive letters, backslashes that hide a parent step, and ".." anywhere.
void CheckMemberName(const std::string& name) {
  bool bad = name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
  std::size_t start = 0;
  // Compares whole path components: "a/../x" gives "a", then ".." and is refused, while "a..b" is
  // one component and passes. The bound includes name.size() because a trailing separator leaves
  // an empty last component; compare would throw for a start beyond it.
  while (!bad && start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) bad = true;
    start = end + 1;
  }
  // The unsigned type matters: as signed chars, the bytes of UTF-8 Cyrillic would be negative and
  // count as control characters.
  for (unsigned char c : name)
    if (c < 0x20) bad = true;
  if (bad) throw EArchiveError(core::Format(SArchiveBadMemberName, {name}));
}

la_ssize_t AppendToString(struct archive*, void* client, const void* buffer, size_t length) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::vector<TArchiveMember> ReadArchive(const std::string& bytes, const TArchiveLimits& limits) {
  TReadHandle a = OpenForReading(bytes);
  std::vector<TArchiveMember> members;
  std::size_t total = 0;
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) RaiseUnreadable(a.get());
    const char* path = archive_entry_pathname(entry);
    const std::string name = path ? path : "";
    CheckMemberName(name);
    // A hard link can carry the file type of a regular file, so the link targets are asked for as
    // well as the type.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
      throw EArchiveError(core::Format(SArchiveMemberIsLink, {name}));
    // Directories are skipped only after the name and link checks, so a directory called "../x"
    // still refuses the archive.
    if (archive_entry_filetype(entry) == AE_IFDIR) continue;
    if (archive_entry_filetype(entry) != AE_IFREG) throw EArchiveError(core::Format(SArchiveBadMemberName, {name}));
    TArchiveMember member{name, {}};
    // The size the header claims is not trusted: the data are counted as they inflate.
    char block[64 * 1024];
    for (;;) {
      const la_ssize_t n = archive_read_data(a.get(), block, sizeof block);
      if (n < 0) RaiseUnreadable(a.get());
      if (n == 0) break;
      total += static_cast<std::size_t>(n);
      // Checked before appending, so a member's stored data stay within the limit; reaching a
      // limit exactly is allowed. The message quotes the smaller of the two limits, whichever was
      // exceeded.
      if (member.Data.size() + static_cast<std::size_t>(n) > limits.MemberBytes || total > limits.TotalBytes)
        throw EArchiveError(core::Format(
            SArchiveMemberTooLarge,
            {name, static_cast<std::int64_t>(std::min(limits.MemberBytes, limits.TotalBytes))}));
      member.Data.append(block, static_cast<std::size_t>(n));
    }
    members.push_back(std::move(member));
  }
  return members;
}

bool LooksLikeArchive(const std::string& bytes) {
  try {
    TReadHandle a = OpenForReading(bytes);
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    // An immediate end of archive counts as success, so an archive without members is recognised.
    // Only the first header is examined: ReadArchive may still refuse the same bytes.
    return r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF;
  } catch (const EArchiveError&) {
    return false;
  }
}

std::string WriteZipArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  // Declared before the handle so that it is destroyed after it: cleanup on a throw may still
  // append here.
  std::string out;
  TWriteHandle a(archive_write_new());
  if (!a || archive_write_set_format_zip(a.get()) != ARCHIVE_OK) RaiseUnreadable(a.get());
  // Without this the last block would be padded to the full block size, leaving extra bytes after
  // the archive's end.
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_open(a.get(), &out, nullptr, AppendToString, nullptr) != ARCHIVE_OK) RaiseUnreadable(a.get());
  for (const auto& [name, data] : members) {
    CheckMemberName(name);
    std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                 archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) RaiseUnreadable(a.get());
    // An empty member consists of its header alone.
    if (!data.empty() && archive_write_data(a.get(), data.data(), data.size()) < 0) RaiseUnreadable(a.get());
  }
  // Closing writes the ZIP central directory, so out is a complete archive only after this call.
  if (archive_write_close(a.get()) != ARCHIVE_OK) RaiseUnreadable(a.get());
  return out;
}

std::string SafeBaseName(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // "dir/" leaves an empty base and is refused, as is "a/..", whose base is "..".
  bool bad = base.empty() || base == "." || base == "..";
  for (unsigned char c : base)
    if (c < 0x20 || c == ':') bad = true;
  if (bad) throw EArchiveError(core::Format(SArchiveBadFileName, {name}));
  return base;
}

std::string ExtractMemberTo(const TArchiveMember& member, const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += SafeBaseName(member.Name);
  // O_EXCL makes the open fail if the path already exists, even as a dangling link. The folder
  // must exist; an empty one means the current directory.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw EArchiveError(core::Format(SArchiveBadFileName, {path + ": " + std::strerror(errno)}));
  std::size_t done = 0;
  while (done < member.Data.size()) {
    // A write may take fewer bytes than asked, so done advances by the count returned and the next
    // pass sends the rest.
    const ssize_t n = ::write(fd, member.Data.data() + done, member.Data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close and unlink may change errno. The partial file is removed, since
      // its presence would make a retry fail on O_EXCL.
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      throw EArchiveError(core::Format(SArchiveBadFileName, {path + ": " + std::strerror(error)}));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

}  // namespace archives
