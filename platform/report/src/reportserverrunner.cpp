#include "report/reportserverrunner.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "appserver/engine.h"
#include "appserver/javacaller.h"
#include "appserver/server.h"
#include "appserver/javaerrors.h"
#include "core/casefold.h"
#include "core/hex.h"
#include "report/paramsstorage.h"
#include "report/reportcontainer.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/exprutil_params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"

namespace report {

namespace {

const char* const kContainerLine = "container=";

std::string ContainerBytes(const appserver::TReportRequest& request) {
  for (const std::string& line : request.Lines)
    if (line.rfind(kContainerLine, 0) == 0) {
      const core::Bytes bytes = core::HexDecode(std::string_view(line).substr(std::strlen(kContainerLine)));
      return std::string(bytes.begin(), bytes.end());
    }
  throw EReportError("В задании отчета нет строки container= с контейнером отчета");
}

// The default of a declared parameter as the "csv" runner's ":NAME=value" text.
std::string DefaultLineValue(const TReportParamDecl& decl) {
  const nlohmann::json value = nlohmann::json::parse(decl.DefaultJson);
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  return value.dump();
}

// The container's abstract request made executable for the engine's database, as a client's
// connection makes every request before it sends it.
std::string DistilledQueryJson(const appserver::TReportRunContext& context, const std::string& queryJson) {
  std::unique_ptr<stmtree::TSqlObject> tree = stmtree::DeserializeSqlObjectFromJson(queryJson);
  auto* query = tree ? dynamic_cast<stmtree::TSqlQuery*>(tree.get()) : nullptr;
  if (!query) throw EReportError("Запрос отчета не является выборкой");
  // The parameters become the statement's parameter list, as a data set makes it.
  stmtree::BuildQueryParamsClause(query);
  const appserver::IEngine& engine = context.Server.Engine();
  // The engine's dictionary lives as long as the server; the pointer does not own it.
  const dataschema::IDBSchemaSpecPtr schema(const_cast<dataschema::IDBSchemaSpec*>(&engine.Dictionary()),
                                            [](dataschema::IDBSchemaSpec*) {});
  const std::string& driver = engine.DriverId();
  // The system's SQLite and PostgreSQL databases store empty values, not NULLs.
  const bool standardNulls = driver != "sqlite" && driver != "pg";
  std::unique_ptr<stmtree::TSqlQuery> distilled = stmtree::DistilateQuery(query, schema, driver, standardNulls);
  return stmtree::SerializeToJson(distilled.get());
}

}  // namespace

appserver::TReportRunner MakeRWFReportRunner() {
  const appserver::TReportRunner csv = appserver::MakeCsvReportRunner();
  return [csv](const appserver::TReportRunContext& context, const appserver::TReportRequest& request) {
    appserver::TReportRequest inner = request;
    inner.Kind = appserver::kCsvReportKind;
    inner.Lines.clear();
    try {
      const TReportContainer container = TReportContainer::FromBytes(ContainerBytes(request));
      if (inner.W1.empty()) inner.W1 = container.Title();
      inner.Lines.push_back("query=" + DistilledQueryJson(context, container.QueryJson()));
      for (const TReportParamDecl& decl : container.Parameters()) {
        std::string given;
        bool found = false;
        for (const std::string& line : request.Lines) {
          const std::size_t eq = line.find('=');
          if (line.empty() || line[0] != ':' || eq == std::string::npos) continue;
          if (core::SameText(line.substr(1, eq - 1), decl.Name)) {
            given = line.substr(eq + 1);
            found = true;
          }
        }
        inner.Lines.push_back(":" + decl.Name + "=" + (found ? given : DefaultLineValue(decl)));
      }
    } catch (const appserver::EJavaSideError&) {
      throw;
    } catch (const std::exception& e) {
      appserver::RaiseJava(e.what());
    }
    return csv(context, inner);
  };
}

void InstallReportRuntime(bool install) {
  appserver::RegisterReportRunner(kRWFReportKind, install ? MakeRWFReportRunner() : appserver::TReportRunner());
}

}  // namespace report
