/*
 * Starts and stops the ui library around the test run, gives the tests a connection that makes
 * memory tables and hands out its trigger registry, and builds the field lists and rows they load.
 * Dump turns a table's records into one line of text for comparison.
 */
#include "memtable_fixture.h"

#include "dataschema/schemabuilder.h"
#include "ui/init.h"

namespace memtable_test {

namespace {

// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
const ::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new TMemTestEnvironment);

}  // namespace

void TMemTestEnvironment::SetUp() { ui::Initialize(); }
void TMemTestEnvironment::TearDown() { ui::Finalize(); }

std::unique_ptr<ui::TDataSet> TMemConnection::CreateDataSet() { return std::make_unique<memtable::TkbmMemTable>(this); }

void* TMemConnection::GetInterface(std::string_view iid) {
  // The cast comes before the conversion to void* because a caller can only cast back to the
  // interface type, whose address may differ from that of the registry object.
  if (iid == ui::ITriggerRegistry::kIID) return static_cast<ui::ITriggerRegistry*>(&triggers_);
  return nullptr;
}

ui::TFieldInfoList ItemFields() {
  auto schema = dataschema::SchemaBuilder("NAX", "1.0.0")
                    .Table("ITEMS")
                    .Field("ID", "INTEGER")
                    .RecordId()
                    .Field("Имя", "STRING", 40)
                    .Field("Код", "STRING", 10)
                    .CaseInsensitive()
                    .Field("Вес", "FLOAT")
                    .Field("Сумма", "FLOAT")
                    .Money()
                    .Field("Дата", "DATETIME")
                    .Field("Знак", "CODE", 4)
                    .Field("Данные", "BLOB")
                    .Field("Активен", "BOOLEAN")
                    .Build();
  dataschema::ITableSpecPtr table;
  schema->TryGetTableSpec("ITEMS", table);
  return ui::FieldInfoListFromSpecs(table->Fields());
}

// The values stand in the order of ItemFields, nine in all with the sum fifth; a field added there
// needs a value here too.
core::Variant Item(int id, const std::string& name, double sum) {
  return core::VariantArray{id,
                            name,
                            core::Variant::Null(),
                            core::Variant::Null(),
                            sum,
                            core::Variant::Null(),
                            core::Variant::Null(),
                            core::Variant::Null(),
                            core::Variant::Null()};
}

ui::TFieldInfoList TwoFields() {
  ui::TFieldInfoList fields(2);
  fields[0].Name = "ID";
  fields[0].TypeId = "INTEGER";
  fields[1].Name = "Имя";
  fields[1].TypeId = "STRING";
  fields[1].Size = 40;
  return fields;
}

core::Variant Pair(int id, const std::string& name) { return core::VariantArray{id, name}; }

std::string Dump(memtable::TkbmMemTable& table) {
  table.Resync();
  std::string text;
  for (table.First(); !table.Eof(); table.Next()) {
    if (!text.empty()) text += " ";
    text += std::to_string(table.RecordID()) + ":" + table.Fields(0).AsString() + "=" + table.Fields(1).AsString();
  }
  // The table is left on its first record, so a caller that needs another position must move there
  // again.
  table.First();
  return text;
}

}  // namespace memtable_test
