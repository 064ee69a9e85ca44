/*
 * Reads descriptions of database objects made of several joined tables from JSON and resolves them
 * against the database schema into a structure ready for reading and writing. Reading builds a
 * component tree and follows its loader components into further resources. Resolution flattens
 * that tree into parts and links, checks them, orders the parts for joining and for writing, and
 * gives every field a unique name. The results are kept in a registry attached to the connection's
 * database session, so a session must exist, and RegisterDBObjectSpecs must have run, before
 * objects are registered or found.
 */
#include "ui/dbobjectspec.h"

#include <deque>
#include <nlohmann/json.hpp>
#include <set>

#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "core/regex.h"
#include "core/strutils.h"
#include "dataschema/component_json.h"
#include "dataschema/resourcestore.h"
#include "ui/connection.h"

namespace ui {

const char* const evDBObjectErrorText = "IWOSRSOHF";
const char* const evGetDataSetDBObjectSpec = "4FNO70157";

using dataschema::TComponentClass;

const char* const evRegisterDBObjectSpecs = "3XXC1HFTQ";

namespace {

// The registry's attribute on the connection's database session.
const char* const kRegistryAttr = "DBObjectSpecRegistry";

// Being noreturn, it lets the resolution go on after a check without an else branch: a negative
// index or a null pointer does not get past the call.
[[noreturn]] void Refuse(const std::string& object, const std::string& problem) {
  throw EDBObjectSpecError(core::Format("Объект БД \"%s\": %s", {object, problem}));
}

// "a;b;" -> a, b (blanks around items and empty items dropped).
std::vector<std::string> SplitFieldList(const std::string& text) {
  // Blanks inside an item stay. The order is kept, because master and detail lists are paired by
  // position: "ID; KIND;" gives ID, KIND.
  std::vector<std::string> items;
  for (const std::string& item : core::Split(text, ";")) {
    std::string name = core::Trim(item);
    if (!name.empty()) items.push_back(std::move(name));
  }
  return items;
}

// Parsing without exceptions turns broken JSON into a discarded value, so syntax errors and a root
// that is not an object end in the same error with the resource id. The component subtree alone is
// returned, as text for the deserializer.
std::string ComponentText(std::string_view text, const std::string& id) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object())
    throw EDBObjectSpecError(core::Format("Ресурс \"%s\": текст не является объектом JSON", {id}));
  const auto component = doc.find("component");
  if (component == doc.end() || !component->is_object())
    throw EDBObjectSpecError(core::Format("Ресурс \"%s\": нет описания компонента", {id}));
  return component->dump();
}

// Declared ahead because LoadLoaders and ReadNested call each other, one level deeper for each
// loaded resource.
std::unique_ptr<TDBObjectSpec> ReadNested(std::string_view text, const std::string& id, int depth);

void LoadLoaders(TDBObjectSpec& spec, const std::string& id, int depth) {
  for (std::size_t i = 0; i < spec.ComponentCount(); ++i) {
    auto* loader = dynamic_cast<TDBObjectSpecLoader*>(spec.Components(i));
    if (!loader) continue;
    // Stops descriptions that load themselves, directly or in a circle, which would otherwise
    // recurse without end. The root is read at depth 0 and what it loads at depth 1; a description
    // at the limit may still be read but may not contain a loader.
    if (depth >= kMaxDBObjectSpecNesting)
      throw EDBObjectSpecError(core::Format("Ресурс \"%s\": слишком глубокая вложенность загружаемых описаний", {id}));
    // Tested before loading so that the error names both the description that asks and the
    // resource that is missing.
    if (!dataschema::HasResource(dataschema::TResourceKind::DBObject, loader->ResourceName))
      throw EDBObjectSpecError(
          core::Format("Ресурс \"%s\": описание объекта БД \"%s\" не найдено", {id, loader->ResourceName}));
    loader->SetLoadedSpec(
        ReadNested(dataschema::LoadResource(dataschema::TResourceKind::DBObject, loader->ResourceName),
                   loader->ResourceName, depth + 1));
  }
}

// Returns a description whose loaders have all been filled in, or throws; a half-loaded tree is
// not handed out.
std::unique_ptr<TDBObjectSpec> ReadNested(std::string_view text, const std::string& id, int depth) {
  dataschema::TComponentReadOptions options;
  options.RootClass = &TDBObjectSpec::StaticClass();
  options.MaxDepth = 4;
  std::unique_ptr<dataschema::TPersistentComponent> read;
  try {
    read = dataschema::DeserializeFromJson(ComponentText(text, id), options);
  } catch (const dataschema::EComponentError& e) {
    // Translated so that callers meet one exception type for a bad description, with the id of the
    // nested resource at fault rather than the root's.
    throw EDBObjectSpecError(core::Format("Ресурс \"%s\": %s", {id, std::string(e.what())}));
  }
  // The cast makes no check of its own; it relies on RootClass set above to restrict what the root
  // can be.
  std::unique_ptr<TDBObjectSpec> spec(static_cast<TDBObjectSpec*>(read.release()));
  LoadLoaders(*spec, id, depth);
  return spec;
}

// What the resolution collects from a description and the descriptions it loads.
struct TCollected {
  std::vector<TDBObjectPart> Parts;
  // The pointers lead into the description tree, which must outlive the collection.
  std::vector<std::pair<const TDBObjectPartLinkSpec*, std::string>> Links;  // with the prefix of its description
  std::vector<std::string> Rules;
};

// Flattens the tree by recursion. The prefix is built from the names of the loaded descriptions,
// not of their loaders: part Main of a loaded description Base gets the path "Base.Main". The
// rules of the outer description are added before those of the ones it loads, and as the first
// matching rule wins later, the outer ones take precedence.
void Collect(const TDBObjectSpec& spec, const std::string& prefix, TCollected& out) {
  for (const std::string& rule : spec.FieldRenameRules) out.Rules.push_back(rule);
  for (std::size_t i = 0; i < spec.ComponentCount(); ++i) {
    dataschema::TPersistentComponent* child = spec.Components(i);
    if (auto* part = dynamic_cast<TDBObjectTablePartSpec*>(child)) {
      TDBObjectPart p;
      p.Name = part->Name();
      p.Path = prefix + part->Name();
      out.Parts.push_back(std::move(p));  // its table is looked up once all are collected
    } else if (auto* link = dynamic_cast<TDBObjectPartLinkSpec*>(child)) {
      out.Links.emplace_back(link, prefix);
    } else if (auto* loader = dynamic_cast<TDBObjectSpecLoader*>(child)) {
      if (loader->LoadedSpec()) Collect(*loader->LoadedSpec(), prefix + loader->LoadedSpec()->Name() + ".", out);
    }
  }
}

// Follows a path made by Collect back to its component: for "Base.Main" it enters the loaded
// description Base and looks there for Main. If that fails, the search goes on with the next
// loader, as two loaded descriptions may have the same name.
const TDBObjectTablePartSpec* FindPartSpec(const TDBObjectSpec& spec, std::string_view path) {
  const std::size_t point = path.find('.');
  for (std::size_t i = 0; i < spec.ComponentCount(); ++i) {
    dataschema::TPersistentComponent* child = spec.Components(i);
    if (point == std::string_view::npos) {
      if (auto* part = dynamic_cast<TDBObjectTablePartSpec*>(child); part && part->Name() == path) return part;
    } else if (auto* loader = dynamic_cast<TDBObjectSpecLoader*>(child)) {
      if (loader->LoadedSpec() && loader->LoadedSpec()->Name() == path.substr(0, point))
        if (auto* found = FindPartSpec(*loader->LoadedSpec(), path.substr(point + 1))) return found;
    }
  }
  return nullptr;
}

// Gives the first part with exactly this path, or -1. The duplicate check in Resolve depends on
// its being the first.
int FindPart(const std::vector<TDBObjectPart>& parts, const std::string& path) {
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i].Path == path) return static_cast<int>(i);
  return -1;
}

}  // namespace

// ---- exceptions and components ----------------------------------------------------------

EDBObjectTablePart_CantFindObjectPart::EDBObjectTablePart_CantFindObjectPart(const std::string& objectName,
                                                                             const std::string& tableName)
    : core::EError(core::Format("Часть объекта БД \"%s\" в таблице \"%s\" не найдена", {objectName, tableName})),
      tableName_(tableName) {}

// Keeps the table name while replacing the text, which the base class takes at construction.
EDBObjectTablePart_CantFindObjectPart::EDBObjectTablePart_CantFindObjectPart(
    const EDBObjectTablePart_CantFindObjectPart& error, const std::string& text)
    : core::EError(text), tableName_(error.tableName_) {}

// Lets event handlers reword the message before it is thrown. Both branches throw, so callers such
// as OpenPartRow can rely on not getting control back. The event points to local objects, which
// handlers may use during the call but not keep.
void EDBObjectTablePart_CantFindObjectPart::Raise(const std::string& objectName, const std::string& tableName) {
  const EDBObjectTablePart_CantFindObjectPart error(objectName, tableName);
  TEvent_DBObjectErrorText ask{&error, error.what()};
  core::SendEvent(nullptr, evDBObjectErrorText, &ask);
  if (ask.Text == error.what()) throw error;
  throw EDBObjectTablePart_CantFindObjectPart(error, ask.Text);
}

// The class description is built on first use and shared afterwards; initialisation of a local
// static is thread-safe. The registered names are bound to member pointers, so renaming a member
// leaves the name used in descriptions as it is.
const TComponentClass& TDBObjectTablePartSpec::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBObjectTablePartSpec", &TPersistentComponent::StaticClass(),
                      &TComponentClass::Make<TDBObjectTablePartSpec>);
    c.AddString("TableName", &TDBObjectTablePartSpec::TableName);
    return c;
  }();
  return cls;
}

const TComponentClass& TDBObjectPartLinkSpec::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBObjectPartLinkSpec", &TPersistentComponent::StaticClass(),
                      &TComponentClass::Make<TDBObjectPartLinkSpec>);
    c.AddString("Master", &TDBObjectPartLinkSpec::Master);
    c.AddString("Detail", &TDBObjectPartLinkSpec::Detail);
    c.AddString("MasterFields", &TDBObjectPartLinkSpec::MasterFields);
    c.AddString("DetailFields", &TDBObjectPartLinkSpec::DetailFields);
    return c;
  }();
  return cls;
}

TDBObjectSpecLoader::TDBObjectSpecLoader() = default;
TDBObjectSpecLoader::~TDBObjectSpecLoader() = default;

// Takes ownership and destroys a description loaded earlier, along with pointers into it.
void TDBObjectSpecLoader::SetLoadedSpec(std::unique_ptr<TDBObjectSpec> spec) { loaded_ = std::move(spec); }

const TComponentClass& TDBObjectSpecLoader::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBObjectSpecLoader", &TPersistentComponent::StaticClass(),
                      &TComponentClass::Make<TDBObjectSpecLoader>);
    c.AddString("ResourceName", &TDBObjectSpecLoader::ResourceName);
    return c;
  }();
  return cls;
}

const TComponentClass& TDBObjectSpec::StaticClass() {
  static const TComponentClass cls = [] {
    TComponentClass c("TDBObjectSpec", &TPersistentComponent::StaticClass(), &TComponentClass::Make<TDBObjectSpec>);
    c.AddString("ObjectName", &TDBObjectSpec::ObjectName);
    c.AddString("ObjectTitle", &TDBObjectSpec::ObjectTitle);
    c.AddString("DBSchemaSpecObject", &TDBObjectSpec::DBSchemaSpecObject);
    c.AddString("BasePartSpec", &TDBObjectSpec::BasePartSpec);
    c.AddStringList("FieldRenameRules", &TDBObjectSpec::FieldRenameRules);
    return c;
  }();
  return cls;
}

// Part Main and field CODE give "{Main}.CODE"; rename rules are matched against this form, so a
// change here affects the patterns in descriptions.
std::string TDBObjectSpec::JoinFieldName(const std::string& partName, const std::string& fieldName) {
  return "{" + partName + "}." + fieldName;
}

void RegisterDBObjectSpecClasses() {
  dataschema::RegisterComponentClasses({&TDBObjectSpec::StaticClass(), &TDBObjectTablePartSpec::StaticClass(),
                                        &TDBObjectPartLinkSpec::StaticClass(), &TDBObjectSpecLoader::StaticClass()});
}

// Must list the same classes as RegisterDBObjectSpecClasses, or one would stay registered.
void UnregisterDBObjectSpecClasses() {
  for (const TComponentClass* cls : {&TDBObjectSpec::StaticClass(), &TDBObjectTablePartSpec::StaticClass(),
                                     &TDBObjectPartLinkSpec::StaticClass(), &TDBObjectSpecLoader::StaticClass()})
    dataschema::UnregisterComponentClass(*cls);
}

// ---- reading ----------------------------------------------------------------------------

std::unique_ptr<TDBObjectSpec> ReadDBObjectSpec(std::string_view text, const std::string& id) {
  return ReadNested(text, id, 0);
}

std::unique_ptr<TDBObjectSpec> LoadDBObjectSpec(const std::string& resourceName) {
  if (!dataschema::HasResource(dataschema::TResourceKind::DBObject, resourceName))
    throw EDBObjectSpecError(core::Format("Описание объекта БД \"%s\" не найдено", {resourceName}));
  return ReadDBObjectSpec(dataschema::LoadResource(dataschema::TResourceKind::DBObject, resourceName), resourceName);
}

// ---- resolution -------------------------------------------------------------------------

int TDBObjectStructure::FieldIndex(int part, std::string_view fieldName) const {
  // Takes the field's name in its table, not the name it has in the object, and a part index in
  // the resolved order. Gives -1 when the part has no such field.
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (Fields[i].Part == part && core::SameText(Fields[i].Spec->Name(), fieldName)) return static_cast<int>(i);
  return -1;
}

// Works in steps that build on each other: parts and their tables, links, join order, renumbering,
// write order, field names. Any problem throws, so a returned structure has passed all the checks.
TDBObjectStructure TDBObjectStructure::Resolve(const TDBObjectSpec& spec, const dataschema::IDBSchemaSpec& schema) {
  const std::string& object = spec.ObjectName.empty() ? spec.Name() : spec.ObjectName;
  TCollected found;
  Collect(spec, "", found);
  if (found.Parts.empty()) Refuse(object, "нет ни одной части");

  // Tables of the dictionary.
  for (std::size_t i = 0; i < found.Parts.size(); ++i) {
    TDBObjectPart& part = found.Parts[i];
    // FindPart returns the first match, so a repeated path shows up at its second place: with the
    // same path at 0 and 2, index 2 gets 0 back and is refused.
    if (FindPart(found.Parts, part.Path) != static_cast<int>(i))
      Refuse(object, core::Format("часть \"%s\" описана дважды", {part.Path}));
    // The collected part holds no table name, so its component is looked up again by path.
    const TDBObjectTablePartSpec* partSpec = FindPartSpec(spec, part.Path);
    if (!schema.TryGetTableSpec(partSpec->TableName, part.Table))
      Refuse(object, core::Format("таблица \"%s\" части \"%s\" не найдена в описании базы данных",
                                  {partSpec->TableName, part.Path}));
  }

  // Links between parts, on fields of their tables.
  std::vector<TDBObjectLink> links;
  for (const auto& [linkSpec, prefix] : found.Links) {
    TDBObjectLink link;
    link.Name = linkSpec->Name();
    // Names in a link are relative to the description that declares it: Main in a link of the
    // loaded Base means "Base.Main". A link of the outer description reaches the same part by
    // writing the full path.
    link.Master = FindPart(found.Parts, prefix + linkSpec->Master);
    link.Detail = FindPart(found.Parts, prefix + linkSpec->Detail);
    if (link.Master < 0) Refuse(object, core::Format("связь \"%s\": нет части \"%s\"", {link.Name, linkSpec->Master}));
    if (link.Detail < 0) Refuse(object, core::Format("связь \"%s\": нет части \"%s\"", {link.Name, linkSpec->Detail}));
    if (link.Master == link.Detail)
      Refuse(object, core::Format("связь \"%s\" связывает часть \"%s\" саму с собой", {link.Name, linkSpec->Master}));
    link.MasterFields = SplitFieldList(linkSpec->MasterFields);
    link.DetailFields = SplitFieldList(linkSpec->DetailFields);
    // Fields are compared pair by pair, the first with the first and so on, so equal length is
    // required and an empty list would join nothing.
    if (link.MasterFields.empty() || link.MasterFields.size() != link.DetailFields.size())
      Refuse(object, core::Format("связь \"%s\": списки полей \"%s\" и \"%s\" разной длины",
                                  {link.Name, linkSpec->MasterFields, linkSpec->DetailFields}));
    for (auto [partIndex, names] : {std::pair{link.Master, &link.MasterFields}, {link.Detail, &link.DetailFields}}) {
      const dataschema::ITableSpec& table = *found.Parts[partIndex].Table;
      for (std::string& name : *names) {
        dataschema::IFieldSpecPtr field = table.FindField(name);
        if (!field)
          Refuse(object, core::Format("связь \"%s\": поле \"%s\" не найдено в таблице \"%s\"",
                                      {link.Name, name, table.Name()}));
        // Replaced with the dictionary's own spelling; the pair holds pointers to the lists, so
        // the change lands in the link itself.
        name = field->Name();
      }
    }
    links.push_back(std::move(link));
  }

  // The base part first, then each part as it is reached through a link from the parts
  // before it.
  int base = 0;
  if (!spec.BasePartSpec.empty()) {
    // The base may be given by path and so may lie in a loaded description; without a name the
    // first collected part is used.
    base = FindPart(found.Parts, spec.BasePartSpec);
    if (base < 0) Refuse(object, core::Format("базовая часть \"%s\" не найдена", {spec.BasePartSpec}));
  }
  // Breadth-first walk from the base. With parts A, B, C at 0, 1, 2, base C and links C-A and A-B,
  // the order becomes 2, 0, 1. Each part after the base thus has a link to one placed before it,
  // which the joins of BuildSelect need for their conditions.
  std::vector<int> order{base};
  std::deque<int> queue{base};
  std::vector<bool> reached(found.Parts.size(), false);
  reached[base] = true;
  while (!queue.empty()) {
    const int from = queue.front();
    queue.pop_front();
    for (const TDBObjectLink& link : links) {
      // Links are followed from either end, since a join does not care which side is the master.
      // The reached flags keep circles of links from looping.
      const int to = link.Master == from ? link.Detail : link.Detail == from ? link.Master : -1;
      if (to < 0 || reached[to]) continue;
      reached[to] = true;
      order.push_back(to);
      queue.push_back(to);
    }
  }
  for (std::size_t i = 0; i < found.Parts.size(); ++i)
    if (!reached[i]) Refuse(object, core::Format("часть \"%s\" не связана с базовой частью", {found.Parts[i].Path}));

  TDBObjectStructure result;
  result.ObjectName = object;
  result.ObjectTitle = spec.ObjectTitle;
  // Inverse of order: for 2, 0, 1 it holds 1, 2, 0, so old part 2 becomes new part 0. The links
  // still use the old numbers and must be converted before anything below reads them together with
  // result.Parts.
  std::vector<int> newIndex(found.Parts.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    newIndex[order[i]] = static_cast<int>(i);
    result.Parts.push_back(found.Parts[order[i]]);
  }
  for (TDBObjectLink& link : links) {
    link.Master = newIndex[link.Master];
    link.Detail = newIndex[link.Detail];
  }
  result.Links = std::move(links);

  // Writes: a part goes once every master of it has gone.
  std::vector<int> masters(result.Parts.size(), 0);
  // Counts links, not distinct masters: two links from one master add 2 and are taken off one by
  // one below, so the count still reaches zero.
  for (const TDBObjectLink& link : result.Links) ++masters[link.Detail];
  std::deque<int> ready;
  // Parts without a master start the write order, the base among them only if nothing is its
  // master.
  for (std::size_t i = 0; i < result.Parts.size(); ++i)
    if (masters[i] == 0) ready.push_back(static_cast<int>(i));
  while (!ready.empty()) {
    const int part = ready.front();
    ready.pop_front();
    result.WriteOrder.push_back(part);
    // Writing a part releases its details, and a detail joins the queue when its last master has
    // gone. With A over B and B over C the order is A, B, C; deletion uses it backwards.
    for (const TDBObjectLink& link : result.Links)
      if (link.Master == part && --masters[link.Detail] == 0) ready.push_back(link.Detail);
  }
  // Parts in a circle wait for each other and never reach zero, so they are missing from the
  // order. The walk above ignores direction and therefore does not notice this.
  if (result.WriteOrder.size() != result.Parts.size()) Refuse(object, "связи частей образуют цикл");

  // Field names: the base part's plain, the others joined, then renamed.
  std::vector<std::pair<core::TRegex, std::string>> rules;
  for (const std::string& rule : found.Rules) {
    // Split at the last equals sign, so a pattern may contain one but a replacement may not:
    // "a=b=c" means pattern a=b, replacement c. An empty replacement is accepted, an empty pattern
    // is not.
    const std::size_t eq = rule.rfind('=');
    if (eq == std::string::npos || eq == 0)
      Refuse(object, core::Format("правило \"%s\" не вида шаблон=замена", {rule}));
    try {
      // Compiled once here, so a bad pattern is reported with its rule even if no field would have
      // used it.
      rules.emplace_back(core::TRegex(rule.substr(0, eq)), rule.substr(eq + 1));
    } catch (const core::EError& e) {
      Refuse(object, core::Format("правило \"%s\": %s", {rule, std::string(e.what())}));
    }
  }
  std::map<std::string, std::string> taken;  // folded name -> where it came from
  for (std::size_t p = 0; p < result.Parts.size(); ++p) {
    const TDBObjectPart& part = result.Parts[p];
    for (const dataschema::IFieldSpecPtr& field : part.Table->Fields()) {
      std::string name = field->Name();
      // The base part keeps its column names and is not touched by the rules.
      if (p != 0) {
        name = JoinFieldName(part.Name, field->Name());
        // One rule at most applies to a name: the first that matches ends the search, and its
        // result is not fed to the later ones.
        for (const auto& [regex, replacement] : rules) {
          if (!regex.Match(name)) continue;
          name = regex.Replace(name, replacement, false);
          break;
        }
      }
      const std::string source = part.Table->Name() + "." + field->Name();
      // Compared in folded form because names that differ in case alone would be ambiguous in
      // lookups. When the name is taken, emplace keeps the earlier source, so the message can name
      // both columns.
      auto [it, fresh] = taken.emplace(core::FoldCase(name), source);
      if (!fresh)
        Refuse(object, core::Format("поля \"%s\" и \"%s\" получают одно имя \"%s\"", {it->second, source, name}));
      // Fields lie part by part with the base first; their positions are the field indexes of the
      // object's dataset and the numbers in its column aliases.
      result.Fields.push_back(TDBObjectField{name, static_cast<int>(p), field});
    }
  }
  return result;
}

// ---- the registry -----------------------------------------------------------------------

TDBObjectSpecRegistry::TDBObjectSpecRegistry(dataschema::IDBSchemaSpecPtr schema) : schema_(std::move(schema)) {}
TDBObjectSpecRegistry::~TDBObjectSpecRegistry() = default;

// Resolution comes before the entry is added, so a refused description leaves the registry as it
// was. A repeated name is an error, not a replacement.
void TDBObjectSpecRegistry::Register(std::unique_ptr<TDBObjectSpec> spec) {
  core::Contract(spec != nullptr, "RegisterDBObjectSpec: описание не задано");
  if (spec->ObjectName.empty())
    throw EDBObjectSpecError(core::Format("Описание \"%s\": не задано имя объекта БД", {spec->Name()}));
  const std::string key = core::FoldCase(spec->ObjectName);
  if (entries_.count(key))
    throw EDBObjectSpecError(core::Format("Объект БД \"%s\" уже зарегистрирован", {spec->ObjectName}));
  if (!schema_)
    throw EDBObjectSpecError(core::Format("Объект БД \"%s\": нет описания базы данных", {spec->ObjectName}));
  TDBObjectStructure structure = TDBObjectStructure::Resolve(*spec, *schema_);
  entries_.emplace(key, TEntry{std::move(spec), std::move(structure)});
}

const TDBObjectSpec* TDBObjectSpecRegistry::Find(std::string_view objectName) const {
  auto it = entries_.find(core::FoldCase(objectName));
  return it == entries_.end() ? nullptr : it->second.Spec.get();
}

// The structure stays owned by the registry; a TDBObject works with the one found here.
const TDBObjectStructure* TDBObjectSpecRegistry::FindStructure(std::string_view objectName) const {
  auto it = entries_.find(core::FoldCase(objectName));
  return it == entries_.end() ? nullptr : &it->second.Structure;
}

// Gives the names as the descriptions spell them, not the folded keys.
std::vector<std::string> TDBObjectSpecRegistry::ObjectNames() const {
  std::vector<std::string> names;
  for (const auto& [key, entry] : entries_) names.push_back(entry.Spec->ObjectName);
  return names;
}

// The registry is attached to the session before the event goes out, so handlers can add objects
// through RegisterDBObjectSpec, which finds it there, as well as through the pointer in the data.
void RegisterDBObjectSpecs(TDravoConnection& connection) {
  TDBSession* session = connection.DBSession();
  core::Contract(session != nullptr, "RegisterDBObjectSpecs: нет сеанса");
  auto* registry = new TDBObjectSpecRegistry(connection.GetDBSchemaSpec());
  session->set_Attr(kRegistryAttr, registry, true);
  TRegisterDBObjectSpecsData data{&connection, connection.GetDBSchemaSpec(), registry};
  core::SendEvent(nullptr, evRegisterDBObjectSpecs, &data);
}

TDBObjectSpecRegistry* GetDBObjectSpecRegistry(const TDravoConnection& connection) {
  TDBSession* session = connection.DBSession();
  if (!session) return nullptr;
  // A missing attribute and one of another class both give null, the same answer as for no
  // session.
  return dynamic_cast<TDBObjectSpecRegistry*>(session->get_AttrObject(kRegistryAttr));
}

// Without a registry the description is rejected, and a null one is tolerated just for building
// that message; with a registry, Register refuses null itself.
void RegisterDBObjectSpec(TDravoConnection& connection, std::unique_ptr<TDBObjectSpec> spec) {
  TDBObjectSpecRegistry* registry = GetDBObjectSpecRegistry(connection);
  if (!registry)
    throw EDBObjectSpecError(
        core::Format("Объект БД \"%s\": соединение не установлено", {spec ? spec->ObjectName : std::string()}));
  registry->Register(std::move(spec));
}

// Returns null both for an unknown name and for a connection without a registry, so callers can
// probe a name without handling exceptions.
const TDBObjectSpec* TryGetDBObjectSpec(const TDravoConnection& connection, std::string_view objectName) {
  const TDBObjectSpecRegistry* registry = GetDBObjectSpecRegistry(connection);
  return registry ? registry->Find(objectName) : nullptr;
}

// The answer comes from event handlers through the data; null means that none of them supplied a
// description.
const TDBObjectSpec* TryGetDataSetDBObjectSpec(TDataSet& dataSet) {
  TGetDataSetDBObjectSpecEvent ask{&dataSet, nullptr};
  core::SendEvent(nullptr, evGetDataSetDBObjectSpec, &ask);
  return ask.DBObjectSpec;
}

}  // namespace ui
