// The compiler base class, the compiler registry and the dispatch of parse results.
//
// Each compiler turns one node kind of the parse result into a query-tree node and
// compiles the node's children through CompileParseResult, handing on the query
// under construction, the string array and the compile mode unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"

namespace pyengine {
class TPyObject;
}

namespace stmtree {
class TSqlObject;
class TSqlQuery;
}  // namespace stmtree

namespace stmtreeparser {

class TParseResult;
class TParsedCompiler;

enum TCompileMode {
  cmForDesigner = 0,  // texts for the request designer (Russian display forms)
  cmForFinishing = 1  // texts for execution (expression tags and SQL words)
};

// Texts handed to TParser::Execute and on to every compiler unchanged.
using TStringArray = std::vector<std::string>;

// A request text that parses but does not make a valid request (a HAVING without GROUP
// BY, a WITH item without column names); malformed parse results fail contracts instead.
class ECompileTextError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "ECompileTextError"; }
};

// Class reference of a compiler: its name, the node kind it answers and its constructor.
struct TParsedCompilerClass {
  const char* Name;
  const char* Kind;
  std::unique_ptr<TParsedCompiler> (*Create)(TCompileMode mode, const TStringArray& strings);

  // The node's kind (the dict's own, or item 0 of a list, which must be a dict) equals
  // Kind without regard to ASCII letter case.
  bool IsMy(const TParseResult& result) const;
  bool IsMy(std::string_view kind) const;
};

class TParsedCompiler {
 public:
  TParsedCompiler(TCompileMode mode, const TStringArray& strings) : mode_(mode), strings_(strings) {}
  virtual ~TParsedCompiler() = default;
  TParsedCompiler(const TParsedCompiler&) = delete;
  TParsedCompiler& operator=(const TParsedCompiler&) = delete;

  virtual const TParsedCompilerClass& GetClass() const = 0;
  const char* ClassName() const { return GetClass().Name; }
  std::string Kind() const { return GetClass().Kind; }

  // The new node (owned by the caller). query is the statement under construction
  // (nullptr when none).
  virtual std::unique_ptr<stmtree::TSqlObject> Compile(stmtree::TSqlQuery* query, const TParseResult& result) = 0;

  TCompileMode Mode() const { return mode_; }
  const TStringArray& Strings() const { return strings_; }

  // Helpers on raw Python dicts. KeyValue: the value or an unassigned object when the
  // key is absent ("Объект Python'а не является словарем" for a non-dict). KeyVariant:
  // Empty when absent. KeyStr: "" when absent, None or Empty; a value that is not text
  // raises. The Required forms raise when the key is absent. All raise EWException.
  pyengine::TPyObject KeyValue(const pyengine::TPyObject& dict, const std::string& key) const;
  void KeyVariant(const pyengine::TPyObject& dict, const std::string& key, core::Variant& value) const;
  void KeyStr(const pyengine::TPyObject& dict, const std::string& key, std::string& value) const;
  pyengine::TPyObject RequiredKeyValue(const pyengine::TPyObject& dict, const std::string& key) const;
  void RequiredKeyVariant(const pyengine::TPyObject& dict, const std::string& key, core::Variant& value) const;
  void RequiredKeyStr(const pyengine::TPyObject& dict, const std::string& key, std::string& value) const;

 protected:
  // CompileParseResult with this compiler's strings and mode.
  std::unique_ptr<stmtree::TSqlObject> CompileChild(stmtree::TSqlQuery* query, const TParseResult& child) const;

 private:
  TCompileMode mode_;
  TStringArray strings_;
};

// Appends compiler classes to the process-wide registry in the given order; for a kind
// handled twice the class registered first wins.
void RegisterCompilerClasses(const std::vector<const TParsedCompilerClass*>& classes);
// Removes them again (used by a package that is unloaded).
void UnregisterCompilerClasses(const std::vector<const TParsedCompilerClass*>& classes);
// The registry in order.
std::vector<const TParsedCompilerClass*> RegisteredCompilerClasses();

// Compiles a parse result with the first registered compiler that handles its kind;
// nullptr for no result. No compiler found: contract failure "Не удалось найти
// компилятор для результата разбора = "<AsString>"".
std::unique_ptr<stmtree::TSqlObject> CompileParseResult(stmtree::TSqlQuery* query, const TParseResult* result,
                                                        const TStringArray& strings, TCompileMode mode);

}  // namespace stmtreeparser
