// The description cache's signature, worked out again here with md5sum over the blocks the
// signature feeds (the plain digest before each part of the file), and its check on
// "K9FJOCHQO"; the Word-document packages on the Python engine's search path. Both
// through the library's start-up.
#include "qel/core/dbdsign.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "python/context.h"
#include "python/engine.h"
#include "qel/core/docxpython.h"
#include "qel/qel.h"

namespace {

namespace fs = std::filesystem;

std::string Md5sum(const fs::path& file) {
  const std::string command = "md5sum '" + file.string() + "'";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return "";
  char digest[33] = {};
  const std::size_t read = std::fread(digest, 1, 32, child);
  pclose(child);
  return std::string(digest, read);
}

// Bytes that differ from block to block, so that a block read twice or skipped shows.
std::string Content(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

class DBDSign : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::Initialize();
    dir_ = fs::temp_directory_path() / ("nax_dbdsign_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    qel::Finalize();
    fs::remove_all(dir_);
  }
  fs::path Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The signature's MD5 input written out as a file: each block the plain digest followed
  // by the next part of the content.
  std::string ExpectedSign(const std::string& content) {
    const std::string plain = Md5sum(Write("plain", content));
    const std::size_t part = qel::kDBDSignReadSize - 32;
    std::string fed;
    for (std::size_t at = 0; at < content.size(); at += part) fed += plain + content.substr(at, part);
    return Md5sum(Write("fed", fed));
  }
  bool Check(const std::string& file, const std::string& sign, bool& result) {
    qel::TEvent_CheckDBDCacheSign data;
    data.FileName = file;
    data.ExpectedSign = sign;
    const bool handled = core::SendEvent(nullptr, qel::evCheckDBDCacheSign, &data);
    result = data.Result;
    return handled;
  }

  fs::path dir_;
};

TEST_F(DBDSign, SignatureIsTheDigestOfTheBlocksEachLedByThePlainDigest) {
  const std::size_t part = qel::kDBDSignReadSize - 32;
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, part, 2 * part + 777}) {
    SCOPED_TRACE(size);
    const std::string content = Content(size);
    const std::string expected = ExpectedSign(content);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(qel::GetDBDFileSign(Write("file.db", content).string()), expected);
  }
}

TEST_F(DBDSign, CacheFileIsCheckedAndOtherFilesAreLeftToOthers) {
  const fs::path cache = Write(qel::kDBDCacheFileName, Content(3000));
  const std::string own = qel::GetDBDFileSign(cache.string());
  const std::string foreign = qel::GetDBDFileSign(Write("other.db", Content(2999)).string());
  ASSERT_NE(own, foreign);
  bool result = true;
  EXPECT_TRUE(Check(cache.string(), foreign, result));
  EXPECT_FALSE(result);
  EXPECT_TRUE(Check(cache.string(), own, result));
  EXPECT_TRUE(result);
  // Only the exact name part counts.
  const fs::path upper = Write("DBD_CACHE.DB", Content(3000));
  for (const fs::path& file : {dir_ / "other.db", upper, dir_ / "dbd_cache.db.bak"}) {
    result = false;
    EXPECT_FALSE(Check(file.string(), own, result)) << file;
  }
}

TEST_F(DBDSign, MissingFileRaises) {
  EXPECT_THROW(qel::GetDBDFileSign((dir_ / "missing.db").string()), core::EWException);
  bool result = true;
  EXPECT_THROW(Check((dir_ / qel::kDBDCacheFileName).string(), "x", result), core::EWException);
}

TEST(DocxPython, SearchPathIsTheZipTheWheelThenTheProgramFolder) {
  EXPECT_EQ(qel::DocxPythonSearchPath("/opt/nax/"), "/opt/nax/s_python_docx.zip;/opt/nax/lxml.whl;/opt/nax/");
}

// The engine announces itself ready when it starts: ctest runs each test in a process of
// its own, so the first use below starts it with the library's handler installed.
TEST(DocxPython, TheEngineStartingPutsTheProgramFolderLastOnTheSearchPath) {
  qel::Initialize();
  std::string folder = pyengine::ExecutableFolder();
  folder.pop_back();  // the engine keeps entries without their trailing "/"
  pyengine::TPEContext context;
  context.Run("import sys\nLAST = sys.path[-1]");
  qel::Finalize();
  EXPECT_EQ(context.GetVariable("LAST").AsString(), folder);
}

}  // namespace
