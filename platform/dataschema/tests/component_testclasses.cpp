/*
 * Defines the component classes used by the tests, the rich sample tree and the comparison of two
 * trees. Each StaticClass builds its property table once, on first use, and then returns the same
 * object, so class identity can be tested by address. The serializers work from these tables, and
 * the order of the Add calls is the order of the properties in the output. The classes must be
 * registered before a tree is read, because the readers look them up by name.
 */
#include "component_testclasses.h"

#include <gtest/gtest.h>

namespace comptest {

// One list shared by all tests in the process, created on first use. Tests that inspect it clear
// it first.
std::vector<std::string>& LoadedLog() {
  static std::vector<std::string> log;
  return log;
}

const TComponentClass& TTestRoot::StaticClass() {
  static const TComponentClass cls = [] {
    // The null factory makes the class abstract, so it can be neither instantiated nor registered.
    TComponentClass c("TTestRoot", &TPersistentComponent::StaticClass(), nullptr);
    c.AddString("Id", &TTestRoot::Id);
    return c;
  }();
  return cls;
}

const TComponentClass& TTestFont::StaticClass() {
  static const TComponentClass cls = [] {
    // Derives directly from TPersistentComponent and therefore has no Id. It is reached through an
    // item's Font and not by class name, so RegisterTestClasses does not list it.
    TComponentClass c("TTestFont", &TPersistentComponent::StaticClass(), &TComponentClass::Make<TTestFont>);
    c.AddString("Name", &TTestFont::Name);
    c.AddInteger("Size", &TTestFont::Size);
    return c;
  }();
  return cls;
}

const TComponentClass& TTestItem::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TTestItem", &TTestRoot::StaticClass(), &TComponentClass::Make<TTestItem>);
    // The position of a name is its enumeration value, so the list must follow the order of
    // TColor.
    c.AddEnum("Color", &TTestItem::Color, {"clRed", "clGreen", "clBlue"});
    // Names stand for bits from the lowest up: fsBold is 1, fsItalic 2 and fsUnderline 4.
    c.AddSet("Styles", &TTestItem::Styles, {"fsBold", "fsItalic", "fsUnderline"});
    c.AddBoolean("Active", &TTestItem::Active);
    c.AddInteger("Count", &TTestItem::Count);
    c.AddInt64("Big", &TTestItem::Big);
    c.AddDouble("Ratio", &TTestItem::Ratio);
    c.AddString("Caption", &TTestItem::Caption);
    c.AddStringList("Lines", &TTestItem::Lines);
    // Lets the JSON writer name the value by the type that the same object declares in ValueType.
    // The cast holds because this entry sits in TTestItem's table and is used for its instances.
    c.AddVariant("Value", &TTestItem::Value).ValueTypeName = [](const TPersistentComponent& o) {
      return static_cast<const TTestItem&>(o).ValueType;
    };
    c.AddString("ValueType", &TTestItem::ValueType);
    c.AddBinary("Data", &TTestItem::Data);
    // With defaultZero set, a zero is left out of the output, while Count, added without it, is
    // written even at 0.
    c.AddInteger("FetchFirst", &TTestItem::FetchFirst, /*defaultZero=*/true);
    // Stored as a plain string, but its kind makes the stream write it as an identifier (0x07) and
    // not as text.
    c.AddString("Link", &TTestItem::Link, dataschema::TPropertyKind::ComponentRef);
    c.AddObject("Font", &TTestItem::Font);
    return c;
  }();
  return cls;
}

const TComponentClass& TPickyParent::StaticClass() {
  static const TComponentClass cls = [] {
    return TComponentClass("TPickyParent", &TTestRoot::StaticClass(), &TComponentClass::Make<TPickyParent>);
  }();
  return cls;
}

bool TPickyParent::CanOwn(const TPersistentComponent& child) const {
  // Descendants of TTestLeaf pass as well, since the test goes by inheritance and not by the exact
  // class.
  return child.InheritsFrom(TTestLeaf::StaticClass());
}

const TComponentClass& TTestLeaf::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TTestLeaf", &TTestRoot::StaticClass(), &TComponentClass::Make<TTestLeaf>);
    c.AddInteger("Number", &TTestLeaf::Number);
    return c;
  }();
  return cls;
}

// Complete and usable, but left out of RegisterTestClasses so that tests have a name the registry
// does not know.
const TComponentClass& TUnregistered::StaticClass() {
  static const TComponentClass cls("TUnregistered", &TTestRoot::StaticClass(), &TComponentClass::Make<TUnregistered>);
  return cls;
}

void RegisterTestClasses() {
  // Runs before each test. Registering the same class object again changes nothing, so repeated
  // calls are harmless.
  dataschema::RegisterComponentClasses(
      {&TTestItem::StaticClass(), &TPickyParent::StaticClass(), &TTestLeaf::StaticClass()});
}

// Builds root with the children "child" and "second", and "leaf" below "child". The values aim at
// the edges of the formats: a Big near the lower 64-bit limit, a FetchFirst above the signed
// 32-bit range, zero bytes in Data, text beyond ASCII and an empty last line that must not get
// lost.
std::unique_ptr<TTestItem> MakeRichTree() {
  auto root = std::make_unique<TTestItem>();
  root->Id = "root";
  root->SetName("Main");
  root->SetTag(-7);
  root->Color = TColor::clBlue;
  root->Styles = fsBold | fsUnderline;
  root->Active = true;
  root->Count = -40000;
  root->Big = -9000000000000000000LL;
  root->Ratio = 0.1;
  root->Caption = "Заголовок «ёлка»";
  root->Lines = {"first", "второй", ""};
  root->Value = core::Variant(core::Bytes{0x0A, 0x1B});
  root->ValueType = "CODE";
  root->Data = core::Bytes{0x00, 0xFF, 0x10, 0x00};
  root->FetchFirst = 4000000000u;
  root->Link = "Other";
  root->Font->Name = "Arial";
  root->Font->Size = 12;

  auto child = std::make_unique<TTestItem>();
  child->Id = "child";
  // The inner array holds an empty variant and not a Null, because the binary stream cannot store
  // Null inside an array. Null is covered by "second", as a property value.
  child->Value = core::Variant(
      core::VariantArray{core::Variant(1), core::Variant("two"), core::Variant(2.5), core::Variant(true),
                         core::Variant(core::VariantArray{core::Variant(), core::Variant(core::Bytes{1, 2})})});
  auto leaf = std::make_unique<TTestLeaf>();
  leaf->Id = "leaf";
  leaf->Number = 77;
  child->InsertComponent(std::move(leaf));
  root->InsertComponent(std::move(child));

  auto second = std::make_unique<TTestItem>();
  second->Id = "second";
  second->Value = core::Variant::Null();
  second->Ratio = -1.25e300;
  root->InsertComponent(std::move(second));
  return root;
}

void ExpectSameTree(const TPersistentComponent& a, const TPersistentComponent& b) {
  // A fatal assertion leaves just this call, not the test. It has to come first, because the
  // reference casts below would throw if the classes differed.
  ASSERT_STREQ(a.ClassName(), b.ClassName());
  EXPECT_EQ(a.Name(), b.Name());
  EXPECT_EQ(a.Tag(), b.Tag());
  if (auto* ra = dynamic_cast<const TTestRoot*>(&a)) {
    EXPECT_EQ(ra->Id, dynamic_cast<const TTestRoot&>(b).Id);
  }
  if (auto* ia = dynamic_cast<const TTestItem*>(&a)) {
    const auto& ib = dynamic_cast<const TTestItem&>(b);
    SCOPED_TRACE("item " + ia->Id);
    EXPECT_EQ(ia->Color, ib.Color);
    EXPECT_EQ(ia->Styles, ib.Styles);
    EXPECT_EQ(ia->Active, ib.Active);
    EXPECT_EQ(ia->Count, ib.Count);
    EXPECT_EQ(ia->Big, ib.Big);
    // Compared exactly, without a tolerance, since both encodings must keep each bit of a double.
    // NaN would fail here even against itself.
    EXPECT_EQ(ia->Ratio, ib.Ratio);
    EXPECT_EQ(ia->Caption, ib.Caption);
    EXPECT_EQ(ia->Lines, ib.Lines);
    EXPECT_EQ(ia->Value, ib.Value) << ia->Value.DebugString() << " vs " << ib.Value.DebugString();
    // Checked apart from the value, so that an equal value stored under another type is still
    // reported.
    EXPECT_EQ(ia->Value.Type(), ib.Value.Type());
    EXPECT_EQ(ia->ValueType, ib.ValueType);
    EXPECT_EQ(ia->Data, ib.Data);
    EXPECT_EQ(ia->FetchFirst, ib.FetchFirst);
    EXPECT_EQ(ia->Link, ib.Link);
    EXPECT_EQ(ia->Font->Name, ib.Font->Name);
    EXPECT_EQ(ia->Font->Size, ib.Font->Size);
  }
  if (auto* la = dynamic_cast<const TTestLeaf*>(&a)) {
    EXPECT_EQ(la->Number, dynamic_cast<const TTestLeaf&>(b).Number);
  }
  // Stops here on a mismatch, because the loop uses a's count to index the children of b.
  ASSERT_EQ(a.ComponentCount(), b.ComponentCount());
  for (std::size_t i = 0; i < a.ComponentCount(); ++i) ExpectSameTree(*a.Components(i), *b.Components(i));
}

}  // namespace comptest
