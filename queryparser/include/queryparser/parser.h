// Entry points of the query text parser: request text -> query tree.
//
// The text is parsed by the grammar module "qvr5_parser" in the embedded Python
// interpreter (qvr5_parser.zip beside the executable) and its result is compiled by
// the registered compilers. Call Initialize() (queryparser.h) first.
#pragma once

#include <memory>
#include <string>

#include "core/exceptions.h"
#include "queryparser/compiler.h"

namespace stmtree {
class TSqlObject;
class TCursorSpecification;
}  // namespace stmtree

namespace stmtreeparser {

// The grammar module reported an error; the message is its text unchanged.
class EParseTextError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "EParseTextError"; }
};

// A parser kind (stateless): which grammar function it calls.
class TParser {
 public:
  virtual ~TParser() = default;
  virtual std::string GetFunctionName() const = 0;

  // The Python script that runs the grammar function on SOURCE_EXPR (lines joined by
  // CR LF) and leaves PARSING_RESULT and PARSE_EXCEPTION_MSG.
  std::string DoBuildScript() const;
  std::unique_ptr<stmtree::TSqlObject> DoParseAndCompile(const std::string& text, const std::string& script,
                                                         const TStringArray& strings, TCompileMode mode) const;
  // The tree of the text, owned by the caller. A syntax error raises EParseTextError.
  std::unique_ptr<stmtree::TSqlObject> Execute(const std::string& text, const TStringArray& strings,
                                               TCompileMode mode) const;
};

// A whole request ("ParseRootRequest").
class TRootRequestParser : public TParser {
 public:
  std::string GetFunctionName() const override { return "ParseRootRequest"; }
};

// One expression or condition ("ParseExpression").
class TExpressionParser : public TParser {
 public:
  std::string GetFunctionName() const override { return "ParseExpression"; }
};

// A whole request compiled for the designer, always as a TCursorSpecification.
// The text must not be empty (contract).
std::unique_ptr<stmtree::TCursorSpecification> ParseSelectText(const std::string& text);

}  // namespace stmtreeparser
