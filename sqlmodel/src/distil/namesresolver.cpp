#include "sqlmodel/namesresolver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/casefold.h"
#include "distil/tablenames.h"
#include "core/exceptions.h"
#include "core/hotthreadlocal.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/distil_common.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"

namespace stmtree {

// --- containers ----------------------------------------------------------------------------

const TColumnExprTechInfo_Array& TFieldsContainer::Fields() {
  if (given_) return *given_;
  if (!table_) core::Contract(false, core::Format("%s: не задано описание таблицы", {ClassName()}));
  if (!names_) names_ = TableNamesOf(table_);
  return TableFields(*names_);
}

const TColumnExprTechInfo_Array& TAsteriskContainer::TableFields(const TTableNames& names) const {
  return names.Asterisk();
}

const TColumnExprTechInfo_Array& TRecordIdContainer::TableFields(const TTableNames& names) const {
  return names.RecordIds();
}

dataschema::IFieldSpecArray TAsteriskContainer::get_IFieldSpecs() const {
  return dataschema::GetTableFieldSpecs(*table_, true);
}

void TAsteriskContainer::SetFieldSpecs(const TColumnExprTechInfo_Array& fields) {
  if (given_)
    *given_ = fields;
  else
    given_ = std::make_unique<TColumnExprTechInfo_Array>(fields);
}

dataschema::IFieldSpecArray TRecordIdContainer::get_IFieldSpecs() const {
  return dataschema::GetRecordIdFieldSpecs(*table_);
}

void TRecordIdContainer::SetFieldSpecs(const TColumnExprTechInfo_Array&) { core::Contract(false, ClassName()); }

bool TFieldContainers::TryGetFieldsContainer(const std::string& alias, TFieldsContainer*& container) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.Alias == alias; });
  container = it == entries_.end() ? nullptr : &ContainerOf(*it);
  return container != nullptr;
}

TFieldsContainer* TFieldContainers::get_FieldsContainer(const std::string& alias) const {
  TFieldsContainer* c = nullptr;
  if (!TryGetFieldsContainer(alias, c))
    core::Contract(false, std::string(ClassName()) + ".get_FieldsContainer(" + alias + ")");
  return c;
}

TFieldsContainer& TFieldContainers::ContainerOf(const TEntry& entry) const {
  if (!entry.Container) {
    entry.Container = DoCreateFieldsContainerInstance(entry.Table);
    entry.Table.reset();  // the container holds it now
  }
  return *entry.Container;
}

void TFieldContainers::CheckNew(const std::string& alias) const {
  for (const TEntry& e : entries_)
    if (e.Alias == alias) core::Contract(false, core::Format("%s: контейнер для \"%s\" уже создан", {ClassName(), alias}));
}

TFieldsContainer* TFieldContainers::CreateFieldsContainer(const std::string& alias, dataschema::ITableSpecPtr table) {
  CheckNew(alias);
  std::unique_ptr<TFieldsContainer> created = DoCreateFieldsContainerInstance(std::move(table));
  // A statement joins a few sources: room for them at once.
  if (entries_.empty()) entries_.reserve(8);
  entries_.push_back({alias, nullptr, std::move(created)});
  return entries_.back().Container.get();
}

void TFieldContainers::Add(const std::string& alias, const TColumnExprTechInfo_Array& fields) {
  CreateFieldsContainer(alias, nullptr)->SetFieldSpecs(fields);
}

void TFieldContainers::Add(const std::string& alias, dataschema::ITableSpecPtr table) {
  CheckNew(alias);
  if (entries_.empty()) entries_.reserve(8);
  entries_.push_back({alias, std::move(table), nullptr});
}

TFieldsContainer* TFieldContainers::ContainerOrFail(const std::string& alias) const {
  TFieldsContainer* c = nullptr;
  if (!TryGetFieldsContainer(alias, c))
    core::ContractFmt(false, "Не удается разрешить колонку %s.%s", {alias, ColumnType()});
  return c;
}

TColumnExprTechInfo_Array TAsteriskContainers::GetFields(const std::string& alias) const {
  if (!alias.empty()) return ContainerOrFail(alias)->Fields();
  TColumnExprTechInfo_Array all;
  for (const TEntry& e : entries_) {
    const TColumnExprTechInfo_Array& f = ContainerOf(e).Fields();
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

std::unique_ptr<TFieldsContainer> TAsteriskContainers::DoCreateFieldsContainerInstance(
    dataschema::ITableSpecPtr table) const {
  return std::make_unique<TAsteriskContainer>(std::move(table));
}

TColumnExprTechInfo_Array TRecordIdContainers::GetFields(const std::string& alias) const {
  if (!alias.empty()) return ContainerOrFail(alias)->Fields();
  if (entries_.empty()) return {};
  return ContainerOf(entries_.front()).Fields();
}

std::unique_ptr<TFieldsContainer> TRecordIdContainers::DoCreateFieldsContainerInstance(
    dataschema::ITableSpecPtr table) const {
  return std::make_unique<TRecordIdContainer>(std::move(table));
}

// --- names space ---------------------------------------------------------------------------

const TNamesResolver::TNameResolver* TNamesResolver::TNamesSpace::FindFolded(const std::string& folded) const {
  auto it = resolutions_.find(&folded);
  return it == resolutions_.end() ? nullptr : &it->second;
}

void TNamesResolver::TNamesSpace::AddResolvingFolded(const std::string& folded, const TColumnExprTechInfo& info,
                                                     TFromClauseItem* item) {
  auto [it, inserted] = resolutions_.try_emplace(&folded);
  if (!inserted) {
    it->second.Duplicated = true;
    return;
  }
  it->second.FromItem = item;
  it->second.TechInfo = std::make_shared<const TColumnExprTechInfo>(info);
}

void TNamesResolver::TNamesSpace::AddResolvingFolded(const std::string& folded, TColumnExprTechInfoPtr info,
                                                     TFromClauseItem* item) {
  auto [it, inserted] = resolutions_.try_emplace(&folded);
  if (!inserted) {
    it->second.Duplicated = true;
    return;
  }
  it->second.FromItem = item;
  it->second.TechInfo = std::move(info);
}

// --- resolver ------------------------------------------------------------------------------

namespace {

const TSqlObject* SpaceKey(const TSqlObject* statement) {
  TSqlObject* parent = statement ? statement->get_Parent() : nullptr;
  if (parent && &parent->GetClass() == &TCursorSpecification::ClassInfo) return parent;
  return statement;
}

// "источника записей "X"" for the alias of the name or the main table of the statement.
std::string SourceDescription(const TSqlObject* statement, const std::string& name) {
  std::string source = dataschema::StringToQualifiedName(name).Alias;
  if (source.empty() && statement) {
    if (statement->IsA(TSelect::ClassInfo) || statement->IsA(TCursorSpecification::ClassInfo)) {
      if (!TryGetRequestTableAlias(statement, source) || source.empty()) TryGetRequestTableName(statement, source);
    } else if (auto* d = DistilCast<TDataChangeSqlQuery>(statement)) {
      source = d->get_Table();
    }
  }
  if (source.empty()) return {};
  return core::Format("источника записей \"%s\"", {source});
}

}  // namespace

void TNamesResolver::CreateNamesSpace(TSqlObject* statement) {
  DistilContract(statement != nullptr, "Объект не задан (nil)");
  const TSqlObject* key = SpaceKey(statement);
  for (const auto& entry : spaces_)
    if (entry.first == key) return;
  // A pass makes a few spaces: room for them at once.
  if (spaces_.empty()) spaces_.reserve(4);
  spaces_.emplace_back(key, std::make_unique<TNamesSpace>(const_cast<TSqlObject*>(key)));
}

bool TNamesResolver::IsExistsNamesSpaceForQuery(const TSqlObject* statement) const {
  for (const auto& entry : spaces_)
    if (entry.first == statement) return true;
  return false;
}

namespace {

// Spaces are kept under SpaceKey of their statement: a node answers for its own key only
// as that statement (a SELECT keyed by its cursor is found at the cursor, the next node
// up). The class is tested only here, not on every node of the way.
bool AnswersAsKey(const TSqlObject* n) {
  return n->IsA(TSqlQuery::ClassInfo) && (SpaceKey(n) == n || &n->GetClass() == &TCursorSpecification::ClassInfo);
}

}  // namespace

bool TNamesResolver::TryGetNamesSpace(const TSqlObject* statement, TNamesSpace*& space) const {
  space = nullptr;
  // The way up (a field may sit dozens of nodes below its statement in nested joins)
  // compares each node with the few keys, most passes having one.
  const auto first = spaces_.begin(), last = spaces_.end();
  for (const TSqlObject* n = statement; n; n = n->get_Parent()) {
    auto it = first;
    while (it != last && it->first != n) ++it;
    if (it != last && AnswersAsKey(n)) {
      space = it->second.get();
      return true;
    }
  }
  return false;
}

TNamesResolver::TNamesSpace* TNamesResolver::GetNamesSpace(const TSqlObject* statement) const {
  TNamesSpace* space = nullptr;
  if (!TryGetNamesSpace(statement, space))
    core::Contract(false, core::Format("Для запроса %s не создано пространство имён",
                                       {statement ? statement->ClassName() : "nil"}));
  return space;
}

void TNamesResolver::AddResolving(TNamesSpace* space, const std::string& name, const TColumnExprTechInfo& info,
                                  TFromClauseItem* item) {
  DistilContract(space != nullptr, "Пространство имён не задано");
  space->AddResolvingFolded(FoldName(name), info, item);
}

void TNamesResolver::AddResolving(const TSqlObject* statement, const std::string& name, const TColumnExprTechInfo& info,
                                  TFromClauseItem* item) {
  AddResolving(GetNamesSpace(statement), name, info, item);
}

void TNamesResolver::AddResolving(const TSqlObject* statement, const std::vector<std::string>& names,
                                  const TColumnExprTechInfo& info, TFromClauseItem* item) {
  TNamesSpace* space = GetNamesSpace(statement);
  for (const std::string& name : names) AddResolving(space, name, info, item);
}

namespace {

// The registration of the folded name in the statement's space, nullptr when none; a
// duplicated name fails, named by name() (its text is made only then).
template <class Name>
const TNamesResolver::TNameResolver* FindInSpace(const TNamesResolver& resolver, const TSqlObject* statement,
                                                 const std::string& folded, const Name& name) {
  TNamesResolver::TNamesSpace* space = nullptr;
  if (!resolver.TryGetNamesSpace(statement, space)) return nullptr;
  const TNamesResolver::TNameResolver* found = space->FindFolded(folded);
  if (found && found->Duplicated) {
    const std::string text = name();
    core::ContractFmt(false, "Невозможно однозначно определить колонку \"%s\" %s",
                      {text, SourceDescription(space->Statement(), text)});
  }
  return found;
}

}  // namespace

const TNamesResolver::TNameResolver* TNamesResolver::FindResolver(const TSqlObject* statement,
                                                                  const std::string& name) const {
  return FindInSpace(*this, statement, FoldName(name), [&] { return name; });
}

bool TNamesResolver::TryResolveName(const TSqlObject* statement, const std::string& name, TColumnExprTechInfo& info,
                                    TFromClauseItem*& item) const {
  info.Init();
  item = nullptr;
  if (const TNameResolver* r = FindResolver(statement, name)) {
    info = *r->TechInfo;
    item = r->FromItem;
  }
  return IsTechInfoFilled(info);
}

TColumnExprTechInfoPtr TNamesResolver::TryResolveNameShared(const TSqlObject* statement,
                                                            const std::string& name) const {
  const TNameResolver* r = FindResolver(statement, name);
  return r && IsTechInfoFilled(*r->TechInfo) ? r->TechInfo : nullptr;
}

TColumnExprTechInfoPtr TNamesResolver::TryResolveFieldShared(const TSqlObject* statement, const std::string& alias,
                                                             const std::string& field) const {
  const std::string& folded = FoldQualifiedName(FoldName(alias), FoldName(field));
  const TNameResolver* r =
      FindInSpace(*this, statement, folded, [&] { return dataschema::FormQualifiedNameString(alias, field); });
  return r && IsTechInfoFilled(*r->TechInfo) ? r->TechInfo : nullptr;
}

bool TNamesResolver::TryResolveName(const TSqlObject* statement, const std::string& name,
                                    TColumnExprTechInfo& info) const {
  TFromClauseItem* item = nullptr;
  return TryResolveName(statement, name, info, item);
}

namespace {

// The folded names of a thread. Requests of one dictionary name the same fields and
// aliases again and again, so the folded forms are kept for the thread, not per resolver.
// Entries are never removed (the references handed out stay valid). Each folded text is
// kept once, in Texts: every name and every qualified pair folding to it answers that
// one string.
struct TFoldedNames {
  // Past it nothing more is added, to any part: once full, the store stays full, so every
  // string of a resolver's own comes after the last entry added here, and no entry of
  // Pairs can be keyed by one of them (its address may be reused once it is freed).
  static constexpr std::size_t kCap = 1 << 14;
  std::unordered_set<std::string> Texts;
  std::unordered_map<std::string, const std::string*> Map;  // a name -> its folded text

  // (folded alias, folded field) -> the folded text of the qualified name, by address.
  using TPair = std::pair<const std::string*, const std::string*>;
  struct TPairHash {
    std::size_t operator()(const TPair& p) const {
      const auto a = reinterpret_cast<std::uintptr_t>(p.first), f = reinterpret_cast<std::uintptr_t>(p.second);
      const std::uint64_t h = (static_cast<std::uint64_t>(a) * 0x9E3779B97F4A7C15ull) ^ f;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  std::unordered_map<TPair, const std::string*, TPairHash> Pairs;

  bool Full() const { return Texts.size() >= kCap || Map.size() >= kCap || Pairs.size() >= kCap; }
  // The thread's string of a folded text: the one there, or a new one while not full
  // (nullptr when full and not there).
  const std::string* Text(std::string folded) {
    auto it = Texts.find(folded);
    if (it != Texts.end()) return &*it;
    if (Full()) return nullptr;
    return &*Texts.insert(std::move(folded)).first;
  }

  // In front of the map, one entry per slot: the name last folded there, its slot chosen
  // by the name's length and its first and last bytes (no hashing of the whole name). A
  // slot answers only for the very name it holds; both strings are the store's.
  struct TFront {
    const std::string* Name = nullptr;
    const std::string* Folded = nullptr;
  };
  static constexpr std::size_t kFrontSlots = 1024;
  std::vector<TFront> Front = std::vector<TFront>(kFrontSlots);

  static std::size_t FrontSlot(const std::string& name) {
    std::uint64_t h = name.size();
    if (name.size() >= 8) {
      std::uint64_t first, last;
      std::memcpy(&first, name.data(), sizeof first);
      std::memcpy(&last, name.data() + name.size() - sizeof last, sizeof last);
      h ^= first * 0x9E3779B97F4A7C15ull ^ last * 0xC2B2AE3D27D4EB4Full;
    } else {
      for (char c : name) h = h * 0x100000001B3ull ^ static_cast<unsigned char>(c);
      h *= 0x9E3779B97F4A7C15ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29) ^ (h >> 47)) % kFrontSlots;
  }
};

// Byte equality of two names, inline: a front slot's name is nearly always the very name
// asked for, and names are a few bytes to a few dozen (two words compare most of them).
inline bool SameBytes(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n < sizeof(std::uint64_t)) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i] != q[i]) return false;
    return true;
  }
  std::uint64_t x, y;
  std::memcpy(&x, p, sizeof x);
  std::memcpy(&y, q, sizeof y);
  if (x != y) return false;
  std::memcpy(&x, p + n - sizeof x, sizeof x);
  std::memcpy(&y, q + n - sizeof y, sizeof y);
  if (x != y) return false;
  return n <= 2 * sizeof x || std::memcmp(p + sizeof x, q + sizeof y, n - 2 * sizeof x) == 0;
}

TFoldedNames& ThreadFoldedNames() {
  NAX_HOT_THREAD_LOCAL TFoldedNames names;
  return names;
}

}  // namespace

const std::string& TNamesResolver::OwnFolded(std::string folded) const {
  if (!own_) own_ = std::make_unique<TOwnFolded>();
  return *own_->Texts.insert(std::move(folded)).first;
}

const std::string& TNamesResolver::FoldName(const std::string& name) const {
  TFoldedNames& shared = ThreadFoldedNames();
  TFoldedNames::TFront& front = shared.Front[TFoldedNames::FrontSlot(name)];
  if (front.Name && SameBytes(*front.Name, name)) return *front.Folded;
  auto it = shared.Map.find(name);
  if (it == shared.Map.end() && !shared.Full())
    it = shared.Map.emplace(name, shared.Text(core::FoldCase(name))).first;
  if (it != shared.Map.end()) {
    front = {&it->first, it->second};
    return *it->second;
  }
  // The thread's store is full: the name is kept by the resolver, its folded text too
  // unless the thread has it.
  if (own_) {
    auto known = own_->Names.find(name);
    if (known != own_->Names.end()) return *known->second;
  }
  std::string folded = core::FoldCase(name);
  const std::string* text = shared.Text(folded);
  if (!text) text = &OwnFolded(std::move(folded));
  if (!own_) own_ = std::make_unique<TOwnFolded>();
  return *own_->Names.emplace(name, text).first->second;
}

const std::string& TNamesResolver::FoldQualifiedName(const std::string& foldedAlias,
                                                     const std::string& foldedField) const {
  TFoldedNames& shared = ThreadFoldedNames();
  const TFoldedNames::TPair key{&foldedAlias, &foldedField};
  auto it = shared.Pairs.find(key);
  if (it != shared.Pairs.end()) return *it->second;
  // Folding keeps the points, blanks and double quotes a qualified name is written with
  // and changes no other character into one of them: the text of the folded parts is
  // the folded text of the name.
  std::string text = dataschema::FormQualifiedNameString(foldedAlias, foldedField);
  if (const std::string* folded = shared.Text(text)) {
    if (!shared.Full()) shared.Pairs.emplace(key, folded);
    return *folded;
  }
  return OwnFolded(std::move(text));
}

void TNamesResolver::AddAsterisk(const TSqlObject* statement, const std::string& alias,
                                 dataschema::ITableSpecPtr table) {
  GetNamesSpace(statement)->Asterisks().Add(alias, std::move(table));
}

void TNamesResolver::AddAsterisk(const TSqlObject* statement, const std::string& alias,
                                 const TColumnExprTechInfo_Array& fields) {
  GetNamesSpace(statement)->Asterisks().Add(alias, fields);
}

void TNamesResolver::AddRecordId(const TSqlObject* statement, const std::string& alias,
                                 dataschema::ITableSpecPtr table) {
  GetNamesSpace(statement)->RecordIds().Add(alias, std::move(table));
}

TColumnExprTechInfo_Array TNamesResolver::AsteriskFields(const TSqlObject* statement, const std::string& alias) const {
  return GetNamesSpace(statement)->Asterisks().GetFields(alias);
}

TColumnExprTechInfo_Array TNamesResolver::RecordIdFields(const TSqlObject* statement, const std::string& alias) const {
  return GetNamesSpace(statement)->RecordIds().GetFields(alias);
}

std::vector<std::string> TNamesResolver::RecordIdColumns(const TSqlObject* statement, const std::string& alias) const {
  std::vector<std::string> result;
  for (const TColumnExprTechInfo& f : RecordIdFields(statement, alias)) result.push_back(f.NativeFieldName);
  return result;
}

std::vector<std::string> TNamesResolver::RecordIdTypes(const TSqlObject* statement, const std::string& alias) const {
  std::vector<std::string> result;
  for (const TColumnExprTechInfo& f : RecordIdFields(statement, alias)) result.push_back(f.FieldTypeID);
  return result;
}

}  // namespace stmtree
