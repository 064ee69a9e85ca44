// What the memory table's tests share: the libraries started once, a connection with no
// database behind it (its transactions and triggers are what a post runs through), the
// fields of every value type, and a dump of a table's records.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "memtable/memtable.h"
#include "ui/connection.h"
#include "ui/triggers.h"

namespace memtable_test {

class TMemTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

// A connection that only counts its transactions and answers the trigger registry.
class TMemConnection : public ui::TDravoConnection {
 public:
  TMemConnection() { Connect(); }
  ~TMemConnection() override { Disconnect(); }
  std::unique_ptr<ui::TDataSet> CreateDataSet() override;
  std::unique_ptr<ui::ISQLCommand> CreateSQLCommand() override { return nullptr; }
  core::Variant RequestService(const std::string&, const core::VariantArray&) override { return {}; }
  void* GetInterface(std::string_view iid) override;
  ui::TTriggerRegistry& Triggers() { return triggers_; }
  int Commits() const { return commits_; }
  int Rollbacks() const { return rollbacks_; }

 protected:
  void PhysConnection_Connect() override {}
  void PhysConnection_Disconnect() override {}
  void DoBeginTransaction() override {}
  void DoFinishTransaction(ui::TTransactionFinishMode mode) override {
    (mode == ui::tfmCommit ? commits_ : rollbacks_)++;
  }

 private:
  ui::TTriggerRegistry triggers_;
  int commits_ = 0;
  int rollbacks_ = 0;
};

// ID INTEGER, Имя STRING 40, Код STRING 10 (case-insensitive), Вес FLOAT, Сумма FLOAT
// (money), Дата DATETIME, Знак CODE 4, Данные BLOB, Активен BOOLEAN: the ITEMS table of a
// test dictionary.
ui::TFieldInfoList ItemFields();
// A row of ItemFields: id, name and money; the rest Null.
core::Variant Item(int id, const std::string& name, double sum = 0);
// An ID and a name field only.
ui::TFieldInfoList TwoFields();
core::Variant Pair(int id, const std::string& name);

// The records of the table (re-read from its store) as "recordId:ID=name" joined by
// blanks, reading the first two fields.
std::string Dump(memtable::TkbmMemTable& table);

// The message of the exception E that f raises; "<no exception>" or "<other: ...>".
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("<other: ") + e.what() + ">";
  }
  return "<no exception>";
}

}  // namespace memtable_test
