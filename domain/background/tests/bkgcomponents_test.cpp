/*
 * Round-trips the parameters, processes and results of background jobs through the binary
 * component stream, checks which streams are refused, and tests the JSON copy of the project
 * configuration. The later tests run TurnBkgParams and Create, whose effect depends on the flag
 * set. Reading finds classes by registration, so the stream tests share a fixture that registers
 * them. The folder tests extend that fixture, because they also change the current directory and
 * the root of the local folders, which belong to the whole process and have to be put back.
 */
#include "qel/background/bkgcomponents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/files.h"
#include "dataschema/component_stream.h"
#include "dataschema/projparams.h"
#include "qel/background/bkgcommonsupport.h"
#include "qel/background/bkgprojectconfig.h"
#include "qel/background/bkgworkdir.h"

namespace {

using qel::TBkgDBCJavaServerParams;
using qel::TBkgParams;

// Registration outlives a single test, so both class sets are added before each one and dropped
// afterwards in reverse order.
class BkgComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::RegisterBkgComponentClasses(true);
    qel::RegisterBkgExecutorComponentClasses(true);
  }
  // BadStreamsAreRefused drops the executor's classes itself, so dropping them a second time here
  // has to do no harm.
  void TearDown() override {
    qel::RegisterBkgExecutorComponentClasses(false);
    qel::RegisterBkgComponentClasses(false);
  }
};

// Moves ownership from the base pointer to a TBkgParams pointer. The check is an EXPECT because
// ASSERT returns without a value and compiles only in void functions; callers therefore assert the
// returned pointer before using it.
std::unique_ptr<TBkgParams> ReadParams(const std::string& bytes) {
  std::unique_ptr<dataschema::TPersistentComponent> read = qel::GetComponentFromBinaryForm(bytes);
  EXPECT_TRUE(read && read->InheritsFrom(TBkgParams::StaticClass()));
  return std::unique_ptr<TBkgParams>(static_cast<TBkgParams*>(read.release()));
}

TEST_F(BkgComponentsTest, ParamsRoundTrip) {
  struct Case {
    const char* name;
    qel::TBkgParamsFlags flags;
    bool withDbc;
    std::string ticket;
    std::vector<std::string> streamed;  // texts the stream holds
    std::vector<std::string> absent;    // texts it must not hold
  };
  // Flags are looked for by name, since the stream spells out each set flag. An empty ticket must
  // leave out the BkgSessionTicket property altogether, while flags of 0 still write "Flags" with
  // no name starting in "bpf" after it.
  const Case cases[] = {
      {"executor without customer, configuration", static_cast<qel::TBkgParamsFlags>(
           qel::BkgFlag(qel::bpfCanExecuteWithoutCustomer) | qel::BkgFlag(qel::bpfNeedProjectConfig)),
       true, "0123456789abcdef0123456789abcdef",
       {"bpfCanExecuteWithoutCustomer", "bpfNeedProjectConfig", "DBCParamsComponent", "30ZVC6NZY", "BkgSessionTicket"},
       {"bpfNeedUseMainAppDataDir", "bpfNeedChangeStartDirectory"}},
      {"report flags, empty ticket", qel::kBkgFlagsReport, true, "",
       {"bpfNeedUseMainAppDataDir", "bpfNeedChangeStartDirectory", "bpfNeedProjectConfig"},
       {"bpfCanExecuteWithoutCustomer", "BkgSessionTicket"}},
      {"no DBC parameters, no flags", 0, false, "", {"Flags"}, {"DBCParamsComponent", "bpf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = std::make_unique<TBkgParams>();
    params->Flags = c.flags;
    // Cyrillic letters and embedded quotes show that text outside ASCII survives the stream.
    params->BkgLogFileName = "журнал.log";
    params->BkgLogTitleDopInfo = "\"Отчёт\" (Формирование отчета)";
    params->BkgTempDir = "/tmp/x";
    params->BkgProjConfigCopy = "[]";
    if (c.withDbc) {
      auto dbc = std::make_unique<TBkgDBCJavaServerParams>();
      dbc->ServiceJarFileName = "nax-kbmmw-service.jar";
      dbc->SchemaName = "NAX";
      dbc->ServerDatabasePath = "/var/lib/nax/nax.db";
      dbc->SessionTicket = c.ticket;
      params->set_DBCParams(std::move(dbc));
    }
    const std::string bytes = qel::GetBinaryFormOfComponent(params.get());
    // "TPF0" is the signature that opens a Delphi binary component stream; without it the searches
    // below would mean little.
    ASSERT_EQ(bytes.substr(0, 4), "TPF0");
    for (const std::string& text : c.streamed) EXPECT_NE(bytes.find(text), std::string::npos) << text;
    for (const std::string& text : c.absent) EXPECT_EQ(bytes.find(text), std::string::npos) << text;

    std::unique_ptr<TBkgParams> read = ReadParams(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Flags, c.flags);
    EXPECT_EQ(read->BkgLogFileName, params->BkgLogFileName);
    EXPECT_EQ(read->BkgLogTitleDopInfo, params->BkgLogTitleDopInfo);
    EXPECT_EQ(read->BkgTempDir, params->BkgTempDir);
    EXPECT_EQ(read->BkgProjConfigCopy, params->BkgProjConfigCopy);
    // Asserted rather than expected, because the lines below dereference the child.
    ASSERT_EQ(read->DBCParams() != nullptr, c.withDbc);
    if (!c.withDbc) continue;
    ASSERT_TRUE(read->DBCParams()->InheritsFrom(TBkgDBCJavaServerParams::StaticClass()));
    auto* dbc = static_cast<TBkgDBCJavaServerParams*>(read->DBCParams());
    // The test never sets this name, so it comes from the component code.
    // DbcChildOfAnotherClassFailsTheCheckedCast uses the same name to plant a wrong child.
    EXPECT_EQ(dbc->Name(), "DBCParamsComponent");
    EXPECT_EQ(dbc->ServiceJarFileName, "nax-kbmmw-service.jar");
    EXPECT_EQ(dbc->SchemaName, "NAX");
    EXPECT_EQ(dbc->ServerDatabasePath, "/var/lib/nax/nax.db");
    EXPECT_EQ(dbc->SessionTicket, c.ticket);
    // A byte comparison also catches a property that was lost, added or reordered and that no
    // field check above covers.
    EXPECT_EQ(qel::GetBinaryFormOfComponent(read.get()), bytes) << "written again, the same stream";
  }
}

// The type name is the first argument of Create and the title the second; the two texts differ, so
// a swap would show.
TEST_F(BkgComponentsTest, ProcessAndResultRoundTrip) {
  std::unique_ptr<qel::TABkgProcess> process = qel::TABkgProcess::Create("Формирование отчета", "Справка");
  std::unique_ptr<dataschema::TPersistentComponent> read =
      qel::GetComponentFromBinaryForm(qel::GetBinaryFormOfComponent(process.get()));
  ASSERT_TRUE(read && read->InheritsFrom(qel::TABkgProcess::StaticClass()));
  EXPECT_EQ(static_cast<qel::TABkgProcess*>(read.get())->BkgProcTypeName, "Формирование отчета");
  EXPECT_EQ(static_cast<qel::TABkgProcess*>(read.get())->BkgProcTitle, "Справка");
}

// Null and the empty string stand for each other, so having no component is a normal result and
// not an error. The frame carries the code for parameters but no payload, and it too has to give
// null instead of throwing.
TEST_F(BkgComponentsTest, EmptyPayloadIsNoComponent) {
  EXPECT_EQ(qel::GetBinaryFormOfComponent(nullptr), "");
  EXPECT_EQ(qel::GetComponentFromBinaryForm(""), nullptr);
  os::TFrame frame;
  frame.Message = qel::WM_COPYDATA;
  frame.CopyDataCode = qel::BKG_CD_PARAMS;
  EXPECT_EQ(qel::GetComponentFromBkgCopyDataMessage(frame), nullptr);
}

// Spoils one valid stream in a different way per case, so that each failure has a single cause.
TEST_F(BkgComponentsTest, BadStreamsAreRefused) {
  auto params = std::make_unique<TBkgParams>();
  params->BkgTempDir = "/tmp/long-enough-value";
  params->set_DBCParams(std::make_unique<TBkgDBCJavaServerParams>());
  const std::string good = qel::GetBinaryFormOfComponent(params.get());
  std::string lengthPastEnd = good;
  const std::size_t at = lengthPastEnd.find("/tmp/long-enough-value");
  ASSERT_NE(at, std::string::npos);
  // The byte before the text holds its length, 22 here. Raised to 127 while the case below keeps
  // at most 30 bytes from the start of the text, it makes the reader run out of input inside the
  // string.
  lengthPastEnd[at - 1] = static_cast<char>(0x7F);  // the string's length byte
  std::string unregistered = good;
  const std::size_t cls = unregistered.find("TBkgParams");
  // The replacement is also 10 characters long, so the length stored before the class name stays
  // right and only the class lookup can fail.
  unregistered.replace(cls, 10, "TBkgParamZ");
  const std::pair<const char*, std::string> cases[] = {
      {"truncated", good.substr(0, good.size() - 3)},
      {"string length past the end", lengthPastEnd.substr(0, at + 30)},
      {"unregistered class", unregistered},
      {"not a stream", "TPF1garbage"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THROW(qel::GetComponentFromBinaryForm(bytes), dataschema::EComponentReadError);
  }
  // The executor registers the DBC parameters; a customer that never does cannot read them.
  qel::RegisterBkgExecutorComponentClasses(false);
  // This is the unspoiled stream: nothing but the missing registration makes it fail.
  EXPECT_THROW(qel::GetComponentFromBinaryForm(good), dataschema::EClassNotFound);
}

// InsertComponent bypasses set_DBCParams, which takes only DBC parameters, so a component of a
// foreign class can carry the name of that child. The round trip must end in EContractFailed and
// not hand out a wrongly typed pointer.
TEST_F(BkgComponentsTest, DbcChildOfAnotherClassFailsTheCheckedCast) {
  auto params = std::make_unique<TBkgParams>();
  auto wrong = std::make_unique<qel::TABkgResult>();
  wrong->SetName("DBCParamsComponent");
  params->InsertComponent(std::move(wrong));
  EXPECT_THROW(qel::GetComponentFromBinaryForm(qel::GetBinaryFormOfComponent(params.get())), core::EContractFailed);
}

// The DBC parameters live as a child component, so a setter that merely added the new one would
// leave two; setting null has to remove the child.
TEST_F(BkgComponentsTest, ReplacingTheDbcParamsKeepsOneChild) {
  TBkgParams params;
  params.set_DBCParams(std::make_unique<TBkgDBCJavaServerParams>());
  auto second = std::make_unique<TBkgDBCJavaServerParams>();
  // Taken before the move, since the unique_ptr is null afterwards and the test compares identity.
  TBkgDBCJavaServerParams* kept = second.get();
  params.set_DBCParams(std::move(second));
  EXPECT_EQ(params.ComponentCount(), 1u);
  EXPECT_EQ(params.DBCParams(), kept);
  params.set_DBCParams(nullptr);
  EXPECT_EQ(params.ComponentCount(), 0u);
  EXPECT_EQ(params.DBCParams(), nullptr);
}

TEST(BkgProjectConfigTest, StorageCopiesAsJsonAndBack) {
  // A null storage gives an empty text and an empty storage gives "[]", so the two stay
  // distinguishable.
  EXPECT_EQ(qel::ConvertParamsStorageToJsonStr(nullptr), "");
  dataschema::TProjParamsStorage empty;
  EXPECT_EQ(qel::ConvertParamsStorageToJsonStr(&empty), "[]");

  dataschema::TProjParamsStorage customer;
  customer.Tuner().Declare("Начальник", "Начальник", "STRING", 50).set_Default(core::Variant("Иванов \"И.И.\""));
  customer.Tuner().Declare("НовыйКОАП", "Новый КоАП", "BOOLEAN", 1).set_Default(core::Variant(true));
  customer.Tuner().Declare("Ширина", "Ширина", "INTEGER", 4).set_Default(core::Variant(12));
  const std::string json = qel::ConvertParamsStorageToJsonStr(&customer);
  EXPECT_EQ(json.find('\n'), std::string::npos) << "compact";
  EXPECT_NE(json.find("{\"ParamName\":\"\\u041d"), std::string::npos) << "escaped: " << json;
  // Values travel as text beside their type, so a BOOLEAN true becomes "1" and the type is needed
  // to read it back.
  EXPECT_NE(json.find("\"ParamType\":\"BOOLEAN\",\"ParamValue\":\"1\""), std::string::npos) << json;

  dataschema::TProjParamsStorage executor;
  // Only this parameter exists beforehand and it has no value yet, so the restore has to fill one
  // parameter and create two.
  executor.Tuner().Declare("Ширина", "Ширина", "INTEGER", 4);
  qel::RestoreParamsInStorage(json, executor, true);
  ASSERT_NE(executor.Find("Начальник"), nullptr) << "a missing parameter is made";
  EXPECT_EQ(executor.Get("Начальник").AsString(), "Иванов \"И.И.\"");
  EXPECT_TRUE(executor.Get("НовыйКОАП").AsBoolean());
  EXPECT_EQ(executor.Get("Ширина").AsInteger(), 12);
  // Sizes are compared and not texts, because "Ширина" was declared first here and last in the
  // customer's storage, so the entries may come in another order.
  EXPECT_EQ(qel::ConvertParamsStorageToJsonStr(&executor).size(), json.size());

  dataschema::TProjParamsStorage strict;
  EXPECT_THROW(qel::RestoreParamsInStorage(json, strict, false), dataschema::EProjParamError) << "unknown name";
  dataschema::TProjParamsStorage otherType;
  otherType.Tuner().Declare("Ширина", "Ширина", "STRING", 4);
  // Permission to create missing parameters does not extend to changing a type: the name exists as
  // STRING and arrives as INTEGER.
  EXPECT_THROW(qel::RestoreParamsInStorage("[{\"ParamName\":\"Ширина\",\"ParamType\":\"INTEGER\",\"ParamValue\":\"1\"}]",
                                           otherType, true),
               core::EContractFailed);
  EXPECT_THROW(qel::RestoreParamsInStorage("{\"ParamName\":1}", otherType, true), core::EError);
  EXPECT_NO_THROW(qel::RestoreParamsInStorage("", strict, false));
  // Also proves that the refused restore above declared nothing before it threw.
  EXPECT_EQ(strict.Params().size(), 0u);
}

}  // namespace

namespace {

class BkgTurnParamsTest : public BkgComponentsTest {
 protected:
  void SetUp() override {
    BkgComponentsTest::SetUp();
    char pattern[] = "/tmp/nax_bkgturn_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    core::SetLocalDirRoot(dir_ + "/local");
    cwd_ = std::filesystem::current_path();
  }
  void TearDown() override {
    // The process may still stand in a work folder under dir_, so it moves out and gives up its
    // folders before the tree is deleted.
    std::filesystem::current_path(cwd_);
    qel::ReleaseBkgWorkDirectories();
    core::SetLocalDirRoot("");
    std::filesystem::remove_all(dir_);
    BkgComponentsTest::TearDown();
  }
  std::string dir_;
  std::filesystem::path cwd_;
};

TEST_F(BkgTurnParamsTest, FlagsDecideWhatTheExecutorTakesOver) {
  const std::string ownAppData = core::GetLocalDirName("APPDATA");
  const std::string ownTemp = core::GetLocalDirName("TEMP");
  {
    TBkgParams none;
    // Both folders are filled in, so it is the zero flags and not missing values that keep them
    // unused.
    none.BkgAppDataDir = dir_ + "/customer-appdata";
    none.BkgTempDir = dir_;
    none.TurnBkgParams();
    EXPECT_EQ(core::GetLocalDirName("APPDATA"), ownAppData) << "flags 0 leave the lookups alone";
    EXPECT_EQ(std::filesystem::current_path(), cwd_) << "and the folder";
    EXPECT_TRUE(none.WorkDirectory().empty());
  }
  {
    TBkgParams report;
    report.Flags = qel::kBkgFlagsReport;
    report.BkgAppDataDir = dir_ + "/customer-appdata";
    report.BkgTempDir = dir_;
    report.TurnBkgParams();
    EXPECT_EQ(core::GetLocalDirName("APPDATA"), dir_ + "/customer-appdata");
    EXPECT_EQ(core::GetLocalDirName("TEMP"), ownTemp) << "only \"APPDATA\" is answered";
    // The number is 1 because dir_ is new and no folder in it is held yet.
    EXPECT_EQ(report.WorkDirectory(), dir_ + "/" + core::ProjectName() + "_1");
    EXPECT_EQ(std::filesystem::current_path(), report.WorkDirectory());
  }
  // The block has ended and destroyed the parameters, which withdraws their answer for "APPDATA".
  EXPECT_EQ(core::GetLocalDirName("APPDATA"), ownAppData) << "the answer goes with its parameters";
}

TEST_F(BkgTurnParamsTest, ChangeOfFolderWithoutATempFolderFailsTheAssertion) {
  TBkgParams params;
  params.Flags = qel::BkgFlag(qel::bpfNeedChangeStartDirectory);
  // Caught by hand because EXPECT_THROW cannot check the message.
  try {
    params.TurnBkgParams();
    FAIL() << "turned without a folder";
  } catch (const core::EContractFailed& e) {
    EXPECT_EQ(std::string(e.what()), "Не указан каталог для временных файлов");
  }
}

TEST_F(BkgTurnParamsTest, CustomerCopiesTheFoldersAndConfigurationTheFlagsName) {
  auto storage = std::make_shared<dataschema::TProjParamsStorage>();
  storage->Tuner().Declare("Ширина", "Ширина", "INTEGER", 4).set_Default(core::Variant(7));
  // The public storage is shared by the whole process and is reset at the end, so later tests do
  // not see it.
  dataschema::SetPublicProjParams(storage);
  std::unique_ptr<TBkgParams> report =
      TBkgParams::Create(nullptr, "Nax_Bkg", "", qel::kBkgFlagsReport, "");
  EXPECT_EQ(report->ExeName, "Nax_Bkg");
  EXPECT_EQ(report->BkgAppDataDir, core::GetLocalDirName("APPDATA"));
  EXPECT_EQ(report->BkgTempDir, core::GetPrivateTempDir());
  EXPECT_EQ(report->BkgProjConfigCopy, qel::ConvertParamsStorageToJsonStr(storage.get()));
  // The graph map flags ask for the configuration only, so both folders must stay empty even
  // though they could be filled.
  std::unique_ptr<TBkgParams> graph = TBkgParams::Create(nullptr, "Nax_Bkg", "", qel::kBkgFlagsGraphMap, "");
  EXPECT_TRUE(graph->BkgAppDataDir.empty());
  EXPECT_TRUE(graph->BkgTempDir.empty());
  EXPECT_FALSE(graph->BkgProjConfigCopy.empty());
  dataschema::SetPublicProjParams(nullptr);
}

}  // namespace
