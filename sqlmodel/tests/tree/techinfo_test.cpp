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

// A record shared by several nodes (and by the dictionary's names) is never changed
// through one of them: a change goes to that node's own copy.
TEST(TechInfo, SharedRecordChangesOnlyThroughACopy) {
  TColumnExprTechInfo filled;
  filled.Filled = true;
  filled.FieldName = "Фамилия.";
  filled.NativeFieldName = "FAM";
  filled.FieldTypeID = "STRING";
  auto shared = std::make_shared<const TColumnExprTechInfo>(filled);

  TQualifiedField a("p", "FAM"), b("p", "FAM");
  SetTechInfo(&a, shared);
  SetTechInfo(&b, shared);
  std::unique_ptr<TQualifiedField> clone = a.CloneAs<TQualifiedField>();

  b.TechInfo.Edit().FieldTypeID = "DATE";
  clone->TechInfo.Edit().NativeFieldName = "FAM2";
  EXPECT_EQ(shared->FieldTypeID, "STRING");
  EXPECT_EQ(shared->NativeFieldName, "FAM");
  EXPECT_EQ(GetFieldTypeID(&a), "STRING");
  EXPECT_EQ(GetTechInfo(&a).NativeFieldName, "FAM");
  EXPECT_EQ(GetFieldTypeID(&b), "DATE");
  EXPECT_EQ(GetTechInfo(clone.get()).NativeFieldName, "FAM2");
  EXPECT_EQ(GetFieldTypeID(clone.get()), "STRING");

  // A record the node made itself is changed in place from then on.
  TColumnExprTechInfo& own = b.TechInfo.Edit();
  EXPECT_EQ(&own, &b.TechInfo.Edit());
  // An empty reference reads as the defaults.
  TQualifiedField fresh("p", "X");
  EXPECT_FALSE(IsTechInfoFilled(*fresh.TechInfo));
  EXPECT_EQ(fresh.TechInfo->FieldTypeID, "UNKNOWN");
}

// A computed column's record: filled, of the type given (a value with an unknown type
// given takes its own value type), case-sensitive, with no field names; a field of the
// base class keeps its name as the native one. Columns of one type share the record,
// and a change to one of them leaves the others as they were.
TEST(TechInfo, ComputedColumnsGetTheirTypesRecord) {
  struct TCase {
    std::unique_ptr<TColumnExpression> Expr;
    std::string Given, Type, Native;
  };
  TCase cases[] = {
      {std::make_unique<TValueConst>(core::Variant("x"), "STRING"), "UNKNOWN", "STRING", ""},
      {std::make_unique<TValueConst>(core::Variant(5), "INTEGER"), "UNKNOWN", "INTEGER", ""},
      {std::make_unique<TValueConst>(core::Variant(5), "INTEGER"), "DATE", "DATE", ""},
      {std::make_unique<TParamRef>("P"), "UNKNOWN", "UNKNOWN", ""},
      {std::make_unique<TParamRef>("P"), "STRING", "STRING", ""},
      {std::make_unique<TExpression>("1 + 1", true), "INTEGER", "INTEGER", ""},
      {std::make_unique<TQualifiedField>("t", "NAME"), "STRING", "STRING", "NAME"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Expr->ClassName()) + " " + c.Given);
    BuildTechInfoForExpr(c.Expr.get(), c.Given);
    const TColumnExprTechInfo& info = *c.Expr->TechInfo;
    EXPECT_TRUE(info.Filled);
    EXPECT_EQ(info.FieldTypeID, c.Type);
    EXPECT_TRUE(info.CaseSensitive);
    EXPECT_EQ(info.NativeFieldName, c.Native);
    EXPECT_EQ(info.FieldName, "");
    EXPECT_EQ(info.BytesForCode, 0);
  }

  TParamRef a("A"), b("B");
  BuildTechInfoForExpr(&a, "STRING");
  BuildTechInfoForExpr(&b, "STRING");
  EXPECT_EQ(&*a.TechInfo, &*b.TechInfo);
  a.TechInfo.Edit().CaseSensitive = false;
  EXPECT_FALSE(a.TechInfo->CaseSensitive);
  EXPECT_TRUE(b.TechInfo->CaseSensitive);
  TParamRef c("C");
  BuildTechInfoForExpr(&c, "STRING");
  EXPECT_TRUE(c.TechInfo->CaseSensitive);
  EXPECT_EQ(&*c.TechInfo, &*b.TechInfo);
  // Built again with another type, a column takes that type's record.
  BuildTechInfoForExpr(&b, "DATE");
  EXPECT_EQ(b.TechInfo->FieldTypeID, "DATE");
  EXPECT_EQ(c.TechInfo->FieldTypeID, "STRING");
}
