// Shared helpers of the query text parser tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "queryparser/compiler.h"
#include "queryparser/parseresult.h"
#include "queryparser/parser.h"
#include "queryparser/queryparser.h"
#include "dataschema/schemaspec.h"
#include "dataschema/sqlitedb.h"
#include "sqlmodel/stmtree.h"

namespace parser_test {

using stmtreeparser::TCompileMode;

// Registers the standard compilers for the test.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override { stmtreeparser::Initialize(); }
  void TearDown() override { stmtreeparser::Finalize(); }
};

// A parser test over an in-memory SQLite database made from a test dictionary and its
// seed rows, with the SQL layer started: requests are parsed for finishing, distilled
// against the dictionary for "sqlite" and run there.
class SqliteParserTest : public ParserTest {
 protected:
  virtual dataschema::IDBSchemaSpecPtr MakeDictionary() const = 0;
  virtual const char* Seed() const = 0;
  void SetUp() override;
  void TearDown() override;

  // The parsed request, or null when the text is not a query.
  std::unique_ptr<stmtree::TSqlQuery> Parsed(const std::string& text);
  std::unique_ptr<stmtree::TSqlQuery> Distilled(const stmtree::TSqlQuery* query);
  static std::string Sql(stmtree::TSqlObject* node);

  dataschema::IDBSchemaSpecPtr schema_;
  dataschema::SqliteDb db_;
};

// A whole request / one expression compiled in the mode.
std::unique_ptr<stmtree::TSqlObject> Parse(const std::string& text, TCompileMode mode = stmtreeparser::cmForFinishing);
std::unique_ptr<stmtree::TSqlObject> ParseExpr(const std::string& text,
                                               TCompileMode mode = stmtreeparser::cmForFinishing);

// A parse result made from a Python expression ("{'kind': 'value', 'cnt': '42'}").
std::unique_ptr<stmtreeparser::TParseResult> PyResult(const std::string& pythonExpression);
// That parse result compiled.
std::unique_ptr<stmtree::TSqlObject> CompilePy(const std::string& pythonExpression,
                                               TCompileMode mode = stmtreeparser::cmForFinishing,
                                               stmtree::TSqlQuery* query = nullptr);
// The message of the grammar's own exception for the text ("" when it parses).
std::string GrammarError(const std::string& function, const std::string& text);

// Class, fields and children of a tree, one node a line (for failure messages).
std::string Dump(const stmtree::TSqlObject* node, int indent = 0);

// Structural equality with both dumps on failure.
::testing::AssertionResult SameTree(const stmtree::TSqlObject* actual, const stmtree::TSqlObject* expected);

template <class T>
T* As(const std::unique_ptr<stmtree::TSqlObject>& node) {
  return dynamic_cast<T*>(node.get());
}

// The message of the exception of type E that f raises, or "<no exception>".
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace parser_test
