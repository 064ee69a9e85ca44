// Reasoned states of browsers and controls: the state comes with the first reason and goes
// with the last, the browser's label follows its read-only state, greying colours only what
// has a font colour, and null objects are passed over.
#include <gtest/gtest.h>

#include "controller/reasons.h"
#include "forms/reasonedcontrols.h"
#include "test_main_env.h"
#include "ui/components.h"
#include "ui/tablebrowser.h"

using namespace ui;

namespace {

// form_ takes ownership of the controls through Add, and the raw pointers are views into it, valid
// while the form lives. gtest builds a new fixture for every test, so no reason carries over from
// one test to the next.
class ReasonedControls : public ::testing::Test {
 protected:
  void SetUp() override {
    browser_ = form_.Add(std::make_unique<TTableBrowser>("Browser_Main"));
    label_ = form_.Add(std::make_unique<TLabel>("Label_Main"));
    // The link from label to control is a name, not a pointer: this label names the browser, while
    // the other one names "Edit" and so has to stay enabled throughout.
    label_->FocusControl = "Browser_Main";
    other_ = form_.Add(std::make_unique<TLabel>("Label_Other"));
    other_->FocusControl = "Edit";
    panel_ = form_.Add(std::make_unique<TCaptionedPanel>("Panel"));
  }
  TPanel form_{"Form"};
  TTableBrowser* browser_ = nullptr;
  TLabel* label_ = nullptr;
  TLabel* other_ = nullptr;
  TCaptionedPanel* panel_ = nullptr;
};

TEST_F(ReasonedControls, TheBrowserStaysReadOnlyUntilTheLastReasonGoesAndItsLabelFollows) {
  struct Step {
    bool on;
    const char* reason;
    bool readOnly;
  };
  // Reasons form a set, not a counter: "A" is added twice, yet one removal leaves only "B", and
  // removing "B" then frees the browser. The last step removes an absent reason and changes
  // nothing.
  const Step steps[] = {
      {true, "A", true},  {true, "B", true},   {true, "A", true},
      {false, "A", true}, {false, "B", false}, {false, "B", false},
  };
  for (const Step& s : steps) {
    SafeSetBrowserReadOnly(browser_, s.on, s.reason);
    EXPECT_EQ(browser_->ReadOnly, s.readOnly) << s.on << s.reason;
    EXPECT_EQ(label_->Enabled, !s.readOnly) << s.on << s.reason;
    EXPECT_TRUE(other_->Enabled) << "another control's label";
  }
  EXPECT_NO_THROW(SafeSetBrowserReadOnly(nullptr, true, "A"));
  // By now no reason is held, so a refused one must leave the browser editable.
  EXPECT_THROW(SafeSetBrowserReadOnly(browser_, true, "A;B"), EReasonError);
  EXPECT_FALSE(browser_->ReadOnly);
}

TEST_F(ReasonedControls, DisabledAndGrayedFollowTheirReasons) {
  SafeSetControlDisabled(other_, true, "A");
  SafeSetControlDisabled(other_, true, "B");
  SafeSetControlDisabled(other_, false, "A");
  EXPECT_FALSE(other_->Enabled);
  SafeSetControlDisabled(other_, false, "B");
  EXPECT_TRUE(other_->Enabled);

  SafeSetControlGrayed(panel_, true, "A");
  EXPECT_EQ(panel_->FontColor, kGrayedFontColor);
  SafeSetControlGrayed(panel_, true, "B");
  // "A" still holds the panel here, so the colour must not return before line "A" is removed as
  // well.
  SafeSetControlGrayed(panel_, false, "B");
  EXPECT_EQ(panel_->FontColor, kGrayedFontColor);
  SafeSetControlGrayed(panel_, false, "A");
  EXPECT_EQ(panel_->FontColor, kWindowTextColor);

  // Without a font colour only the reasons are kept.
  SafeSetControlGrayed(label_, true, "A");
  EXPECT_EQ(HeldReasons(*label_, kReasonGrayed), std::vector<std::string>{"A"});
  EXPECT_TRUE(label_->Enabled);
  EXPECT_NO_THROW(SafeSetControlGrayed(nullptr, true, "A"));
  EXPECT_NO_THROW(SafeSetControlDisabled(nullptr, true, "A"));
}

}  // namespace
