// The schema additions a dictionary lists and the tables' addition marks: kept through the
// stored text, matched without regard to case, and outside the content hash.
#include <gtest/gtest.h>

#include <string>

#include "core/exceptions.h"
#include "dataschema/schemaaddition.h"
#include "dataschema/schemahash.h"
#include "dataschema/schematext.h"

namespace {

using dataschema::LoadSchemaSpecFromText;

const char* const kAdditionCrime = "{1E0CF16E-9C67-4029-B723-2257E2FF955A}";

std::string AdditionSchemaText(const std::string& additions, const std::string& tableAttributes) {
  return R"({"schema": "NAX", "version": "1.0.0")" + additions +
         R"(, "tables": [{"name": "O_DELO", "record_id": ["ID"])" + tableAttributes +
         R"(, "fields": [{"name": "ID", "type": "LARGEINT"}]}]})";
}

TEST(SchemaAddition, TheListAndTheMarkSurviveTheStoredText) {
  const std::string text =
      AdditionSchemaText(std::string(R"(, "additions": ["{1e0cf16e-9c67-4029-b723-2257e2ff955a}", "not a guid"])"),
                         std::string(R"(, "attributes": {")") + dataschema::kTableAttrSchemaAddition + R"(": ")" +
                             kAdditionCrime + R"("})");
  dataschema::IDBSchemaSpecPtr schema = LoadSchemaSpecFromText(text);
  ASSERT_EQ(schema->UsedAdditions().size(), 2u);
  // Written in lower case, the addition still counts; a text that is no GUID is kept and
  // matches only itself.
  EXPECT_TRUE(dataschema::SchemaUsesAddition(*schema, kAdditionCrime));
  EXPECT_FALSE(dataschema::SchemaUsesAddition(*schema, "{3C6A9A76-2F54-4117-B6EE-5D75631E1864}"));
  EXPECT_FALSE(dataschema::SchemaUsesAddition(*schema, ""));
  EXPECT_EQ(dataschema::TableSchemaAddition(*schema->Tables().front()), kAdditionCrime);

  dataschema::IDBSchemaSpecPtr again = LoadSchemaSpecFromText(dataschema::SchemaSpecToText(*schema));
  EXPECT_EQ(again->UsedAdditions(), schema->UsedAdditions());
  EXPECT_EQ(dataschema::TableSchemaAddition(*again->Tables().front()), kAdditionCrime);

  // A dictionary without the list uses none, and its text names none.
  dataschema::IDBSchemaSpecPtr plain = LoadSchemaSpecFromText(AdditionSchemaText("", ""));
  EXPECT_TRUE(plain->UsedAdditions().empty());
  EXPECT_EQ(dataschema::SchemaSpecToText(*plain).find("additions"), std::string::npos);
  EXPECT_EQ(dataschema::TableSchemaAddition(*plain->Tables().front()), "");

  // Neither makes another database: the content hash stays.
  EXPECT_EQ(dataschema::SchemaSpecHash(*schema), dataschema::SchemaSpecHash(*plain));
}

TEST(SchemaAddition, AListThatIsNoListOfTextsIsRefused) {
  for (const char* additions : {R"(, "additions": "{1E0CF16E-9C67-4029-B723-2257E2FF955A}")",
                                R"(, "additions": [1])"}) {
    SCOPED_TRACE(additions);
    EXPECT_THROW(LoadSchemaSpecFromText(AdditionSchemaText(additions, "")), core::EError);
  }
}

}  // namespace
