/*
 * Covers the component model without any serialization: property tables and their inheritance, the
 * registry that maps class names to class objects, and the ownership of children. Class objects
 * are compared by address, because each class has one shared instance. The registry is shared by
 * the whole process, so a test that adds a class to it has to take it out again. Several tests
 * check that a refused operation leaves the table or the parent as it was.
 */
#include <gtest/gtest.h>

#include "component_testclasses.h"
#include "dataschema/component.h"

using namespace dataschema;
using namespace comptest;

namespace {

class ComponentModel : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
};

std::vector<std::string> PropertyNames(const TComponentClass& cls) {
  std::vector<std::string> names;
  // Properties() includes the inherited entries, whereas OwnProperties() covers just those added
  // to the class itself.
  for (const TPropertyInfo* p : cls.Properties()) names.push_back(p->Name);
  return names;
}

TEST_F(ComponentModel, PropertiesComeAncestorsFirstThenOwnInDeclarationOrder) {
  // TTestRoot adds just Id, so Tag in front of it comes from TPersistentComponent.
  EXPECT_EQ(PropertyNames(TTestLeaf::StaticClass()), (std::vector<std::string>{"Tag", "Id", "Number"}));
  EXPECT_EQ(PropertyNames(TTestItem::StaticClass()),
            (std::vector<std::string>{"Tag", "Id", "Color", "Styles", "Active", "Count", "Big", "Ratio", "Caption",
                                      "Lines", "Value", "ValueType", "Data", "FetchFirst", "Link", "Font"}));
  EXPECT_EQ(TTestItem::StaticClass().FindProperty("fetchfirst")->Name, "FetchFirst");
  // Caption belongs to TTestItem, a sibling class. The lookup goes up through the ancestors and
  // gives null for an unknown name instead of throwing.
  EXPECT_EQ(TTestLeaf::StaticClass().FindProperty("Caption"), nullptr);
}

TEST_F(ComponentModel, ClassNameAndInheritance) {
  TTestItem item;
  EXPECT_STREQ(item.ClassName(), "TTestItem");
  EXPECT_TRUE(item.InheritsFrom(TTestRoot::StaticClass()));
  EXPECT_TRUE(item.InheritsFrom(TPersistentComponent::StaticClass()));
  EXPECT_FALSE(item.InheritsFrom(TTestLeaf::StaticClass()));
  // TTestRoot is built with a null factory, which makes it abstract: it can serve as an ancestor
  // but cannot be instantiated.
  EXPECT_TRUE(TTestRoot::StaticClass().IsAbstract());
  EXPECT_THROW(TTestRoot::StaticClass().CreateInstance(), EComponentError);
}

TEST_F(ComponentModel, RegistryCreatesByNameWithoutRegardToCase) {
  ASSERT_EQ(FindComponentClass("ttestleaf"), &TTestLeaf::StaticClass());
  auto made = CreateComponentByClassName("TTestLeaf");
  EXPECT_STREQ(made->ClassName(), "TTestLeaf");
  EXPECT_NE(dynamic_cast<TTestLeaf*>(made.get()), nullptr);

  EXPECT_EQ(FindComponentClass("TUnregistered"), nullptr);
  try {
    CreateComponentByClassName("TUnregistered");
    FAIL() << "no exception";
  } catch (const EClassNotFound& e) {
    EXPECT_NE(std::string(e.what()).find("TUnregistered"), std::string::npos);
  }
}

TEST_F(ComponentModel, RegistrationRules) {
  RegisterComponentClass(TTestLeaf::StaticClass());  // twice: still one entry
  EXPECT_EQ(FindComponentClass("TTestLeaf"), &TTestLeaf::StaticClass());

  // A different class object under a name already taken is refused, unlike the same object
  // registered twice. It is static because the registry deals in addresses, as the comparison
  // above shows, and those must stay valid.
  static const TComponentClass impostor("TTestLeaf", &TTestRoot::StaticClass(), &TComponentClass::Make<TTestLeaf>);
  EXPECT_THROW(RegisterComponentClass(impostor), core::EContractFailed);
  EXPECT_THROW(RegisterComponentClass(TTestRoot::StaticClass()), core::EContractFailed);

  RegisterComponentClass(TUnregistered::StaticClass());
  EXPECT_NE(FindComponentClass("TUnregistered"), nullptr);
  // Other tests rely on TUnregistered being unknown, so the registry has to be restored before
  // this test ends.
  UnregisterComponentClass(TUnregistered::StaticClass());
  EXPECT_EQ(FindComponentClass("TUnregistered"), nullptr);
}

TEST_F(ComponentModel, PropertyTableContracts) {
  // A local class object that is never registered, so the refused additions cannot affect other
  // tests.
  TComponentClass cls("TScratch", &TTestRoot::StaticClass(), nullptr);
  // A name an ancestor already has, in another case.
  EXPECT_THROW(cls.AddString("ID", &TTestRoot::Id), core::EContractFailed);
  // Streams use the dot to reach into sub-objects, as in "Font.Size", so a plain property name
  // must not contain one.
  EXPECT_THROW(cls.AddString("A.B", &TTestRoot::Id), core::EContractFailed);
  EXPECT_THROW(cls.AddEnum("Color", &TTestItem::Color, {}), core::EContractFailed);
  TPropertyInfo noAccessors;
  noAccessors.Name = "Loose";
  noAccessors.Kind = TPropertyKind::String;
  EXPECT_THROW(cls.AddProperty(noAccessors), core::EContractFailed);
  // Sets are stored as one bit per name, and 65 names are one more than 64 bits can hold.
  std::vector<std::string> tooMany(65, "x");
  EXPECT_THROW(cls.AddSet("Wide", &TTestItem::Styles, tooMany), core::EContractFailed);
  EXPECT_TRUE(cls.OwnProperties().empty());
}

TEST_F(ComponentModel, ChildrenAreOwnedInOrder) {
  TTestItem parent;
  // The raw pointers stay valid after insertion, because ownership moves to the parent while the
  // object stays where it is.
  auto* a = static_cast<TTestLeaf*>(&parent.InsertComponent(std::make_unique<TTestLeaf>()));
  auto* b = static_cast<TTestLeaf*>(&parent.InsertComponent(std::make_unique<TTestLeaf>()));
  ASSERT_EQ(parent.ComponentCount(), 2u);
  EXPECT_EQ(parent.Components(0), a);
  EXPECT_EQ(parent.Components(1), b);
  EXPECT_EQ(a->Owner(), &parent);
  EXPECT_THROW(parent.Components(2), core::EContractFailed);

  // Extraction hands ownership back, clears the owner and closes the gap, so b moves from index 1
  // to 0.
  std::unique_ptr<TPersistentComponent> taken = parent.ExtractComponent(a);
  EXPECT_EQ(taken.get(), a);
  EXPECT_EQ(taken->Owner(), nullptr);
  ASSERT_EQ(parent.ComponentCount(), 1u);
  EXPECT_EQ(parent.Components(0), b);
  // The object is still alive in "taken", so the call receives a valid pointer that is simply no
  // longer a child.
  EXPECT_THROW(parent.ExtractComponent(a), core::EContractFailed);
}

TEST_F(ComponentModel, RefusedChildIsFreedAndNamed) {
  TPickyParent parent;
  // TPickyParent accepts leaves, so this insertion succeeds and gives the final count something to
  // preserve.
  parent.InsertComponent(std::make_unique<TTestLeaf>());
  try {
    parent.InsertComponent(std::make_unique<TTestItem>());  // ASan reports a leak if kept
    FAIL() << "no exception";
  } catch (const EComponentError& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("TPickyParent"), std::string::npos) << msg;
    EXPECT_NE(msg.find("TTestItem"), std::string::npos) << msg;
  }
  EXPECT_EQ(parent.ComponentCount(), 1u);
}

}  // namespace
