// The generic card-field handlers on cards of the system's own database, logged in through
// the middleware client: what each handler writes, leaves alone, opens or closes as a
// person types into the card's edit frames and chooses records.
#include <gtest/gtest.h>

#include <algorithm>

#include "qel/core/detailrefresh.h"
#include "qel/core/cardsavechecks.h"
#include "cardfields/modelfields.h"
#include "qel/core/personsex.h"
#include "cardfields_session.h"
#include "core/exceptions.h"
#include "core/idle.h"
#include "qel/core/admsitebyaddress.h"
#include "qel/core/editframewatch.h"
#include "qel/core/employeefields.h"
#include "qel/core/onnewrecordhandler.h"
#include "qel/core/qelprepareform.h"
#include "ui/fieldvalidator.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/scriptedinteraction.h"
#include "ui/shellsurface.h"
#include "ui/storedrequests.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::TFrameField;

// ---- sex by patronymic

class SexByPatronymic : public qel_test::CardFieldSession {};

// The cases cover the feminine ending, three masculine ones, an ending that tells nothing, and a
// field already filled. " ивановна " shows that spaces and case do not matter. "Ивановна" with sex
// 1 stays at 1 although the ending would give 2, because only an empty field is written.
TEST_F(SexByPatronymic, TheEndingOfThePatronymicGivesTheSexOfAnEmptyField) {
  CardFrame(qel_test::kPersonCardFrame,
            {TFrameField{"DBEditFrame_Patronymic", "Отчество"}, TFrameField{"DBEditFrame_Sex", "КодПола"}});
  struct Case {
    const char* Patronymic;
    const char* SexBefore;  // nullptr: empty
    const char* SexAfter;   // nullptr: empty
  };
  for (const Case& c : {Case{" ивановна ", nullptr, "2"}, Case{"Петрович", nullptr, "1"}, Case{"Сергеев", nullptr, "1"},
                        Case{"ильин", nullptr, "1"}, Case{"Смит", nullptr, nullptr}, Case{"Ивановна", "1", "1"}}) {
    std::unique_ptr<ui::TDataSet> persons = OpenOn("OBJECT_PERSON", qel_test::kPersonObject);
    persons->Edit();
    // The starting value is written before the handler exists, so the handler meets it as the
    // state of the record and not as a change to react to.
    persons->FieldByName("КодПола").set_Value(c.SexBefore ? core::Variant(std::stoi(c.SexBefore))
                                                          : core::Variant::Null());
    auto card = Card(*persons, ui::rcModify);
    new qel::TFHSexByPatronymic(*card->FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Patronymic"),
                                *card->FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Sex"));
    ui::TypeEditText(*card, "DBEditFrame_Patronymic", c.Patronymic);
    ui::TField& sex = persons->FieldByName("КодПола");
    if (c.SexAfter)
      EXPECT_EQ(sex.AsString(), c.SexAfter) << c.Patronymic;
    else
      EXPECT_TRUE(sex.IsNull()) << c.Patronymic;
  }
  // The function does its own trimming and case folding, so callers may pass the text as typed. It
  // returns 0 when the ending decides nothing.
  EXPECT_EQ(qel::SexByPatronymic("  НИКОЛАЕВНА"), 2);
  EXPECT_EQ(qel::SexByPatronymic(""), 0);
}

// ---- protocol cards: subdivision by employee, site by address

class ProtocolCard : public qel_test::CardFieldSession {
 protected:
  // The base session must be up before the frame is described. The employee is set up as a choice
  // from SO_OPER by its key, while the other three are plain edit fields.
  void SetUp() override {
    CardFieldSession::SetUp();
    CardFrame(qel_test::kSuAdmFrame,
              {TFrameField{"DBEditFrame_Employee", "КодСотрудн", "SO_OPER", "КодСотрудн"},
               TFrameField{"DBEditFrame_Subdivision", "КодПодразд"}, TFrameField{"DBEditFrame_Place", "ГдеСоверш."},
               TFrameField{"DBEditFrame_Site", "АдмУчасток"}});
  }
};

// Employee 5102 belongs to subdivision 8. When an existing record is modified, a subdivision that
// is already there (5) is kept and only an empty one is filled; while a record is being inserted,
// the employee's subdivision replaces the 5 as well.
TEST_F(ProtocolCard, TheSubdivisionFollowsTheEmployeeWhileTheRecordIsEntered) {
  struct Case {
    ui::TRowCommand Command;
    const char* SubdivisionBefore;  // nullptr: empty
    std::int64_t Expected;
  };
  for (const Case& c : {Case{ui::rcModify, "5", 5}, Case{ui::rcModify, nullptr, 8}, Case{ui::rcInsert, "5", 8},
                        Case{ui::rcInsert, nullptr, 8}}) {
    std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
    if (c.Command == ui::rcInsert) protocols->Insert();
    auto card = Card(*protocols, c.Command);
    if (c.Command == ui::rcModify) protocols->Edit();
    // The text in the case only tells whether there is a value; the value written is 5 whenever it
    // is not null.
    protocols->FieldByName("КодПодразд").set_Value(c.SubdivisionBefore ? core::Variant(5) : core::Variant::Null());
    new qel::TFHSubdivByEmployee(*card, "КодСотрудн", "КодПодразд");
    card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Employee")->EnterKeyValue(core::Variant(5102));
    EXPECT_EQ(protocols->FieldByName("КодСотрудн").AsInteger(), 5102);
    EXPECT_EQ(protocols->FieldByName("КодПодразд").AsInteger(), c.Expected)
        << int(c.Command) << " " << (c.SubdivisionBefore ? c.SubdivisionBefore : "empty");
    // The edit is dropped so that the next case starts from the stored protocol again.
    protocols->Cancel();
  }
}

TEST_F(ProtocolCard, ANewRecordTakesTheCurrentEmployeesSubdivisionAtOnce) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  protocols->Insert();
  auto card = Card(*protocols, ui::rcInsert);
  // The employee is set before the handler is made, so no change of the field reaches it. It must
  // read the record when it is created to arrive at subdivision 7.
  protocols->FieldByName("КодСотрудн").set_Value(core::Variant(5101));
  new qel::TFHSubdivByEmployee(*card, "КодСотрудн", "КодПодразд");
  EXPECT_EQ(protocols->FieldByName("КодПодразд").AsInteger(), 7);
}

// Three kinds of address are used: 602 has site 77, 601 has site 0, and an empty field names no
// address. The site field closes only for the first, because there the address decides the value.
TEST_F(ProtocolCard, TheSiteOfTheAddressClosesTheSiteField) {
  {
    // An existing protocol whose address has a site: the field closes, the record is untouched.
    std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
    auto card = Card(*protocols, ui::rcView);
    card->AddHandler(std::make_unique<qel::TFHAdmSiteByAddress>(*card, "ГдеСоверш.", "АдмУчасток"));
    // Reads the record again with the handler in place, so that it judges the address without
    // anyone typing.
    protocols->Requery();
    EXPECT_FALSE(ui::GetRecordController(protocols.get())->IsFieldEnabled("АдмУчасток"));
    // Closing the field must not put the dataset into edit mode: merely viewing a protocol would
    // then leave a change to save.
    EXPECT_EQ(protocols->State(), ui::dsBrowse);
    EXPECT_EQ(protocols->FieldByName("АдмУчасток").AsInteger(), 77);
  }
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  auto card = Card(*protocols, ui::rcModify);
  ui::TDataSetRecordController& controller = *ui::GetRecordController(protocols.get());
  card->AddHandler(std::make_unique<qel::TFHAdmSiteByAddress>(*card, "ГдеСоверш.", "АдмУчасток"));
  // An address whose site is 0 opens the field and leaves the site as it was.
  ui::TypeEditText(*card, "DBEditFrame_Place", "601");
  EXPECT_TRUE(controller.IsFieldEnabled("АдмУчасток"));
  EXPECT_EQ(protocols->FieldByName("АдмУчасток").AsInteger(), 77);
  // An address that has one writes it and closes the field again.
  protocols->FieldByName("АдмУчасток").set_Value(core::Variant(3));
  ui::TypeEditText(*card, "DBEditFrame_Place", "602");
  EXPECT_FALSE(controller.IsFieldEnabled("АдмУчасток"));
  EXPECT_EQ(protocols->FieldByName("АдмУчасток").AsInteger(), 77);
  // No address: the field is open.
  ui::TypeEditText(*card, "DBEditFrame_Place", "");
  EXPECT_TRUE(controller.IsFieldEnabled("АдмУчасток"));
  core::Variant site;
  // The address has just been emptied, so the lookup reports failure and leaves the output Null
  // instead of giving a site of 0.
  EXPECT_FALSE(qel::TryFoundAdmSiteByAddress(Connection(), protocols->FieldByName("ГдеСоверш."), site));
  EXPECT_TRUE(site.IsNull());
}

// ---- employee choices

class EmployeeChoice : public ProtocolCard {
 protected:
  // The employees the card's employee choice offers now.
  std::vector<std::int64_t> Offered(ui::tCommonViewEditForm& card) {
    auto* choice = card.FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Employee");
    std::vector<std::int64_t> codes;
    // The answer must be queued before the ellipsis is clicked, because the click runs the dialog
    // to its end. The script reads the offered rows and then cancels, so asking does not change
    // the card's record.
    port_->Expect(ui::TPromptKind::ModalForm, "", ui::TScriptedAnswer::Form(ui::mrCancel, [&codes](ui::TForm& form) {
                    ui::TDataSet* rows = form.FindComponentAs<ui::TTableBrowser>("TableBrowser")->DataSet();
                    for (rows->First(); !rows->Eof(); rows->Next())
                      codes.push_back(rows->FieldByName("КодСотрудн").AsInteger());
                  }));
    choice->EllipsisClick();
    // The order of the list is not under test, so both this result and the expected codes are
    // sorted before they are compared.
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // The fixture's own employee (the signed-in user's).
  std::int64_t UserEmployee() { return qel_test::TRegionFixture{}.EmployeeCode; }
};

TEST_F(EmployeeChoice, ANewRecordIsOfferedOnlyEmployeesNotDismissed) {
  std::unique_ptr<ui::TDataSet> protocols = Open("SU_ADM");
  protocols->Insert();
  auto card = Card(*protocols, ui::rcInsert);
  auto* choice = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Employee");
  EXPECT_NE(choice->GetRequest(qel::kNotDischargedRequestName), nullptr);
  // Employee 5101 is the dismissed one and is missing here. 5102 and 5103 are still offered on the
  // day the session's clock shows.
  std::vector<std::int64_t> expected = {5102, 5103, UserEmployee()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Offered(*card), expected);
  EXPECT_EQ(port_->Problems(), "");
}

// The protocol names employee 5101, who is dismissed. With the restriction in place the choice
// could not offer the record's own employee, so such a record gets no request and the full list.
TEST_F(EmployeeChoice, ARecordThatNamesADismissedEmployeeIsOfferedAll) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  auto card = Card(*protocols, ui::rcModify);
  auto* choice = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Employee");
  EXPECT_EQ(choice->GetRequest(qel::kNotDischargedRequestName), nullptr);
  std::vector<std::int64_t> all = {5101, 5102, 5103, UserEmployee()};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(Offered(*card), all);
  // A record whose employee was empty before the edit is restricted when shown again.
  protocols->Edit();
  protocols->FieldByName("КодСотрудн").Clear();
  protocols->Post();
  // The decision is taken when a record is prepared, so the test prepares the record again after
  // the employee has been cleared and posted.
  ui::GetRecordController(protocols.get())->PrepareRecord();
  EXPECT_NE(choice->GetRequest(qel::kNotDischargedRequestName), nullptr);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(EmployeeChoice, TheStoredRequestSelectsByTheClocksDay) {
  std::unique_ptr<ui::TStoredRequest> request =
      ui::LoadStoredRequest(Connection(), qel::kNotDischargedEmployeesRequest);
  std::unique_ptr<ui::TDataSet> rows = Connection().CreateDataSet();
  rows->SetRequest(request->TakeQuery());
  rows->Open();
  std::vector<std::int64_t> codes;
  // The stored request gives the employee code as its first column, so it is read by position.
  for (; !rows->Eof(); rows->Next()) codes.push_back(rows->Fields(0).AsInteger());
  std::sort(codes.begin(), codes.end());
  std::vector<std::int64_t> expected = {5102, 5103, UserEmployee()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(codes, expected);
  // A day later the employee dismissed "tomorrow" is dismissed too.
  clock_->SetLocalNow(core::EncodeDate(2026, 3, 11) + core::EncodeTime(9, 0, 0));
  // The request is loaded again after the clock has moved, so that the new day can find its way
  // into the query.
  std::unique_ptr<ui::TStoredRequest> later = ui::LoadStoredRequest(Connection(), qel::kNotDischargedEmployeesRequest);
  std::unique_ptr<ui::TDataSet> laterRows = Connection().CreateDataSet();
  laterRows->SetRequest(later->TakeQuery());
  laterRows->Open();
  codes.clear();
  for (; !laterRows->Eof(); laterRows->Next()) codes.push_back(laterRows->Fields(0).AsInteger());
  std::sort(codes.begin(), codes.end());
  expected = {5103, UserEmployee()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(codes, expected);
}

// Employee 5103 has no post and 5102 has one. The refusal comes as an exception out of
// EnterKeyValue, before the field is written, so the record keeps 5101.
TEST_F(EmployeeChoice, AnEmployeeWithoutAPostIsRefused) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  auto card = Card(*protocols, ui::rcModify);
  qel::CardPreparationSlots().EnsureOperPostSet(*card, "DBEditFrame_Employee");
  auto* choice = card->FindComponentAs<ui::TDBObjectChoice>("DBEditFrame_Employee");
  try {
    choice->EnterKeyValue(core::Variant(5103));
    // Reached only when the choice did not throw, which is what would make the test fail.
    ADD_FAILURE() << "an employee without a post was taken";
  } catch (const ui::EAbortValidation& e) {
    EXPECT_STREQ(e.what(), "У сотрудника должно быть установлено поле \"Должность\"");
  }
  EXPECT_EQ(protocols->FieldByName("КодСотрудн").AsInteger(), 5101);
  choice->EnterKeyValue(core::Variant(5102));
  EXPECT_EQ(protocols->FieldByName("КодСотрудн").AsInteger(), 5102);
  // An unknown control name is refused at once, when the check is set up, and not at the first
  // choice.
  EXPECT_THROW(qel::CardPreparationSlots().EnsureOperPostSet(*card, "DBEditFrame_Missing"), core::EContractFailed);
}

// ---- thing, transport and article cards

class ModelCard : public qel_test::CardFieldSession {
 protected:
  void MoreRows() override {
    // Gives the thing model 11 and colouring 5, a pair that fits, so the record starts out
    // consistent.
    Exec(qel_test::UpdateSql("O_VESCH", {{"КодМоделОр", "11"}, {"Окраска", "5"}}, "КодВещи",
                             qel_test::SqlInt(qel_test::kThingObject)));
    Exec(qel_test::InsertSql("SPR057", {{"КодМодели", "1"}, {"Название", qel_test::SqlText("ВАЗ")}}));
    Exec(qel_test::InsertSql("SPR057", {{"КодМодели", "2"}, {"Название", qel_test::SqlText("ГАЗ")}}));
  }
};

// Model 11 fits colouring 5 but not 6, 12 fits 6, and 13 fits 7 but not 8. A pair that does not
// fit loses the model, not the colouring just typed.
TEST_F(ModelCard, AThingLosesAModelWhoseWeaponKindDoesNotFitTheColouring) {
  CardFrame(qel_test::kThingCardFrame,
            {TFrameField{"DBEditFrame_Colouring", "Окраска"}, TFrameField{"DBEditFrame_Model", "КодМоделОр"}});
  struct Case {
    const char* Model;
    const char* Colouring;
    const char* ModelAfter;  // nullptr: cleared
  };
  for (const Case& c : {Case{"11", "5", "11"}, Case{"11", "6", nullptr}, Case{"12", "6", "12"}, Case{"13", "7", "13"},
                        Case{"13", "8", nullptr}}) {
    std::unique_ptr<ui::TDataSet> things = OpenOn("OBJECT_THING", qel_test::kThingObject);
    auto card = Card(*things, ui::rcModify);
    // The model is typed before the colouring, so the change of the colouring is what puts the
    // pair to the test. The test makes no handler itself; the card must have got it while it was
    // being prepared.
    ui::TypeEditText(*card, "DBEditFrame_Model", c.Model);
    ui::TypeEditText(*card, "DBEditFrame_Colouring", c.Colouring);
    if (c.ModelAfter)
      EXPECT_EQ(things->FieldByName("КодМоделОр").AsString(), c.ModelAfter) << c.Model << "/" << c.Colouring;
    else
      EXPECT_TRUE(things->FieldByName("КодМоделОр").IsNull()) << c.Model << "/" << c.Colouring;
    // Drops the typed values, so that each case starts from the stored pair 11 and 5.
    things->Cancel();
  }
}

// Model 12 is found in the dictionary and writes "АКМ". Model 99 is not found, so the note keeps
// its text and is not emptied.
TEST_F(ModelCard, AChosenWeaponModelWritesItsMakeIntoTheNote) {
  CardFrame(qel_test::kThingCardFrame, {TFrameField{"DBEditFrame_Model", "КодМоделОр"}});
  std::unique_ptr<ui::TDataSet> things = OpenOn("OBJECT_THING", qel_test::kThingObject);
  auto card = Card(*things, ui::rcModify);
  ui::TypeEditText(*card, "DBEditFrame_Model", "12");
  EXPECT_EQ(things->FieldByName("Примечание").AsString(), "АКМ");
  // A model the dictionary lacks changes nothing more.
  ui::TypeEditText(*card, "DBEditFrame_Model", "99");
  EXPECT_EQ(things->FieldByName("Примечание").AsString(), "АКМ");
}

TEST_F(ModelCard, AVehicleNameKeepsItsModelInFront) {
  CardFrame(qel_test::kTransportCardFrame,
            {TFrameField{"DBEditFrame_Name", "Марка"}, TFrameField{"DBEditFrame_Model", "КодМодели"}});
  std::unique_ptr<ui::TDataSet> vehicles = OpenOn("OBJECT_TRANSPORT", qel_test::kVehicleObject);
  auto card = Card(*vehicles, ui::rcModify);
  ui::TypeEditText(*card, "DBEditFrame_Name", "седан");
  ui::TypeEditText(*card, "DBEditFrame_Model", "1");
  EXPECT_EQ(vehicles->FieldByName("Марка").AsString(), "ВАЗ седан");
  // The second model has to replace the first make and not be put in front of it, which would give
  // "ГАЗ ВАЗ седан". What the user typed after the make stays.
  ui::TypeEditText(*card, "DBEditFrame_Model", "2");
  EXPECT_EQ(vehicles->FieldByName("Марка").AsString(), "ГАЗ седан");
}

// Two datasets stand on the same table: the handler reads the article the card is on and writes
// the flag into the separate target dataset.
TEST_F(ModelCard, TheArticleGivesTheNewCodeFlag) {
  std::unique_ptr<ui::TDataSet> articles = OpenAt("S_STAT", "КодСтатьи", 21);
  std::unique_ptr<ui::TDataSet> target = OpenAt("S_STAT", "КодСтатьи", 22);
  ui::tCommonViewEditForm card(articles.get(), nullptr, ui::rcModify);
  card.AddHandler(std::make_unique<qel::TFHNewCodePrepare>(card, target.get()));
  // Standing on each article writes its flag.
  articles->Next();
  // The test never calls Edit on the target, so the handler must have started the edit itself.
  // That edit is still open at the end and has to be cancelled there.
  EXPECT_EQ(target->State(), ui::dsEdit);
  EXPECT_FALSE(target->FieldByName("НовКодекс").AsBoolean());
  articles->First();
  EXPECT_TRUE(target->FieldByName("НовКодекс").AsBoolean());
  articles->Next();
  EXPECT_FALSE(target->FieldByName("НовКодекс").AsBoolean());
  // A new article is of the new code.
  articles->Insert();
  EXPECT_TRUE(target->FieldByName("НовКодекс").AsBoolean());
  articles->Cancel();
  target->Cancel();
}

// ---- checks at save, detail refresh, the control watcher, new records

class CardSaving : public ProtocolCard {};

TEST_F(CardSaving, AnEmptyExternalFieldRefusesTheSaveWithTheFocusOnIt) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  auto card = Card(*protocols, ui::rcModify);
  auto* place = card->FindComponentAs<ui::TDBEditFrame>("DBEditFrame_Place");
  card->AddHandler(std::make_unique<qel::TFH_CheckIsExternalFieldEmptyOnSave>(*card, *place, "Укажите место"));
  protocols->Edit();
  protocols->FieldByName("ГдеСоверш.").Clear();
  try {
    // The validation is called directly, so the refusal is seen without posting the record.
    ui::GetRecordController(protocols.get())->ValidateRecord();
    ADD_FAILURE() << "an empty place passed";
  } catch (const core::EError& e) {
    EXPECT_STREQ(e.what(), "Укажите место");
  }
  // The refusal also moves the focus, so the user lands on the field that the message speaks of.
  EXPECT_EQ(card->ActiveControl(), place);
  protocols->FieldByName("ГдеСоверш.").set_Value(core::Variant(601));
  EXPECT_NO_THROW(ui::GetRecordController(protocols.get())->ValidateRecord());
}

// The address dataset is created but not opened. The joint validation must open it to have a
// record to check, and an exception from the dependent's handler must come out of the leading
// record's validation, so that the save stops.
TEST_F(CardSaving, ADependentRecordIsValidatedWithTheLeadingOne) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  std::unique_ptr<ui::TDataSet> addresses = ui::CreateDataSet(Connection(), "O_ADRESS");
  ui::TDataSetRecordController& leading = ui::CreateRecordController(*protocols);
  ui::TDataSetRecordController& dependent = ui::CreateRecordController(*addresses);
  new qel::TRCHJointValidation(leading, dependent);
  core::InstallEventHandler(&dependent, ui::evValidateRecord, core::TEventHandler([](core::TComEvent&) {
    throw ui::EAbortValidation("Адрес не заполнен");
  }));
  EXPECT_THROW(leading.ValidateRecord(), ui::EAbortValidation);
  EXPECT_TRUE(addresses->Active());  // opened to be validated
}

TEST_F(CardSaving, ADetailBrowserIsReadAgainOnlyWhenTheWatchedFieldChanged) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  ui::tCommonViewEditForm card(protocols.get(), nullptr, ui::rcModify);
  std::unique_ptr<ui::TDataSet> detail = Open("O_ADRESS");
  auto* browser = card.Root().Add(
      std::make_unique<ui::TTableBrowser>(std::move(detail), std::make_unique<ui::TBrowserGrid>("Grid")));
  // The handler finds the browser on the card by this name; a name the card does not know is
  // refused in the constructor, as the last check shows.
  browser->SetName("Browser_Addresses");
  int reads = 0;
  // Counts the openings of the detail dataset. It is installed after the first opening, so the
  // count starts at 0 and grows only when the rows are read again.
  core::InstallEventHandler(browser->DataSet(), ui::evDataSetAfterOpen,
                            core::TEventHandler([&reads](core::TComEvent&) { ++reads; }));
  auto post = [&](const char* field, int value) {
    protocols->Edit();
    protocols->FieldByName(field).set_Value(core::Variant(value));
    protocols->Post();
  };
  // Without the handler every post of the card reads the browser again.
  post("КодПодразд", 8);
  EXPECT_EQ(reads, 1);
  card.AddHandler(
      std::make_unique<qel::TFHDoNotUpdateTableBrowserIfFieldNotChanged>(card, "Browser_Addresses", "ГдеСоверш."));
  // The post changes another field than the watched "ГдеСоверш.", so the browser is left alone and
  // the count stays at 1.
  post("КодПодразд", 9);
  EXPECT_EQ(reads, 1);
  post("ГдеСоверш.", 601);
  EXPECT_EQ(reads, 2);
  // The rows read again show the new value: the next post leaves them.
  post("КодПодразд", 10);
  EXPECT_EQ(reads, 2);
  EXPECT_THROW(qel::TFHDoNotUpdateTableBrowserIfFieldNotChanged(card, "Browser_Missing", "ГдеСоверш."),
               core::EContractFailed);
}

TEST_F(CardSaving, ADatasetIsReadAgainWhenTheWatchedFieldIsEdited) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  std::unique_ptr<ui::TDataSet> employees = Open("SO_OPER");
  int reads = 0;
  core::InstallEventHandler(employees.get(), ui::evDataSetAfterOpen,
                            core::TEventHandler([&reads](core::TComEvent&) { ++reads; }));
  // This handler reacts to the write of the field itself: the count rises as soon as "КодСотрудн"
  // is set, with no post in between. The change of "КодПодразд" before it must not count.
  new qel::TRefreshDataSetOnFieldChange(*employees, *protocols, "КодСотрудн");
  protocols->Edit();
  protocols->FieldByName("КодПодразд").set_Value(core::Variant(4));
  EXPECT_EQ(reads, 0);
  protocols->FieldByName("КодСотрудн").set_Value(core::Variant(5102));
  EXPECT_EQ(reads, 1);
  protocols->Cancel();
}

TEST_F(CardSaving, TheWatcherFollowsTheFramesControllerAndControl) {
  // The watcher needs only the frame and its controller, so the card gets no dataset.
  ui::tCommonViewEditForm card(nullptr, nullptr, ui::rcModify);
  auto* frame = card.Root().Add(std::make_unique<ui::TDBEditFrame>("DBEditFrame_Place"));
  using Call = std::pair<ui::TComponent*, ui::TComponent*>;
  std::vector<Call> calls;
  core::TWBaseClass owner;
  new qel::THDBEditFrameControlWatcher(
      owner, *frame, [&calls](ui::TComponent* now, ui::TComponent* before) { calls.emplace_back(now, before); });
  EXPECT_TRUE(calls.empty());  // no controller yet
  // Gives the frame its input controller, which the watcher has been waiting for. The first
  // control reported is the frame itself, with nothing before it.
  frame->ResetControl();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Call{frame, nullptr}));
  ui::TDBEdit inner("Edit_Inner");
  frame->InputController()->SetControl(&inner);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (Call{&inner, frame}));
  // A new controller takes the frame again.
  frame->ResetControl();
  // Replacing the controller gives two calls, not one: first a null control as the old controller
  // goes, then the frame under the new one. A callback must therefore accept null at any time, not
  // only at the end.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].first, nullptr);  // the old controller went first
  EXPECT_EQ(calls[3], (Call{frame, nullptr}));
}

// The watcher ends with its owner. It then reports a null control, so a callback that keeps the
// pointer learns to let go of it. The vector is declared outside the block because it is still
// written to during that destruction.
TEST_F(CardSaving, TheWatcherReportsNoControlAtItsEnd) {
  ui::tCommonViewEditForm card(nullptr, nullptr, ui::rcModify);
  auto* frame = card.Root().Add(std::make_unique<ui::TDBEditFrame>("DBEditFrame_Place"));
  frame->ResetControl();
  std::vector<ui::TComponent*> controls;
  {
    core::TWBaseClass owner;
    new qel::THDBEditFrameControlWatcher(
        owner, *frame, [&controls](ui::TComponent* now, ui::TComponent*) { controls.push_back(now); });
  }
  EXPECT_EQ(controls, (std::vector<ui::TComponent*>{frame, nullptr}));
}

// Holds a reference to the test's counter, so the counter must exist whenever a new record can
// still be announced to the handler.
class CountNewRecords : public qel::TAFHOnNewRecord {
 public:
  CountNewRecords(ui::tCommonViewEditForm& form, int& count) : TAFHOnNewRecord(form), count_(count) {}
  void DoOnNewRecord() override { ++count_; }

 private:
  int& count_;
};

TEST_F(CardSaving, TheNewRecordHandlerRunsForTheRecordBeingInsertedAndEachNewOne) {
  std::unique_ptr<ui::TDataSet> protocols = OpenAt("SU_ADM", "КодАдмНар.", qel_test::kProtocol);
  ui::tCommonViewEditForm card(protocols.get(), nullptr, ui::rcModify);
  int count = 0;
  // Built through Create rather than directly: a base class constructor cannot reach an override
  // in the derived class, so a call of DoOnNewRecord for a record already being inserted has to
  // wait until the object is complete.
  qel::TAFHOnNewRecord::Create<CountNewRecords>(card, count);
  EXPECT_EQ(count, 0);
  protocols->Insert();
  EXPECT_EQ(count, 1);
  protocols->Cancel();
  int inserting = 0;
  protocols->Insert();
  // The insert has already begun here, so no event for a new record will come for it. The count of
  // 1 comes from the creation of the handler alone.
  qel::TAFHOnNewRecord::Create<CountNewRecords>(card, inserting);
  EXPECT_EQ(inserting, 1);
  protocols->Cancel();
}

}  // namespace
