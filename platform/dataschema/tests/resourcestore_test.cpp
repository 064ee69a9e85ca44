// The resource store: resources by kind and id, errors naming the id, and the build step
// that refuses a resource folder holding one id twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "dataschema/resourcestore.h"

using namespace dataschema;

namespace {

TEST(ResourceStore, AnswersByKindAndId) {
  const std::vector<std::string> strings = ResourceIds(TResourceKind::Strings);
  ASSERT_NE(std::find(strings.begin(), strings.end(), "ui"), strings.end());
  EXPECT_TRUE(HasResource(TResourceKind::Strings, "ui"));
  EXPECT_FALSE(HasResource(TResourceKind::Frame, "ui"));  // the same id under another kind
  EXPECT_NE(LoadResource(TResourceKind::Strings, "ui").find("\"strings\""), std::string_view::npos);
  EXPECT_EQ(ResourceString("ui", "ButtonAccept"), "Принять");
}

TEST(ResourceStore, MissingResourcesAndKeysNameWhatIsMissing) {
  try {
    LoadResource(TResourceKind::Layout, "{NO-SUCH}");
    FAIL() << "no error";
  } catch (const EResourceError& e) {
    EXPECT_NE(std::string(e.what()).find("{NO-SUCH}"), std::string::npos) << e.what();
  }
  try {
    ResourceString("ui", "NoSuchKey");
    FAIL() << "no error";
  } catch (const EResourceError& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchKey"), std::string::npos) << e.what();
  }
}

// Runs the embedding step over a folder; answers its exit status.
int Embed(const std::filesystem::path& dir) {
  const std::string command = std::string("\"") + NAX_CMAKE_COMMAND + "\" -DRES_DIR=\"" + dir.string() + "\" -DOUT=\"" +
                              (dir / "out.cpp").string() + "\" -P \"" + NAX_EMBED_SCRIPT + "\" >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(ResourceStore, BuildStepRefusesARepeatedId) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("nax_res_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "frames");
  std::filesystem::create_directories(dir / "strings");
  std::ofstream(dir / "frames" / "a.json") << R"({"id": "{A}", "component": {"class": "TFrame"}})";
  std::ofstream(dir / "strings" / "s.json") << R"({"id": "s", "strings": {}})";
  EXPECT_EQ(Embed(dir), 0);
  std::ifstream out(dir / "out.cpp");
  const std::string table((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_NE(table.find("{\"frame\", R\"nax_res({A})nax_res\""), std::string::npos) << table;

  // The same id under another kind is still a repeat; so is a file without an id.
  std::ofstream(dir / "strings" / "t.json") << R"({"id": "{A}", "strings": {}})";
  EXPECT_NE(Embed(dir), 0);
  std::filesystem::remove(dir / "strings" / "t.json");
  std::ofstream(dir / "frames" / "b.json") << R"({"component": {"class": "TFrame"}})";
  EXPECT_NE(Embed(dir), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
