// What the server accepts inside the SQL fragments that query trees carry by design
// (expression texts and pure-SQL expression nodes). The translator cuts each fragment into
// lexemes with the SQL model's scanner and accepts only blanks, numbers, closed literals,
// parameters, argument places, the operator symbols below and the words below; comments
// and anything else refuse the tree. Words: a fixed list of SQL keywords, the functions of
// the engines (built-in and registered), function tags of the SQL model, the tree's own
// aliases and dictionary field names, and any word written right after a "." (a column
// of an alias or a package function the writer rewrites).
#pragma once

#include <string>
#include <string_view>

namespace appserver {

// A keyword or engine function of the fixed list (any letter case), or a function a
// library registered below.
bool IsAllowedExpressionWord(std::string_view word);

// Functions a library provides on the engines beyond the fixed list, by a rule on the name
// (a family of names, such as one function per archive): the recognizer answers whether a
// word names one of them. Adding the same recognizer twice keeps one entry.
using TEngineFunctionRecognizer = bool (*)(std::string_view word);
void AddEngineFunctionRecognizer(TEngineFunctionRecognizer recognizer);
void RemoveEngineFunctionRecognizer(TEngineFunctionRecognizer recognizer);
// A one-character operator or punctuation mark: ( ) , + - * / | = < > ! . % and the
// argument and parameter marks "?" ":".
bool IsAllowedExpressionSymbol(std::string_view symbol);
// The pattern of names the server accepts from a tree (parameters, aliases): a Latin
// letter, then Latin letters, digits, "_", "$" or "#"; or a name of letters of any
// script, digits and "_" that starts with a letter.
bool IsPlainName(std::string_view name);
// A parameter name: a Latin letter, then Latin letters, digits, "$" or "_".
bool IsValidParameterName(std::string_view name);

}  // namespace appserver
