// The small dictionary of the table-restriction tests: S_TABLES and CLOS_INF, which hold the
// restrictions, a restricted table NADZORLC with a surname and a level, and JOURNAL.
#pragma once

#include "dataschema/schemabuilder.h"

namespace qel_test {

inline dataschema::IDBSchemaSpecPtr RestrictionSchema() {
  return dataschema::SchemaBuilder("NAX", "1.0.0")
      .Table("S_TABLES")
      .Field("КодТаблицы", "INTEGER")
      .RecordId()
      .Field("Таблица", "STRING", 30)
      .Table("CLOS_INF")
      .Field("КодТаблицы", "INTEGER")
      .Field("Уровень", "INTEGER")
      .Field("Ограничение", "BLOB")
      .Table("NADZORLC")
      .Field("ID", "INTEGER")
      .RecordId()
      .Field("Фамилия", "STRING", 40)
      .Field("Уровень", "INTEGER")
      .Table("JOURNAL")
      .Field("ID", "INTEGER")
      .RecordId()
      .Build();
}

}  // namespace qel_test
