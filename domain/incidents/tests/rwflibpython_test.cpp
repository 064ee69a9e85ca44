// The report-script library on the embedded engine's search path: the archive and its
// folder are two entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "python/context.h"
#include "python/engine.h"
#include "qel/incidents/rwflibpython.h"
#include "qel/qel.h"

namespace {

TEST(RWFLibPython, SearchPathIsTheArchiveThenTheProgramFolder) {
  EXPECT_EQ(qel::RWFLibSearchPath("/opt/nax/"), "/opt/nax/rwflib.zip;/opt/nax/");
}

// ctest runs each test in a process of its own: the first use below starts the engine
// with the library's handlers installed. The engine leaves out entries missing on disk, so
// the archive is put beside the program for the test.
TEST(RWFLibPython, TheEngineStartingPutsTheArchiveAndItsFolderOnTheSearchPath) {
  const std::string folder = pyengine::ExecutableFolder();
  const std::filesystem::path archive = std::filesystem::path(folder) / qel::kRWFLibArchive;
  const bool made = !std::filesystem::exists(archive);
  if (made) {
    // An empty zip archive: the end-of-directory record alone.
    const char empty[22] = {'P', 'K', 5, 6};
    std::ofstream(archive, std::ios::binary).write(empty, sizeof empty);
  }
  qel::Initialize();
  pyengine::TPEContext context;
  context.Run("import sys\nENTRIES = '|'.join(sys.path)");
  qel::Finalize();
  if (made) std::filesystem::remove(archive);
  std::string folderEntry = folder;
  folderEntry.pop_back();
  const std::string entries = "|" + context.GetVariable("ENTRIES").AsString() + "|";
  EXPECT_NE(entries.find("|" + archive.string() + "|"), std::string::npos) << entries;
  EXPECT_NE(entries.find("|" + folderEntry + "|"), std::string::npos) << entries;
  EXPECT_EQ(entries.find(";"), std::string::npos) << entries;
}

}  // namespace
