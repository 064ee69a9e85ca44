// SchemaBuilder: builds a data dictionary in code (test fixtures, the dictionary loader).
//
//   auto schema = SchemaBuilder("NAX", "1.0.0")
//       .Table("NADZORLC").Caption("Надзор")
//         .Field("ID", "LARGEINT").RecordId()
//         .Field("N дела", "STRING", 20).Unique()
//         .Field("КодАдмНар.", "CODE", 6).Code("СтрКод")
//         .Field("СтрКод", "BYTE")
//       .Build();
//
// Field modifiers apply to the last field, table modifiers to the last table. Build
// checks the dictionary (known types, unique names, existing companions and key fields,
// index functions that fit their fields' types and condition values of the fields' types)
// and gives every table and field without an explicit native name the one of
// nativename.h; it raises core::EError naming what is wrong. Native names never depend on
// order: a derived name that another table or field of the same table already has (given
// or derived) is refused naming both, and one of them must be given its native name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataschema/schemaspec.h"

namespace dataschema {

class SchemaBuilder {
 public:
  explicit SchemaBuilder(std::string schemaName = "NAX", std::string version = "1.0.0");
  ~SchemaBuilder();
  SchemaBuilder(SchemaBuilder&&) noexcept;
  SchemaBuilder& operator=(SchemaBuilder&&) noexcept;

  SchemaBuilder& FullText(TFullTextEngine engine);
  // A schema addition the database uses (IDBSchemaSpec::UsedAdditions), kept as given.
  SchemaBuilder& Addition(std::string_view guid);

  // Tables.
  SchemaBuilder& Table(std::string_view name);
  SchemaBuilder& TableNative(std::string_view nativeName);
  SchemaBuilder& TableCaption(std::string_view caption);
  SchemaBuilder& Temporary(bool on = true);
  SchemaBuilder& TableAttribute(std::string_view guid, std::string_view value = {});
  SchemaBuilder& ForeignKey(std::string_view name, std::vector<std::string> fields, std::string_view refTable,
                            std::vector<std::string> refFields = {}, TDeleteAction onDelete = TDeleteAction::NoAction,
                            bool propertyReference = false);
  SchemaBuilder& UniqueKey(std::string_view name, std::vector<std::string> fields);
  // A non-unique index; name "" derives "IX_<table>_<field>_..." from the native names.
  SchemaBuilder& Index(std::string_view name, std::vector<std::string> fields);
  // Any index (unique, over functions of fields, with conditions); Functions may be left
  // empty for a key of plain fields. A unique index without a name gets "UX_<table>_...",
  // a part over a function "_<FUNCTION>_<field>" in it.
  SchemaBuilder& Index(TIndexSpec index);

  // Fields. size: characters of a text, bytes of a code (0: none).
  SchemaBuilder& Field(std::string_view name, std::string_view typeId, int size = 0);
  SchemaBuilder& Native(std::string_view nativeName);
  SchemaBuilder& Caption(std::string_view caption);  // of the last field, or of the table before any field
  SchemaBuilder& CaseInsensitive(bool on = true);
  SchemaBuilder& Code(std::string_view companionField = {});  // code companion (structure byte)
  SchemaBuilder& Unique(bool on = true);
  SchemaBuilder& FullTextIndex(std::string_view searchFunction);
  SchemaBuilder& Money(bool on = true);
  SchemaBuilder& Domain(std::string_view domain);
  SchemaBuilder& Phonetic(std::string_view companionField);
  SchemaBuilder& Decimals(int decimals);
  SchemaBuilder& RecordId();                                       // appends the last field to the record id
  SchemaBuilder& RecordIdFields(std::vector<std::string> fields);  // the table's whole record id, in key order
  SchemaBuilder& Required(bool on = true);
  // The last field's default (see IFieldSpec::DefaultValue); Build refuses one its type
  // cannot hold (only Booleans "0"/"1", numbers and texts take a default).
  SchemaBuilder& Default(std::string_view value);
  SchemaBuilder& FieldAttribute(std::string_view guid, std::string_view value = {});

  // A sequence of the database; Build refuses a name that is no plain identifier or
  // that another sequence has.
  SchemaBuilder& Sequence(std::string_view name, std::int64_t startValue = 1);

  IDBSchemaSpecPtr Build() const;

 private:
  struct Data;
  std::unique_ptr<Data> d_;
};

}  // namespace dataschema
