// Loading a file into a BLOB field: the events before the load (which may refuse), after
// it (with the file's path, the bytes already in the field) and around the control's own
// load, in the order a handler sees them.
#include "ui/filefield.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/events.h"
#include "core/streams.h"
#include "memorydataset.h"
#include "testconnection.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"

using namespace ui;
using namespace ui_test;

namespace {

// Checks how a file gets into a BLOB field through an edit frame, and what event handlers see on
// the way. SetUp joins an in-memory dataset, a data source and the frame on one form and writes a
// three-byte file. Each event test installs handlers on the frame's input controller, runs a load
// and compares the log in seen_ with the expected order. A plain load sends the chosen event and
// then the loaded one; an acquired load wraps both in an outer event.
class FileField : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connect();
    data_ = std::make_unique<TMemoryTestDataSet>(&c_, TFieldInfoList{TextField("Binary", "BLOB")});
    data_->Open();
    data_->Append();
    auto* source = form_.Root().Add(std::make_unique<TDataSourceComponent>("Src"));
    source->LinkedDataSet = data_.get();
    frame_ = form_.Root().Add(std::make_unique<TDBEditFrame>("DBEditFrame_File"));
    frame_->DataSourceName = "Src";
    frame_->FieldName = "Binary";
    // Comes after the source and field names are set. The input controller tested next is where On
    // installs its handlers, so a test cannot go on without it.
    frame_->ResetControl();
    ASSERT_NE(frame_->InputController(), nullptr);
    // The process id in the name keeps test runs at the same time from sharing a file.
    file_ = (std::filesystem::temp_directory_path() / ("nax_filefield_" + std::to_string(getpid()) + ".bin")).string();
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before a test loads them.
    std::ofstream(file_, std::ios::binary) << "NEW";
  }
  void TearDown() override { std::filesystem::remove(file_); }
  void On(const char* id, core::TEventFunction f) {
    core::InstallEventHandler(frame_->InputController(), id, core::TEventHandler(std::move(f)));
  }
  // A marker stands for a value that is not bytes, so a field never loaded differs from one with
  // content.
  std::string FieldText() {
    const core::Variant v = data_->FieldByName("Binary").Value();
    if (v.Type() != core::VarType::Bytes) return "<none>";
    const core::Bytes& b = v.AsBytes();
    return std::string(b.begin(), b.end());
  }

  TTestConnection c_;
  std::unique_ptr<TMemoryTestDataSet> data_;
  TForm form_;
  TDBEditFrame* frame_ = nullptr;
  std::string file_;
  std::vector<std::string> seen_;
};

TEST_F(FileField, BeforeLoadSeesThePathAndAfterLoadSeesTheBytesInTheField) {
  bool checked = false;
  On(evFileChosen, [&](core::TComEvent& e) {
    auto* data = e.DataAs<TFileChosenEvent>();
    seen_.push_back("chosen " + data->FileName + " " + FieldText());
    data->Checked = true;
  });
  On(evFileLoaded, [&](core::TComEvent& e) {
    seen_.push_back("loaded " + e.DataAs<TFileLoadedEvent>()->FileName + " " + FieldText());
  });
  // The chosen handler of a later install sees the flag an earlier one set.
  On(evFileChosen, [&](core::TComEvent& e) {
    // The handler installed last runs first. Passing the event on lets the earlier handler set
    // Checked before it is read here.
    core::PassEvent(e);
    checked = e.DataAs<TFileChosenEvent>()->Checked;
  });
  LoadFileIntoField(*frame_, file_);
  EXPECT_EQ(seen_, (std::vector<std::string>{"chosen " + file_ + " <none>", "loaded " + file_ + " NEW"}));
  EXPECT_TRUE(checked);
}

TEST_F(FileField, ARefusalBeforeTheLoadKeepsTheFieldAndSendsNoAfterLoad) {
  data_->FieldByName("Binary").set_Value(core::Variant(core::Bytes{'O', 'L', 'D'}));
  On(evFileLoaded, [&](core::TComEvent&) { seen_.push_back("loaded"); });
  // The exception leaves through the load call to its caller, before the field is written.
  On(evFileChosen, [](core::TComEvent&) { throw EAbort(); });
  EXPECT_THROW(LoadFileIntoField(*frame_, file_), EAbort);
  EXPECT_EQ(FieldText(), "OLD");
  EXPECT_TRUE(seen_.empty());
}

TEST_F(FileField, TheControlsOwnLoadWrapsBothEventsAndCanBeSkipped) {
  On(evFileChosen, [&](core::TComEvent&) { seen_.push_back("chosen"); });
  On(evFileLoaded, [&](core::TComEvent&) { seen_.push_back("loaded"); });
  bool skip = false;
  On(evFileAcquired, [&](core::TComEvent& e) {
    seen_.push_back("acquire " + e.DataAs<TFileAcquiredEvent>()->FileName);
    if (skip) {
      // Handled without passing the event on means the control's own load never runs, so neither
      // inner event is sent.
      e.Handled = true;
      return;
    }
    // The control's own load runs inside this call, which puts "chosen" and "loaded" between the
    // two entries of this handler.
    core::PassEvent(e);
    seen_.push_back("acquired");
  });
  LoadAcquiredFileIntoField(*frame_, file_);
  EXPECT_EQ(seen_, (std::vector<std::string>{"acquire " + file_, "chosen", "loaded", "acquired"}));
  EXPECT_EQ(FieldText(), "NEW");

  seen_.clear();
  // The first load left NEW in the field. Another value is needed to show that the skipped load
  // wrote nothing.
  data_->FieldByName("Binary").set_Value(core::Variant(core::Bytes{'O', 'L', 'D'}));
  skip = true;
  LoadAcquiredFileIntoField(*frame_, file_);
  EXPECT_EQ(seen_, (std::vector<std::string>{"acquire " + file_}));
  EXPECT_EQ(FieldText(), "OLD");
}

TEST_F(FileField, AMissingFileIsAnErrorAndLeavesTheField) {
  EXPECT_THROW(LoadFileIntoField(*frame_, file_ + ".missing"), core::EStreamError);
  EXPECT_EQ(FieldText(), "<none>");
}

}  // namespace
