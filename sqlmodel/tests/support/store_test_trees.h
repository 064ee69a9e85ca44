// Query trees and helpers for the stored-form tests.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sqlmodel/stmtree.h"

namespace store_test {

// Registers the stored form for the suite (counted, so suites may nest).
class StoreTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
};

// Trees that together hold every one of the 52 storable node classes, with non-default
// values in every stored field (null ordering and technical information left at their
// defaults: they are not stored).
std::vector<std::unique_ptr<stmtree::TSqlObject>> MakeEveryClassTrees();

// The class names of every node of the trees (the value objects of parameters included).
std::set<std::string> ClassNamesOf(const std::vector<std::unique_ptr<stmtree::TSqlObject>>& trees);

// A small TCursorSpecification (a SELECT with a column, a FROM item and a WHERE).
std::unique_ptr<stmtree::TCursorSpecification> MakeSmallCursor();

}  // namespace store_test
