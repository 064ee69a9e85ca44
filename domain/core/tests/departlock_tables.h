// Tables of the department lock's tests, in the dictionary's table form: TST_LOCK holds records
// of departments ("Примеч" is exempt from the lock); TST_PROP has no department of its own, its
// key marked as a property reference leads to the TST_LOCK record.
#pragma once

namespace qel_test {

inline const char* const kDepartLockTable = R"json({"name": "TST_LOCK", "caption": "Записи подразделений",
  "record_id": ["Код"], "fields": [
  {"name": "Код", "type": "INTEGER", "caption": "Код"},
  {"name": "КодОМ", "type": "CODE", "size": 6, "caption": "Код органа"},
  {"name": "Текст", "type": "STRING", "size": 20, "caption": "Текст"},
  {"name": "Примеч", "type": "STRING", "size": 20, "caption": "Примечание",
   "attributes": {"{DF7255EB-6342-4496-B0C0-16B75733F41C}": ""}}]})json";

inline const char* const kDepartPropertyTable = R"json({"name": "TST_PROP", "caption": "Свойства записей",
  "record_id": ["Код"], "fields": [
  {"name": "Код", "type": "INTEGER", "caption": "Код"},
  {"name": "КодЗаписи", "type": "INTEGER", "caption": "Запись"},
  {"name": "Текст", "type": "STRING", "size": 20, "caption": "Текст"}],
  "foreign_keys": [{"name": "FK_TST_PROP_LOCK", "fields": ["КодЗаписи"], "ref_table": "TST_LOCK",
                    "property_reference": true}]})json";

}  // namespace qel_test
