#include <gtest/gtest.h>

#include "dataschema/schemabuilder.h"
#include "support/test_helpers.h"

using namespace stmtree;

TEST(TechInfo, CreateTechInfoByFieldSpec) {
  auto schema = dataschema::SchemaBuilder("NAX", "1.0.0")
                    .Table("NADZORLC")
                    .Field("ID", "LARGEINT")
                    .RecordId()
                    .Field("N дела", "STRING", 20)
                    .Unique()
                    .CaseInsensitive()
                    .FullTextIndex("CONTAINS")
                    .Field("КодАдмНар.", "CODE", 6)
                    .Code("СтрКод")
                    .Field("СтрКод", "BYTE")
                    .Build();
  dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*schema, "NADZORLC");

  TColumnExprTechInfo text = CreateTechInfoByFieldSpec(table->FindField("N дела").get());
  EXPECT_TRUE(text.Filled);
  EXPECT_EQ(text.FieldName, "N дела");
  EXPECT_EQ(text.NativeFieldName, table->FindField("N дела")->NativeName());
  EXPECT_EQ(text.FieldTypeID, "STRING");
  EXPECT_FALSE(text.CaseSensitive);
  EXPECT_TRUE(text.IsUnique);
  EXPECT_EQ(text.TableName, "NADZORLC");
  EXPECT_TRUE(text.HasFTSIndex);
  EXPECT_EQ(text.FTSFunctionName, "CONTAINS");
  EXPECT_EQ(text.BytesForCode, 0);

  TColumnExprTechInfo code = CreateTechInfoByFieldSpec(table->FindField("КодАдмНар.").get());
  EXPECT_EQ(code.FieldTypeID, "CODE");
  EXPECT_EQ(code.BytesForCode, 6);
  EXPECT_EQ(code.CSBFieldName, "СтрКод");
  EXPECT_FALSE(code.HasFTSIndex);

  EXPECT_THROW(CreateTechInfoByFieldSpec(nullptr), core::EContractFailed);
}
