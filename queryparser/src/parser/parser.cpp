/*
 * Turns query text into a tree of SQL objects by running a Python grammar module and compiling
 * what it returns. Execute builds a short glue script, DoParseAndCompile runs it with the text in
 * SOURCE_EXPR and reads back an error message or a parse result, and CompileParseResult makes the
 * tree from that result. ParseSelectText does this for a whole request and yields a cursor
 * specification.
 */
#include "queryparser/parser.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/exceptions.h"
#include "core/format.h"
#include "python/context.h"
#include "python/engine.h"
#include "python/object.h"
#include "queryparser/parseresult.h"
#include "sqlmodel/statements.h"

namespace stmtreeparser {

std::string TParser::DoBuildScript() const {
  static const char* const kLines[] = {
      "from __future__ import unicode_literals",
      "import qvr5_parser",
      "PARSE_EXCEPTION_MSG = \"\"",
      "try:",
      "    PARSING_RESULT = qvr5_parser.%s(SOURCE_EXPR)",
      "except Exception as e:",
      "    PARSE_EXCEPTION_MSG = str(e)",
  };
  std::string script;
  for (const char* line : kLines) {
    if (!script.empty()) script += "\r\n";
    script += line;
  }
  // The function name replaces the %s, so parsers naming the same function get the same text and
  // share one entry in CompiledScript.
  return core::Format(script, {GetFunctionName()});
}

namespace {

// The program's folder and the grammar archive beside it on the interpreter's search path,
// once per process (a failure is tried again on the next call).
void EnsureGrammarOnSearchPath() {
  static const bool ready = [] {
    const std::string d = pyengine::ExecutableFolder();
    // The archive names are joined to the folder directly, so the folder has to end with a
    // separator.
    pyengine::pyAddSearchPath(d + ";" + d + "stdlib.zip;" + d + "qvr5_parser.zip;");
    return true;
  }();
  (void)ready;
}

// Each glue script compiled once: one per parser kind. The cache lives as long as the
// interpreter, which is never finalised, so it is never freed. The mutex is never held
// while the interpreter's lock is taken.
std::shared_ptr<const pyengine::TPyObject> CompiledScript(const std::string& script) {
  static std::mutex mutex;
  static auto* cache = new std::unordered_map<std::string, std::shared_ptr<const pyengine::TPyObject>>();
  {
    std::lock_guard lock(mutex);
    if (auto found = cache->find(script); found != cache->end()) return found->second;
  }
  // Compiled with the mutex free, so two threads may both compile a new script; try_emplace keeps
  // the first one stored and both callers get that one.
  auto code = std::make_shared<const pyengine::TPyObject>(pyengine::CompileScript(script));
  std::lock_guard lock(mutex);
  return cache->try_emplace(script, std::move(code)).first->second;
}

}  // namespace

std::unique_ptr<stmtree::TSqlObject> TParser::DoParseAndCompile(const std::string& text, const std::string& script,
                                                                const TStringArray& strings, TCompileMode mode) const {
  EnsureGrammarOnSearchPath();
  const std::shared_ptr<const pyengine::TPyObject> code = CompiledScript(script);

  // Declared outside the block so that it outlives the Python context, which is gone before
  // CompileParseResult starts.
  std::unique_ptr<TParseResult> result;
  {
    pyengine::TPEContext context(true);
    context.SetObject("SOURCE_EXPR", pyengine::TPyObject::FromText(text));
    context.Run(*code);
    const std::string message = pyengine::ObjectToText(context.GetObject("PARSE_EXCEPTION_MSG"));
    // The script fills the message only in its except branch. An exception whose str() is empty
    // passes this test too, but leaves PARSING_RESULT unset for the check below.
    if (!message.empty()) throw EParseTextError(message);
    pyengine::TPyObject parsed = context.GetObject("PARSING_RESULT");
    core::Contract(parsed.IsAssigned(), "Модуль разбора не вернул результат разбора");
    result = TParseResult::CreateResult(parsed);
  }
  return CompileParseResult(nullptr, result.get(), strings, mode);
}

std::unique_ptr<stmtree::TSqlObject> TParser::Execute(const std::string& text, const TStringArray& strings,
                                                      TCompileMode mode) const {
  return DoParseAndCompile(text, DoBuildScript(), strings, mode);
}

std::unique_ptr<stmtree::TCursorSpecification> ParseSelectText(const std::string& text) {
  core::Contract(!text.empty(), "Пустой текст запроса");
  std::unique_ptr<stmtree::TSqlObject> tree = TRootRequestParser().Execute(text, {}, cmForDesigner);
  if (auto* cursor = dynamic_cast<stmtree::TCursorSpecification*>(tree.get())) {
    // Released only after the cast has succeeded; after a failed cast tree still owns the object
    // for the next test.
    tree.release();
    return std::unique_ptr<stmtree::TCursorSpecification>(cursor);
  }
  if (auto* select = dynamic_cast<stmtree::TSelect*>(tree.get())) {
    tree.release();
    return stmtree::ToCursorSpecification(std::unique_ptr<stmtree::TSelect>(select));
  }
  // Reached with a null tree or a root of another class; its class name, or nil, becomes the error
  // text.
  core::Contract(false, tree ? tree->ClassName() : "nil");
  return nullptr;
}

}  // namespace stmtreeparser
