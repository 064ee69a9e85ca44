#include "qel/core/userforms.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/events.h"
#include "core/format.h"
#include "dataschema/component.h"
#include "qel/core/qeldbc_extra.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/frameresource.h"
#include "ui/tablebindatacache.h"

namespace qel {

const char* const evGetUserFormForTable = "7IT4JRO3L";

namespace {

using nlohmann::json;

const char* const kCacheName = "USER_FORMS";
const char* const kUserFormKeyField = "ИмяТаблицы";
const char* const kDataField = "Карточка";
constexpr int kMaxXmlDepth = 32;

std::mutex g_userFormMutex;
TUserDefinedTableTest g_test;

[[noreturn]] void Refuse(const std::string& why) { throw ui::EFormError("Карточка пользовательской таблицы: " + why); }

std::string UserFormText(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string text = UserFormText(value);
  xmlFree(value);
  return text;
}

std::string Content(xmlNode* node) {
  std::string text;
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      text += UserFormText(child->content);
    else if (child->type == XML_ENTITY_REF_NODE || child->type == XML_ENTITY_NODE)
      Refuse("ссылки на сущности не допускаются");
  }
  return text;
}

bool IsElement(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && UserFormText(node->name) == name;
}

// A property's text as the JSON value its kind takes.
json PropertyValue(const std::string& className, const std::string& name, const std::string& text) {
  const dataschema::TComponentClass* cls = dataschema::FindComponentClass(className);
  const dataschema::TPropertyInfo* info = cls ? cls->FindProperty(name) : nullptr;
  if (!info) return text;  // the frame reader names the unknown class or property
  using K = dataschema::TPropertyKind;
  try {
    switch (info->Kind) {
      case K::Integer:
      case K::Int64: {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size()) break;
        return value;
      }
      case K::Double: {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used != text.size()) break;
        return value;
      }
      case K::Boolean:
        if (text == "True" || text == "true") return true;
        if (text == "False" || text == "false") return false;
        break;
      case K::StringList: {
        json lines = json::array();
        std::size_t start = 0;
        while (start <= text.size()) {
          const std::size_t end = text.find('\n', start);
          lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
        return lines;
      }
      case K::Enumeration:
      case K::String:
      case K::ComponentRef: return text;
      default: Refuse(core::Format("свойство \"%s\" не задаётся текстом", {name}));
    }
  } catch (const std::logic_error&) {
  }
  Refuse(core::Format("неверное значение свойства \"%s\": \"%s\"", {name, text}));
}

json ComponentJson(xmlNode* node, int depth) {
  if (depth > kMaxXmlDepth) Refuse("слишком глубокая вложенность");
  const std::string className = Attribute(node, "class");
  json component = {{"class", className}, {"name", Attribute(node, "name")}};
  json properties = json::object();
  json children = json::array();
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ENTITY_REF_NODE || child->type == XML_ENTITY_NODE)
      Refuse("ссылки на сущности не допускаются");
    if (child->type != XML_ELEMENT_NODE) continue;
    if (IsElement(child, "Property")) {
      const std::string name = Attribute(child, "name");
      properties[name] = PropertyValue(className, name, Content(child));
    } else if (IsElement(child, "Component")) {
      children.push_back(ComponentJson(child, depth + 1));
    } else {
      Refuse("неизвестный элемент \"" + UserFormText(child->name) + "\"");
    }
  }
  if (!properties.empty()) component["properties"] = properties;
  if (!children.empty()) component["children"] = children;
  return component;
}

xmlNode* FindContainer(xmlNode* node) {
  for (; node; node = node->next) {
    if (IsElement(node, "Container")) return node;
    if (xmlNode* found = FindContainer(node->children)) return found;
  }
  return nullptr;
}

bool IsUserDefined(const dataschema::ITableSpec& table) {
  TUserDefinedTableTest test;
  {
    std::lock_guard lock(g_userFormMutex);
    test = g_test;
  }
  return test ? test(table) : table.HasAttribute(kUserDefinedTableAttr);
}

// "HQG0MJI1D" of the USER_FORMS cache: each row's XML becomes the component text.
void OnUserFormLoaded(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TTableBinDataLoadedData>();
  if (!data->Data.empty()) data->Data = UserFormXmlToComponentText(data->Data);
}

void OnGetUserFormForTable(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TGetUserFormForTableEvent>();
  if (!data->DataSet) return;
  std::string table;
  if (!ui::TryGetTableName(data->DataSet, table) || table.empty()) return;
  ui::TDravoConnection* connection = data->DataSet->GetDBConnection();
  dataschema::IDBSchemaSpecPtr schema = connection ? connection->GetDBSchemaSpec() : nullptr;
  dataschema::ITableSpecPtr spec;
  if (!schema || !schema->TryGetTableSpec(table, spec) || !IsUserDefined(*spec)) return;
  ui::TDBLink& link = *ui::GetDBLink(connection);
  const bool made = link.get_AttrObject(kCacheName) != nullptr;
  ui::TTableBinDataCache& cache =
      ui::GetTableBinDataCache(link, kCacheName, std::string(snUSER_FORMS), kUserFormKeyField, kDataField);
  if (!made) core::InstallEventHandler(&cache, ui::evTableBinDataLoaded, core::ProcToEventHandler(&OnUserFormLoaded));
  core::Bytes text;
  if (!cache.TryGetData(table, text) || text.empty()) return;
  data->Control = ui::BuildComponentResource(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                             "USER_FORMS:" + table, ui::TComponent::StaticClass());
  event.Handled = true;
}

const core::TEventHandler& UserFormHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnGetUserFormForTable);
  return handler;
}

}  // namespace

void InstallUserForms(bool install) { core::SetupAppEventHandler(evGetUserFormForTable, UserFormHandler(), install); }

TUserDefinedTableTest SetUserDefinedTableTest(TUserDefinedTableTest test) {
  std::lock_guard lock(g_userFormMutex);
  std::swap(g_test, test);
  return test;
}

core::Bytes UserFormXmlToComponentText(const core::Bytes& xml) {
  // No entity substitution, no DTD loading, no network: a document declaring a DTD (and
  // so any entity) is refused outright.
  xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(xml.data()), static_cast<int>(xml.size()),
                                "user_form.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) Refuse("текст не является XML");
  struct FreeDoc {
    xmlDocPtr doc;
    ~FreeDoc() { xmlFreeDoc(doc); }
  } freeDoc{doc};
  if (doc->intSubset || doc->extSubset) Refuse("объявления DTD и сущностей не допускаются");
  xmlNode* container = FindContainer(xmlDocGetRootElement(doc));
  if (!container) Refuse("нет элемента \"Container\"");
  const json resource = {{"id", "USER_FORMS"}, {"component", ComponentJson(container, 0)}};
  const std::string text = resource.dump();
  return core::Bytes(text.begin(), text.end());
}

}  // namespace qel
