// The dictionary texts made once per dictionary object: the same text and dictionary come
// back while the dictionary lives, a text read from elsewhere is never taken for the
// program's own, and nothing stale survives a released dictionary.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataschema/schemaspec.h"
#include "dataschema/schematext.h"

namespace dataschema {
namespace {

const char kSharedTextDictionary[] =
    R"({"schema": "NAX", "version": "1.0.0", "tables": [
      {"name": "T", "fields": [{"name": "ИМЯ", "type": "STRING", "size": 100}, {"name": "BinData", "type": "BLOB"}]}]})";

TEST(SharedSchemaText, IsTheWrittenTextMadeOnceAndGivesTheDictionaryBack) {
  IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(kSharedTextDictionary);
  std::shared_ptr<const std::string> text = SharedSchemaSpecText(schema);
  EXPECT_EQ(*text, SchemaSpecToText(*schema));
  EXPECT_EQ(SharedSchemaSpecText(schema), text) << "made again for the same dictionary";
  EXPECT_EQ(LoadSchemaSpecFromText(*text), schema) << "the written text read again";
  EXPECT_EQ(LoadSchemaSpecFromText(kSharedTextDictionary), schema) << "the first text read again";
  EXPECT_THROW(SharedSchemaSpecText(nullptr), std::exception);
}

TEST(SharedSchemaText, ATextReadFromElsewhereIsNotTakenForTheWrittenOne) {
  // The same dictionary spaced as another writer would: its own object and the text this
  // program writes, so a comparison of written texts still sees them as one dictionary.
  IDBSchemaSpecPtr spaced = LoadSchemaSpecFromText(kSharedTextDictionary);
  IDBSchemaSpecPtr written = LoadSchemaSpecFromText(SchemaSpecToText(*spaced));
  std::shared_ptr<const std::string> spacedText = SharedSchemaSpecText(spaced);
  EXPECT_NE(*spacedText, kSharedTextDictionary);
  EXPECT_EQ(*spacedText, *SharedSchemaSpecText(written));
}

TEST(SharedSchemaText, AReleasedDictionaryIsForgotten) {
  std::weak_ptr<IDBSchemaSpec> first;
  {
    IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(kSharedTextDictionary);
    SharedSchemaSpecText(schema);
    first = schema;
  }
  EXPECT_TRUE(first.expired()) << "the remembered text keeps its dictionary alive";
  IDBSchemaSpecPtr again = LoadSchemaSpecFromText(kSharedTextDictionary);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Version(), "1.0.0");
  EXPECT_EQ(*SharedSchemaSpecText(again), SchemaSpecToText(*again));
}

TEST(SharedSchemaText, ThreadsAskingAtOnceGetOneText) {
  IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(kSharedTextDictionary);
  std::vector<std::shared_ptr<const std::string>> texts(8);
  std::vector<std::thread> threads;
  for (auto& text : texts) threads.emplace_back([&text, &schema] { text = SharedSchemaSpecText(schema); });
  for (std::thread& t : threads) t.join();
  for (const auto& text : texts) EXPECT_EQ(text, texts.front());
}

}  // namespace
}  // namespace dataschema
