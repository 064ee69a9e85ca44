// A small component hierarchy that exercises every property kind of the component model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataschema/component.h"

namespace comptest {

using dataschema::TComponentClass;
using dataschema::TPersistentComponent;

enum class TColor { clRed, clGreen, clBlue };
enum TStyle : std::uint64_t { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// Names of the components whose Loaded() ran, in call order.
std::vector<std::string>& LoadedLog();

// Root of the test classes: "Id" comes first in every derived class.
class TTestRoot : public TPersistentComponent {
 public:
  static const TComponentClass& StaticClass();
  const TComponentClass& ClassInfo() const override { return StaticClass(); }
  void Loaded() override { LoadedLog().push_back(Id); }
  std::string Id;
};

// A sub-object stored as "Font.<Prop>".
class TTestFont : public TPersistentComponent {
 public:
  static const TComponentClass& StaticClass();
  const TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Name;
  std::int32_t Size = 0;
};

class TTestItem : public TTestRoot {
 public:
  TTestItem() : Font(std::make_unique<TTestFont>()) {}
  static const TComponentClass& StaticClass();
  const TComponentClass& ClassInfo() const override { return StaticClass(); }

  TColor Color = TColor::clRed;
  std::uint64_t Styles = 0;
  bool Active = false;
  std::int32_t Count = 0;
  std::int64_t Big = 0;
  double Ratio = 0;
  std::string Caption;
  std::vector<std::string> Lines;
  core::Variant Value;
  std::string ValueType;  // the JSON type tag of a byte-array Value ("CODE")
  core::Bytes Data;
  std::uint32_t FetchFirst = 0;  // a Cardinal written only when not 0
  std::string Link;              // a component reference
  std::unique_ptr<TTestFont> Font;
};

// Accepts only TTestLeaf children.
class TPickyParent : public TTestRoot {
 public:
  static const TComponentClass& StaticClass();
  const TComponentClass& ClassInfo() const override { return StaticClass(); }

 protected:
  bool CanOwn(const TPersistentComponent& child) const override;
};

class TTestLeaf : public TTestRoot {
 public:
  static const TComponentClass& StaticClass();
  const TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::int32_t Number = 0;
};

// Never registered.
class TUnregistered : public TTestRoot {
 public:
  static const TComponentClass& StaticClass();
  const TComponentClass& ClassInfo() const override { return StaticClass(); }
};

// Registers TTestItem, TPickyParent and TTestLeaf (registering twice registers once).
void RegisterTestClasses();

// A tree with a value in every property kind and two levels of children.
std::unique_ptr<TTestItem> MakeRichTree();

// Asserts (gtest) that two trees have the same classes, names, property values and children.
void ExpectSameTree(const TPersistentComponent& a, const TPersistentComponent& b);

}  // namespace comptest
