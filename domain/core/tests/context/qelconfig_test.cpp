// The domain library's project parameters on a logged-in connection: their declaration
// and defaults, the tuner's refusal of a value of the wrong type, the XMPP password kept
// only encrypted, and the dialog "Параметры программы" with the chief of the department.
#include "qel/core/qelconfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "context/enterqelconfigrecord.h"
#include "context/regterrdeptparam.h"
#include "context/secretprojparam.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/log.h"
#include "dataschema/projparams.h"
#include "mwclient/registrations.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/components.h"
#include "ui/configrecord.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/projparams.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace {

using qel_test::InsertSql;
using qel_test::SqlInt;
using qel_test::SqlText;

// Checks the life of the project parameters: declared defaults, stored values, type checks, the
// encrypted XMPP password and the dialog that edits them. Load builds a new storage from the
// database and publishes it, the tuner or the dialog changes values, and SettingText reads the
// SETTINGS row directly, so tests can tell a default from a stored value. ShowDialog scripts the
// modal form in advance and then sends the event that opens it. The published storage and the key
// file path outlive a test, so TearDown resets both.
const char* const kKeyHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Same length as the first key but different, for the case where a value sealed under one key is
// read under the other.
const char* const kOtherKeyHex = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

class PrjParams : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    // The only rank: employee 501 has its code, while 502 has none, which gives the dialog a chief
    // without a rank.
    Exec(InsertSql("S_ZVAN", {{"КодЗвания", SqlInt(4)}, {"Название", SqlText("майор полиции")}}));
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(501)},
                               {"ФИО опера", SqlText("Петров")},
                               {"Имя", SqlText("Пётр")},
                               {"Отчество", SqlText("Петрович")},
                               {"КодЗвания", SqlInt(4)}}));
    Exec(InsertSql("SO_OPER", {{"КодСотрудн", SqlInt(502)},
                               {"ФИО опера", SqlText("Сидоров")},
                               {"Имя", SqlText("Иван")},
                               {"Отчество", SqlText("Ильич")}}));
    // Subjects of the federation: actual, a former version, and objects of lower levels.
    Exec(qel_test::AddrObjRow(kSubjectAOID, 1, 1, {}));
    Exec(qel_test::AddrObjRow(kFormerSubjectAOID, 1, 0, {{"REGIONCODE", SqlText("17")}}));
    Exec(qel_test::AddrObjRow(kOtherSubjectAOID, 1, 1, {{"REGIONCODE", SqlText("18")}}));
    Exec(qel_test::AddrObjRow(kTownAOID, 4, 1, {{"CITYCODE", SqlText("001")}}));
    Exec(qel_test::AddrObjRow(kAreaAOID, 3, 1, {{"AREACODE", SqlText("002")}}));
  }
  // The subjects' keys ascend in this order, and the choice test compares a sorted list with the
  // first and the third.
  static constexpr const char* kSubjectAOID = "aaaaaaaa-0000-4000-8000-000000000001";
  static constexpr const char* kFormerSubjectAOID = "aaaaaaaa-0000-4000-8000-000000000002";
  static constexpr const char* kOtherSubjectAOID = "aaaaaaaa-0000-4000-8000-000000000003";
  static constexpr const char* kTownAOID = "aaaaaaaa-0000-4000-8000-000000000004";
  static constexpr const char* kAreaAOID = "aaaaaaaa-0000-4000-8000-000000000005";
  void TearDown() override {
    dataschema::SetPublicProjParams(nullptr);
    qel::SetProjParamsKeyFile("");
    QelSession::TearDown();
  }

  // Each call reads the database anew. Load()->Get therefore shows what was really stored, while a
  // storage kept from an earlier call shows the values in memory.
  std::shared_ptr<dataschema::TProjParamsStorage> Load() {
    auto storage = ui::LoadProjParams(Connection());
    dataschema::SetPublicProjParams(storage);
    return storage;
  }
  std::string SettingText(const std::string& key) {
    // Bypasses the library, so an encrypted value comes back as the stored text. The tests take an
    // empty result to mean that nothing was stored.
    return Scalar("SELECT \"" + qel_test::NativeField("SETTINGS", "ЗначТекст") + "\" FROM \"" +
                  qel_test::NativeTable("SETTINGS") + "\" WHERE \"" + qel_test::NativeField("SETTINGS", "КлючНастр") +
                  "\" = " + SqlText(key));
  }
  std::string WriteKey(const std::string& name, const std::string& hex, mode_t mode = 0600) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream closes here, before the permissions are set. The text ends with a line
    // break, which the key reader has to accept.
    std::ofstream(path) << hex << "\n";
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Shows the dialog through the event; fill edits its record before the answer.
  // A warning the dialog's close shows comes after the form.
  bool ShowDialog(int answer, std::function<void(ui::TDataSet&)> fill, bool* handled = nullptr,
                  const std::string& warning = "") {
    // Prompts are scripted before the event because the dialog runs inside SendEvent. fill is
    // captured by value, and the expectations stand in the order the prompts appear.
    port_->Expect(ui::TPromptKind::ModalForm, qel::SProgramParametersCaption,
                  ui::TScriptedAnswer::Form(answer, [fill](ui::TForm& form) {
                    fill(*form.FindComponentAs<ui::TDataSetComponent>("PrjParamDS")->DataSet());
                  }));
    if (!warning.empty()) port_->Expect(ui::TPromptKind::MessageBox, warning, ui::TScriptedAnswer::Button(ui::mrOk));
    mwclient::TProgramParametersEventData data{&Connection(), nullptr, false};
    const bool wasHandled = core::SendEvent(nullptr, qel::evShowPrjParamsForm, &data);
    if (handled) *handled = wasHandled;
    // Two different answers: handled tells whether anyone took the event, the return value whether
    // the dialog was accepted. A cancelled or refused dialog returns false.
    return data.Result;
  }
};

TEST_F(PrjParams, FreshDatabaseReadsTheDeclaredDefaults) {
  auto storage = Load();
  // Times are stored as a fraction of a day, so the defaults are compared with encoded times of
  // day.
  EXPECT_EQ(storage->Get("ДежСутки").AsDateTime(), core::EncodeTime(6, 0, 0));
  EXPECT_EQ(storage->Get("ПродлРеш.").AsInteger(), 30);
  for (const char* width : {"Фаб.Событ.", "ДопФабСоб.", "Кр.ФабСоб."}) EXPECT_EQ(storage->Get(width).AsInteger(), 76);
  EXPECT_EQ(storage->Get("НочВремяДо").AsDateTime(), core::EncodeTime(8, 0, 0));
  EXPECT_EQ(storage->Get("DBF КУП-ов").AsString(), "KUP");
  EXPECT_EQ(storage->Get("XMPPPort02").AsInteger(), 5222);
  EXPECT_TRUE(storage->Get("НовыйКОАП").AsBoolean());
  EXPECT_FALSE(storage->Get("РаботаВ02").AsBoolean());
  EXPECT_EQ(storage->Get("Назв.ГУВД").AsString(), "");  // no installation defaults set
  EXPECT_EQ(storage->Get("НазвРегРод").AsString(), "Республики Ормистан");

  const dataschema::TProjParameter& lower = storage->Get(dataschema::kProjParamLowerCaseLetters);
  EXPECT_EQ(lower.SourceLocation(), "STATION");
  // Checks the declared default itself, not the current value, which for this parameter comes from
  // the station.
  EXPECT_TRUE(lower.DefaultValue().AsBool());
}

TEST_F(PrjParams, DeclarationOrderFlagsAndTemplates) {
  auto storage = Load();
  const std::vector<dataschema::TProjParameter*> params = storage->Params();
  // The order matters as well as the count: index 0 is the framework's, 1 to 74 are the library's
  // and 75 is the region's department. 1 + 74 + 1 = 76.
  ASSERT_EQ(params.size(), 76u);  // the framework's own, 74 of the library, the region's department
  EXPECT_EQ(params[0]->Key(), dataschema::kProjParamLowerCaseLetters);
  EXPECT_EQ(params[1]->Key(), "Назв.ГУВД");
  EXPECT_EQ(params[29]->Key(), "XMPPPass02");
  EXPECT_EQ(params[74]->Key(), "КодОВД");
  EXPECT_NE(dynamic_cast<qel::TRegionTerrDepartParam*>(params[75]), nullptr);

  const dataschema::TProjParameter& chief = storage->Get("СотрНачРОВД");
  // The chief is kept out of the grid and has no editor there, yet accepts input; the template
  // ties the value to an employee's code in SO_OPER.
  EXPECT_FALSE(chief.InGrid());
  EXPECT_FALSE(chief.HasValueEditor());
  EXPECT_TRUE(chief.CanInput());
  EXPECT_EQ(chief.TemplateTable(), "SO_OPER");
  EXPECT_EQ(chief.TemplateField(), "КодСотрудн");
  // The reverse of the chief: shown in the grid but closed to input and editing. Six parts of two
  // digits make a code of twelve digits.
  const dataschema::TProjParameter& organ = storage->Get("КодОМ");
  EXPECT_EQ(organ.TypeName(), "CODE");
  EXPECT_EQ(organ.CodeParts(), 6);
  EXPECT_EQ(organ.CodePartWidth(), 2);
  EXPECT_FALSE(organ.CanInput());
  EXPECT_FALSE(organ.CanEdit());
  EXPECT_TRUE(organ.InGrid());
  EXPECT_FALSE(storage->Get("88PEXKB0G").InGrid());
  EXPECT_EQ(storage->Get("XMPPSrv02").Caption(), "");
}

TEST_F(PrjParams, RegionalMinistryDefaultsComeFromTheInstallationsSetting) {
  Exec(qel_test::SettingSql(qel::kSettingRegionalMinistry, R"({"name": "МВД по Республике Ормистан",
      "address": "г. Ормистан, ул. Центральная, 1", "head_name": "А. Б. Начальников",
      "head_rank": "генерал-лейтенант полиции", "head_position": "министр"})"));
  // Pairs each parameter with the JSON member that supplies its default.
  const struct {
    const char* key;
    const char* expected;
  } cases[] = {{"Назв.ГУВД", "МВД по Республике Ормистан"},
               {"Адрес ГУВД", "г. Ормистан, ул. Центральная, 1"},
               {"Нач. ГУВД", "А. Б. Начальников"},
               {"ЗвНачГУВД", "генерал-лейтенант полиции"},
               {"ДолНачГУВД", "министр"}};
  auto storage = Load();
  for (const auto& c : cases) {
    EXPECT_EQ(storage->Get(c.key).AsString(), c.expected) << c.key;
    // The default itself carries the text, not just the current value. With nothing stored, a
    // later change of the setting reaches the parameter at the next load.
    EXPECT_EQ(storage->Get(c.key).DefaultValue().AsString(), c.expected) << c.key;
    EXPECT_EQ(SettingText(c.key), "") << c.key << ": a default, nothing stored";
  }
  EXPECT_EQ(storage->Get("НачИЦ ГУВД").AsString(), "");  // not the ministry's

  // A value stored for the parameter wins over the installation's default; members left
  // out, or an empty setting, give empty defaults.
  storage->Tuner().StoreValue("Назв.ГУВД", core::Variant("ГУ МВД по области"));
  // Replaces the whole object by one with only the address, so the other members are now left out.
  Exec(qel_test::UpdateSql("SETTINGS", {{"ЗначТекст", SqlText(R"({"address": "ул. Новая, 2"})")}}, "КлючНастр",
                           SqlText(qel::kSettingRegionalMinistry)));
  storage = Load();
  // The stored value wins although the setting no longer has a name; the address follows the new
  // setting, and the head's name falls back to empty.
  EXPECT_EQ(storage->Get("Назв.ГУВД").AsString(), "ГУ МВД по области");
  EXPECT_EQ(storage->Get("Адрес ГУВД").AsString(), "ул. Новая, 2");
  EXPECT_EQ(storage->Get("Нач. ГУВД").AsString(), "");
  Exec(qel_test::UpdateSql("SETTINGS", {{"ЗначТекст", SqlText("")}}, "КлючНастр",
                           SqlText(qel::kSettingRegionalMinistry)));
  EXPECT_EQ(Load()->Get("Адрес ГУВД").AsString(), "");
}

TEST_F(PrjParams, MalformedRegionalMinistrySettingIsRefusedNamingIt) {
  // Creates the row that the updates in the loop rewrite; without it they would change nothing.
  Exec(qel_test::SettingSql(qel::kSettingRegionalMinistry, "{}"));
  // Plain text, an array and an unclosed object all count as "not an object". A misspelled member,
  // a number and a null are refused one by one with the member's name.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"МВД по Республике Ормистан", "ожидается объект JSON"},
      {R"(["МВД", "адрес"])", "ожидается объект JSON"},
      {R"({"name": "МВД")", "ожидается объект JSON"},
      {R"({"nmae": "МВД"})", "неизвестный элемент \"nmae\""},
      {R"({"name": "МВД", "head_rank": 5})", "элемент \"head_rank\" должен быть текстом"},
      {R"({"address": null})", "элемент \"address\" должен быть текстом"},
  };
  for (const auto& c : cases) {
    Exec(qel_test::UpdateSql("SETTINGS", {{"ЗначТекст", SqlText(c.text)}}, "КлючНастр",
                             SqlText(qel::kSettingRegionalMinistry)));
    try {
      // The bad setting stops the whole load, not just the parameters it would supply.
      Load();
      ADD_FAILURE() << c.text << ": no error";
    } catch (const dataschema::EProjParamError& e) {
      const std::string message = e.what();
      // Searching backwards from position 0 can match only at the start, so this checks that the
      // message begins with the setting's name.
      EXPECT_EQ(message.rfind("Настройка \"nax.regional_ministry\" задана неверно: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST_F(PrjParams, ValueOfTheWrongTypeIsRefusedAndChangesNothing) {
  auto storage = Load();
  // Words offered to a whole number, a time of day and a yes/no parameter.
  const struct {
    const char* key;
    core::Variant value;
  } cases[] = {{"ПродлРеш.", core::Variant("тридцать")},
               {"ДежСутки", core::Variant("утро")},
               {"ПрекрСвязи", core::Variant("может быть")}};
  for (const auto& c : cases) {
    // Kept as debug text, so the value after the refusal can be compared whatever its type.
    const std::string before = storage->Get(c.key).get_Value().DebugString();
    try {
      storage->Tuner().StoreValue(c.key, c.value);
      ADD_FAILURE() << c.key << " took " << c.value.DebugString();
    } catch (const dataschema::EProjParamError& e) {
      EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
    }
    // A refusal must leave both sides alone: the value in memory here and the database row on the
    // next line.
    EXPECT_EQ(storage->Get(c.key).get_Value().DebugString(), before);
    EXPECT_EQ(SettingText(c.key), "") << c.key;
  }
  storage->Tuner().StoreValue("ПродлРеш.", core::Variant(45));
  // Read through a new load, so the 45 comes from the database and not from the tuned storage.
  EXPECT_EQ(Load()->Get("ПродлРеш.").AsInteger(), 45);
}

TEST_F(PrjParams, XMPPPasswordIsStoredOnlyEncrypted) {
  qel::SetProjParamsKeyFile(WriteKey("projparams.key", kKeyHex));
  auto storage = Load();
  // Latin and Cyrillic letters together, so the round trip covers multi-byte text.
  storage->Tuner().StoreValue(qel::kProjParamXMPPPassword, core::Variant("s3cret-пароль"));
  const std::string first = SettingText(qel::kProjParamXMPPPassword);
  // The prefix marks a sealed value. The next check looks for the Latin part of the password,
  // which must not show in the stored text.
  EXPECT_EQ(first.rfind("gcm1:", 0), 0u) << first;
  EXPECT_EQ(first.find("s3cret"), std::string::npos);
  // A separate load has to decrypt the stored text, so the value is not taken from memory.
  EXPECT_EQ(Load()->Get(qel::kProjParamXMPPPassword).AsString(), "s3cret-пароль");

  // A fresh nonce each time: the same password never gives the same text.
  Load()->Tuner().StoreValue(qel::kProjParamXMPPPassword, core::Variant("s3cret-пароль"));
  EXPECT_NE(SettingText(qel::kProjParamXMPPPassword), first);
}

TEST_F(PrjParams, XMPPPasswordWriteWithoutAUsableKeyIsRefused) {
  // A path without a file, a proper key with mode 0644 where WriteKey otherwise sets 0600, and a
  // text of 4 digits where the real key has 64.
  const struct {
    const char* what;
    std::string keyFile;
  } cases[] = {
      {"missing", dir_ + "/absent.key"},
      {"readable by others", WriteKey("open.key", kKeyHex, 0644)},
      {"not a key", WriteKey("short.key", "0011")},
  };
  for (const auto& c : cases) {
    qel::SetProjParamsKeyFile(c.keyFile);
    // Loading works without a usable key as long as no password is stored; only the write needs
    // it.
    auto storage = Load();
    try {
      storage->Tuner().StoreValue(qel::kProjParamXMPPPassword, core::Variant("s3cret"));
      ADD_FAILURE() << c.what;
    } catch (const dataschema::EProjParamError& e) {
      EXPECT_NE(std::string(e.what()).find(qel::kProjParamXMPPPassword), std::string::npos) << e.what();
      // The message names both the parameter and the key file, so an administrator can see which
      // file to correct.
      EXPECT_NE(std::string(e.what()).find(c.keyFile), std::string::npos) << e.what();
    }
    // The refusal must not fall back to storing the text unencrypted.
    EXPECT_EQ(SettingText(qel::kProjParamXMPPPassword), "") << c.what;
  }
}

TEST_F(PrjParams, XMPPPasswordThatDoesNotDecryptReadsEmptyAndIsNotLogged) {
  qel::SetProjParamsKeyFile(WriteKey("projparams.key", kKeyHex));
  Load()->Tuner().StoreValue(qel::kProjParamXMPPPassword, core::Variant("s3cret"));
  // The sealed text is kept so the test can alter it later.
  const std::string sealed = SettingText(qel::kProjParamXMPPPassword);
  std::string log;
  // The sink writes into a local string, so the previous one has to be put back before that string
  // goes out of scope.
  core::LogSink previous = core::SetLogSink([&log](const std::string& line) { log += line + "\n"; });

  qel::SetProjParamsKeyFile(WriteKey("other.key", kOtherKeyHex));  // another installation's key
  auto storage = Load();
  // A password sealed under the other key reads as empty; the load itself does not fail.
  EXPECT_EQ(storage->Get(qel::kProjParamXMPPPassword).AsString(), "");
  EXPECT_EQ(storage->Get("ПродлРеш.").AsInteger(), 30);  // the other parameters still load

  // Altered text under the right key, and a password some older version left in the clear.
  qel::SetProjParamsKeyFile(WriteKey("projparams.key", kKeyHex));
  std::string altered = sealed;
  // The prefix "gcm1:" takes positions 0 to 4, so position 10 lies in the sealed part. Choosing
  // between A and B guarantees that the character really changes.
  altered[10] = altered[10] == 'A' ? 'B' : 'A';
  for (const std::string& text : {altered, std::string("s3cret")}) {
    // Written by SQL because the tuner would encrypt the text on its way to the table.
    Exec("UPDATE \"" + qel_test::NativeTable("SETTINGS") + "\" SET \"" +
         qel_test::NativeField("SETTINGS", "ЗначТекст") + "\" = " + SqlText(text) + " WHERE \"" +
         qel_test::NativeField("SETTINGS", "КлючНастр") + "\" = " + SqlText(qel::kProjParamXMPPPassword));
    EXPECT_EQ(Load()->Get(qel::kProjParamXMPPPassword).AsString(), "");
  }
  core::SetLogSink(previous);
  // The log has to say which parameter failed, but must never contain the password, even when it
  // was found in the clear.
  EXPECT_NE(log.find(qel::kProjParamXMPPPassword), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(PrjParams, DialogAnswersOkAndStoresWhatChanged) {
  auto storage = Load();
  bool handled = false;
  EXPECT_TRUE(ShowDialog(
      ui::mrOk, [](ui::TDataSet& record) { record.FieldByName("ПродлРеш.").set_Value(core::Variant(60)); }, &handled));
  EXPECT_TRUE(handled);
  EXPECT_EQ(port_->Problems(), "");
  // Read from the storage loaded before the dialog: accepting it updates the published storage in
  // place, with no new load.
  EXPECT_EQ(storage->Get("ПродлРеш.").AsInteger(), 60);
  EXPECT_EQ(SettingText("ПродлРеш."), "60");
  EXPECT_EQ(SettingText("ДежСутки"), "");  // unchanged values are not written

  // The cancelled 90 is dropped, so the 60 accepted before stays.
  EXPECT_FALSE(ShowDialog(ui::mrCancel,
                          [](ui::TDataSet& record) { record.FieldByName("ПродлРеш.").set_Value(core::Variant(90)); }));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(storage->Get("ПродлРеш.").AsInteger(), 60);
}

TEST_F(PrjParams, ChoosingTheChiefFillsNameAndRank) {
  // The name is joined as surname, first name and patronymic. 502 has no rank code, so the rank
  // must come out empty.
  const struct {
    int employee;
    const char* name;
    const char* rank;
  } cases[] = {{501, "Петров Пётр Петрович", "майор полиции"}, {502, "Сидоров Иван Ильич", ""}};
  for (const auto& c : cases) {
    auto storage = Load();
    // An earlier rank is stored first, so for 502 the empty result shows that the old text was
    // removed and not merely never set.
    storage->Tuner().StoreValue("ЗваниеНач.", core::Variant("прежнее звание"));
    EXPECT_TRUE(ShowDialog(ui::mrOk, [&](ui::TDataSet& record) {
      // The record is already being edited when the form appears, so the callback can set fields
      // at once.
      EXPECT_EQ(record.State(), ui::dsEdit);
      // Only the employee is set; the name and the rank must follow from that one change.
      record.FieldByName(qel::kChiefEmployeeParam).set_Value(core::Variant(c.employee));
    }));
    EXPECT_EQ(port_->Problems(), "");
    EXPECT_EQ(storage->Get(qel::kChiefEmployeeParam).AsInteger(), c.employee);
    EXPECT_EQ(storage->Get(qel::kChiefNameParam).AsString(), c.name);
    EXPECT_EQ(storage->Get(qel::kChiefRankParam).AsString(), c.rank);
    // Takes the chief away again, so the second pass also starts without one.
    storage->Tuner().StoreValue(qel::kChiefEmployeeParam, core::Variant(0));
  }
}

TEST_F(PrjParams, ClearingTheChiefTouchesNeitherNameNorRank) {
  auto storage = Load();
  EXPECT_TRUE(ShowDialog(ui::mrOk, [](ui::TDataSet& record) {
    ui::TField& chief = record.FieldByName(qel::kChiefEmployeeParam);
    // Fills the name and the rank from the employee; the next line then clears only the employee.
    chief.set_Value(core::Variant(501));
    chief.Clear();  // no chief when the dialog opened: the field may be left empty
    const ui::TDataSetRecordController* controller = ui::GetRecordController(&record);
    // Ends only this callback if it fails; the test itself goes on.
    ASSERT_NE(controller, nullptr);
    // The name and the rank stay closed to input with the chief cleared, although both still hold
    // text.
    EXPECT_FALSE(controller->IsFieldEnabled(qel::kChiefNameParam));
    EXPECT_FALSE(controller->IsFieldEnabled(qel::kChiefRankParam));
    EXPECT_FALSE(controller->IsFieldRequiredByAlg(qel::kChiefEmployeeParam));
  }));
  EXPECT_EQ(port_->Problems(), "");
  // The cleared field is stored as 0, while the texts filled in before it was cleared remain.
  EXPECT_EQ(storage->Get(qel::kChiefEmployeeParam).AsInteger(), 0);
  EXPECT_EQ(storage->Get(qel::kChiefNameParam).AsString(), "Петров Пётр Петрович");
  EXPECT_EQ(storage->Get(qel::kChiefRankParam).AsString(), "майор полиции");
}

TEST_F(PrjParams, ChiefSetBeforeTheDialogCannotBeCleared) {
  auto storage = Load();
  // Set before the dialog opens, which is what makes the field compulsory there; in the test above
  // it was empty at that moment and could be left so.
  storage->Tuner().StoreValue(qel::kChiefEmployeeParam, core::Variant(501));
  storage->Tuner().StoreValue(qel::kChiefNameParam, core::Variant("Петров Пётр Петрович"));
  EXPECT_FALSE(ShowDialog(
      ui::mrOk,
      [](ui::TDataSet& record) {
        record.FieldByName(qel::kChiefEmployeeParam).Clear();
        // A valid change made beside the refused one, to show that the record is stored as a whole
        // or not at all.
        record.FieldByName("ПродлРеш.").set_Value(core::Variant(61));
      },
      nullptr, "Поле \"Начальник\" должно быть заполнено."));
  EXPECT_EQ(port_->Problems(), "");
  EXPECT_EQ(storage->Get(qel::kChiefEmployeeParam).AsInteger(), 501);
  EXPECT_EQ(storage->Get("ПродлРеш.").AsInteger(), 30);  // nothing of the refused record is stored
}

// The subject's choice on the dialog offers the actual subjects only, and the chosen one's
// key is what "Субъект" stores.
TEST_F(PrjParams, SubjectChoiceOffersActualSubjectsAndStoresTheChosenKey) {
  auto storage = Load();
  const std::string caption = "При добавлении записи ограничивать населённые пункты субъектом Российской Федерации";
  std::vector<std::string> offered;
  std::string chosenInRecord;
  // The two forms are nested: the callback of the first clicks the ellipsis, which opens the
  // second, so the second expectation is used up while the first callback is still running.
  port_->Expect(ui::TPromptKind::ModalForm, qel::SProgramParametersCaption,
                ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& form) {
                  ui::TDBObjectChoice* subject = nullptr;
                  for (ui::TEditFrame* edit : form.EditFrames())
                    if (edit->FieldName == "Субъект") subject = dynamic_cast<ui::TDBObjectChoice*>(edit);
                  ASSERT_NE(subject, nullptr);
                  EXPECT_TRUE(subject->EllipsisClick());
                  ui::TDataSet& record = *form.FindComponentAs<ui::TDataSetComponent>("PrjParamDS")->DataSet();
                  // Read right after the choice and before the dialog closes, so it shows the key
                  // reaching the record and not only the storage.
                  chosenInRecord = record.FieldByName("Субъект").AsString();
                }));
  port_->Expect(ui::TPromptKind::ModalForm, caption, ui::TScriptedAnswer::Form(ui::mrOk, [&](ui::TForm& browserForm) {
                  auto* browser = browserForm.FindComponentAs<ui::TTableBrowser>("TableBrowser");
                  ASSERT_NE(browser, nullptr);
                  ui::TDataSet& rows = *browser->DataSet();
                  // Walks all the rows offered before one is chosen, because the browser's current
                  // row on closing is the choice.
                  for (rows.First(); !rows.Eof(); rows.Next()) offered.push_back(rows.FieldByName("AOID").AsString());
                  // Stand on the subject to choose.
                  for (rows.First(); !rows.Eof(); rows.Next())
                    if (rows.FieldByName("AOID").AsString() == kOtherSubjectAOID) break;
                }));
  // Sent directly, because ShowDialog scripts only one form.
  mwclient::TProgramParametersEventData data{&Connection(), nullptr, false};
  EXPECT_TRUE(core::SendEvent(nullptr, qel::evShowPrjParamsForm, &data));
  EXPECT_TRUE(data.Result);
  EXPECT_EQ(port_->Problems(), "");
  std::sort(offered.begin(), offered.end());
  // Of the five address objects only two remain: the former version is not actual, and the town
  // and the area are not subjects.
  EXPECT_EQ(offered, (std::vector<std::string>{kSubjectAOID, kOtherSubjectAOID}));
  EXPECT_EQ(chosenInRecord, kOtherSubjectAOID);
  // The same key must be in the published storage and, on the next line, in the database.
  EXPECT_EQ(storage->Get("Субъект").AsString(), kOtherSubjectAOID);
  EXPECT_EQ(SettingText("Субъект"), kOtherSubjectAOID);
}

// The restriction is the subject's own: the dialog's other choices offer their whole tables.
TEST_F(PrjParams, SubjectRestrictionLeavesTheOtherChoicesAlone) {
  ui::TForm form;
  ASSERT_TRUE(ui::LoadFrameResource(qel::kQelPrjParamsFrame, form.Root()));
  // The frame is loaded here without the dialog, so the restriction has to be applied by hand.
  qel::RestrictSubjectChoice(form);
  // A choice counts as restricted when it carries at least one request; exactly one is expected.
  std::vector<std::string> restricted;
  for (ui::TEditFrame* edit : form.EditFrames())
    if (auto* choice = dynamic_cast<ui::TDBObjectChoice*>(edit); choice && !choice->Requests().empty())
      restricted.push_back(choice->FieldName);
  EXPECT_EQ(restricted, std::vector<std::string>{"Субъект"});
}

// The dialog's frame: its pages in order, every control bound to a declared parameter,
// and no control for the password.
TEST_F(PrjParams, DialogFrameShowsItsPagesAndDeclaredParametersOnly) {
  auto storage = Load();
  ui::TForm form;
  ASSERT_TRUE(ui::LoadFrameResource(qel::kQelPrjParamsFrame, form.Root()));
  std::vector<std::string> pages;
  // Direct children only, so a captioned panel inside a page is not taken for a page.
  for (ui::TComponent* child : form.Root().Children())
    if (auto* page = dynamic_cast<ui::TCaptionedPanel*>(child)) pages.push_back(page->Caption);
  EXPECT_EQ(pages, (std::vector<std::string>{"Основные", "Системные настройки", "Руководство", "Регион", "Тел. трафик",
                                             "Настройки линий службы"}));
  std::vector<std::string> keys;
  // A std::function, since the lambda has to call itself; it captures itself by reference and is
  // used only in this test.
  std::function<void(ui::TComponent&)> walk = [&](ui::TComponent& component) {
    // Edit frames and check boxes keep their parameter's key in different fields, so both kinds
    // are collected.
    if (auto* edit = dynamic_cast<ui::TEditFrame*>(&component)) keys.push_back(edit->FieldName);
    if (auto* check = dynamic_cast<ui::TDBCheckBox*>(&component)) keys.push_back(check->DataField);
    for (ui::TComponent* child : component.Children()) walk(*child);
  };
  walk(form.Root());
  // The count also protects the loop below, which would pass without checking anything if the walk
  // found no controls.
  EXPECT_EQ(keys.size(), 57u);
  for (const std::string& key : keys) EXPECT_NE(storage->Find(key), nullptr) << key;
  EXPECT_EQ(std::count(keys.begin(), keys.end(), qel::kProjParamXMPPPassword), 0);
  ui::TDBObjectChoice* chief = nullptr;
  for (ui::TEditFrame* edit : form.EditFrames())
    if (edit->FieldName == qel::kChiefEmployeeParam) chief = dynamic_cast<ui::TDBObjectChoice*>(edit);
  ASSERT_NE(chief, nullptr);
  EXPECT_EQ(chief->Caption, "Начальник");
  // The table the chief is chosen from must agree with the template table in the parameter's
  // declaration.
  EXPECT_EQ(chief->TableName, "SO_OPER");
}

}  // namespace
