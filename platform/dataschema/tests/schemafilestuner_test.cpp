// The dictionary files a client writes at login: the tuner takes one file whose dictionary
// carries the version the server named, and refuses anything else with a clear error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/exceptions.h"
#include "core/files.h"
#include "dataschema/programdictionary.h"
#include "dataschema/schemafilestuner.h"
#include "dataschema/schematext.h"

namespace {

using dataschema::TFilesLoadSchemaSpecTuner;

// The temporary stream is destroyed at the end of its statement, so the text is flushed and closed
// before the caller gets the path. Removing the file is left to the caller.
std::string WriteTempFile(const std::string& text) {
  const std::string path = core::GetTempFileName("dbd");
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(FilesLoadSchemaSpecTuner, LoadsOneFileOfTheNamedVersion) {
  const auto& builtin = *dataschema::BuiltinProgramDictionary().Schema;
  const std::string path = WriteTempFile(dataschema::SchemaSpecToText(builtin));
  TFilesLoadSchemaSpecTuner tuner;
  tuner.AddFilePath(path, builtin.Version());
  dataschema::IDBSchemaSpecPtr schema = tuner.CreateSchemaSpec();
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->Version(), builtin.Version());
  // Finding a table shows that the dictionary's content came through the text form, not just its
  // version.
  dataschema::ITableSpecPtr users;
  EXPECT_TRUE(schema->TryGetTableSpec("USERS", users));
  std::filesystem::remove(path);
}

TEST(FilesLoadSchemaSpecTuner, RefusesWhatItCannotTake) {
  const auto& builtin = *dataschema::BuiltinProgramDictionary().Schema;
  const std::string good = WriteTempFile(dataschema::SchemaSpecToText(builtin));
  // The closing brace is missing, so this text fails as JSON whatever version is asked for.
  const std::string bad = WriteTempFile("{\"schema\": \"NAX\"");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* messagePart;
  };
  // Each case breaks one condition: "two files" repeats a good file under its right version, so
  // only the count can be refused.
  const Case cases[] = {
      {"no file", {}, "Не задан файл"},
      {"two files", {{good, builtin.Version()}, {good, builtin.Version()}}, "2 файлами"},
      {"other version", {{good, "0.0.1"}}, "ожидалась \"0.0.1\""},
      {"refused text", {{bad, builtin.Version()}}, "не принят"},
      {"missing file", {{good + ".missing", builtin.Version()}}, "Не удалось прочитать"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Added paths accumulate in a tuner, so each case needs a fresh one.
    TFilesLoadSchemaSpecTuner tuner;
    // Adding stays outside the try: the refusal must come from CreateSchemaSpec.
    for (const auto& [path, version] : c.files) tuner.AddFilePath(path, version);
    try {
      tuner.CreateSchemaSpec();
      // This failure is non-fatal, so the remaining cases and the file removal still run.
      ADD_FAILURE() << "accepted";
    } catch (const core::EError& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

}  // namespace
