// Contexts on an owner object (the last attached of an id wins; freed one by one or with the
// owner) and the export hooks around an exporter.
#include "ui/objectcontext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/exportprotocol.h"
#include "ui/reportcontexts.h"

namespace {

class ObjectContextOwner : public core::TWBaseClass {};

// Notes its end in a list the test keeps.
class ObjectContextWatched : public ui::TContext {
 public:
  ObjectContextWatched(std::string id, std::vector<std::string>& gone, std::string name)
      : ui::TContext(std::move(id)), gone_(gone), name_(std::move(name)) {}
  // Writes through a reference during destruction, so the list has to be declared before the owner
  // and outlive it.
  ~ObjectContextWatched() override { gone_.push_back(name_); }

 private:
  std::vector<std::string>& gone_;
  std::string name_;
};

TEST(ObjectContext, TheLastAttachedOfTheIdsWinsAndFreeingRemovesOnlyIt) {
  std::vector<std::string> gone;
  ObjectContextOwner owner;
  EXPECT_EQ(ui::FindContext(owner, "A"), nullptr);
  ui::TContext& first = ui::AttachContext(owner, std::make_unique<ObjectContextWatched>("A", gone, "first"));
  ui::TContext& other = ui::AttachContext(owner, std::make_unique<ObjectContextWatched>("B", gone, "other"));
  ui::TContext& second = ui::AttachContext(owner, std::make_unique<ObjectContextWatched>("A", gone, "second"));
  // Two contexts share the id "A" here. The later one hides the earlier instead of replacing it,
  // which is why first can surface again below.
  EXPECT_EQ(ui::FindContext(owner, "A"), &second);
  EXPECT_EQ(ui::FindContext(owner, std::vector<std::string>{"A", "B"}), &second);
  EXPECT_EQ(second.Target(), &owner);
  // Freeing destroys the context at once, as the entry in gone shows, so the reference second must
  // not be used after this call.
  ui::FreeContext(owner, &second);
  EXPECT_EQ(gone, (std::vector<std::string>{"second"}));
  // The contexts left are first ("A") and other ("B"). Both ids match, and other was attached
  // later, so it is the result.
  EXPECT_EQ(ui::FindContext(owner, std::vector<std::string>{"B", "A"}), &other) << "searched from the last";
  ui::FreeContext(owner, &other);
  EXPECT_EQ(ui::FindContext(owner, "A"), &first);
}

TEST(ObjectContext, TheContextsGoWithTheirOwner) {
  // Declared outside the inner block because the contexts still write to it while the owner is
  // being destroyed.
  std::vector<std::string> gone;
  {
    ObjectContextOwner owner;
    ui::AttachContext(owner, std::make_unique<ObjectContextWatched>("A", gone, "a"));
    ui::AttachContext(owner, std::make_unique<ObjectContextWatched>("B", gone, "b"));
  }
  // The contexts end in the reverse of their attach order: "a" was attached first and goes last.
  EXPECT_EQ(gone, (std::vector<std::string>{"b", "a"}));
}

TEST(ObjectContext, TheReportContextsAreFoundByTheirIds) {
  ObjectContextOwner owner;
  ui::AttachContext(owner, std::make_unique<ui::TDeskMenuContext>(ui::TDeskMenuItemRecord{core::Variant(5), "0101"}, true));
  ui::AttachContext(owner, std::make_unique<ui::TReportStreamContext>("Сводка"));
  auto* menu = ui::FindContextAs<ui::TDeskMenuContext>(owner, ui::kDeskMenuContextId);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Item.MenuCodeHex, "0101");
  EXPECT_TRUE(menu->NoReasonNeeded);
  // A context with this id is attached, but it is a TReportStreamContext. The typed lookup answers
  // a class mismatch with null, so callers have to check the result even when the id is present.
  EXPECT_EQ(ui::FindContextAs<ui::TDeskMenuContext>(owner, ui::kReportStreamContextId), nullptr) << "another class";
}

// The hooks see the owner and the exporter before the write and the bytes after it.
std::vector<std::string> g_objectContextHookCalls;
bool ObjectContextPrepare(core::TWBaseClass*, ui::tExporter& exporter) {
  g_objectContextHookCalls.push_back(std::string("prepare ") + exporter.ClassName());
  return true;
}
// Reads the bytes back from the exported object, so "close ok" in the list shows that the data can
// already be found when this hook runs.
bool ObjectContextClose(core::TWBaseClass*, core::TWBaseClass& exported) {
  core::Bytes data;
  EXPECT_TRUE(ui::FindExportedData(&exported, data));
  g_objectContextHookCalls.push_back("close " + std::string(data.begin(), data.end()));
  return true;
}

TEST(ExportHooks, AreCalledAroundTheExportersWrite) {
  // The list is global because the hooks are plain functions that capture nothing. Clearing it
  // keeps entries of an earlier run out of the comparison.
  g_objectContextHookCalls.clear();
  ui::ImportPrepare = &ObjectContextPrepare;
  ui::ImportClose = &ObjectContextClose;
  ObjectContextOwner owner;
  ui::tWinClipExport clipboard;
  ui::RunExport(&owner, clipboard, core::Bytes{'o', 'k'});
  // The hooks are shared by the whole process, so they are reset before the checks. Otherwise
  // exports in later tests would call them too.
  ui::ImportPrepare = nullptr;
  ui::ImportClose = nullptr;
  EXPECT_EQ(clipboard.Kept, (core::Bytes{'o', 'k'}));
  EXPECT_EQ(g_objectContextHookCalls, (std::vector<std::string>{"prepare tWinClipExport", "close ok"}));
  // No protocol context stays on the owner once the export has returned.
  EXPECT_EQ(ui::FindProtocolContext(owner), nullptr);
}

}  // namespace
