// The fixture of the distillation tests: a data dictionary in the stored text form, the
// distillation set-up, and small builders of trees and expected texts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/exceptions.h"
#include "dataschema/connectionspec.h"
#include "dataschema/recid.h"
#include "dataschema/schematext.h"
#include "sqlmodel/dialect_ora.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "exprutil/exprutil_init.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/stmtree.h"
#include "sqlmodel/writer_registry.h"

namespace distil_test {

using namespace stmtree;

// DELA: a two-field record id; a case-insensitive text; a code with a structure-byte
// companion and one without; a date; MEMO, BLOB; a text with a full-text index.
// LICA: a one-field record id and a reference to DELA.
inline const char* const kDictionary = R"json({
 "schema": "NAX", "version": "1.0.0", "fulltext_engine": "oracle_text",
 "tables": [
  {"name": "DELA", "native": "DELA", "record_id": ["Год.", "Номер."],
   "fields": [
    {"name": "Год.", "native": "GOD", "type": "INTEGER"},
    {"name": "Номер.", "native": "NOMER", "type": "INTEGER"},
    {"name": "Фамилия.", "native": "FAM", "type": "STRING", "size": 40, "case_sensitive": false},
    {"name": "КодСтатьи.", "native": "KODST", "type": "CODE", "size": 3, "code_companion": "СтрКодСт."},
    {"name": "СтрКодСт.", "native": "STRKODST", "type": "BYTE"},
    {"name": "КодРайона.", "native": "KODRN", "type": "CODE", "size": 2},
    {"name": "Дата.", "native": "DATA", "type": "DATE"},
    {"name": "Сумма.", "native": "SUMMA", "type": "INTEGER"},
    {"name": "Примечание.", "native": "PRIM", "type": "MEMO"},
    {"name": "Фото.", "native": "FOTO", "type": "BLOB"},
    {"name": "Фабула.", "native": "FABULA", "type": "STRING", "size": 200, "fulltext": "FABULA_CTX"}]},
  {"name": "LICA", "native": "LICA", "record_id": ["ИД."],
   "fields": [
    {"name": "ИД.", "native": "ID", "type": "INTEGER"},
    {"name": "ГодДела.", "native": "GODD", "type": "INTEGER"},
    {"name": "НомерДела.", "native": "NOMD", "type": "INTEGER"},
    {"name": "Имя.", "native": "IMYA", "type": "STRING", "size": 30},
    {"name": "Фамилия.", "native": "FAM", "type": "STRING", "size": 40, "case_sensitive": false}]}]})json";

class DistilFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeDistilation();
    InitExprUtils();
    SetupSqliteDialect(true);
    SetupOraDialect(true);
    schema_ = dataschema::LoadSchemaSpecFromText(kDictionary);
  }
  void TearDown() override {
    SetupOraDialect(false);
    SetupSqliteDialect(false);
    FinalizeDistilation();
  }

  TDbcRec Dbc(bool standardNulls = false) const { return TDbcRec(schema_, SqliteDBSupportClass(), standardNulls); }
  std::unique_ptr<TSqlQuery> Distil(const TSqlQuery* q, bool standardNulls = false) const {
    return DistilateQuery(q, Dbc(standardNulls));
  }
  static std::string Sql(TSqlObject* node) { return SqliteConvertorClass()->Convert(node, false); }

  dataschema::IDBSchemaSpecPtr schema_;
};

// A connection of a given driver id and dictionary.
class TConnectionStandIn : public dataschema::IDBConnectionSpec {
 public:
  TConnectionStandIn(dataschema::IDBSchemaSpecPtr schema, const std::string& driverId) : schema_(std::move(schema)) {
    Register_Dbc_DriverId(&object_, driverId);
  }
  ~TConnectionStandIn() override { UnRegister_Dbc_DriverId(&object_); }
  core::TWBaseClass& ConnectionObject() override { return object_; }
  dataschema::IDBSchemaSpecPtr SchemaSpec() const override { return schema_; }
  bool StandardNulls() const override { return false; }

 private:
  core::TWBaseClass object_;
  dataschema::IDBSchemaSpecPtr schema_;
};

template <class T = TSqlQuery>
std::unique_ptr<T> Built(const ISqlObjectPtr& builder) {
  std::unique_ptr<TSqlObject> node = builder->Build();
  T* typed = dynamic_cast<T*>(node.get());
  if (!typed) return nullptr;
  node.release();
  return std::unique_ptr<T>(typed);
}

inline std::string RecId(std::vector<core::Variant> values) {
  return dataschema::TRecIdValueWrapper(std::move(values)).Serialized();
}

// "<class>: <message>" of what f raises, or "<no exception>".
template <class F>
std::string Failure(F&& f) {
  try {
    f();
  } catch (const core::EWException& e) {
    return std::string(e.ClassName()) + ": " + e.what();
  } catch (const std::exception& e) {
    return std::string("std: ") + e.what();
  }
  return "<no exception>";
}

}  // namespace distil_test
