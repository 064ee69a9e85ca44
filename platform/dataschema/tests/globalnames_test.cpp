/*
 * Checks the global name space, where a value is published under a name of any letter case and
 * found again by that name together with its type. The entries outlive a test, so each test
 * removes the names it adds.
 */
#include "dataschema/globalnames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dataschema {
namespace {

TEST(GlobalNames, AddFindRemoveByNameWithoutRegardToCase) {
  auto spec = std::make_shared<std::string>("схема");
  AddGlobalName("DBC", spec);
  EXPECT_TRUE(GlobalNameExists("dbc"));
  auto found = FindGlobalName<std::shared_ptr<std::string>>("Dbc");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->get(), spec.get());
  // The copy found holds a reference too; it must go before the use count at the end can show that
  // just spec is left.
  found.reset();
  // Another type under the name finds nothing.
  EXPECT_FALSE(FindGlobalName<int>("DBC").has_value());
  EXPECT_TRUE(RemoveGlobalName("DBC"));
  EXPECT_FALSE(GlobalNameExists("DBC"));
  EXPECT_FALSE(FindGlobalName<std::shared_ptr<std::string>>("DBC").has_value());
  EXPECT_FALSE(RemoveGlobalName("DBC"));
  // Removing released the name space's hold on the object.
  EXPECT_EQ(spec.use_count(), 1);
}

TEST(GlobalNames, ATakenOrEmptyNameIsRefusedAndTheFirstStays) {
  AddGlobalName("ПРОСТРАНСТВО", 1);
  try {
    AddGlobalName("пространство", 2);
    FAIL() << "a second name was published";
  } catch (const EGlobalNameError& e) {
    EXPECT_STREQ(e.what(), "Имя \"пространство\" уже есть в глобальном пространстве имён");
  }
  // The refused second value must not have replaced the first.
  EXPECT_EQ(FindGlobalName<int>("ПРОСТРАНСТВО"), 1);
  EXPECT_THROW(AddGlobalName("", 3), EGlobalNameError);
  RemoveGlobalName("ПРОСТРАНСТВО");
}

}  // namespace
}  // namespace dataschema
