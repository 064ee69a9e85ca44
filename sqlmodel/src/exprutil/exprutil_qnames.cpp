/*
 * Finds, renames and replaces qualified names that sit inside tags in an expression's text. Two
 * scanners do the parsing: one rewrites the alias in every tag of a given kind, the other returns
 * the tag contents as parsed names. The functions that replace whole tags do not parse; they
 * rebuild the tag with the builders from exprutil_tags and swap each exact occurrence for the
 * given text. Both ways depend on the marks and tag names those builders use, so the two sides
 * must change together.
 */
#include "sqlmodel/exprutil_qnames.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/renamingdict.h"
#include "sqlmodel/exprutil_tags.h"

namespace stmtree {

using dataschema::TQualifiedName;

namespace {

std::string ReplaceAliasesInTags(const std::string& text, const std::string& tagName,
                                 const dataschema::TRenamingDict& dict) {
  const std::string head = std::string(kExprTagOpen) + tagName;
  const std::string argMark = kExprTagArgs;
  const std::string closeMark = kExprTagClose;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t h = text.find(head, pos);
    if (h == std::string::npos) break;
    // The head ends with the tag name, so the argument mark is searched for separately; everything
    // up to and including it is copied unchanged.
    size_t a = text.find(argMark, h + head.size());
    if (a == std::string::npos)
      core::Contract(false, core::Format("Нет отметки аргументов у тега %s в выражении %s", {tagName, text}));
    out.append(text, pos, a + argMark.size() - pos);
    size_t nameStart = a + argMark.size();
    size_t c = text.find(closeMark, nameStart);
    if (c == std::string::npos)
      core::Contract(false, core::Format("Нет закрывающей отметки тега %s в выражении %s", {tagName, text}));
    // Only the alias goes through the dictionary. If A is renamed to B, a tag with alias A and
    // name F comes out with alias B and name F.
    TQualifiedName q = dataschema::StringToQualifiedName(text.substr(nameStart, c - nameStart));
    out += dataschema::FormQualifiedNameString(dict.Rename(q.Alias), q.Name, "");
    out += closeMark;
    // The search runs over the input and not over out, so a new alias is not renamed again within
    // this pass.
    pos = c + closeMark.size();
  }
  // Copies what follows the last tag, or the whole text if there was no tag.
  out.append(text, pos, std::string::npos);
  return out;
}

std::vector<TQualifiedName> ExtractFromTags(const std::string& text, const std::string& tagName) {
  // With the argument mark in the head, a tag whose name merely starts with tagName is passed
  // over.
  const std::string head = std::string(kExprTagOpen) + tagName + kExprTagArgs;
  const std::string closeMark = kExprTagClose;
  std::vector<TQualifiedName> result;
  size_t pos = 0;
  for (;;) {
    size_t h = text.find(head, pos);
    if (h == std::string::npos) break;
    size_t start = h + head.size();
    size_t c = text.find(closeMark, start);
    if (c == std::string::npos)
      core::Contract(false, core::Format("Нет закрывающей отметки тега %s в выражении %s", {tagName, text}));
    // The search for the closing mark began at start, so c cannot be smaller; equality means there
    // is nothing between the marks.
    if (c <= start) core::Contract(false, core::Format("Пустое имя в теге %s в выражении %s", {tagName, text}));
    // Names are kept in text order, and a name that occurs twice is returned twice.
    result.push_back(dataschema::StringToQualifiedName(text.substr(start, c - start)));
    pos = c;
  }
  return result;
}

std::vector<std::string> AsTexts(const std::vector<TQualifiedName>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& q : names) out.push_back(dataschema::FormQualifiedNameString(q.Alias, q.Name, ""));
  return out;
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // An empty search text would match at every position, and the loop below would never end.
  if (what.empty()) return text;
  size_t pos = 0;
  // Left to right over the growing result: a replacement is never searched again.
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
  return text;
}

}  // namespace

std::string EXPR_ReplaceAliasesForQNames(const std::string& text, const dataschema::TRenamingDict* dict) {
  if (!dict) return text;
  // One pass for each of the two tag kinds. The second looks for a different tag name, so names
  // changed by the first are not renamed twice.
  std::string out = ReplaceAliasesInTags(text, kExprQName, *dict);
  return ReplaceAliasesInTags(out, kExprQRName, *dict);
}

std::string EXPR_ReplaceAliasesForQNames(const std::string& text, const std::vector<std::string>& pairs) {
  if (pairs.size() < 2) return text;
  dataschema::TRenamingDict dict;
  // Elements are read as old alias, new alias. A last element without a partner is ignored: {A, B,
  // C} only renames A to B.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) dict.Add(pairs[i], pairs[i + 1]);
  return EXPR_ReplaceAliasesForQNames(text, &dict);
}

std::string EXPR_ReplaceAliasesForQNames(const std::string& text, const std::string& oldAlias,
                                         const std::string& newAlias) {
  return EXPR_ReplaceAliasesForQNames(text, std::vector<std::string>{oldAlias, newAlias});
}

std::string EXPR_ReplaceEmptyAliasesForQNames(const std::string& text, const std::string& alias) {
  if (alias.empty()) return text;
  // The default-constructed old alias selects the names that were written without an alias, which
  // are thereby qualified with the given one.
  return EXPR_ReplaceAliasesForQNames(text, std::string(), alias);
}

std::vector<TQualifiedName> EXPR_ExtractQualifiedNames(const std::string& text) {
  return ExtractFromTags(text, kExprQName);
}

std::vector<std::string> EXPR_ExtractQualifiedNamesStr(const std::string& text) {
  return AsTexts(EXPR_ExtractQualifiedNames(text));
}

std::vector<TQualifiedName> EXPR_ExtractQualifiedRNames(const std::string& text) {
  return ExtractFromTags(text, kExprQRName);
}

std::vector<std::string> EXPR_ExtractQualifiedRNamesStr(const std::string& text) {
  return AsTexts(EXPR_ExtractQualifiedRNames(text));
}

std::vector<TQualifiedName> EXPR_ExtractAllQualifiedNames(const std::string& text) {
  // Names from kExprQRName tags come first wherever they stand in the text, and a name present in
  // both kinds of tag appears twice.
  std::vector<TQualifiedName> all = EXPR_ExtractQualifiedRNames(text);
  for (auto& q : EXPR_ExtractQualifiedNames(text)) all.push_back(std::move(q));
  return all;
}

std::vector<std::string> EXPR_ExtractBinToTextFields(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& q : ExtractFromTags(text, kExprBinDataToText)) out.push_back(dataschema::QualifiedNameToString(q));
  return out;
}

std::string EXPR_ReplaceBinToTextField(const std::string& text, const std::string& field,
                                       const std::string& replacement) {
  // The whole rebuilt tag is matched as text, so field must be spelled exactly as it is inside the
  // tag.
  return ReplaceAll(text, EXPR_BinDataToText(field), replacement);
}

std::string EXPR_ReplaceBinToTextFields(const std::string& text, const std::vector<std::string>& fields,
                                        const std::vector<std::string>& replacements) {
  core::Contract(fields.size() == replacements.size(), "EXPR_ReplaceBinToTextFields: массивы разной длины");
  std::string out = text;
  // Each step works on the result of the one before. If the replacement for one field contains the
  // tag of a later field, that tag is replaced as well, so the order of fields matters.
  for (size_t i = 0; i < fields.size(); ++i) out = EXPR_ReplaceBinToTextField(out, fields[i], replacements[i]);
  return out;
}

std::string EXPR_ReplaceQRNames(const std::string& text, const std::vector<TQualifiedName>& names,
                                const std::vector<std::string>& replacements) {
  // Names and replacements are paired by index, so unequal lengths are refused before anything is
  // replaced.
  core::Contract(names.size() == replacements.size(), "EXPR_ReplaceQRNames: массивы разной длины");
  std::string out = text;
  for (size_t i = 0; i < names.size(); ++i)
    out = ReplaceAll(out, EXPR_QRName(names[i].Alias, names[i].Name), replacements[i]);
  return out;
}

std::string EXPR_ReplaceQNames(const std::string& text, const std::vector<TQualifiedName>& names,
                               const std::vector<std::string>& replacements) {
  core::Contract(names.size() == replacements.size(), "EXPR_ReplaceQNames: массивы разной длины");
  std::string out = text;
  // The search tag is formed from alias and name by FormQualifiedNameString. A tag built from
  // ready-made text is found only if that text has the same form.
  for (size_t i = 0; i < names.size(); ++i)
    out = ReplaceAll(out, EXPR_QName(names[i].Alias, names[i].Name), replacements[i]);
  return out;
}

}  // namespace stmtree
