// Project parameters: declaration through the tuner on "909W0JUOX", defaults, typed
// reads, sources by location, and the configuration defaults that read through them.
#include "dataschema/projparams.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "core/events.h"
#include "dataschema/configdefaults.h"

namespace dataschema {
namespace {

// Installs a "909W0JUOX" handler for the test's life.
class TDeclarations {
 public:
  // Takes a copy of declare into the handler, so a temporary lambda passed by a test stays usable
  // until the object is destroyed.
  explicit TDeclarations(std::function<void(TProjParamsTuner&)> declare)
      : handler_([declare](core::TComEvent& e) {
          // The event's data is the storage being built. The tuner made from it is a named local
          // because declare takes a non-const reference.
          TProjParamsTuner tuner = e.DataAs<TProjParamsStorage>()->Tuner();
          declare(tuner);
        }) {
    core::InstallAppEventHandler(evRegisterPrjParams, handler_);
  }
  // Removal passes the same handler_ member that was installed. Without it, a later test's
  // CreateProjParamsStorage would run these declarations too, and repeated keys are errors.
  ~TDeclarations() { core::RemoveAppEventHandler(evRegisterPrjParams, handler_); }

 private:
  core::TEventHandler handler_;
};

// A source kept in memory, as a workstation's store would be.
class TMemorySource : public IProjParamSource {
 public:
  bool TryReadValue(const TProjParameter& param, core::Variant& value) override {
    // The map compares keys byte for byte, unlike the storage's lookups, which ignore letter case.
    // Tests must therefore seed values under the exact spelling used in the declaration.
    auto it = values.find(param.Key());
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  void WriteValue(const TProjParameter& param, const core::Variant& value) override { values[param.Key()] = value; }
  // Open to the tests, which seed stored values here before LoadValues and look here afterwards to
  // see what StoreValue wrote.
  std::map<std::string, core::Variant> values;
};

// One parameter per value type the tests read: BOOLEAN, TIME, BYTE, STRING, CODE and INTEGER.
// Several tests rely on these exact keys, defaults and order, so a change here needs their
// expectations changed as well.
void DeclareSome(TProjParamsTuner& tuner) {
  // Find rather than Declare, because this parameter is already in the storage when the event
  // arrives and a second declaration would throw. Its own default is false, so a true read later
  // proves that this line ran.
  tuner.Find(kProjParamLowerCaseLetters).set_SourceLocation("STATION").set_Default(true);
  tuner.Declare("ДежСутки", "Начало дежурных суток", "TIME", 8)
      .set_Default(core::Variant::FromDateTime(core::EncodeTime(6, 0, 0)));
  tuner.Declare("Фаб.Событ.", "Ширина ввода фабулы события", "BYTE", 2).set_Default(76).set_InGrid(false);
  tuner.Declare("НовыйКОАП", "Адмпрот:не выбирать статьи КоАП, утратившие силу", "BOOLEAN", 3).set_Default(true);
  tuner.Declare("Назв.ОВД", "Название ОВД", "STRING", 45).set_Default("");
  // No default is given, so the parameter reads as a null code. The first argument of
  // set_CodeLayout is what CodeParts answers later, 6.
  tuner.Declare("КодОМ", "", "CODE", 17).set_CodeLayout(6, 2).set_CanInput(false).set_CanEdit(false);
  tuner.Declare("СотрНачРОВД", "Начальник", "INTEGER", 11)
      .set_Default(0)
      .set_InGrid(false)
      .set_HasValueEditor(false)
      .set_Template("SO_OPER", "КодСотрудн");
}

// Resets the process-wide state these tests touch. The public storage and the process defaults
// outlive a test body, so a value left by one test would otherwise shadow a declared default in
// the next.
class ProjParams : public ::testing::Test {
 protected:
  void TearDown() override {
    SetPublicProjParams(nullptr);
    ProcessConfigDefaults().ClearAll();
  }
};

TEST_F(ProjParams, DeclaredParametersReadTheirDefaultsInDeclarationOrder) {
  // Must come before CreateProjParamsStorage: the handlers run while the storage is being created,
  // so one installed later would declare nothing in it.
  TDeclarations declarations(DeclareSome);
  auto storage = CreateProjParamsStorage();
  std::vector<std::string> keys;
  for (TProjParameter* p : storage->Params()) keys.push_back(p->Key());
  // The framework's own parameter comes first since it exists before any handler runs; the rest
  // follow in the order DeclareSome declares them.
  EXPECT_EQ(keys, (std::vector<std::string>{"СтрочБуквы", "ДежСутки", "Фаб.Событ.", "НовыйКОАП", "Назв.ОВД", "КодОМ",
                                            "СотрНачРОВД"}));
  storage->LoadValues();  // no sources: every parameter keeps its default
  EXPECT_TRUE(storage->Get("СтрочБуквы").AsBoolean());
  EXPECT_EQ(storage->Get("СтрочБуквы").SourceLocation(), "STATION");
  // A time is held as a fraction of a day: 06:00 is 6 / 24 = 0.25, which a double holds exactly.
  EXPECT_DOUBLE_EQ(storage->Get("ДежСутки").AsDateTime(), 0.25);
  // Asked for in lower case although declared as "Фаб.Событ."; lookup ignores letter case for
  // Cyrillic keys too.
  EXPECT_EQ(storage->Get("фаб.событ.").AsInteger(), 76);
  EXPECT_TRUE(storage->Get("НовыйКОАП").AsBoolean());
  EXPECT_EQ(storage->Get("Назв.ОВД").AsString(), "");
  EXPECT_TRUE(storage->Get("КодОМ").AsCode().IsNull());
  const TProjParameter& chief = storage->Get("СотрНачРОВД");
  EXPECT_FALSE(chief.InGrid());
  EXPECT_FALSE(chief.HasValueEditor());
  // DeclareSome turns off the grid and the value editor for this parameter but does not touch
  // CanEdit, so this checks that the flags are independent and that CanEdit starts as true.
  EXPECT_TRUE(chief.CanEdit());
  EXPECT_EQ(chief.TemplateTable(), "SO_OPER");
  EXPECT_EQ(storage->Get("КодОМ").CodeParts(), 6);
  EXPECT_FALSE(storage->Get("КодОМ").CanInput());
}

TEST_F(ProjParams, TheFrameworkParameterExistsBeforeTheEventAndWithoutHandlers) {
  auto storage = CreateProjParamsStorage();
  // With no handler installed the list holds just the framework's parameter, and it reads false,
  // the value it has before DeclareSome changes it.
  ASSERT_EQ(storage->Params().size(), 1u);
  EXPECT_EQ(storage->Get(kProjParamLowerCaseLetters).TypeName(), "BOOLEAN");
  EXPECT_FALSE(storage->Get(kProjParamLowerCaseLetters).AsBoolean());
}

TEST_F(ProjParams, DeclarationErrorsNameTheKey) {
  struct Case {
    const char* what;
    std::function<void(TProjParamsTuner&)> declare;
    const char* message;
  };
  // The message quotes the key as the failing call spelled it. In the first case "ПродлРеш." is
  // declared and then "продлреш.", and the error carries the second spelling. The last case fails
  // because 300 is above 255, the largest BYTE.
  const Case cases[] = {
      {"second declaration",
       [](TProjParamsTuner& t) {
         t.Declare("ПродлРеш.", "", "INTEGER", 5);
         t.Declare("продлреш.", "", "INTEGER", 5);
       },
       "Параметр \"продлреш.\" уже объявлен"},
      {"inserted twice",
       [](TProjParamsTuner& t) { t.Insert(std::make_unique<TProjParameter>("СтрочБуквы", "", "BOOLEAN", 3)); },
       "Параметр \"СтрочБуквы\" уже объявлен"},
      {"never declared", [](TProjParamsTuner& t) { t.Find("НетТакого"); }, "Параметр \"НетТакого\" не объявлен"},
      {"unknown type", [](TProjParamsTuner& t) { t.Declare("Х", "", "TEXT", 5); },
       "Параметр \"Х\": неизвестный тип значения \"TEXT\""},
      {"default of another type", [](TProjParamsTuner& t) { t.Declare("Ширина", "", "BYTE", 2).set_Default(300); },
       "Значение 300 не подходит параметру \"Ширина\" типа BYTE"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the handler of one case is gone before the next case
    // installs its own.
    TDeclarations declarations(c.declare);
    try {
      // The declarations run inside this call, so an error thrown by a handler has to come out
      // through it. An event mechanism that swallowed exceptions would end at ADD_FAILURE.
      CreateProjParamsStorage();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EProjParamError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

TEST_F(ProjParams, ATypedReadOfAnotherTypeNamesTheParameter) {
  TDeclarations declarations(DeclareSome);
  auto storage = CreateProjParamsStorage();
  try {
    storage->Get("ДежСутки").AsBoolean();
    FAIL() << "a TIME read as BOOLEAN";
  } catch (const EProjParamError& e) {
    EXPECT_STREQ(e.what(), "Параметр \"ДежСутки\" типа TIME нельзя прочитать как BOOLEAN");
  }
  // Typed reads do not convert between types: a string is not parsed as a number, a BYTE is not
  // taken as a code, and a code is not handed out as text.
  EXPECT_THROW(storage->Get("Назв.ОВД").AsInteger(), EProjParamError);
  EXPECT_THROW(storage->Get("Фаб.Событ.").AsCode(), EProjParamError);
  EXPECT_THROW(storage->Get("КодОМ").AsString(), EProjParamError);
}

TEST_F(ProjParams, AStationParameterWithoutItsSourceReadsItsDefaultAndRefusesAWrite) {
  TDeclarations declarations(DeclareSome);
  auto storage = CreateProjParamsStorage();
  storage->LoadValues();
  EXPECT_TRUE(storage->Get("СтрочБуквы").AsBoolean());
  try {
    // The parameter's location is "STATION" and no source is registered under that name yet, so
    // there is nowhere to write. The checks after the catch show that the refused write did not
    // leave false behind as the current or stored value.
    storage->Tuner().StoreValue("СтрочБуквы", false);
    FAIL() << "stored without a source";
  } catch (const EProjParamError& e) {
    EXPECT_STREQ(e.what(), "Значение параметра \"СтрочБуквы\" некуда сохранить: нет источника \"STATION\"");
  }
  EXPECT_TRUE(storage->Get("СтрочБуквы").AsBoolean());
  EXPECT_FALSE(storage->Get("СтрочБуквы").HasStoredValue());

  // With the workstation's source registered, the value is read from and written to it.
  auto station = std::make_shared<TMemorySource>();
  // The opposite of the declared default true, so reading false after LoadValues can only come
  // from this source.
  station->values["СтрочБуквы"] = false;
  // Registered in lower case while the parameter names "STATION": location names ignore letter
  // case, which is also why the second registration below is refused as a repeat.
  RegisterProjParamSource("station", station);
  EXPECT_THROW(RegisterProjParamSource("STATION", std::make_shared<TMemorySource>()), EProjParamError);
  storage->LoadValues();
  EXPECT_FALSE(storage->Get("СтрочБуквы").AsBoolean());
  storage->Tuner().StoreValue("СтрочБуквы", true);
  // The write reached the source itself as well as the parameter's current value, which the next
  // line checks.
  EXPECT_EQ(station->values["СтрочБуквы"], core::Variant(true));
  EXPECT_TRUE(storage->Get("СтрочБуквы").AsBoolean());
  // The registry of sources is shared by the process and TearDown does not clear it, so the test
  // has to take its source out itself.
  UnregisterProjParamSource("STATION");
  EXPECT_EQ(FindProjParamSource("STATION"), nullptr);
}

// LoadValues is all or nothing: one unfitting value leaves every parameter at what it held before
// the call.
TEST_F(ProjParams, AStoredValueThatDoesNotFitChangesNothing) {
  TDeclarations declarations(DeclareSome);
  auto storage = CreateProjParamsStorage();
  auto settings = std::make_shared<TMemorySource>();
  settings->values["НовыйКОАП"] = false;
  storage->SetSettingsSource(settings);
  storage->LoadValues();
  EXPECT_FALSE(storage->Get("НовыйКОАП").AsBoolean());
  // A valid change placed next to the invalid one. Were values applied one by one, this could
  // already read true by the time 1000 is refused for the BYTE; it must still read false.
  settings->values["НовыйКОАП"] = true;
  settings->values["Фаб.Событ."] = 1000;  // beyond a BYTE
  EXPECT_THROW(storage->LoadValues(), EProjParamError);
  EXPECT_FALSE(storage->Get("НовыйКОАП").AsBoolean());
  EXPECT_EQ(storage->Get("Фаб.Событ.").AsInteger(), 76);
  // A value of another type is refused before anything is written.
  EXPECT_THROW(storage->Tuner().StoreValue("Фаб.Событ.", "широко"), EProjParamError);
  // The source still holds the 1000 put there by the test, so the refused StoreValue did not write
  // to it.
  EXPECT_EQ(settings->values["Фаб.Событ."], core::Variant(1000));
}

TEST_F(ProjParams, TextFormsRoundTrip) {
  TDeclarations declarations(DeclareSome);
  auto storage = CreateProjParamsStorage();
  struct Case {
    const char* key;
    core::Variant value;
    const char* text;
  };
  // Each row is checked in both directions. A null code and an empty string both have "" as text,
  // and which of them comes back depends on the parameter's type.
  const Case cases[] = {
      {"ДежСутки", core::Variant::FromDateTime(core::EncodeTime(22, 5, 9)), "22:05:09"},
      {"Фаб.Событ.", 76, "76"},
      {"НовыйКОАП", false, "0"},
      {"НовыйКОАП", true, "1"},
      {"Назв.ОВД", "ОВД «Центральный»", "ОВД «Центральный»"},
      {"Назв.ОВД", "", ""},
      {"КодОМ", TCodeValue::FromHex("0102").AsVariant(), "0102"},
      {"КодОМ", core::Variant::Null(), ""},
      {"СотрНачРОВД", -17, "-17"},
  };
  for (const Case& c : cases) {
    const TProjParameter& p = storage->Get(c.key);
    EXPECT_EQ(ProjParamValueToText(p, c.value), c.text) << c.key;
    // The expected value goes through ConvertValue first, because the table holds plain literals
    // while reading the text gives a value of the parameter's own type.
    EXPECT_EQ(ProjParamValueFromText(p, c.text), p.ConvertValue(c.value)) << c.key;
  }
  // Reading accepts more than writing produces: "True" is understood though true is written as
  // "1", and a time may leave out its seconds.
  EXPECT_EQ(ProjParamValueFromText(storage->Get("НовыйКОАП"), "True"), core::Variant(true));
  EXPECT_DOUBLE_EQ(ProjParamValueFromText(storage->Get("ДежСутки"), "06:00").AsDateTime(), 0.25);
  // Near misses for each type: an hour past 23, trailing letters after a number, 256 as one more
  // than a BYTE holds, a digit that is not hexadecimal, and exponent notation for an INTEGER.
  const std::pair<const char*, const char*> bad[] = {
      {"ДежСутки", "6 утра"}, {"ДежСутки", "25:00"}, {"Фаб.Событ.", "76px"}, {"Фаб.Событ.", "256"},
      {"НовыйКОАП", "да"},    {"КодОМ", "0G"},       {"СотрНачРОВД", "1e3"},
  };
  for (const auto& [key, text] : bad) {
    try {
      ProjParamValueFromText(storage->Get(key), text);
      ADD_FAILURE() << key << " read \"" << text << "\"";
    } catch (const EProjParamError& e) {
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
}

TEST_F(ProjParams, ConfigurationDefaultsReadPublicParametersByKey) {
  TDeclarations declarations(DeclareSome);
  auto storage = CreateProjParamsStorage();
  EXPECT_FALSE(ConfigDefaultExists("НовыйКОАП"));  // no public storage yet
  SetPublicProjParams(storage);
  EXPECT_TRUE(ConfigDefaultExists("НовыйКОАП"));
  EXPECT_TRUE(ReadBooleanDefault("НовыйКОАП"));
  EXPECT_EQ(ReadIntegerDefault("Фаб.Событ."), 76);
  // Compares addresses, so the public lookup must hand out the storage's own parameter object and
  // not a copy that would miss later changes.
  EXPECT_EQ(FindPublicProjParam("ДежСутки").get(), &storage->Get("ДежСутки"));
  EXPECT_EQ(FindPublicProjParam("Нет"), nullptr);

  // A value set after login holds for the session and shadows the stored value...
  SetConfigDefault("НовыйКОАП", false);
  // The session value wins on both paths, through the defaults and through the parameter itself.
  // StoredValue still answers the declared true, which is what reappears after ClearConfigDefault.
  EXPECT_FALSE(ReadBooleanDefault("НовыйКОАП"));
  EXPECT_FALSE(storage->Get("НовыйКОАП").AsBoolean());
  EXPECT_TRUE(storage->Get("НовыйКОАП").StoredValue().AsBool());
  // ...until it is cleared.
  ClearConfigDefault("НовыйКОАП");
  EXPECT_TRUE(ReadBooleanDefault("НовыйКОАП"));

  // A value for a declared parameter takes its type, or is refused.
  SetConfigDefault("КодОМ", "0A01");
  // The text "0A01" was converted to a code when it was set, because the key belongs to a declared
  // CODE parameter.
  EXPECT_EQ(ReadCodeDefault("КодОМ"), TCodeValue::FromHex("0A01"));
  EXPECT_THROW(SetConfigDefault("Фаб.Событ.", "широко"), EProjParamError);
  // The refused set left no session value behind, so the declared 76 is still read.
  EXPECT_EQ(ReadIntegerDefault("Фаб.Событ."), 76);
  try {
    ReadBooleanDefault("ДежСутки");
    FAIL() << "a TIME read as BOOLEAN";
  } catch (const EProjParamError& e) {
    EXPECT_STREQ(e.what(), "Значение по умолчанию \"ДежСутки\" типа TIME нельзя прочитать как BOOLEAN");
  }
}

TEST_F(ProjParams, PlainDefaultsSetGetClearAndTypedReads) {
  EXPECT_FALSE(ConfigDefaultExists("Пользоват."));
  EXPECT_EQ(ReadIntegerDefault("Пользоват.", -1), -1);
  SetConfigDefault("Пользоват.", 4711);
  EXPECT_TRUE(ConfigDefaultExists("пользоват."));
  EXPECT_EQ(ReadIntegerDefault("Пользоват."), 4711);
  EXPECT_THROW(ReadStringDefault("Пользоват."), EProjParamError);
  // A null value counts as present for ConfigDefaultExists, yet a typed read of it gives the
  // caller's fallback. Only ClearConfigDefault makes the key absent again.
  SetConfigDefault("Пользоват.", core::Variant::Null());  // as after logout
  EXPECT_TRUE(ConfigDefaultExists("Пользоват."));
  EXPECT_EQ(ReadIntegerDefault("Пользоват.", -1), -1);
  ClearConfigDefault("Пользоват.");
  EXPECT_FALSE(ConfigDefaultExists("Пользоват."));
  EXPECT_FALSE(ReadBooleanDefault("РаботаВ02"));  // absent reads as the fallback
}

TEST_F(ProjParams, ScopedStoresKeepTheirValuesApartAcrossThreads) {
  TDeclarations declarations(DeclareSome);
  SetPublicProjParams(CreateProjParamsStorage());
  TConfigDefaults first, second;
  // Runs as one session on its own thread. The scope must be created before the first
  // SetConfigDefault, otherwise both threads would write to the process store. Results go out by
  // reference for checking after the join.
  auto session = [](TConfigDefaults& store, const char* code, TCodeValue& seen, bool& koap) {
    TConfigDefaultsScope scope(store);
    SetConfigDefault("КодОМ", code);
    SetConfigDefault("НовыйКОАП", std::string(code) == "01");
    // Gives the other thread a chance to write between this thread's writes and reads, so a shared
    // store would have an opportunity to show the wrong value.
    std::this_thread::yield();
    seen = ReadCodeDefault("КодОМ");
    koap = FindPublicProjParam("НовыйКОАП")->AsBoolean();
  };
  TCodeValue seenFirst, seenSecond;
  // Start values are the opposite of the expected ones, so a session that never wrote its result
  // fails the checks.
  bool koapFirst = false, koapSecond = true;
  std::thread a([&] { session(first, "01", seenFirst, koapFirst); });
  std::thread b([&] { session(second, "02", seenSecond, koapSecond); });
  // Both joins come before the results are read; they order the threads' writes before the checks
  // below.
  a.join();
  b.join();
  EXPECT_EQ(seenFirst, TCodeValue::FromHex("01"));
  EXPECT_EQ(seenSecond, TCodeValue::FromHex("02"));
  EXPECT_TRUE(koapFirst);
  EXPECT_FALSE(koapSecond);
  // The process store saw neither; a scope ends with its thread's previous store.
  EXPECT_TRUE(ReadCodeDefault("КодОМ").IsNull());
  {
    // The stores are locals of the test and still hold what the threads set, so they can be
    // entered again here. Ending the inner scope must return to first, not to the process store.
    TConfigDefaultsScope outer(first);
    {
      TConfigDefaultsScope inner(second);
      EXPECT_EQ(ReadCodeDefault("КодОМ"), TCodeValue::FromHex("02"));
    }
    EXPECT_EQ(ReadCodeDefault("КодОМ"), TCodeValue::FromHex("01"));
  }
  EXPECT_EQ(&CurrentConfigDefaults(), &ProcessConfigDefaults());
}

}  // namespace
}  // namespace dataschema
