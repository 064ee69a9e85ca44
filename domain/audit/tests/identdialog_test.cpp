/*
 * Drives the identification dialog, the person browser's identification commands and the photo
 * window over a small seeded database. Prompts are scripted: a test first queues an answer with
 * port_->Expect, then runs the action that opens the form or message box, and the queued lambda
 * works on the open form before it closes with the given result. The memory datasets for
 * parameters, peculiarities and signs are shared between test and dialog, so edits made in a
 * lambda are read back afterwards. The page size and the open desktops are process-wide, which is
 * why the fixture resets the one before a test and closes the other after it.
 */
#include "qel/audit/identparams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audit_test_session.h"
#include "core/idle.h"
#include "image/raster.h"
#include "os/opener.h"
#include "dataschema/globalnames.h"
#include "qel/audit/identdesktop.h"
#include "qel/audit/identrequest.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/qelformcreate.h"
#include "qel_fixture.h"
#include "validation_refusal.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/frameresource.h"
#include "ui/objectdescription.h"
#include "ui/table.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlBlob;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// Expect is given the whole text of the message box, so a change of wording, line break or spacing
// in the question has to be repeated here.
const char* const kIdentDlgLooksOlderQuestion =
    "Обычно лица кавказской национальности выглядят старше своего возраста. \nУменьшить нижнюю границу возраста на 5 "
    "лет?";

// Persons 1..4 (object codes 101..104): person 1 has photos 1 (kind 3) and 2 (no kind),
// person 2 photo 3 (kind 1), person 3 none, person 4 photo 4 (kind 2).
class IdentDlgSession : public audit_test::AuditTestSession {
 protected:
  // Rows are tied together by arithmetic: person N has object code 100 + N and appearance code 10
  // * N, so person 4 is object 104 with description 40. The helpers below rebuild these codes the
  // same way.
  void SeedDatabase() override {
    for (const std::string& sql : qel_test::RegionFixture()) Exec(sql);
    Exec(InsertSql("S_TABLES", {{"КодТаблицы", SqlInt(40)}, {"Таблица", SqlText("OB_PHOTO")}}));
    // The photo kinds dialog is later expected to open with three kinds chosen, which are these
    // three. A fourth row would break that count.
    for (const auto& [kind, name] : {std::pair{1, "Анфас"}, std::pair{2, "Профиль"}, std::pair{3, "Прочее"}})
      Exec(InsertSql("S_LCPHTP", {{"Вид фото", SqlInt(kind)}, {"Название", SqlText(name)}}));
    // Location 2 is the one code seeded here, which leaves 99 free to stand for an unknown
    // location in the first test.
    Exec(InsertSql("S_RASP", {{"Распол.", SqlInt(2)}, {"Название", SqlText("Лицо")}}));
    Exec(InsertSql("S_PRIM", {{"Примета", SqlInt(7)}, {"Название", SqlText("Шрам")}}));
    Exec(InsertSql("S_OSOB", {{"Понятие", SqlInt(1)}, {"Название", SqlText("Глаза")}}));
    // Both peculiarities belong to notion 1, so a notion name takes two lookups: 11 leads to
    // notion 1, and notion 1 to "Глаза".
    Exec(InsertSql("S_TP_OSB", {{"Особен-сть", SqlInt(11)}, {"Понятие", SqlInt(1)}, {"Название", SqlText("Раскосые")}}));
    Exec(InsertSql("S_TP_OSB", {{"Особен-сть", SqlInt(12)}, {"Понятие", SqlInt(1)}, {"Название", SqlText("Узкие")}}));
    for (int person = 1; person <= 4; ++person) {
      // Person 2 alone gets sex 2, so a search for sex 1 leaves 1, 3 and 4.
      Exec(InsertSql("O_LICO", {{"КодЛица", SqlInt(person)}, {"КодОбъекта", SqlInt(100 + person)},
                                {"КодПола", SqlInt(person == 2 ? 2 : 1)}}));
      Exec(InsertSql("OB_P_VN", {{"КодВнешн", SqlInt(10 * person)}, {"КодОбъекта", SqlInt(100 + person)},
                                 {"ДатаОписан", SqlDate("2020-01-01")}}));
    }
    Photo(1, 1, "3");
    Photo(2, 1, "");
    Photo(3, 2, "1");
    Photo(4, 4, "2");
    // Peculiarity 11 on persons 1 and 4.
    for (int person : {1, 4}) Exec(InsertSql("VN_OSOB", {{"КодВнешн", SqlInt(10 * person)}, {"Особен-сть", SqlInt(11)}}));
  }
  void SetUp() override {
    AuditTestSession::SetUp();
    bool grew = false;
    qel::SetIdentFormPageSetup(2, 3, grew);  // the process-wide defaults, whatever a test left
  }
  // The windows are closed while the session they were opened on still exists. Then the scripted
  // port must report no problems, so a mishandled prompt fails the test even if its own checks
  // passed.
  void TearDown() override {
    qel::CloseAllIdentDesktops();
    EXPECT_EQ(port_->Problems(), "");
    AuditTestSession::TearDown();
  }
  // Binary gets plain text such as "photo-2", which no image decoder accepts; a test that needs a
  // picture must replace the bytes. The kind is pasted into the SQL as it stands, and an empty one
  // leaves the column out of the insert.
  void Photo(int code, int person, const std::string& kind) {
    qel_test::TFixtureValues values{{"Код фото", SqlInt(code)}, {"КодОбъекта", SqlInt(100 + person)},
                                    {"Binary", SqlBlob("photo-" + std::to_string(code))}};
    if (!kind.empty()) values.push_back({"Вид фото", kind});
    Exec(InsertSql("OB_PHOTO", values));
  }
  // The dialog answered: step runs on it, then it closes with result.
  void AnswerIdentDialog(int result, std::function<void(ui::tCommonViewEditForm&)> step) {
    // This only queues the answer. The step is copied and runs later, when the dialog opens, so
    // whatever it captures by reference must outlive the call that shows the dialog. The reference
    // cast throws if another kind of form turns up.
    port_->Expect(ui::TPromptKind::ModalForm, qel::SIdentRequestCaption,
                  ui::TScriptedAnswer::Form(result, [step](ui::TForm& form) {
                    step(dynamic_cast<ui::tCommonViewEditForm&>(form));
                  }));
  }
  // Edit is called only from the browse state, so a second Set, or one after Insert, goes on with
  // the row already being edited. Posting is left to the caller.
  static void Set(ui::TDataSet& data, const char* field, const core::Variant& value) {
    if (data.State() == ui::dsBrowse) data.Edit();
    data.FieldByName(field).set_Value(value);
  }
  // A null comes back as the word "null", so that a check can tell it from an empty string.
  static std::string Text(ui::TDataSet& data, const char* field) {
    const ui::TField& f = data.FieldByName(field);
    return f.IsNull() ? "null" : f.AsString();
  }
  // The photo codes a window shows on its page, "." for an empty cell.
  static std::string ShownPhotos(qel::TIdentImageWindow& window) {
    // Cells are read row by row with the page size in force at the moment of the call, so the
    // length of the text is rows times columns: two photos on a page of six give "12....". Codes
    // are joined without a separator, which stays readable while they have one digit.
    std::string out;
    for (int row = 1; row <= qel::GetIdentFormRowsCount(); ++row)
      for (int col = 1; col <= qel::GetIdentFormColsCount(); ++col) {
        const core::Variant code = window.Model().Photos().GetPhotoCode(row, col);
        out += code.IsEmptyOrNull() ? "." : code.AsString();
      }
    return out;
  }
  // The count comes back as text, so tests compare it with "0" or "1".
  std::string IdentificationEvents() {
    return Scalar("SELECT count(*) FROM \"" + qel_test::NativeTable("AUDIT_EV") + "\" WHERE \"" +
                  qel_test::NativeField("AUDIT_EV", "ВидСобАуд") + "\" = 12");
  }
};

// Posts rows into the module's sign and peculiarity lists to see the names filled from the codes,
// then turns the same three datasets into request parameters.
TEST_F(IdentDlgSession, TheModuleStartsWithDefaultsAndFillsNamesBeforeEachPost) {
  std::unique_ptr<qel::TIdentParamsModule> module = qel::LoadIdentParamsDataModule(Connection());
  EXPECT_FALSE(dataschema::GlobalNameExists("DBC"));  // published only while loading
  ui::TDataSet& params = qel::GetParamsMDS(*module);
  // Asking again must give the same dataset, because tests and dialog both keep references to it
  // and rely on seeing each other's edits.
  EXPECT_EQ(&qel::GetParamsMDS(*module), &params);
  EXPECT_EQ(params.RecordCount(), 1);
  EXPECT_EQ(Text(params, "ИскатьТолькоСФото"), "True");
  EXPECT_EQ(Text(params, "МаксКолво"), "250");
  EXPECT_EQ(Text(params, "ЛетОт"), "null");

  // A sign row: both names from their directories; a location nobody knows keeps its name.
  ui::TDataSet& prim = qel::GetPrimMDS(*module);
  qel::GetPrimMDS(*module);  // taken again: the names are still filled once
  prim.Insert();
  prim.FieldByName("Распол.").set_Value(core::Variant(2));
  prim.FieldByName("Примета").set_Value(core::Variant(7));
  prim.Post();
  EXPECT_EQ(Text(prim, "НазвРаспол"), "Лицо");
  EXPECT_EQ(Text(prim, "НазвПримета"), "Шрам");
  // One post carries a hand-typed name and a new location code, to show that the two names are
  // treated apart. A name is looked up again when its own code changes, not on each post, so the
  // typed text survives.
  Set(prim, "НазвПримета", core::Variant("своя"));
  prim.FieldByName("Распол.").set_Value(core::Variant(99));
  prim.Post();
  EXPECT_EQ(Text(prim, "НазвРаспол"), "Лицо");     // 99 is not in S_RASP
  EXPECT_EQ(Text(prim, "НазвПримета"), "своя");    // "Примета" did not change

  // A peculiarity row: its notion and its name through S_TP_OSB and S_OSOB.
  ui::TDataSet& osob = qel::GetOsobMDS(*module);
  osob.Insert();
  osob.FieldByName("Особен-сть").set_Value(core::Variant(11));
  osob.Post();
  EXPECT_EQ(Text(osob, "Понятие"), "Глаза");
  EXPECT_EQ(Text(osob, "Особенность"), "Раскосые");

  // The three datasets give the request's parameters.
  Set(params, "КодПола", core::Variant(1));
  params.Post();
  const qel::TIdentRequestParams request = qel::IdentRequestParamsOf(params, osob, prim);
  EXPECT_EQ(request.Sex, 1);
  EXPECT_TRUE(request.OnlyWithPhoto);
  EXPECT_EQ(request.MaxCount, 250);
  EXPECT_EQ(request.Peculiarities, std::vector<std::int64_t>{11});
  ASSERT_EQ(request.Signs.size(), 1u);
  // The request is built from codes, not names: it carries 99 although the name column of that row
  // still reads "Лицо".
  EXPECT_EQ(request.Signs[0].Location, 99);
  EXPECT_EQ(request.Signs[0].Sign, 7);
  EXPECT_NE(qel::CreateLicoIdentRequest(params, osob, prim), nullptr);
}

// Answers the dialog under several conditions and checks when the question appears, what it does
// to the lower age, and what a cancel leaves behind.
TEST_F(IdentDlgSession, TheLooksOlderQuestionComesOnceOnLeavingAgeToOrOnPostAndNeverAfterCancel) {
  std::unique_ptr<qel::TIdentParamsModule> module = qel::LoadIdentParamsDataModule(Connection());
  ui::TDataSet& params = qel::GetParamsMDS(*module);
  ui::TDataSet& osob = qel::GetOsobMDS(*module);
  ui::TDataSet& prim = qel::GetPrimMDS(*module);
  // The cases share one parameter row, so their order matters. The lower bound drops by 5 but not
  // below 1: 3 - 5 would be -2 and becomes 1, while 10 becomes 5. The third case posts 1, and that
  // is the value the cancelled fourth case must come back to.
  struct Case {
    const char* name;
    int from;
    bool leaveAgeTo;
    int result;
    bool asked;
    const char* after;
  } const cases[] = {
      {"leaving age-to, 3 -> 1", 3, true, ui::mrOk, true, "1"},
      {"on post, 10 -> 5", 10, false, ui::mrOk, true, "5"},
      {"from 1: nothing to lower", 1, true, ui::mrOk, false, "1"},
      {"cancelled before leaving age-to", 10, false, ui::mrCancel, false, "1"},  // the last posted value stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerIdentDialog(c.result, [&](ui::tCommonViewEditForm& dialog) {
      ui::TDataSet& row = *dialog.DataSet();
      // From the second case on, the row still holds the type posted earlier. Going through 0
      // makes the last assignment a real change, and by then the lower age is already in place.
      row.FieldByName("Похож на").set_Value(core::Variant(0));
      row.FieldByName("ЛетОт").set_Value(core::Variant(c.from));
      row.FieldByName("Похож на").set_Value(core::Variant(qel::kLooksOlderType));
      // In the "10 -> 5" case nothing is typed into the age editor, so this answer is still
      // waiting when the step ends and is taken while the dialog posts.
      if (c.asked) port_->Expect(ui::TPromptKind::MessageBox, kIdentDlgLooksOlderQuestion,
                                 ui::TScriptedAnswer::Button(ui::mrYes));
      if (c.leaveAgeTo) {
        ui::TypeEditText(dialog, qel::kIdentAgeToEditor, "40");
        // Both one-shot handlers went with the first: leaving again asks nothing.
        ui::TypeEditText(dialog, qel::kIdentAgeToEditor, "41");
      }
    });
    EXPECT_EQ(qel::TryGetReqParams(params, osob, prim), c.result == ui::mrOk);
    // Zero pending answers means that both the dialog and, where expected, the question really
    // appeared.
    EXPECT_EQ(port_->PendingCount(), 0u);
    // Neither OK nor cancel may leave the row in edit state, or the next case would start on a
    // half-edited row.
    EXPECT_EQ(params.State(), ui::dsBrowse);
    EXPECT_EQ(Text(params, "ЛетОт"), c.after);
  }
  // Crossed bounds are refused when the age is left; open ones pass.
  AnswerIdentDialog(ui::mrCancel, [&](ui::tCommonViewEditForm& dialog) {
    // The posted type is still the one that triggers the question. Clearing it leaves the bounds
    // check as the thing under test when the age is left.
    dialog.DataSet()->FieldByName("Похож на").set_Value(core::Variant::Null());
    dialog.DataSet()->FieldByName("ЛетОт").set_Value(core::Variant(30));
    // Refusal gives the message of the refusal, or an empty string when the action went through.
    // Here 30 to 20 is crossed, while an emptied upper bound cannot be.
    EXPECT_EQ(qel_test::Refusal([&] { ui::TypeEditText(dialog, qel::kIdentAgeToEditor, "20"); }),
              qel::SIdentAgeBoundsCrossed);
    EXPECT_EQ(qel_test::Refusal([&] { ui::TypeEditText(dialog, qel::kIdentAgeToEditor, ""); }), "");
  });
  EXPECT_FALSE(qel::TryGetReqParams(params, osob, prim));
}

// Works on both lists while the outer dialog is open, so the nested prompts are queued from inside
// its step. Results are read through osob and prim, the datasets the grids themselves show.
TEST_F(IdentDlgSession, TheGridsHideTheirCodesAndTheRowActionsEditTheListsInPlace) {
  std::unique_ptr<qel::TIdentParamsModule> module = qel::LoadIdentParamsDataModule(Connection());
  ui::TDataSet& params = qel::GetParamsMDS(*module);
  ui::TDataSet& osob = qel::GetOsobMDS(*module);
  ui::TDataSet& prim = qel::GetPrimMDS(*module);
  // One peculiarity exists before the dialog opens while the sign list is empty, so the action
  // checks below see both states.
  osob.Insert();
  osob.FieldByName("Особен-сть").set_Value(core::Variant(11));
  osob.Post();
  AnswerIdentDialog(ui::mrOk, [&](ui::tCommonViewEditForm& dialog) {
    auto* osobGrid = dialog.FindComponentAs<ui::TTableBrowser>("VN_OSOB_SDBGrid");
    auto* primGrid = dialog.FindComponentAs<ui::TTableBrowser>("VN_PRIM_SDBGrid");
    // An ASSERT inside the lambda leaves only the lambda. The dialog still closes with OK and the
    // test runs on, marked as failed.
    ASSERT_NE(osobGrid, nullptr);
    ASSERT_NE(primGrid, nullptr);
    EXPECT_EQ(osobGrid->Columns, (std::vector<std::string>{"Особенность", "Понятие"}));
    EXPECT_EQ(primGrid->Columns, (std::vector<std::string>{"НазвРаспол", "НазвПримета"}));
    // UpdateAction works out the state anew on each call, so the helper can be asked again after a
    // list has changed. The found action is dereferenced at once, so the name must exist in the
    // dialog.
    auto enabled = [&](const char* action) { return ui::UpdateAction(*ui::FindAction(dialog.Root(), action)); };
    EXPECT_TRUE(enabled("VN_PRIM_Insert"));
    EXPECT_FALSE(enabled("VN_PRIM_Modify"));
    EXPECT_FALSE(enabled("VN_PRIM_Delete"));
    EXPECT_TRUE(enabled("VN_OSOB_Delete"));
    // The delete works on the memory dataset itself, after its question.
    port_->Expect(ui::TPromptKind::MessageBox, ui::UiText("ConfirmDelete"), ui::TScriptedAnswer::Button(ui::mrYes));
    EXPECT_TRUE(ui::ExecuteAction(*ui::FindAction(dialog.Root(), "VN_OSOB_Delete")));
    EXPECT_TRUE(osob.IsEmpty());
    EXPECT_FALSE(enabled("VN_OSOB_Delete"));
    // Peculiarities are chosen several at once; one already entered is not doubled.
    for (const std::set<std::int64_t>& chosen : {std::set<std::int64_t>{11}, std::set<std::int64_t>{11, 12}}) {
      port_->Expect(ui::TPromptKind::ModalForm, "Особенности внешности",
                    ui::TScriptedAnswer::Form(ui::mrOk, [chosen](ui::TForm& form) {
                      auto& choice = dynamic_cast<qel::TIdentKeyChoiceForm&>(form);
                      // The form opens with nothing ticked, even in the second round when 11 is
                      // already in the list.
                      EXPECT_TRUE(choice.Chosen().empty());
                      for (std::int64_t key : chosen) choice.Choose(key, true);
                    }));
      EXPECT_TRUE(ui::ExecuteAction(*ui::FindAction(dialog.Root(), "VN_OSOB_Insert")));
    }
    std::vector<std::string> names;
    for (osob.First(); !osob.Eof(); osob.Next()) names.push_back(Text(osob, "Особенность"));
    EXPECT_EQ(names, (std::vector<std::string>{"Раскосые", "Узкие"}));
    // A special sign is entered on its card (the library's frame), in the memory dataset itself.
    port_->Expect(ui::TPromptKind::ModalForm, "VN_PRIM_DataSet",
                  ui::TScriptedAnswer::Form(ui::mrOk, [](ui::TForm& card) {
                    auto& sign = dynamic_cast<ui::tCommonViewEditForm&>(card);
                    EXPECT_NE(sign.FindComponent("Sign_EditFrame"), nullptr);
                    // Only the sign code is entered. Its name is filled in from the directory,
                    // while the location was left blank and its name therefore stays null.
                    sign.DataSet()->FieldByName("Примета").set_Value(core::Variant(7));
                    sign.DataSet()->FieldByName("Примечание").set_Value(core::Variant("на щеке"));
                  }));
    EXPECT_TRUE(ui::ExecuteAction(*ui::FindAction(dialog.Root(), "VN_PRIM_Insert")));
    ASSERT_EQ(prim.RecordCount(), 1);
    EXPECT_EQ(Text(prim, "НазвПримета"), "Шрам");
    EXPECT_EQ(Text(prim, "НазвРаспол"), "null");
    EXPECT_TRUE(enabled("VN_PRIM_Modify"));
  });
  EXPECT_TRUE(qel::TryGetReqParams(params, osob, prim));
  // The special-sign card is the library's frame for the memory dataset's name.
  std::string frame;
  // The name is in lower case here, while the card above is titled "VN_PRIM_DataSet"; the lookup
  // has to find the frame under this spelling too.
  EXPECT_TRUE(qel::GetFrameIdByTableName("vn_prim_dataset", frame));
  EXPECT_EQ(frame, qel::kIdentSignCardFrame);
}

// Follows the whole path from the browser menu: the dialog narrows the listed persons, the kinds
// dialog narrows their photos, and a window opens on what is left.
TEST_F(IdentDlgSession, ThePersonBrowserNarrowsByTheDialogAndShowsThePhotosOfTheKindsChosen) {
  ui::TShellSurface shell;
  ui::TTableBrowser& browser = shell.OpenBrowser(Connection(), "O_LICO");
  std::vector<std::string> menu;
  // rfind from position 0 is a prefix test, so it collects the submenu itself and the entries
  // below it, in menu order.
  for (const ui::TMenuItemView& item : shell.ListBrowserMenu(browser))
    if (item.Path.rfind("Опознание", 0) == 0) menu.push_back(item.Path + (item.Enabled ? "" : " (disabled)"));
  EXPECT_EQ(menu, (std::vector<std::string>{"Опознание", "Опознание/Режим опознания...",
                                            "Опознание/Запрос на опознание"}));
  // An event browser offers the window alone, not while it lists nothing.
  ui::TTableBrowser& events = shell.OpenBrowser(Connection(), "O_SOBIT");
  std::vector<std::string> eventMenu;
  // The event browser has no submenu for this command, so the item is picked by its caption.
  for (const ui::TMenuItemView& item : shell.ListBrowserMenu(events))
    if (item.Caption == "Режим опознания...") eventMenu.push_back(item.Path + (item.Enabled ? "" : " (disabled)"));
  EXPECT_EQ(eventMenu, (std::vector<std::string>{"Режим опознания... (disabled)"}));

  // Only persons with photos and with peculiarity 11: persons 1 and 4. The browser is
  // disabled while it is narrowed, and enabled again afterwards.
  bool disabledWhileNarrowed = false;
  AnswerIdentDialog(ui::mrOk, [&](ui::tCommonViewEditForm& dialog) {
    // The frame's data source found the peculiarity list published under its name.
    auto* source = dialog.FindComponentAs<ui::TDataSourceComponent>("VN_OSOB_DataSource");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->DataSet(), nullptr);
    ui::TDataSet& osob = *source->DataSet();
    osob.Insert();
    osob.FieldByName("Особен-сть").set_Value(core::Variant(11));
    osob.Post();
  });
  // Notes whether the browser is enabled at the moment its dataset has reopened, a state that is
  // gone again once the menu command returns. The event is passed on so that other handlers still
  // receive it.
  core::TEventHandler watch([&](core::TComEvent& event) {
    disabledWhileNarrowed = !browser.Enabled;
    core::PassEvent(event);
  });
  core::InstallEventHandler(browser.DataSet(), ui::evDataSetAfterOpen, watch);
  ASSERT_TRUE(shell.ClickMenuItem(browser, "MenuItem_Action_BuildIdentRequest"));
  // The handler refers to locals of this test, so it must come off before they go. Removing it
  // here also keeps a later reopening from overwriting the flag.
  core::RemoveEventHandler(browser.DataSet(), ui::evDataSetAfterOpen, watch);
  EXPECT_TRUE(disabledWhileNarrowed);
  EXPECT_TRUE(browser.Enabled);
  std::vector<std::int64_t> persons;
  ui::TDataSet& listed = *browser.DataSet();
  for (listed.First(); !listed.Eof(); listed.Next()) persons.push_back(listed.FieldByName("КодЛица").AsInteger());
  // Sorting makes the comparison independent of the order in which the browser lists persons.
  std::sort(persons.begin(), persons.end());
  EXPECT_EQ(persons, (std::vector<std::int64_t>{1, 4}));

  // Kinds: nothing chosen and a cancel open no window; kind 3 also shows photos without a kind.
  auto kinds = [&](int result, std::vector<std::int64_t> dropped) {
    // The dropped kinds are captured by value because the form opens only after this helper has
    // returned.
    port_->Expect(ui::TPromptKind::ModalForm, qel::SIdentPhotoKindsCaption,
                  ui::TScriptedAnswer::Form(result, [dropped](ui::TForm& form) {
                    auto& choice = dynamic_cast<qel::TFHPhotoTypes&>(form);
                    EXPECT_EQ(choice.Chosen().size(), 3u);  // every kind at the start
                    for (std::int64_t kind : dropped) choice.Choose(kind, false);
                  }));
  };
  kinds(ui::mrOk, {1, 2, 3});
  // The click counts as carried out even when no window results, so the outcome is checked through
  // the desktops and the audit count below.
  ASSERT_TRUE(shell.ClickMenuItem(browser, "MenuItem_Action_RunIdentification"));
  kinds(ui::mrCancel, {});
  ASSERT_TRUE(shell.ClickMenuItem(browser, "MenuItem_Action_RunIdentification"));
  EXPECT_TRUE(qel::IdentDesktops().empty());
  EXPECT_EQ(IdentificationEvents(), "0");

  // Dropping 1 and 2 leaves kind 3. Of the photos of persons 1 and 4, photo 1 has kind 3 and photo
  // 2 has none, so both are shown; photo 4 has kind 2 and is left out.
  kinds(ui::mrOk, {1, 2});
  ASSERT_TRUE(shell.ClickMenuItem(browser, "MenuItem_Action_RunIdentification"));
  ASSERT_EQ(qel::IdentDesktops().size(), 1u);
  qel::TIdentDesktop& desktop = *qel::IdentDesktops().front();
  EXPECT_EQ(desktop.Name(), "Опознание");
  qel::TIdentImageWindow& window = desktop.Window();
  EXPECT_EQ(desktop.Desktop().Forms(), (std::vector<ui::TForm*>{&window})) << "the window lies on its desktop";
  EXPECT_EQ(ShownPhotos(window), "12....");
  // The "+" says that the total is not settled yet. The idle pump finishes the count, and a space
  // then takes the place of the "+".
  EXPECT_EQ(window.NaviInfoLabel(), "Фото 1-2 из 2+");
  core::IdlePump();
  EXPECT_EQ(window.NaviInfoLabel(), "Фото 1-2 из 2 ");
  EXPECT_FALSE(ui::UpdateAction(*ui::FindAction(window.Root(), "IIF_NextPage")));
  EXPECT_EQ(IdentificationEvents(), "1");
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "1|2");
  // Both desktop and window are references into what is closed here, so neither may be used after
  // this line.
  qel::CloseIdentDesktop(&desktop);
  core::IdlePump();  // nothing of the closed window is left to run
  EXPECT_TRUE(qel::IdentDesktops().empty());
}

// Walks one photo at a time through a narrowed person list, then tries a list that has no photos
// at all.
TEST_F(IdentDlgSession, TheWindowPagesThroughTheListedRecordsOnlyAndNoPhotosOpensNone) {
  bool grew = false;
  // With a single cell per page, each step forward or back shows exactly one photo. The size is
  // set before the window is created.
  qel::SetIdentFormPageSetup(1, 1, grew);
  // Persons of sex 1 (1, 3 and 4), narrowed by the identification request.
  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "O_LICO");
  qel::TIdentRequestParams params;
  // With the photo condition off, sex is the only condition. Person 3 stays in the list without a
  // photo and must simply add no page.
  params.OnlyWithPhoto = false;
  params.Sex = 1;
  qel::ApplyIdentRequest(*persons, params);
  // The empty list of kinds means no restriction by kind, so photos of kind 3, kind 2 and no kind
  // all appear.
  qel::TIdentDesktop* desktop = qel::CreateImageFormDesktop(Connection(), *persons, {});
  ASSERT_NE(desktop, nullptr);
  qel::TIdentImageWindow& window = desktop->Window();
  EXPECT_EQ(window.NaviInfoLabel(), "Фото 1-1 из 1+");
  EXPECT_EQ(ShownPhotos(window), "1");
  core::IdlePump();  // the next chunk and the total
  EXPECT_EQ(window.NaviInfoLabel(), "Фото 1-1 из 3 ");
  ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_NextPage")));
  EXPECT_EQ(ShownPhotos(window), "2");
  ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_NextPage")));
  EXPECT_EQ(ShownPhotos(window), "4");  // person 2's photo 3 is not listed
  EXPECT_FALSE(ui::UpdateAction(*ui::FindAction(window.Root(), "IIF_NextPage")));
  EXPECT_EQ(window.NaviInfoLabel(), "Фото 3-3 из 3 ");
  ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_PrevPage")));
  EXPECT_EQ(ShownPhotos(window), "2");
  // The recorded objects are photo codes, not person codes: photo 2 belongs to person 1. Paging
  // back to it adds no second entry.
  EXPECT_EQ(Column("AURPTOBJ", "Объект"), "1|2|4");
  qel::SetIdentFormPageSetup(2, 3, grew);

  // Person 3 alone has no photo: the message, no window, no second run audited.
  std::unique_ptr<ui::TDataSet> alone = ui::CreateDataSet(Connection(), "O_LICO");
  qel::AddDataSetCondition(*alone, "IdentDlgAlone",
                           stmtree::Compare(stmtree::QRName("t", "КодЛица"), stmtree::coEqual,
                                            stmtree::Value(core::Variant(3), "INTEGER")));
  alone->Open();
  port_->Expect(ui::TPromptKind::MessageBox, "Нет изображений для просмотра.", ui::TScriptedAnswer::Button(ui::mrOk));
  EXPECT_EQ(qel::CreateImageFormDesktop(Connection(), *alone, {}), nullptr);
  // The one desktop still open is the first one, so the refused call has neither added a window
  // nor replaced it.
  EXPECT_EQ(qel::IdentDesktops().size(), 1u);
  EXPECT_EQ(IdentificationEvents(), "1");
}

// Photo 1 of person 1 is a real JPEG, photo 2 bytes no decoder reads.
TEST_F(IdentDlgSession, TheWindowDescribesOnDemandExportsTheSelectedPhotoAndTakesANewPageSetUp) {
  // An even grey picture of 4 by 2 pixels with three bytes each. Its 2:1 shape is what the
  // viewer's fitted size is worked out from later.
  image::TRasterImage gray;
  gray.Width = 4;
  gray.Height = 2;
  gray.Rgb.assign(4 * 2 * 3, 128);
  const core::Bytes jpeg = image::EncodeJpeg(gray, 90);
  Exec("UPDATE \"" + qel_test::NativeTable("OB_PHOTO") + "\" SET \"" + qel_test::NativeField("OB_PHOTO", "Binary") +
       "\" = " + SqlBlob(std::string(jpeg.begin(), jpeg.end())) + " WHERE \"" +
       qel_test::NativeField("OB_PHOTO", "Код фото") + "\" = 1");
  int asked = 0;
  // Stands in for the lookup of object descriptions and counts how often it is asked. Object 101,
  // which is person 1, gets a name; another key is answered as not found but still marked handled,
  // so the search ends here. Requests for other tables are passed on.
  core::TEventHandler describe([&](core::TComEvent& event) {
    auto* request = event.DataAs<ui::TEvent_GetObjectDescription>();
    if (request && request->TableName == "A_OBJEKT") {
      ++asked;
      request->Found = request->KeyValue.AsInt64() == 101;
      request->Description = request->Found ? "Иванов Иван" : "";
      event.Handled = true;
      return;
    }
    core::PassEvent(event);
  });
  std::vector<std::string> shown;
  // Both go again however the test ends: later tests must not reach this one's locals.
  struct TIdentDlgHooks {
    core::TEventHandler describe;
    os::TFileOpener previous;
    // The guard is declared after the locals its hooks refer to, so it is destroyed before them,
    // and the opener is put back while shown still exists.
    ~TIdentDlgHooks() {
      os::SetFileOpener(previous);
      core::RemoveAppEventHandler(ui::evGetObjectDescription, describe);
    }
  } hooks{describe, os::SetFileOpener([&](const std::string& path) { shown.push_back(path); })};
  core::InstallAppEventHandler(ui::evGetObjectDescription, describe);

  std::unique_ptr<ui::TDataSet> persons = ui::CreateDataSet(Connection(), "O_LICO");
  persons->Open();
  qel::TIdentDesktop* desktop = qel::CreateImageFormDesktop(Connection(), *persons, {});
  ASSERT_NE(desktop, nullptr);
  qel::TIdentImageWindow& window = desktop->Window();
  qel::THIdentImageForm& model = window.Model();
  ASSERT_EQ(ShownPhotos(window), "1234..");
  // Pictures: the JPEG decodes, photo 2 gives the empty picture and the others still decode.
  image::TRasterImage picture;
  EXPECT_TRUE(model.CellPicture(1, 1, picture));
  EXPECT_EQ(picture.Width, 4);
  EXPECT_FALSE(model.CellPicture(1, 2, picture));
  // The picture had a width of 4 from the call before, so 0 proves that a failed decode clears the
  // output instead of leaving the old image in it.
  EXPECT_EQ(picture.Width, 0);
  EXPECT_FALSE(model.CellPicture(2, 1, picture));  // an empty cell
  // Descriptions only while shown, looked up once per photo.
  EXPECT_EQ(model.CellDescription(1, 1), "");
  EXPECT_EQ(asked, 0);
  ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_ShowDescription")));
  EXPECT_EQ(model.CellDescription(1, 1), "Иванов Иван");
  EXPECT_EQ(model.CellDescription(1, 1), "Иванов Иван");
  EXPECT_EQ(model.CellDescription(1, 3), "");  // person 2 has none
  // Three calls make two lookups. The second call for the first cell is answered from what was
  // kept, and the cell of person 2 costs one lookup although nothing is found.
  EXPECT_EQ(asked, 2);
  // The selected photo (the first cell) goes to Word.
  ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_ExportToMSWord")));
  // The replaced opener only records the path, so no outside program is started, and one entry
  // means one exported document.
  EXPECT_EQ(shown.size(), 1u);
  // A double click on the grid views it, fitted into the viewer.
  port_->Expect(ui::TPromptKind::ModalForm, "Просмотр изображения...",
                ui::TScriptedAnswer::Form(ui::mrCancel, [](ui::TForm& form) {
                  auto& viewer = dynamic_cast<qel::TIdentImageViewerForm&>(form);
                  EXPECT_TRUE(viewer.Maximized());
                  EXPECT_EQ(viewer.Picture().Width, 4);
                  ASSERT_TRUE(viewer.Resize(800, 600));
                  // The scale is the smaller of 800 / 4 = 200 and 600 / 2 = 300, so the picture
                  // fills the width and is 2 * 200 = 400 high.
                  EXPECT_EQ(viewer.ShownSize().Width, 800);
                  EXPECT_EQ(viewer.ShownSize().Height, 400);
                }));
  ui::TShellSurface().DoubleClick(window, "DrawGrid_Images");
  // The photo that does not decode is neither viewed nor exported: the decoder's error.
  ASSERT_TRUE(model.SelectCell(1, 2));
  // CellPicture reports a bad picture by returning false, whereas the view command lets the
  // decoder's exception through. No viewer form is queued, as none should open.
  EXPECT_THROW(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_ViewImage")), image::EImageError);
  ASSERT_TRUE(model.SelectCell(1, 1));
  // Page set-up: held to 1..20; a cancel or the same values change nothing; a larger page
  // fetches its photos at once.
  auto setUp = [&](int result, int cols, int rows) {
    port_->Expect(ui::TPromptKind::ModalForm, "Настройки...",
                  ui::TScriptedAnswer::Form(result, [cols, rows](ui::TForm& form) {
                    auto& setup = dynamic_cast<qel::TIdentPageSetupForm&>(form);
                    setup.SetCols(cols);
                    setup.SetRows(rows);
                  }));
    ASSERT_TRUE(ui::ExecuteAction(*ui::FindAction(window.Root(), "IIF_SetupPage")));
  };
  setUp(ui::mrCancel, 1, 1);
  EXPECT_EQ(qel::GetPhotoPageSize(), 6);
  // Three columns by two rows is the set-up already in force, so confirming it must leave the page
  // at six cells.
  setUp(ui::mrOk, 3, 2);
  EXPECT_EQ(qel::GetPhotoPageSize(), 6);
  setUp(ui::mrOk, 0, 1);  // 0 is held at 1
  EXPECT_EQ(qel::GetIdentFormColsCount(), 1);
  EXPECT_EQ(qel::GetIdentFormRowsCount(), 1);
  EXPECT_EQ(ShownPhotos(window), "1");
  setUp(ui::mrOk, 25, 1);  // 25 is held at 20
  EXPECT_EQ(qel::GetIdentFormColsCount(), 20);
  // The page grows from 1 cell to 20 and has to show all four photos with no paging and no idle
  // pump in between. Only the start of the label is compared, which leaves the state of the total
  // open.
  EXPECT_EQ(window.NaviInfoLabel().substr(0, std::string("Фото 1-4").size()), "Фото 1-4");
  bool grew = false;
  qel::SetIdentFormPageSetup(2, 3, grew);
}

}  // namespace
