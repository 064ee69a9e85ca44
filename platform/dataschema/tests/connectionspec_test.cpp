/*
 * Checks the helpers that read a schema and a null-handling flag from a connection, and those that
 * find a field and its spec, against hand-written fakes. The helpers are tried with the data
 * present and absent: the Try form answers false, while the throwing forms raise core::EError. The
 * specs come from small schemas made with SchemaBuilder.
 */
#include "dataschema/connectionspec.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/wbase.h"
#include "dataschema/field.h"
#include "dataschema/schemabuilder.h"

namespace dataschema {
namespace {

class FakeConnection : public IDBConnectionSpec {
 public:
  core::TWBaseClass& ConnectionObject() override { return object_; }
  IDBSchemaSpecPtr SchemaSpec() const override { return schema_; }
  bool StandardNulls() const override { return standardNulls_; }
  // Null until a test assigns it, which makes the fake a connection without a schema.
  IDBSchemaSpecPtr schema_;
  bool standardNulls_ = false;

 private:
  core::TWBaseClass object_;
};

TEST(ConnectionSpec, SchemaExtractionAndNulls) {
  FakeConnection conn;
  IDBSchemaSpecPtr schema;
  EXPECT_FALSE(TryExtractDBSchemaSpec(&conn, schema));
  EXPECT_THROW(ExtractDBSchemaSpec(&conn), core::EError);
  EXPECT_FALSE(TryExtractDBSchemaSpec(nullptr, schema));
  EXPECT_THROW(ExtractDBSchemaSpec(nullptr), core::EError);
  // A null connection gives false here, not an exception as in ExtractDBSchemaSpec.
  EXPECT_FALSE(UseStandartNulls(nullptr));
  EXPECT_FALSE(UseStandartNulls(&conn));

  conn.schema_ = SchemaBuilder().Table("T").Field("A", "INTEGER").Build();
  conn.standardNulls_ = true;
  ASSERT_TRUE(TryExtractDBSchemaSpec(&conn, schema));
  // Compares pointers, so an equal copy of the schema would fail.
  EXPECT_EQ(schema, conn.schema_);
  EXPECT_EQ(ExtractDBSchemaSpec(&conn), conn.schema_);
  EXPECT_TRUE(UseStandartNulls(&conn));
}

class FakeField : public IField {
 public:
  FakeField(std::string name, IFieldSpecPtr spec) : name_(std::move(name)), spec_(std::move(spec)) {}
  std::string FieldName() const override { return name_; }
  core::Variant Value() const override { return core::Variant(1); }
  std::shared_ptr<IFieldSpec> FieldSpec() const override { return spec_; }

 private:
  std::string name_;
  IFieldSpecPtr spec_;
};

class FakeSource : public IFieldSource {
 public:
  // The source keeps ownership of the field; a name other than "A" gives null, which FieldByName
  // must turn into core::EError.
  IField* FindField(std::string_view name) const override { return name == "A" ? field.get() : nullptr; }
  std::unique_ptr<FakeField> field;
};

TEST(Field, LookupAndSpecExtraction) {
  IDBSchemaSpecPtr schema = SchemaBuilder().Table("T").Field("A", "INTEGER").Build();
  FakeSource source;
  source.field = std::make_unique<FakeField>("A", GetFieldSpecByTableNameAndFieldName(*schema, "T", "A"));
  EXPECT_EQ(&source.FieldByName("A"), source.field.get());
  EXPECT_THROW(source.FieldByName("B"), core::EError);
  EXPECT_EQ(ExtractFieldSpec(source.FieldByName("A"))->TypeId(), "INTEGER");
  // The field exists but its FieldSpec() is null, so extraction must throw instead of returning
  // null.
  FakeField bare("B", nullptr);
  EXPECT_THROW(ExtractFieldSpec(bare), core::EError);
}

}  // namespace
}  // namespace dataschema
