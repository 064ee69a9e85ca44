// Archives: a ZIP written and read back, a 7z read, and the hostile archives refused whole
// (absolute names, "..", links, members that inflate past the cap, bytes that are no archive);
// a member saved under its safe base name only, never over an existing file.
#include "archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct TRawMember {
  std::string Name;
  std::string Data;
  // A non-empty target alone makes the entry a link. Its size is then declared as 0, so Data
  // should stay empty for such members.
  std::string LinkTarget = {};  // a symbolic link when set
};

// Collects the archive in the string passed as client; returning the full length tells libarchive
// that the whole block was taken.
la_ssize_t ArchiveTestAppend(struct archive*, void* client, const void* buffer, size_t length) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

// Any archive libarchive writes, names unchecked: how a hostile one is made.
std::string ArchiveTestRaw(const std::vector<TRawMember>& members, bool sevenZip = false) {
  std::string out;
  struct archive* a = archive_write_new();
  sevenZip ? archive_write_set_format_7zip(a) : archive_write_set_format_zip(a);
  archive_write_open(a, &out, nullptr, ArchiveTestAppend, nullptr);
  for (const TRawMember& m : members) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.Name.c_str());
    if (!m.LinkTarget.empty()) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, m.LinkTarget.c_str());
      archive_entry_set_size(e, 0);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_size(e, static_cast<la_int64_t>(m.Data.size()));
    }
    archive_entry_set_perm(e, 0644);
    archive_write_header(a, e);
    if (!m.Data.empty()) archive_write_data(a, m.Data.data(), m.Data.size());
    archive_entry_free(e);
  }
  // The archive's closing directory is written here, so out must not be used before this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Gives the refusal's message, or "(read)" if the archive was accepted, so a test expecting a
// message also fails when nothing is thrown. Other exception types pass through and fail the test
// by themselves.
std::string ArchiveTestError(const std::string& bytes, const archives::TArchiveLimits& limits = {}) {
  try {
    archives::ReadArchive(bytes, limits);
  } catch (const archives::EArchiveError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(ArchiveTest, ZipRoundTripAndSevenZipAreRead) {
  // The members cover an ordinary file, an empty one in a subfolder, and one of 100000 bytes,
  // which exceeds ReadArchive's 65536-byte block and so needs at least two reads to be joined.
  const std::string zip = archives::WriteZipArchive({{"report.json", "{\"kind\":3}"}, {"scripts/a.py", ""},
                                                    {"TEMPLATE.docx", std::string(100000, 'x')}});
  EXPECT_TRUE(archives::LooksLikeArchive(zip));
  std::vector<archives::TArchiveMember> read = archives::ReadArchive(zip);
  // ASSERT rather than EXPECT, because the lines below index into the vector and must not run if
  // it is shorter.
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Name, "report.json");
  EXPECT_EQ(read[0].Data, "{\"kind\":3}");
  EXPECT_EQ(read[1].Name, "scripts/a.py");
  EXPECT_EQ(read[1].Data, "");
  EXPECT_EQ(read[2].Data, std::string(100000, 'x'));

  // WriteZipArchive produces only ZIP, so the 7z sample comes from the raw helper.
  std::vector<archives::TArchiveMember> seven =
      archives::ReadArchive(ArchiveTestRaw({{"report.json", "семь"}, {"TEMPLATE1", "t"}}, true));
  ASSERT_EQ(seven.size(), 2u);
  EXPECT_EQ(seven[0].Data, "семь");
  EXPECT_EQ(seven[1].Name, "TEMPLATE1");
}

TEST(ArchiveTest, HostileArchivesAreRefusedWhole) {
  struct TCase {
    const char* What;
    std::string Bytes;
    std::string Error;
  };
  // The first case puts a good member before the bad one: "ok.txt" is already read when "../x"
  // throws, and the caller still gets nothing from it.
  const std::vector<TCase> cases = {
      {"parent step", ArchiveTestRaw({{"ok.txt", "a"}, {"../x", "b"}}), "Недопустимое имя элемента архива: \"../x\""},
      {"inner parent step", ArchiveTestRaw({{"a/../../x", "b"}}), "Недопустимое имя элемента архива: \"a/../../x\""},
      // The ZIP reader turns backslashes into slashes before the check sees the name.
      {"backslash parent step", ArchiveTestRaw({{"a\\..\\x", "b"}}), "Недопустимое имя элемента архива: \"a/../x\""},
      {"absolute", ArchiveTestRaw({{"/etc/passwd", "b"}}), "Недопустимое имя элемента архива: \"/etc/passwd\""},
      {"symbolic link", ArchiveTestRaw({{"link", "", "/etc/passwd"}}), "Элемент архива \"link\" является ссылкой"},
      {"past the cap", ArchiveTestRaw({{"big", std::string(5000, 'z')}}),
       "Элемент архива \"big\" больше допустимого размера (4096 байт)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // With limits of 4096 bytes and 1 MiB, the 5000-byte member breaks the smaller one, which is
    // also the number the message quotes. The name and link cases hold too little data to reach
    // either limit.
    EXPECT_EQ(ArchiveTestError(c.Bytes, {4096, 1u << 20}), c.Error);
  }
  // The sum of the members counts too: two members under the per-member cap, over the total.
  EXPECT_NE(ArchiveTestError(ArchiveTestRaw({{"a", std::string(3000, 'a')}, {"b", std::string(3000, 'b')}}),
                             {4096, 4096})
                .find("больше допустимого размера"),
            std::string::npos);
  // The same bytes go through both entry points: the probe answers false, while reading throws.
  EXPECT_FALSE(archives::LooksLikeArchive("not an archive at all"));
  // rfind with position 0 is a prefix test. The rest of the message is libarchive's own text, so
  // it is not compared.
  EXPECT_EQ(ArchiveTestError("not an archive at all").rfind("Архив не прочитан: ", 0), 0u);
  // The writer shares the reader's name check, so it refuses to produce an archive that
  // ReadArchive would reject for that name.
  EXPECT_THROW(archives::WriteZipArchive({{"../x", "b"}}), archives::EArchiveError);
}

TEST(ArchiveTest, ExtractionWritesOnlySafeBaseNamesExclusively) {
  char pattern[] = "/tmp/nax_archive_XXXXXX";
  // mkdtemp replaces the X characters in place, which is why pattern is a writable array and
  // folder is copied from it only afterwards.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  // The member's directories are dropped, not created: "sub/dir/TEMPLATE.docx" lands directly in
  // folder.
  EXPECT_EQ(archives::ExtractMemberTo({"sub/dir/TEMPLATE.docx", "data"}, folder), folder + "/TEMPLATE.docx");
  std::ifstream in(folder + "/TEMPLATE.docx");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "data");
  struct stat st {};
  ASSERT_EQ(stat((folder + "/TEMPLATE.docx").c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions, here read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A different member name with the same base name, so it maps to the file saved above and the
  // exclusive open fails.
  EXPECT_THROW(archives::ExtractMemberTo({"TEMPLATE.docx", "again"}, folder), archives::EArchiveError)
      << "an existing file is never overwritten";
  // The link's target is expected not to exist, so if extraction followed the link, the file would
  // appear there and the exists check below would catch it.
  std::filesystem::create_symlink("/tmp/nax_archive_never", folder + "/link");
  EXPECT_THROW(archives::ExtractMemberTo({"link", "x"}, folder), archives::EArchiveError) << "nor a link followed";
  EXPECT_FALSE(std::filesystem::exists("/tmp/nax_archive_never"));
  // "a/.." and "dir/" are refused for what follows the last slash: ".." in the first and nothing
  // in the second.
  for (const char* bad : {"..", "a/..", "", "dir/", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(archives::SafeBaseName(bad), archives::EArchiveError);
  }
  // The drive's colon does no harm here because only the part after the last backslash is checked
  // and returned.
  EXPECT_EQ(archives::SafeBaseName("C:\\x\\y.txt"), "y.txt");
  // remove_all deletes the symbolic link itself and does not follow it to its target.
  std::filesystem::remove_all(folder);
}

}  // namespace
