// Utilities over the qualified-name tags of expression texts: alias replacement,
// extraction of the names, replacement of whole tags. Marks and tag heads are searched
// exactly as the builders write them. Every function returns a new text.
#pragma once

#include <string>
#include <vector>

#include "dataschema/qualifiedname.h"

namespace dataschema {
class TRenamingDict;
}

namespace stmtree {

// The aliases of all "expr_qname_dravo" tags, then of all "expr_qrname_dravo" tags,
// renamed by the dictionary (nullptr: the text unchanged).
std::string EXPR_ReplaceAliasesForQNames(const std::string& text, const dataschema::TRenamingDict* dict);
// Pairs old, new, old, new ...; an odd last element is ignored; fewer than two: unchanged.
std::string EXPR_ReplaceAliasesForQNames(const std::string& text, const std::vector<std::string>& pairs);
std::string EXPR_ReplaceAliasesForQNames(const std::string& text, const std::string& oldAlias,
                                         const std::string& newAlias);
// Qualified names without alias get the alias (an empty alias: unchanged).
std::string EXPR_ReplaceEmptyAliasesForQNames(const std::string& text, const std::string& alias);

std::vector<dataschema::TQualifiedName> EXPR_ExtractQualifiedNames(const std::string& text);
std::vector<std::string> EXPR_ExtractQualifiedNamesStr(const std::string& text);
std::vector<dataschema::TQualifiedName> EXPR_ExtractQualifiedRNames(const std::string& text);
std::vector<std::string> EXPR_ExtractQualifiedRNamesStr(const std::string& text);
// The R-name tags' names first, then the plain qualified-name tags' names.
std::vector<dataschema::TQualifiedName> EXPR_ExtractAllQualifiedNames(const std::string& text);
std::vector<std::string> EXPR_ExtractBinToTextFields(const std::string& text);

// Every tag EXPR_BinDataToText(field) replaced by the replacement.
std::string EXPR_ReplaceBinToTextField(const std::string& text, const std::string& field,
                                       const std::string& replacement);
std::string EXPR_ReplaceBinToTextFields(const std::string& text, const std::vector<std::string>& fields,
                                        const std::vector<std::string>& replacements);
// Each tag of (alias, field) replaced by the replacement at the same position.
std::string EXPR_ReplaceQRNames(const std::string& text, const std::vector<dataschema::TQualifiedName>& names,
                                const std::vector<std::string>& replacements);
std::string EXPR_ReplaceQNames(const std::string& text, const std::vector<dataschema::TQualifiedName>& names,
                               const std::vector<std::string>& replacements);

}  // namespace stmtree
