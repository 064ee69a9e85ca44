// The BLOB input of an edit frame: set up with the frame's control (announced so that handlers
// give it a content-type provider and hook its actions), its two actions enabled only while
// the field holds content, the viewer and the external editor as defaults.
#include "ui/blobinput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/events.h"
#include "core/files.h"
#include "memorydataset.h"
#include "os/opener.h"
#include "test_main_env.h"
#include "testconnection.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"

using namespace ui;
using namespace ui_test;

namespace {

core::Bytes BlobTestBytes(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

// Texts of code page 866: the kind field says so.
class TBlobTestTextProvider : public TContentTypeProvider {
 public:
  TContentType GetContentType(TField& field) override {
    const TField& kind = field.DataSet().FieldByName("Kind");
    if (kind.IsNull()) return {};
    return {"97XMCBBBH", {{"encoding", "cp866"}}};
  }
};

// A helper hung on the input, to show it goes with it.
class TBlobTestHelper : public core::TWBaseClass {
 public:
  explicit TBlobTestHelper(bool& alive) : alive_(alive) { alive_ = true; }
  ~TBlobTestHelper() override { alive_ = false; }

 private:
  bool& alive_;
};

class BlobInput : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    // "Привет" in code page 866, then a row without content.
    const std::string cp866 = "\x8f\xe0\xa8\xa2\xa5\xe2";
    data_ = std::make_unique<TMemoryTestDataSet>(
        &c_, TFieldInfoList{TextField("Kind", "INTEGER"), TextField("Binary", "BLOB"), TextField("Name")},
        std::vector<std::vector<core::Variant>>{{core::Variant(2), core::Variant(BlobTestBytes(cp866)), core::Variant("a")},
                                                {core::Variant::Null(), core::Variant::Null(), core::Variant("b")}});
    data_->Open();
    auto* source = form_.Root().Add(std::make_unique<TDataSourceComponent>("Src"));
    source->LinkedDataSet = data_.get();
    frame_ = form_.Root().Add(std::make_unique<TDBEditFrame>("DBEditFrame_Binary"));
    frame_->DataSourceName = "Src";
    frame_->FieldName = "Binary";
    core::InstallEventHandler(frame_, evBlobInputSetup, core::TEventHandler([this](core::TComEvent& event) {
                                auto* setup = event.DataAs<TBlobInputSetupEvent>();
                                ++setups_;
                                setup->Input->SetContentTypeProvider(std::make_unique<TBlobTestTextProvider>());
                                core::CloseSelf(new TBlobTestHelper(helperAlive_), setup->Input);
                                event.Handled = true;
                              }));
    previousOpener_ = os::SetFileOpener([this](const std::string& path) { opened_.push_back(path); });
  }
  void TearDown() override {
    os::SetFileOpener(previousOpener_);
    SetBlobViewer({});
    for (const std::string& path : opened_) std::remove(path.c_str());
  }
  static std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TTestConnection c_;
  std::unique_ptr<TMemoryTestDataSet> data_;
  TForm form_;
  TDBEditFrame* frame_ = nullptr;
  int setups_ = 0;
  bool helperAlive_ = false;
  std::vector<std::string> opened_;
  os::TFileOpener previousOpener_;
};

TEST_F(BlobInput, IsSetUpWithTheControlOfABlobFieldOnlyAndGoesWithItsHelpers) {
  EXPECT_EQ(FindBlobInput(*frame_), nullptr) << "no control yet";
  frame_->ResetControl();
  TBlobInput* input = FindBlobInput(*frame_);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(setups_, 1);
  EXPECT_TRUE(helperAlive_);
  EXPECT_EQ(input->Frame(), frame_);
  EXPECT_EQ(input->ContentType().Id, "97XMCBBBH");
  EXPECT_EQ(input->OpenExternalAction().Caption, "Открыть содержимое во внешнем редакторе");
  // A new control makes a new input; the old one goes with its helper.
  frame_->ResetControl();
  EXPECT_EQ(setups_, 2);
  EXPECT_TRUE(helperAlive_);
  // A frame of another field gets none.
  auto* name = form_.Root().Add(std::make_unique<TDBEditFrame>("DBEditFrame_Name"));
  name->DataSourceName = "Src";
  name->FieldName = "Name";
  name->ResetControl();
  EXPECT_EQ(FindBlobInput(*name), nullptr);
  EXPECT_EQ(setups_, 2);
  // The frame goes: so do the input and its helper.
  form_.Root().ExtractComponent(frame_).reset();
  EXPECT_FALSE(helperAlive_);
}

TEST_F(BlobInput, ItsActionsShowOrOpenTheContentAndAreDisabledWithoutIt) {
  frame_->ResetControl();
  TBlobInput& input = *FindBlobInput(*frame_);
  std::optional<TContentType> viewed;
  core::Bytes viewedBytes;
  EXPECT_EQ(MessageOf<core::EError>([&] { ExecuteAction(input.ViewAction()); }), SNoBlobViewer);
  SetBlobViewer([&](const core::Bytes& content, const TContentType& type) {
    viewedBytes = content;
    viewed = type;
  });
  EXPECT_TRUE(ExecuteAction(input.ViewAction()));
  ASSERT_TRUE(viewed.has_value());
  EXPECT_EQ(viewed->Id, "97XMCBBBH");
  EXPECT_EQ(viewed->Params.at("encoding"), "cp866");
  EXPECT_EQ(viewedBytes, data_->FieldByName("Binary").AsBytes()) << "the viewer gets the bytes as stored";
  // The external editor gets a file of its own, the text made UTF-8.
  EXPECT_TRUE(ExecuteAction(input.OpenExternalAction()));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].substr(opened_[0].size() - 4), ".txt");
  EXPECT_EQ(FileText(opened_[0]), "Привет");
  // Without content neither runs.
  data_->Next();
  viewed.reset();
  EXPECT_FALSE(UpdateAction(input.ViewAction()));
  EXPECT_FALSE(ExecuteAction(input.ViewAction()));
  EXPECT_FALSE(ExecuteAction(input.OpenExternalAction()));
  EXPECT_FALSE(viewed.has_value());
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(BlobInput, WithoutADesktopTheExternalEditorIsRefusedAndLeavesNoFile) {
  frame_->ResetControl();
  TBlobInput& input = *FindBlobInput(*frame_);
  os::SetFileOpener({});
  std::optional<std::string> display;
  if (const char* value = std::getenv("DISPLAY")) display = value;
  std::optional<std::string> wayland;
  if (const char* value = std::getenv("WAYLAND_DISPLAY")) wayland = value;
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const std::string error = MessageOf<core::EError>([&] { ExecuteAction(input.OpenExternalAction()); });
  if (display) setenv("DISPLAY", display->c_str(), 1);
  if (wayland) setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
  EXPECT_EQ(error, SNoExternalEditor);
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(core::GetPrivateTempDir()))
    left += entry.path().filename().string().rfind("blob", 0) == 0 ? 1 : 0;
  EXPECT_EQ(left, 0u);
}

}  // namespace
