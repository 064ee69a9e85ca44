// Frames and data modules from the resource store: every stored resource builds, the
// component kinds carry their properties, realign leaves hidden components no room, and
// bad resources raise a clear error naming the resource with nothing built.
#include <gtest/gtest.h>

#include <tuple>

#include <nlohmann/json.hpp>

#include "core/events.h"
#include "dataschema/resourcestore.h"
#include "test_main_env.h"
#include "ui/combobox.h"
#include "ui/components.h"
#include "ui/frameresource.h"
#include "ui/tablebrowser.h"

using namespace ui;
using namespace ui_test;
using dataschema::TResourceKind;

namespace {

// Checks that JSON resources turn into component trees, that the trees lay themselves out, and
// that a bad resource is refused as a whole. Stored resources are read by id; handmade ones go as
// text to BuildComponentResource, mostly wrapped by Frame under the id {T}, which every error must
// repeat. Loading into a form also compares names with those already there, so a repeat leaves the
// new loader empty. The layout tests build panels in code, call Realign and compare positions, and
// one test covers the change event of a combo box.
const char* const kCardShell = "{5B0C2E61-3F4A-4C8E-9A1D-7E2F60C1A001}";

// The children are pasted in as they stand, so a caller with several of them writes the commas
// itself. The id has to match the {T} passed to the builder.
std::string Frame(const std::string& children) {
  return R"({"id": "{T}", "component": {"class": "TFrame", "name": "F", "children": [)" + children + "]}}";
}

TEST(FrameResource, EveryStoredResourceLoads) {
  const std::vector<std::string> frames = dataschema::ResourceIds(TResourceKind::Frame);
  // Without this an empty store would pass, as the loop below would check nothing.
  ASSERT_FALSE(frames.empty());
  for (const std::string& id : frames) {
    SCOPED_TRACE(id);
    EXPECT_NE(ReadFrameResource(id), nullptr);
  }
  const std::vector<std::string> modules = dataschema::ResourceIds(TResourceKind::DataModule);
  ASSERT_FALSE(modules.empty());
  for (const std::string& id : modules) {
    SCOPED_TRACE(id);
    EXPECT_NE(ReadDataModuleResource(id), nullptr);
  }
  // Layouts and string tables are not built into components here. They must parse and carry the id
  // they are stored under, and each string must also be found by its key.
  for (TResourceKind kind : {TResourceKind::Layout, TResourceKind::Strings}) {
    for (const std::string& id : dataschema::ResourceIds(kind)) {
      SCOPED_TRACE(id);
      const auto doc = nlohmann::json::parse(dataschema::LoadResource(kind, id));
      EXPECT_EQ(doc.at("id"), id);
      if (kind == TResourceKind::Strings) {
        for (const auto& [key, text] : doc.at("strings").items()) EXPECT_EQ(dataschema::ResourceString(id, key), text);
      }
    }
  }
  EXPECT_EQ(UiText("AccessDenied"), "У вас недостаточно прав для выполнения данной операции.");
}

TEST(FrameResource, StoredCardShellCarriesItsKindsAndProperties) {
  std::unique_ptr<TFrame> frame = ReadFrameResource(kCardShell);
  auto* ok = dynamic_cast<TWActionsButton*>(frame->FindComponent("Button_OK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->Caption, "OK");
  EXPECT_EQ(ok->Align, alRight);
  EXPECT_EQ(ok->MarginRight, 4);
  EXPECT_STREQ(ok->ClassName(), "TWActionsButton");
  auto* main = dynamic_cast<TCaptionedPanel*>(frame->FindComponent("Panel_Main"));
  ASSERT_NE(main, nullptr);
  frame->Realign();
  auto* buttons = frame->FindComponent("Panel_Buttons");
  // Done after the frame's own pass, because the buttons are placed from the right edge of this
  // panel and its width has to be settled first.
  frame->FindComponent("Panel_Buttons")->Realign();
  // The button panel is 36 high at the bottom of a frame of 640 by 480, so it starts at 444 and
  // the main panel gets the 444 above it.
  EXPECT_EQ(buttons->Top, 480 - 36);
  EXPECT_EQ(main->Top, 0);
  EXPECT_EQ(main->Height, 480 - 36);
  EXPECT_EQ(main->Width, 640);
  // Right-aligned buttons stack from the right edge with their margins.
  auto* cancel = frame->FindComponent("Button_Cancel");
  // OK is 90 wide with a right margin of 4, so it starts at 546. Together they use up 94, and
  // Cancel, with the same width and margin, starts at 452.
  EXPECT_EQ(ok->Left, 640 - 4 - 90);
  EXPECT_EQ(cancel->Left, 640 - 94 - 4 - 90);
  EXPECT_EQ(ok->Top, 4);
  // The panel's 36 less a margin of 4 above and 4 below leaves 28.
  EXPECT_EQ(ok->Height, 36 - 8);

  std::unique_ptr<TDataModule> module = ReadDataModuleResource("{5B0C2E61-3F4A-4C8E-9A1D-7E2F60C1A101}");
  auto* item = dynamic_cast<TMenuItemComponent*>(module->FindComponent("MenuItem_OK"));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Action, "Action_OK");
  EXPECT_EQ(item->Parent()->Name(), "PopupMenu_Card");
}

TEST(FrameResource, EveryKindReadsItsProperties) {
  // The properties cover text, whole numbers, Booleans and lists of text, so each way of reading a
  // value is used at least once.
  const std::string text = Frame(R"(
    {"class": "TDataSourceComponent", "name": "DS", "properties": {"DataSet": "Data"}},
    {"class": "TLabel", "name": "L", "properties": {"Caption": "Имя", "FocusControl": "E"}},
    {"class": "TDBEdit", "name": "E", "properties": {"DataSource": "DS", "DataField": "Имя", "ReadOnly": true}},
    {"class": "TDBEditFrame", "name": "EF", "properties": {"DataSource": "DS", "FieldName": "Фамилия",
                                                           "Caption": "Фамилия", "Visible": false, "TabOrder": 3}},
    {"class": "TDBObjectChoice", "name": "OC", "properties": {"TableName": "PERSONS", "KeyField": "Код",
                                                              "BrowserFormId": "{B}", "FieldName": "КодЛица"}},
    {"class": "TSection_Browser", "name": "SB", "properties": {"Section": "Адреса", "TableName": "ADDR",
                                                               "ColumnWidths": ["Улица=200", "Дом=40"]}},
    {"class": "TContext", "name": "C", "properties": {"ContextId": "X", "Values": ["a=1"]}},
    {"class": "TCaptionedPanel", "name": "P", "properties": {"Caption": "Лицо", "AutoSize": true,
                                                             "Enabled": false}})");
  std::unique_ptr<TComponent> frame = BuildComponentResource(text, "{T}", TFrame::StaticClass());
  // The label names an edit that comes after it in the text. The link is kept as a name, so the
  // order of the components does not matter.
  EXPECT_EQ(dynamic_cast<TLabel*>(frame->FindComponent("L"))->FocusControl, "E");
  auto* edit = dynamic_cast<TDBEdit*>(frame->FindComponent("E"));
  EXPECT_EQ(edit->DataField, "Имя");
  EXPECT_TRUE(edit->ReadOnly);
  auto* editFrame = dynamic_cast<TDBEditFrame*>(frame->FindComponent("EF"));
  EXPECT_EQ(editFrame->FieldName, "Фамилия");
  EXPECT_FALSE(editFrame->Visible);
  EXPECT_EQ(editFrame->TabOrder, 3);
  auto* choice = dynamic_cast<TDBObjectChoice*>(frame->FindComponent("OC"));
  EXPECT_EQ(choice->TableName, "PERSONS");
  EXPECT_EQ(choice->KeyField, "Код");
  EXPECT_EQ(choice->BrowserFormId, "{B}");
  auto* section = dynamic_cast<TSection_Browser*>(frame->FindComponent("SB"));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->Section, "Адреса");
  EXPECT_EQ(section->ColumnWidths, (std::vector<std::string>{"Улица=200", "Дом=40"}));
  EXPECT_EQ(dynamic_cast<TContextComponent*>(frame->FindComponent("C"))->Values, std::vector<std::string>{"a=1"});
  auto* panel = dynamic_cast<TCaptionedPanel*>(frame->FindComponent("P"));
  EXPECT_TRUE(panel->AutoSize);
  EXPECT_FALSE(panel->Enabled);
}

TEST(FrameResource, AComboBoxReadsItsItemsAndAnnouncesOnlyThePersonsChangeOfItem) {
  std::unique_ptr<TComponent> frame = BuildComponentResource(
      Frame(R"({"class": "TComboBox", "name": "cb", "properties": {"Items": ["Лицо", "Организация"], "ItemIndex": 1}})"),
      "{T}", TFrame::StaticClass());
  auto* box = dynamic_cast<TComboBox*>(frame->FindComponent("cb"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Items, (std::vector<std::string>{"Лицо", "Организация"}));
  EXPECT_EQ(box->ItemIndex, 1);
  EXPECT_EQ(box->Text(), "Организация");
  std::vector<int> seen;
  // Records the index at the moment of the event, which shows that ItemIndex has already changed
  // when the handler runs.
  core::InstallEventHandler(box, evComboBoxChange,
                            core::TEventHandler([&](core::TComEvent&) { seen.push_back(box->ItemIndex); }));
  box->ItemIndex = 0;  // set by code: nobody is told
  box->Select(0);      // the same item: no change
  // The index goes from 0 to 1 and then to -1, which means no item. These two calls are the only
  // ones that send the event, hence the log of 1 and -1.
  box->Select(1);
  box->Select(-1);
  EXPECT_EQ(seen, (std::vector<int>{1, -1}));
  EXPECT_EQ(box->Text(), "");
  // With two items the valid choices are 0, 1 and -1, so 2 is the first index past the end.
  EXPECT_THROW(box->Select(2), EFormError);
  EXPECT_EQ(box->ItemIndex, -1) << "a choice outside the items changes nothing";
}

TEST(FrameResource, BadResourcesRaiseNamingTheResource) {
  std::string deep = R"({"class": "TPanel", "name": "D0"})";
  // Wraps the first panel kMaxFrameDepth times, giving one panel more than the limit even before
  // the frame around them is counted. Each panel has its own name, so the refusal cannot come from
  // a repeated one.
  for (int i = 1; i <= kMaxFrameDepth; ++i)
    deep = R"({"class": "TPanel", "name": "D)" + std::to_string(i) + R"(", "children": [)" + deep + "]}";
  // Each row breaks one thing in an otherwise valid resource. The repeated name sits on a panel
  // and its own child, which shows that names must be unique in the whole tree and not just among
  // siblings.
  const struct {
    const char* what;
    std::string text;
    // What the message must contain besides the id. Rows that give {T} here ask for nothing more
    // than the id.
    const char* fragment;
  } cases[] = {
      {"unknown kind", Frame(R"({"class": "TNoSuchControl", "name": "X"})"), "TNoSuchControl"},
      {"unknown property", Frame(R"({"class": "TLabel", "name": "X", "properties": {"Colour": 1}})"), "Colour"},
      {"wrong value kind", Frame(R"({"class": "TLabel", "name": "X", "properties": {"Top": "high"}})"), "Top"},
      {"repeated name", Frame(R"({"class": "TPanel", "name": "X", "children": [{"class": "TLabel", "name": "X"}]})"),
       "\"X\" повторяется"},
      {"too deep", Frame(deep), "{T}"},
      {"not a frame", R"({"id": "{T}", "component": {"class": "TLabel", "name": "F"}})", "{T}"},
      {"no component", R"({"id": "{T}"})", "нет описания компонента"},
      {"not JSON", "{\"id\": ", "не является объектом JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message =
        MessageOf<EFormError>([&] { BuildComponentResource(c.text, "{T}", TFrame::StaticClass()); });
    // The id is required in every row, because the message is what tells a reader which resource
    // to correct.
    EXPECT_NE(message.find("{T}"), std::string::npos) << message;
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
  }
}

TEST(FrameResource, UnknownResourceNamesTheIdAndLoadsNothing) {
  // Reading an unknown id raises, whereas LoadFrameResource further down answers false for the
  // same id and adds nothing to the form.
  EXPECT_NE(MessageOf<EFormError>([] { ReadFrameResource("{NO-SUCH-FRAME}"); }).find("{NO-SUCH-FRAME}"),
            std::string::npos);
  // The card shell is a frame, not a data module.
  EXPECT_NE(MessageOf<EFormError>([] { ReadDataModuleResource(kCardShell); }).find(kCardShell), std::string::npos);
  TForm form;
  EXPECT_FALSE(LoadFrameResource("{NO-SUCH-FRAME}", form.Root()));
  EXPECT_TRUE(form.Root().Children().empty());
}

TEST(FrameResource, LoadingIntoAFormIsAllOrNothing) {
  TForm form("Card");
  auto* loader = form.Root().Add(std::make_unique<TControlLoader>("Loader"));
  loader->Resource = kCardShell;
  ASSERT_TRUE(loader->Load());
  EXPECT_NE(form.FindComponentAs<TWActionsButton>("Button_Cancel"), nullptr);
  // The button's parent is a panel and the panel's parent is the loader. The frame itself is not
  // kept as a level: its children move straight under the loader.
  EXPECT_EQ(form.FindComponent("Button_Cancel")->Parent()->Parent(), loader);

  // A second copy would repeat every name: refused, the form keeps what it had.
  TControlLoader* second = form.Root().Add(std::make_unique<TControlLoader>("Second"));
  second->Resource = kCardShell;
  // The two loaders are separate parents, but names are compared over the whole form, so the same
  // shell cannot be loaded twice.
  EXPECT_NE(MessageOf<EFormError>([&] { second->Load(); }).find("повторяется"), std::string::npos);
  EXPECT_TRUE(second->Children().empty());
  // The shell's two panels are still under the first loader, so the failed load took nothing away.
  EXPECT_EQ(loader->Children().size(), 2u);
}

TEST(FrameResource, RealignGivesHiddenComponentsNoRoom) {
  // The parent is 200 by 100. A visible top band takes 30 of the height, and a visible left band
  // takes 50 of the width, 40 of its own and 10 of margin. With both shown the client gets 150 by
  // 70 at left 50, top 30; with both hidden it gets everything.
  const struct {
    bool topVisible, leftVisible;
    int clientTop, clientLeft, clientWidth, clientHeight;
  } cases[] = {
      {true, true, 30, 50, 150, 70},
      {false, true, 0, 50, 150, 100},
      {true, false, 30, 0, 200, 70},
      {false, false, 0, 0, 200, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.topVisible) + std::to_string(c.leftVisible));
    TPanel parent("P");
    parent.Width = 200;
    parent.Height = 100;
    auto* top = parent.Add(std::make_unique<TPanel>("Top"));
    top->Align = alTop;
    top->Height = 30;
    top->Visible = c.topVisible;
    auto* left = parent.Add(std::make_unique<TPanel>("Left"));
    left->Align = alLeft;
    left->Width = 40;
    left->MarginRight = 10;
    left->Visible = c.leftVisible;
    auto* client = parent.Add(std::make_unique<TPanel>("Client"));
    client->Align = alClient;
    // Has no alignment, so it must keep the place it was given and take no room from the others.
    auto* free = parent.Add(std::make_unique<TPanel>("Free"));
    free->Top = 7;
    free->Left = 9;
    parent.Realign();
    EXPECT_EQ(client->Top, c.clientTop);
    EXPECT_EQ(client->Left, c.clientLeft);
    EXPECT_EQ(client->Width, c.clientWidth);
    EXPECT_EQ(client->Height, c.clientHeight);
    EXPECT_EQ(free->Top, 7);
    EXPECT_EQ(free->Left, 9);
  }
}

TEST(FrameResource, TopBandsStackByTheirTopAndAnAutoSizedBoxTakesTheirHeight) {
  TPanel box("Box");
  box.Width = 100;
  box.Height = 500;
  box.AutoSize = true;
  // Created in the order c, a, b but designed a, b, c: the bands follow the design.
  std::vector<TPanel*> bands;
  // Only the first entry spells out std::tuple. The element type is deduced from it, and the other
  // braces are converted to that type.
  for (const auto& [name, top, height] : {std::tuple{"c", 30, 5}, {"a", 10, 7}, {"b", 20, 11}}) {
    auto* band = box.Add(std::make_unique<TPanel>(name));
    band->Align = alTop;
    band->Top = top;
    band->Height = height;
    // Kept in the order of creation, so index 0 is c, 1 is a and 2 is b.
    bands.push_back(band);
  }
  box.Realign();
  // By design order a starts at 0, b at 7 after a's height, and c at 7 + 11 = 18. With c's 5 the
  // box shrinks from 500 to 23.
  EXPECT_EQ(bands[1]->Top, 0);
  EXPECT_EQ(bands[2]->Top, 7);
  EXPECT_EQ(bands[0]->Top, 18);
  EXPECT_EQ(box.Height, 23);
  // A hidden band leaves the box; a second pass keeps the order it found.
  bands[2]->Visible = false;
  box.Realign();
  // With b hidden, c moves up to 7 and the box to 7 + 5 = 12. The first pass rewrote the tops to
  // 0, 7 and 18, which still sort in the same order.
  EXPECT_EQ(bands[0]->Top, 7);
  EXPECT_EQ(box.Height, 12);
  // Without AutoSize the height stays as given.
  box.AutoSize = false;
  // The visible bands need only 12, so a height that stays at 40 shows that the box was not fitted
  // to them.
  box.Height = 40;
  box.Realign();
  EXPECT_EQ(box.Height, 40);
}

}  // namespace
