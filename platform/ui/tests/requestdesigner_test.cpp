// The browser's request command and the dataset-requests designer: what the command sends,
// the names and titles the designer is given, and the headless designer's form.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "memorydataset.h"
#include "testconnection.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/requestdesigner.h"
#include "ui/scriptedinteraction.h"
#include "ui/tablebrowser.h"

namespace {

using namespace ui;

// Exercises two request features of the browser: the popup action that sends a command event for a
// handler to answer, and the designer call that fills in external names and titles, lets a
// designer edit the requests and takes the result back. The fixture swaps the installed
// interaction port and memory dataset maker for test ones in SetUp and puts the former ones back
// in TearDown. Design() builds the input both designer tests start from, over one card dataset and
// one data source.
class RequestDesigner : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = std::make_shared<TScriptedInteraction>();
    // The call hands back the port it replaces. TearDown needs it, or later tests in the process
    // would keep talking to this script.
    previousPort_ = SetInteractionPort(port_);
    connection_.Connect();
    // The maker captures this fixture and gives its datasets the fixture's connection, so it must
    // be uninstalled before the fixture is destroyed.
    previousMaker_ = SetMemoryDataSetMaker(
        [this](const TFieldInfoList& fields) { return std::make_unique<ui_test::TMemoryTestDataSet>(&connection_, fields); });
    card_ = std::make_unique<ui_test::TMemoryTestDataSet>(&connection_, RdtFields({"КодЛица", "Фамилия"}));
    card_->Open();
    source_.SetLinkedDataSet(card_.get());
  }
  void TearDown() override {
    EXPECT_EQ(port_->Problems(), "");
    // Titles live in a registry outside the fixture. Registering an empty one removes the entry,
    // so no title leaks into the next test.
    RegisterRequestTitle("R_TITLED", "");
    SetMemoryDataSetMaker(previousMaker_);
    SetInteractionPort(previousPort_);
  }
  static TFieldInfoList RdtFields(const std::vector<std::string>& names) {
    TFieldInfoList fields;
    for (const std::string& name : names) {
      TFieldInfo field;
      field.Name = name;
      field.TypeId = "STRING";
      field.Size = 40;
      fields.push_back(field);
    }
    return fields;
  }
  TDataSetRequestsDesign Design() {
    TDataSetRequestsDesign design;
    // The design borrows card_ and source_ by pointer, so it must not outlive the fixture.
    design.DataSet = card_.get();
    design.DataSources = {&source_};
    // Titles start blank in both requests: they come from the registry when the designer is shown,
    // not from the caller.
    design.Requests = {{"R_TITLED", "", "старый текст", {"A=КодЛица"}}, {"R_OTHER", "", "", {}}};
    return design;
  }

  std::shared_ptr<TScriptedInteraction> port_;
  std::shared_ptr<IInteractionPort> previousPort_;
  TMemoryDataSetMaker previousMaker_;
  ui_test::TTestConnection connection_;
  std::unique_ptr<ui_test::TMemoryTestDataSet> card_;
  // Declared after card_, to which it is linked, and so destroyed before it; card_ in turn goes
  // before the connection it was given.
  TDataSourceComponent source_{"CardSource"};
};

TEST_F(RequestDesigner, EveryBrowsersRequestActionSendsTheRequestCommandToWhoeverAnswersIt) {
  TTableBrowser browser;
  TActionComponent* command = FindAction(browser.PopupMenu(), kBrowserRequestAction);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->Caption, "Запрос...");
  EXPECT_EQ(command->ShortCut, kBrowserRequestShortCut);
  EXPECT_TRUE(browser.MenuItems().empty()) << "an action, not a menu item";
  EXPECT_FALSE(SendBrowserRequestCommand(browser)) << "nobody answers yet";
  // The result differs from the one above: the action counts as executed even when its event finds
  // no handler.
  EXPECT_TRUE(ExecuteAction(*command)) << "unanswered, the command does nothing";

  int sent = 0;
  core::InstallEventHandler(&browser, evBrowserRequestCommand, core::TEventHandler([&](core::TComEvent& e) {
                              ++sent;
                              // Handled marks the command as answered; the counter shows that one
                              // execution sends one event.
                              e.Handled = true;
                            }));
  EXPECT_TRUE(ExecuteAction(*command));
  EXPECT_EQ(sent, 1);
}

TEST_F(RequestDesigner, TheDesignerGetsEachSourcesExternalNameAndEachRequestsTitle) {
  EXPECT_EQ(DataSourceExternalName(source_), "CardSource") << "unanswered: the source's own name";
  // The event carries a string that the handler overwrites with its answer.
  core::InstallEventHandler(&source_, evDataSourceExternalName, core::TEventHandler([](core::TComEvent& e) {
                              *e.DataAs<std::string>() = "EXTERNAL.CardSource";
                              e.Handled = true;
                            }));
  RegisterRequestTitle("R_TITLED", "Ограничение");
  EXPECT_EQ(RequestTitle("R_TITLED"), "Ограничение");

  TDataSetRequestsDesign given;
  // The replacement designer copies what it was given, edits the second request in place and
  // returns true to accept.
  TDataSetRequestsDesigner previous = SetDataSetRequestsDesigner([&](TDataSetRequestsDesign& design) {
    given = design;
    design.Requests[1].Text = "новый";
    return true;
  });
  TDataSetRequestsDesign design = Design();
  EXPECT_TRUE(ShowDataSetRequestsDesigner(design));
  // Put back before the ASSERT below can leave the test, because the lambda refers to locals of
  // this test.
  SetDataSetRequestsDesigner(previous);
  EXPECT_EQ(given.ExternalNames, (std::vector<std::string>{"EXTERNAL.CardSource"}));
  ASSERT_EQ(given.Requests.size(), 2u);
  EXPECT_EQ(given.Requests[0].Title, "Ограничение");
  EXPECT_EQ(given.Requests[1].Title, "") << "no title registered";
  EXPECT_EQ(design.Requests[1].Text, "новый");

  RegisterRequestTitle("R_TITLED", "");
  EXPECT_EQ(RequestTitle("R_TITLED"), "") << "an empty title removes it";
}

// The headless designer: the sources' fields and one row per request; OK takes the texts and
// parameters back by request name, whatever rows the answerer added; cancel changes nothing.
TEST_F(RequestDesigner, TheHeadlessDesignerEditsTheRequestsAsRowsOfItsForm) {
  RegisterRequestTitle("R_TITLED", "Ограничение");
  // The script answers the modal form with this caption: the lambda works on the form's datasets,
  // and the form ends with mrOk.
  port_->Expect(TPromptKind::ModalForm, kRequestsDesignerCaption, TScriptedAnswer::Form(mrOk, [](TForm& form) {
                  TDataSet& sources = *form.FindComponentAs<TDataSetComponent>(kRequestsDesignerSources)->DataSet();
                  std::vector<std::string> offered;
                  // The dataset has one row per field of a source, so one source with two fields
                  // gives two entries.
                  for (sources.First(); !sources.Eof(); sources.Next())
                    offered.push_back(sources.FieldByName("Источник").AsString() + "." +
                                      sources.FieldByName("Поле").AsString());
                  EXPECT_EQ(offered, (std::vector<std::string>{"CardSource.КодЛица", "CardSource.Фамилия"}));
                  TDataSet& requests = *form.FindComponentAs<TDataSetComponent>(kRequestsDesignerRequests)->DataSet();
                  requests.First();
                  EXPECT_EQ(requests.FieldByName("Имя").AsString(), "R_TITLED");
                  EXPECT_EQ(requests.FieldByName("Заголовок").AsString(), "Ограничение");
                  EXPECT_EQ(requests.FieldByName("Текст").AsString(), "старый текст");
                  EXPECT_EQ(requests.FieldByName("Параметры").AsString(), "A=КодЛица");
                  requests.Edit();
                  requests.FieldByName("Текст").set_Value(core::Variant("новый текст"));
                  // Parameters are written one per line. The closing line break adds no empty
                  // entry: two lines come back as two parameters.
                  requests.FieldByName("Параметры").set_Value(core::Variant("A=КодЛица\nB=Фамилия\n"));
                  requests.Post();
                  requests.Append();
                  requests.FieldByName("Имя").set_Value(core::Variant("R_ADDED"));
                  // The added row is left unposted, and its name is not among the requests asked
                  // for, so nothing of it comes back.
                  requests.FieldByName("Текст").set_Value(core::Variant("чужой"));
                }));
  TDataSetRequestsDesign design = Design();
  EXPECT_TRUE(ShowDataSetRequestsDesigner(design));
  ASSERT_EQ(design.Requests.size(), 2u) << "the requests asked for, no others";
  EXPECT_EQ(design.Requests[0].Text, "новый текст");
  EXPECT_EQ(design.Requests[0].FieldParams, (std::vector<std::string>{"A=КодЛица", "B=Фамилия"}));
  EXPECT_EQ(design.Requests[1].Text, "");

  port_->Expect(TPromptKind::ModalForm, kRequestsDesignerCaption, TScriptedAnswer::Form(mrCancel, [](TForm& form) {
                  TDataSet& requests = *form.FindComponentAs<TDataSetComponent>(kRequestsDesignerRequests)->DataSet();
                  requests.First();
                  requests.Edit();
                  requests.FieldByName("Текст").set_Value(core::Variant("отменённый"));
                }));
  EXPECT_FALSE(ShowDataSetRequestsDesigner(design));
  // The same design is used again, so this is the text accepted in the first round, not the one
  // typed before cancelling.
  EXPECT_EQ(design.Requests[0].Text, "новый текст");
}

}  // namespace
