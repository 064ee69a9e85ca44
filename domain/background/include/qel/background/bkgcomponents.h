// The components a customer hands to the background executor and the executor hands back,
// each travelling as one binary component stream (dataschema/component_stream.h):
//
//   auto params = qel::TBkgParams::Create(qel::CreateBkgDBCJavaServerParams(connection), "Nax_Bkg",
//                                         "", qel::kBkgFlagsReport, "");
//   const std::string bytes = qel::GetBinaryFormOfComponent(params.get());   // bkgcommonsupport.h
//
// - TBkgParams: the job parameters and their flags (a set, streamed as member names); its
//   DBC parameters are its owned child "DBCParamsComponent".
// - TBkgDBCJavaServerParams: how the executor opens its own connection: the service jar,
//   the schema ("30ZVC6NZY"), the customer's embedded-server location and a one-time
//   ticket of the customer's session. No login or password travels: the executor's user
//   and level come from the session the ticket opens, never from the stream.
// - TABkgProcess / TABkgResult: bases of the process descriptions and results.
// - IBkgProcessTicket: how many jobs of a kind run at once (counted by the ordering side).
// - TABkgCommonProcExecutor: the executor's base; it owns the job's result.
//
// RegisterBkgComponentClasses registers the classes both programs read (the domain library
// does it at start-up; the executor adds the DBC parameters with
// RegisterBkgExecutorComponentClasses).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dataschema/component.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

enum TBkgParamsFlag : std::uint8_t {
  bpfCanExecuteWithoutCustomer = 0,
  bpfNeedUseMainAppDataDir = 1,
  bpfNeedChangeStartDirectory = 2,
  bpfNeedProjectConfig = 3,
};
// A set of TBkgParamsFlag: bit N is flag N.
using TBkgParamsFlags = std::uint8_t;
inline constexpr TBkgParamsFlags BkgFlag(TBkgParamsFlag flag) { return static_cast<TBkgParamsFlags>(1u << flag); }
inline constexpr TBkgParamsFlags kBkgFlagsReport = 0x0E;    // bits 1, 2, 3
inline constexpr TBkgParamsFlags kBkgFlagsGraphMap = 0x08;  // bit 3

// The name of the DBC parameters among the job parameters' owned components.
extern const char* const kBkgDBCParamsComponentName;  // "DBCParamsComponent"

class TABkgDBCParams;

// Base of the job parameters: one abstract operation, applying them in the executor.
class TABkgParams : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  virtual void TurnBkgParams() = 0;
};

class TBkgParams : public TABkgParams {
 public:
  TBkgParams();
  ~TBkgParams() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  // Stores the values, takes dbcParams (also when it fails), then CopyBkgParams.
  static std::unique_ptr<TBkgParams> Create(std::unique_ptr<TABkgDBCParams> dbcParams, const std::string& exeName,
                                            const std::string& logFileName, TBkgParamsFlags flags,
                                            const std::string& logTitleDopInfo);

  // Customer: the configuration copy and the folders the flags ask for. The user identity
  // fields stay empty: the executor takes its user from its own session.
  virtual void CopyBkgParams();
  // Executor: the "APPDATA" lookups, the locked work folder and the configuration the
  // flags ask for. The handler of the local-folder lookup stays installed while this
  // object lives.
  void TurnBkgParams() override;

  // The DBC parameters' connection (not yet logged in), or null when there are none.
  std::unique_ptr<ui::TDravoConnection> GetBkgDBC();
  TABkgDBCParams* DBCParams() const { return dbcParams_; }
  void set_DBCParams(std::unique_ptr<TABkgDBCParams> params);
  void Loaded() override;

  std::string ExeName;  // not streamed
  std::string BkgLogFileName;
  std::string BkgLogTitleDopInfo;
  TBkgParamsFlags Flags = 0;
  // Carried for the stream's form only; the executor never acts on them.
  std::int64_t BkgUserPrivateCode = 0;
  std::string BkgUserPrivateCodeType;
  std::int32_t BkgUserPrivateCodeSize = 0;
  std::uint8_t BkgUserAccessLevel = 0;
  std::uint8_t BkgAccessCategory = 0;
  std::string BkgProjConfigCopy;
  std::string BkgAppDataDir;
  std::string BkgTempDir;

  // What TurnBkgParams made the start directory ("" when it did not change it).
  const std::string& WorkDirectory() const { return workDirectory_; }

 private:
  struct TAppDataAnswer;
  TABkgDBCParams* dbcParams_ = nullptr;  // an owned component
  std::string workDirectory_;
  std::shared_ptr<TAppDataAnswer> appDataAnswer_;
};

class TABkgDBCParams : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  // A new connection, not yet logged in.
  virtual std::unique_ptr<ui::TDravoConnection> GetBkgDBC() = 0;
  // Cancels a running asynchronous request of connection; true when one was cancelled.
  virtual bool TryCancelAsyncRequest(ui::TDravoConnection& connection) { return false; }
};

class TBkgDBCJavaServerParams : public TABkgDBCParams {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  // Opens the executor's connection on the customer's server location, with the schema
  // and the ticket as its login (login "" and the ticket as password).
  std::unique_ptr<ui::TDravoConnection> GetBkgDBC() override;
  bool TryCancelAsyncRequest(ui::TDravoConnection& connection) override;

  std::string ServiceJarFileName;  // published
  std::string SchemaName;          // defined "30ZVC6NZY"
  std::string ServerConfigFolder;  // defined "BkgServerConfigFolder": where conf/service.properties is read
  std::string ServerDatabasePath;  // defined "BkgServerDatabasePath": the embedded database file
  std::string SessionTicket;       // defined "BkgSessionTicket": the one-time ticket (a secret)
};

// New DBC parameters from the customer's connection: the jar name, the schema, the
// embedded-server location, and a fresh ticket asked from the connection's session
// ("issue-bkg-ticket").
std::unique_ptr<TBkgDBCJavaServerParams> CreateBkgDBCJavaServerParams(ui::TDravoConnection& connection);

class TABkgProcess : public TABkgParams {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  static std::unique_ptr<TABkgProcess> Create(const std::string& typeName, const std::string& title);
  void TurnBkgParams() override {}

  std::string BkgProcTypeName;
  std::string BkgProcTitle;
};

class TABkgResult : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  // Customer side, when the result arrives.
  virtual void AcceptBkgResult(ui::TDravoConnection& connection) {}

  std::string BkgResultMessageTitle;
  std::string BkgResultTextInfo;
};

// Tells a ticket that its job has ended.
class IBkgProcessTicket {
 public:
  virtual ~IBkgProcessTicket() = default;
  virtual void GameOver() = 0;
};
class TABkgProcessTicket : public IBkgProcessTicket {
 public:
  void GameOver() override {}
};
using IBkgProcessTicketPtr = std::shared_ptr<IBkgProcessTicket>;

// The executor's base: holds the job's result.
class TABkgCommonProcExecutor {
 public:
  virtual ~TABkgCommonProcExecutor() = default;
  // Stores the result (freeing a different previous one).
  virtual void set_BkgResult(std::unique_ptr<TABkgResult> result);
  TABkgResult* BkgResult() const { return result_.get(); }
  virtual bool IsCustomerAlive() = 0;

 private:
  std::unique_ptr<TABkgResult> result_;
};

void RegisterBkgComponentClasses(bool install);
void RegisterBkgExecutorComponentClasses(bool install);

}  // namespace qel
