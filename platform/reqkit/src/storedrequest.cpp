/*
 * Parses the XML of a stored request into plain structures and checks its form on the way. Size
 * and NUL bytes are checked before libxml sees the text, then the DTD and the root element, and
 * then the children of the root are read in document order, with the conditions read recursively.
 * Names of tables, fields and types are taken as text here; whether they exist is settled when the
 * request is translated.
 */
#include "reqkit/storedrequest.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

#include "core/format.h"

namespace reqkit {

namespace {

// An absent attribute and an empty one both give an empty string; present tells them apart. libxml
// returns an allocated copy, which has to be released with xmlFree.
std::string Attr(xmlNodePtr node, const char* name, bool* present = nullptr) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (present) *present = value != nullptr;
  if (!value) return {};
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

std::string NodeName(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

std::string NodeText(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  if (!content) return {};
  std::string text(reinterpret_cast<const char*>(content));
  xmlFree(content);
  return text;
}

[[noreturn]] void Bad(const std::string& reason) {
  throw EBadStoredRequest("Некорректный сохранённый запрос: " + reason);
}

bool ReadFlag(xmlNodePtr node, const char* name) {
  const std::string v = Attr(node, name);
  if (v.empty() || v == "false" || v == "0") return false;
  if (v == "true" || v == "1") return true;
  Bad(core::Format("атрибут %s со значением \"%s\"", {name, v}));
}

TStoredCondition ReadCondition(xmlNodePtr node, int depth);

// The depth counts the where element as 1, so 31 groups may be nested inside it and the next one
// is refused before its children are read. This bounds the mutual recursion with ReadCondition.
void ReadGroupItems(xmlNodePtr node, TStoredCondition& group, int depth) {
  if (depth > kMaxConditionDepth) Bad("слишком глубокая вложенность условий");
  const std::string op = Attr(node, "op");
  if (op.empty() || op == "and")
    group.OrGroup = false;
  else if (op == "or")
    group.OrGroup = true;
  else
    Bad(core::Format("неизвестная связка условий \"%s\"", {op}));
  group.Negated = ReadFlag(node, "not");
  // Whitespace and XML comments between the conditions are nodes too, so anything but an element
  // is passed over.
  for (xmlNodePtr child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) group.Items.push_back(ReadCondition(child, depth + 1));
}

TStoredCondition ReadCondition(xmlNodePtr node, int depth) {
  TStoredCondition cond;
  const std::string name = NodeName(node);
  if (name == "group") {
    cond.Kind = TStoredCondKind::Group;
    ReadGroupItems(node, cond, depth);
    return cond;
  }
  cond.Field = Attr(node, "field");
  if (cond.Field.empty()) Bad(core::Format("условие %s без поля", {name}));
  cond.Negated = ReadFlag(node, "not");
  if (name == "isnull") {
    cond.Kind = TStoredCondKind::IsNull;
    return cond;
  }
  if (name != "compare") Bad(core::Format("неизвестный элемент \"%s\"", {name}));
  cond.Kind = TStoredCondKind::Compare;
  // libxml has already decoded the attribute, so the stored "&lt;=" is compared here as "<=".
  cond.Operation = Attr(node, "op");
  static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">="};
  bool known = false;
  for (const char* op : kOps) known = known || cond.Operation == op;
  if (!known) Bad(core::Format("неизвестная операция сравнения \"%s\"", {cond.Operation}));
  bool hasValue = false;
  cond.ParamName = Attr(node, "param");
  cond.ValueText = Attr(node, "value", &hasValue);
  cond.ValueType = Attr(node, "type");
  // The two sides are equal when both param and value are given or both are missing, and either
  // case is refused. An empty value attribute still counts as a value, which allows a comparison
  // with an empty string.
  if (cond.ParamName.empty() == !hasValue)
    Bad(core::Format("условие по полю \"%s\": нужен либо параметр, либо значение", {cond.Field}));
  return cond;
}

// Bad leaves by an exception from many places during reading; the destructor frees the document on
// those paths as well as on a normal return.
struct TDocGuard {
  xmlDocPtr Doc;
  ~TDocGuard() {
    if (Doc) xmlFreeDoc(Doc);
  }
};

}  // namespace

TStoredRequest ReadStoredRequest(const std::string& xml) {
  // Checked first, which also keeps the size within int for the cast below.
  if (xml.size() > kMaxStoredRequestBytes) Bad("слишком большой документ");
  if (xml.find('\0') != std::string::npos) Bad("документ не является текстом");
  // No entity substitution, no DTD loading, no network: a document can name nothing outside itself.
  TDocGuard guard{xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "request.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)};
  if (!guard.Doc) Bad("документ не является правильным XML");
  // Entities are declared in a DTD, so a document that has even an internal one is refused before
  // its content is read.
  if (guard.Doc->intSubset || guard.Doc->extSubset) Bad("документ с DTD не допускается");
  xmlNodePtr root = xmlDocGetRootElement(guard.Doc);
  if (!root || NodeName(root) != "request") Bad("корневой элемент не request");
  TStoredRequest request;
  request.MainTable = Attr(root, "table");
  if (request.MainTable.empty()) Bad("не указана основная таблица");
  // A flag is needed because an empty where element leaves no items, so the items cannot show that
  // one was already read.
  bool whereSeen = false;
  for (xmlNodePtr child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string name = NodeName(child);
    if (name == "param") {
      TStoredParam param;
      param.Name = Attr(child, "name");
      param.ValueType = Attr(child, "type");
      if (param.Name.empty() || param.ValueType.empty()) Bad("параметр без имени или типа");
      for (const TStoredParam& p : request.Params)
        if (p.Name == param.Name) Bad(core::Format("параметр \"%s\" объявлен дважды", {param.Name}));
      // An element without child nodes, written as <param .../> or <param ...></param>, declares
      // no value and is later taken as Null, not as an empty string.
      param.HasValue = child->children != nullptr;
      param.ValueText = NodeText(child);
      request.Params.push_back(std::move(param));
    } else if (name == "where") {
      if (whereSeen) Bad("условия указаны дважды");
      whereSeen = true;
      ReadGroupItems(child, request.Where, 1);
    } else {
      Bad(core::Format("неизвестный элемент \"%s\"", {name}));
    }
  }
  return request;
}

}  // namespace reqkit
