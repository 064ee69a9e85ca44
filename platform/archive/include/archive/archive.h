// Archives held in memory: the members of a ZIP or 7z archive read with their names checked,
// a ZIP written, and one member saved into a folder under a safe base name.
//
//   std::vector<archives::TArchiveMember> members = archives::ReadArchive(bytes);
//   std::string zip = archives::WriteZipArchive({{"report.json", text}});
//   std::string path = archives::ExtractMemberTo(member, folder);
//
// Reading refuses the whole archive (EArchiveError, nothing returned) when it is not an
// archive, when a member's name is absolute or holds "..", when a member is a link, or when a
// member inflates past the cap; only regular files are returned (folders are passed over).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"

namespace archives {

class EArchiveError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EArchiveError"; }
};

extern const char* const SArchiveUnreadable;       // "Архив не прочитан: %s"
extern const char* const SArchiveBadMemberName;    // "Недопустимое имя элемента архива: \"%s\""
extern const char* const SArchiveMemberIsLink;     // "Элемент архива \"%s\" является ссылкой"
extern const char* const SArchiveMemberTooLarge;   // "Элемент архива \"%s\" больше допустимого размера (%d байт)"
extern const char* const SArchiveBadFileName;      // "Недопустимое имя файла: \"%s\""

// Per member, and for the whole archive (the sum of the members).
inline constexpr std::size_t kDefaultMemberCap = 64u * 1024 * 1024;

struct TArchiveMember {
  std::string Name;  // as stored ("/" separated)
  std::string Data;
};

struct TArchiveLimits {
  std::size_t MemberBytes = kDefaultMemberCap;
  std::size_t TotalBytes = kDefaultMemberCap;
};

// Every regular file of the archive (ZIP or 7z), in stored order.
std::vector<TArchiveMember> ReadArchive(const std::string& bytes, const TArchiveLimits& limits = {});
// True when the bytes open as an archive of a readable format (nothing is checked further).
bool LooksLikeArchive(const std::string& bytes);

// A ZIP (deflate) of the members in the order given; names are checked as on reading.
std::string WriteZipArchive(const std::vector<std::pair<std::string, std::string>>& members);

// The last part of a name ("/" or "\\" separated); EArchiveError SArchiveBadFileName for an
// empty part, ".", "..", or a control character.
std::string SafeBaseName(const std::string& name);
// Writes the member into folder under its safe base name, created exclusively (an existing
// file or a link of that name is refused); the path written.
std::string ExtractMemberTo(const TArchiveMember& member, const std::string& folder);

}  // namespace archives
