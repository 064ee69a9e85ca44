// The attributes of the trigger layer: one kind per id, read back by kind, a value of
// the wrong kind refused.
#include "qel/core/triggerattributes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/wbase.h"

namespace {

TEST(TriggerAttributes, EachIdIsListedOnceWithItsKind) {
  std::set<std::string_view> ids;
  for (const qel::TTriggerAttribute& a : qel::TriggerAttributes()) {
    EXPECT_TRUE(ids.insert(a.Id).second) << a.Id;
    // The ammunition details travel under the one longer id the weapon card gives.
    EXPECT_EQ((a.Id.size() >= 8 && a.Id.size() <= 9) || a.Id == "3NYS6GU0F65616CMEM", true) << a.Id;
  }
  EXPECT_EQ(qel::FindTriggerAttributeKind("64WWA3WPA"), qel::TTriggerAttributeKind::Boolean);
  EXPECT_EQ(qel::FindTriggerAttributeKind("9LPOAIS0E"), qel::TTriggerAttributeKind::Text);
  EXPECT_EQ(qel::FindTriggerAttributeKind("78Z2A7FKW"), qel::TTriggerAttributeKind::Integer);
  EXPECT_EQ(qel::FindTriggerAttributeKind("D468051JK"), qel::TTriggerAttributeKind::Flag);
  EXPECT_FALSE(qel::FindTriggerAttributeKind("NOSUCHID1").has_value());
}

TEST(TriggerAttributes, ReadersTellAbsentFromPresentAndRefuseAnotherKind) {
  core::TWBaseClass dataSet;
  EXPECT_FALSE(qel::GetTriggerBoolAttribute(dataSet, "64WWA3WPA").has_value());
  dataSet.AddAttr("64WWA3WPA", core::Variant::Null());
  EXPECT_FALSE(qel::HasTriggerAttribute(dataSet, "64WWA3WPA")) << "a null value counts as absent";
  dataSet.AddAttr("64WWA3WPA", false);
  EXPECT_EQ(qel::GetTriggerBoolAttribute(dataSet, "64WWA3WPA"), false);
  dataSet.AddAttr("9LPOAIS0E", "188802521");
  EXPECT_EQ(qel::GetTriggerTextAttribute(dataSet, "9LPOAIS0E"), "188802521");
  dataSet.AddAttr("78Z2A7FKW", 17);
  EXPECT_EQ(qel::GetTriggerIntegerAttribute(dataSet, "78Z2A7FKW"), 17);

  struct Case {
    const char* id;
    core::Variant value;
  };
  for (const Case& c : {Case{"64WWA3WPA", core::Variant("да")}, Case{"9LPOAIS0E", core::Variant(5)},
                        Case{"78Z2A7FKW", core::Variant("17")}}) {
    dataSet.AddAttr(c.id, c.value);
    EXPECT_THROW(
        {
          qel::GetTriggerBoolAttribute(dataSet, "64WWA3WPA");
          qel::GetTriggerTextAttribute(dataSet, "9LPOAIS0E");
          qel::GetTriggerIntegerAttribute(dataSet, "78Z2A7FKW");
        },
        qel::ETriggerAttributeError)
        << c.id;
    dataSet.DeleteAttr(c.id);
  }
  // A listed id read as another kind is the caller's error.
  EXPECT_THROW(qel::GetTriggerTextAttribute(dataSet, "64WWA3WPA"), core::EContractFailed);
}

}  // namespace
