// stmtree-query: parses a request text, distils it for a database and prints the SQL or
// the JSON form of the distilled tree, or runs it on a SQLite file and prints the rows
// (one a line, values tab-separated, NULL as "NULL"). Errors go to standard error with
// exit status 1.
#include <sqlite3.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/commandline.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/sqlitedb.h"
#include "queryparser/parser.h"
#include "queryparser/queryparser.h"
#include "sqlmodel/dialect_sqlite_runner.h"
#include "sqlmodel/distil.h"
#include "sqlmodel/distil_registry.h"
#include "sqlmodel/init.h"
#include "sqlmodel/params.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/writer_registry.h"
#include "tool_dictionary.h"
#include "tool_options.h"

namespace stmtreequery {
namespace {

// The tool only reads: the file is opened read-only, so it is never created, switched to
// another journal mode or written, and a read-only file can be queried.
dataschema::SqliteDb OpenExistingDatabase(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw core::EError("Файл базы данных не найден: " + path);
  return dataschema::OpenDatabase(path, dataschema::TOpenMode::ReadOnly);
}

std::unique_ptr<stmtree::TSqlQuery> ParseRequest(const std::string& text) {
  std::unique_ptr<stmtree::TSqlObject> tree =
      stmtreeparser::TRootRequestParser().Execute(text, {}, stmtreeparser::cmForFinishing);
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(tree.get());
  if (!query) throw core::EError(core::Format("Текст не является запросом: %s", {text}));
  tree.release();
  return std::unique_ptr<stmtree::TSqlQuery>(query);
}

// An untyped value goes in as text, which distillation types from the column it is
// compared with; a typed one as a value of its type (a parameter compared with an
// expression has no column to take a type from).
void SetParameterValues(stmtree::TSqlQuery* query, const TToolOptions& options) {
  stmtree::TQueryParams* params = nullptr;
  for (const TToolParam& given : options.Params) {
    stmtree::TQueryParam* param = nullptr;
    if (!query->TryGetParams(params) || !params->TryFindParam(given.Name, param))
      throw core::EError(core::Format("Параметр \"%s\" не объявлен в запросе", {given.Name}));
    auto* withValue = dynamic_cast<stmtree::TParamWithValue*>(param);
    if (!withValue) throw core::EError(core::Format("Параметру \"%s\" нельзя задать значение", {given.Name}));
    if (given.Type.empty()) {
      withValue->set_Value(core::Variant(given.Value));
      continue;
    }
    withValue->set_ValueType(given.Type);
    try {
      withValue->set_Value(core::Variant(given.Value));
    } catch (const std::exception&) {
      throw core::EError(core::Format("Значение \"%s\" параметра \"%s\" не может быть приведено к типу \"%s\"",
                                      {given.Value, given.Name, given.Type}));
    }
  }
}

// A query that runs must have a value for every parameter it declares.
void CheckParameterValues(stmtree::TSqlQuery* query, const TToolOptions& options) {
  stmtree::TQueryParams* params = nullptr;
  if (!query->TryGetParams(params)) return;
  for (stmtree::TQueryParam* param : params->GetEnumerator()) {
    bool given = false;
    for (const TToolParam& p : options.Params) given = given || core::SameText(p.Name, param->get_ParameterName());
    if (!given)
      throw core::EError(core::Format("Не задано значение параметра \"%s\" (--param)", {param->get_ParameterName()}));
  }
}

// An empty value is the empty text: refused, like any other text, for a parameter that
// distillation typed as a number, a date or a Boolean.
void CheckEmptyParameterValues(stmtree::TSqlQuery* distilled, const TToolOptions& options) {
  stmtree::TQueryParams* params = nullptr;
  if (!distilled->TryGetParams(params)) return;
  for (const TToolParam& given : options.Params) {
    const std::string& name = given.Name;
    const std::string& value = given.Value;
    stmtree::TQueryParam* param = nullptr;
    if (!value.empty() || !params->TryFindParam(name, param)) continue;
    auto* withValue = dynamic_cast<stmtree::TParamWithValue*>(param);
    if (!withValue) continue;
    const std::string type = withValue->get_ValueType();
    if (dataschema::IsNumericDataType(type) || dataschema::IsDateTimeDataType(type) ||
        dataschema::IsBooleanDataType(type))
      throw core::EError(
          core::Format("Значение \"%s\" параметра \"%s\" не может быть приведено к типу \"%s\"", {value, name, type}));
  }
}

// A REAL the way SQLite itself turns it into text.
std::string SqliteRealText(sqlite3* db, double value) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT CAST(?1 AS TEXT)", -1, &raw, nullptr) != SQLITE_OK)
    throw core::EError(sqlite3_errmsg(db));
  sqlite3_bind_double(raw, 1, value);
  std::string text;
  if (sqlite3_step(raw) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
  sqlite3_finalize(raw);
  return text;
}

std::string CellText(sqlite3* db, const core::Variant& v) {
  switch (v.Type()) {
    case core::VarType::Empty:
    case core::VarType::Null: return "NULL";
    case core::VarType::Double: return SqliteRealText(db, v.AsDouble());
    case core::VarType::Bytes: {
      const core::Bytes& b = v.AsBytes();
      return std::string(b.begin(), b.end());
    }
    default: return v.AsString();
  }
}

int RunTool(const TToolOptions& options) {
  dataschema::SqliteDb db;
  if (!options.DatabaseFile.empty()) db = OpenExistingDatabase(options.DatabaseFile);
  // A database of the system the program cannot use is refused also when --dict is given.
  if (db && !options.DictionaryDir.empty()) RefuseUnusableSystemDatabase(db.get(), options.DatabaseFile);
  TToolDictionary dictionary = !options.DictionaryDir.empty() ? LoadAuthoredDictionary(options.DictionaryDir)
                               : db                           ? DictionaryOfDatabase(db.get(), options.DatabaseFile)
                                                              : BuiltinDictionary();
  std::unique_ptr<stmtree::TSqlQuery> query = ParseRequest(options.Text);
  SetParameterValues(query.get(), options);
  if (options.Run) CheckParameterValues(query.get(), options);
  std::unique_ptr<stmtree::TSqlQuery> distilled =
      stmtree::DistilateQuery(query.get(), dictionary.Schema, options.Dialect, dictionary.UseStandartNulls);
  CheckEmptyParameterValues(distilled.get(), options);
  if (options.Json) {
    std::cout << stmtree::SerializeToJson(distilled.get()) << "\n";
    return 0;
  }
  if (!options.Run) {
    std::cout << stmtree::Convert(distilled.get(), options.Dialect, false) << "\n";
    return 0;
  }
  stmtree::TSqliteTreeRunner runner(db.get(), options.TimeoutSeconds * 1000);
  runner.SetUseStandartNulls(dictionary.UseStandartNulls);
  stmtree::TSqliteRows rows = runner.Run(distilled.get());
  for (const auto& row : rows.Rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + CellText(db.get(), row[i]);
    std::cout << line << "\n";
  }
  return 0;
}

}  // namespace
}  // namespace stmtreequery

int main(int argc, char** argv) {
  using namespace stmtreequery;
  TToolOptions options;
  try {
    options = ParseToolOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EToolUsage& e) {
    return core::RefuseCommandLine(std::cerr, "stmtree-query", e.what(), kToolUsage, 1);
  }
  if (options.Help) {
    std::cout << ToolHelp();
    return 0;
  }
  // The application log (standard error by default) would repeat what the error message
  // says, with the library's diagnostics around it: the tool prints its errors itself.
  core::SetLogSink([](const std::string&) {});
  stmtree::Initialize();
  stmtree::InitializeDistilation();
  stmtreeparser::Initialize();
  int rc = 1;
  try {
    rc = RunTool(options);
  } catch (const std::exception& e) {
    std::cerr << "stmtree-query: " << e.what() << "\n";
  }
  std::cout.flush();
  stmtreeparser::Finalize();
  stmtree::FinalizeDistilation();
  stmtree::Finalize();
  return rc;
}
