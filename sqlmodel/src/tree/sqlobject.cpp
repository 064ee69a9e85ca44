/*
 * Implements a tree in which each node owns its children through a list embedded in it and points
 * back to its parent with a raw pointer. The owning paths first check for an existing owner, a
 * cycle and the child's class, and only then change the list and parent_ together. Copying builds
 * an empty node from the class info, fills in the children, then the properties, and calls Loaded
 * once the whole copy stands. Equality compares class, collected properties and children in order.
 */
#include "sqlmodel/sqlobject.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <typeinfo>

#include "core/exceptions.h"
#include "core/format.h"
#include "sqlmodel/exceptions.h"

namespace stmtree {

namespace {
// Raised by the constructor and lowered by the destructor, so it gives the nodes existing now.
// Being atomic, it stays exact when several threads build or free trees.
std::atomic<long> g_liveNodes{0};
}

const TSqlClassInfo TSqlObject::ClassInfo{"TSqlObject", nullptr, []() -> TSqlObject* { return new TSqlObject(); }};

long LiveSqlObjectCount() { return g_liveNodes.load(); }

TSqlObject::TSqlObject() { ++g_liveNodes; }

// Children go first, while this node's fields are still intact; the list's own destructor then
// finds it empty. A subtree therefore leaves the live count from the leaves up.
TSqlObject::~TSqlObject() {
  items_.FreeObjects();
  // A node is freed through its owner, which has already taken it out of its list.
  parent_ = nullptr;
  --g_liveNodes;
}

// ---- children ----------------------------------------------------------------------

// The list becomes present with its first child, which gives it memory.
TItemsContainer& TSqlObject::EnsureItems() { return items_; }

void TSqlObject::Append(std::unique_ptr<TSqlObject> node) {
  node->parent_ = this;
  // The first child sits in the list itself, a second one gets room for two.
  EnsureItems().items_.push_back(std::move(node));
}

// An absent list has no items: the look-ups need no test of its presence first.
bool TSqlObject::TryFindById(const std::string& id, TSqlObject*& child) const { return items_.TryFindById(id, child); }

bool TSqlObject::TryFindFirstByClass(const TSqlClassInfo& cls, TSqlObject*& child) const {
  return items_.TryFindFirstByClass(cls, child);
}

TSqlObject* TSqlObject::FindById(const std::string& id) const {
  TSqlObject* c = nullptr;
  TryFindById(id, c);
  return c;
}

TSqlObject* TSqlObject::FindFirstByClass(const TSqlClassInfo& cls) const {
  TSqlObject* c = nullptr;
  TryFindFirstByClass(cls, c);
  return c;
}

TSqlObject* TSqlObject::get_FirstSubItem() const { return HasItems() ? items_.First() : nullptr; }

TSqlObjectArray TSqlObject::get_SubItems() const { return HasItems() ? items_.Items() : TSqlObjectArray{}; }

// ---- checks --------------------------------------------------------------------------

void TSqlObject::do_CheckCycle(const TSqlObject* node) const {
  // The message is formatted only on failure: this runs on every insertion.
  auto fail = [node] {
    core::Contract(false, core::Format("Объект %s не может стать подчинённым самому себе", {node->ClassName()}));
  };
  // This test has to come before the shortcut below, because a childless node offered to itself
  // would pass that one.
  if (node == this) fail();
  // A node that has never held a child is no one's ancestor: a node just made to replace
  // another (a field, a value) needs no walk up to the root.
  if (!node->HasItems()) return;
  for (const TSqlObject* p = parent_; p; p = p->parent_)
    if (p == node) fail();
}

// The root class accepts no child at all. Overrides return early for the classes they allow and
// pass the rest up, so a class nobody accepts ends in this throw.
void TSqlObject::DoValidateClassOfChild(const TSqlObject* child) const {
  throw EStmtree_InvalidClassOfChild(ClassName(), child->ClassName());
}

// Throws when a child of one of the listed classes is present. The message names the whole list:
// for classes A and B it ends with "A,B" even if just B was found. Null entries are skipped.
void TSqlObject::do_CheckNotExistingObjectOfClasses(std::initializer_list<const TSqlClassInfo*> classes) const {
  for (const TSqlClassInfo* cls : classes) {
    if (!cls || !FindFirstByClass(*cls)) continue;
    std::string names;
    for (const TSqlClassInfo* c : classes) {
      if (!c) continue;
      if (!names.empty()) names += ",";
      names += c->Name;
    }
    throw core::EWException(core::Format(
        "Объект %s может содержать только один подчинённый объект одного из классов: %s", {ClassName(), names}));
  }
}

// False means the child is of another class and the caller should try its next rule. True means
// the class matches and its place is free; a place already taken throws instead of returning.
bool TSqlObject::CheckSingleChild(const TSqlObject* child, const TSqlClassInfo& cls) const {
  if (!child->IsA(cls)) return false;
  do_CheckNotExistingObjectOfClasses({&cls});
  return true;
}

// The contract messages below are formatted only on failure: these checks run on every
// insertion and replacement.
void TSqlObject::CheckParentless(const TSqlObject* node) {
  if (node->parent_ != nullptr)
    core::Contract(false, core::Format("Объект %s передан во владение, но уже имеет владельца", {node->ClassName()}));
}

// False tells the caller that the node was offered to itself and there is nothing to insert.
// Otherwise the node must have no parent and must not be an ancestor of this one.
bool TSqlObject::CheckOffered(const TSqlObject* node) const {
  if (node == this) return false;
  CheckParentless(node);
  do_CheckCycle(node);
  return true;
}

void TSqlObject::TakeOwnedChild(TSqlObject* node) {
  // Ownership is taken before the checks, so a node they reject is freed rather than leaked.
  std::unique_ptr<TSqlObject> holder(node);
  DoValidateClassOfChild(node);
  DoValidateInsertingPossibility(node);
  Append(std::move(holder));
}

// Moves a child here from another parent. Null, this node itself and a present child are ignored.
// All checks run before TakeOut, so a rejected child stays where it was in its old parent.
void TSqlObject::MoveItem(TSqlObject* child) {
  if (!child || child == this || child->parent_ == this) return;
  if (child->parent_ == nullptr)
    core::Contract(false, core::Format("Перемещаемый объект %s не имеет владельца", {child->ClassName()}));
  do_CheckCycle(child);
  DoValidateClassOfChild(child);
  DoValidateInsertingPossibility(child);
  Append(TakeOut(child));
}

// Hands the child over to the caller with its parent link cleared; dropping the result frees the
// child. Anything that is not a direct child gives nullptr and changes nothing.
std::unique_ptr<TSqlObject> TSqlObject::RemoveItem(TSqlObject* child) {
  if (!child || child == this || child->parent_ != this || !HasItems()) return nullptr;
  int index = items_.IndexOf(child);
  if (index < 0) return nullptr;
  return items_.Extract(index);
}

void TSqlObject::DestroyItems() { items_.FreeObjects(); }

// ---- replacement -----------------------------------------------------------------------

void TSqlObject::CheckReplace(const TSqlObject* old, const TSqlObject* node) const {
  // A null old means plain insertion and a null node means plain removal; both pass. A node
  // already under this parent gets its own message before the general ownership check.
  if (old && old->parent_ != this) core::Contract(false, "Заменяемый объект не является подчинённым");
  if (!node) return;
  if (node->parent_ == this) core::Contract(false, "Новый объект уже является подчинённым");
  CheckParentless(node);
  do_CheckCycle(node);
}

// Puts node into the place of old, removes old when node is null, or appends node when old is
// null. CheckReplace states what must hold beforehand: old has to be a child here, since its index
// is used without a test for -1. The replaced node is freed on return, after the list is complete
// again.
void TSqlObject::ReplaceOwned(TSqlObject* old, TSqlObject* node, const std::string& id, bool setId) {
  std::unique_ptr<TSqlObject> holder(node);
  if (node) DoValidateClassOfChild(node);
  std::unique_ptr<TSqlObject> oldHolder;
  if (old) {
    const auto index = static_cast<size_t>(items_.IndexOf(old));
    // With setId, an empty id means that the new node inherits the old one's: replacing a child
    // with id "WHEN" keeps "WHEN" on the replacement. Without setId the node keeps the id it came
    // with.
    if (node && setId) {
      if (id.empty())
        node->id_ = std::move(old->id_);
      else
        node->id_ = id;
    }
    // The new node takes the old one's slot: no shifting of the list.
    oldHolder = std::move(items_.items_[index]);
    oldHolder->parent_ = nullptr;
    if (holder) {
      holder->parent_ = this;
      items_.items_[index] = std::move(holder);
    } else {
      items_.items_.erase(items_.items_.begin() + static_cast<std::ptrdiff_t>(index));
    }
  } else if (holder) {
    if (setId) node->id_ = id;
    Append(std::move(holder));
  }
}

// Replaces old by several nodes in its place, or appends them when old is null; null entries are
// skipped. With children a, old, c and nodes x, y, the extraction leaves a, c, then x goes to
// index 1 and y to index 2, giving a, x, y, c.
void TSqlObject::do_Replace(TSqlObject* old, std::vector<std::unique_ptr<TSqlObject>>&& nodes) {
  // These checks run before the vector is taken over, so after a failure the caller still holds
  // the nodes.
  for (auto& n : nodes) {
    if (!n) continue;
    if (n.get() == old) core::Contract(false, "Объект не может заменить сам себя");
    CheckReplace(old, n.get());
  }
  // From here the nodes belong to this call, and a wrong class frees them. The old node is
  // extracted only after every class has passed, so such a failure leaves the tree as it was.
  std::vector<std::unique_ptr<TSqlObject>> held = std::move(nodes);
  for (auto& n : held)
    if (n) DoValidateClassOfChild(n.get());
  std::unique_ptr<TSqlObject> oldHolder;
  int index = -1;
  if (old) {
    index = items_.IndexOf(old);
    oldHolder = items_.Extract(index);
  }
  for (auto& n : held) {
    if (!n) continue;
    n->parent_ = this;
    if (index >= 0) {
      EnsureItems().items_.insert(items_.items_.begin() + index, std::move(n));
      ++index;
    } else {
      Append(std::move(n));
    }
  }
}

// ---- copy ----------------------------------------------------------------------------

void TSqlObject::DoCopyPropertiesToClone(TSqlObject* clone) const { clone->id_ = id_; }

void TSqlObject::DoCollectProperties(TSqlPropertyList& props) const { props.emplace_back("Id", id_.str()); }

// Copies the subtree. Recursive calls share one list in which each copy follows its own children.
// Only the outermost call, made without a list, runs Loaded, so Loaded sees the finished tree; a
// caller that passes a list has to call DoLoaded itself.
std::unique_ptr<TSqlObject> TSqlObject::GetClone(TSqlObjectArray* list) const {
  TSqlObjectArray temp;
  TSqlObjectArray* target = list ? list : &temp;
  // Marks where this subtree's entries begin. On failure the list is cut back to it, as the later
  // entries point to nodes that are freed with the partial copy.
  const size_t start = target->size();
  std::unique_ptr<TSqlObject> clone(GetClass().NewInstance());
  // A class that forgot STMTREE_CLASS would be copied as its parent class.
  if (typeid(*clone) != typeid(*this))
    core::ContractFmt(false, "Класс %s не описан для копирования (STMTREE_CLASS)", {ClassName()});
  try {
    // The source's list does not change while its copy is built.
    {
      for (const auto& child : items_.items_) clone->InsertItem(child->GetClone(target));
    }
    DoCopyPropertiesToClone(clone.get());
  } catch (...) {
    target->resize(start);  // the partial copy is freed with clone
    throw;
  }
  target->push_back(clone.get());
  if (!list) DoLoaded(temp);
  return clone;
}

void DoLoaded(const TSqlObjectArray& list) {
  for (TSqlObject* node : list) node->Loaded();
}

// Reaches the direct children only, not the node itself or deeper levels. The loop runs over a
// copied list of pointers, so it does not walk the live list.
void DoLoaded(TSqlObject* node) {
  if (!node) return;
  for (TSqlObject* child : node->get_SubItems()) child->Loaded();
}

// ---- free functions ------------------------------------------------------------------

bool ObjectClassIs(const TSqlObject* node, std::initializer_list<const TSqlClassInfo*> classes) {
  if (!node) return false;
  for (const TSqlClassInfo* c : classes)
    if (c && node->IsA(*c)) return true;
  return false;
}

bool ObjectClassIs(const TSqlObject* node, const std::vector<const TSqlClassInfo*>& classes) {
  if (!node) return false;
  for (const TSqlClassInfo* c : classes)
    if (c && node->IsA(*c)) return true;
  return false;
}

// Unlike RemoveItem, treats a null or parentless node as a broken contract.
std::unique_ptr<TSqlObject> TakeOut(TSqlObject* node) {
  if (!node || !node->get_Parent()) core::Contract(false, "Объект не имеет владельца");
  return node->get_Parent()->RemoveItem(node);
}

// Two nulls are equal, one null is not. The classes must be identical, so a derived class never
// equals its base. Id is among the collected properties, so subtrees that differ only in an id are
// unequal.
bool SqlObjectsEqual(const TSqlObject* a, const TSqlObject* b) {
  if (!a || !b) return a == b;
  if (&a->GetClass() != &b->GetClass()) return false;
  TSqlPropertyList pa, pb;
  a->DoCollectProperties(pa);
  b->DoCollectProperties(pb);
  if (pa != pb) return false;
  TSqlObjectArray ca = a->get_SubItems(), cb = b->get_SubItems();
  if (ca.size() != cb.size()) return false;
  for (size_t i = 0; i < ca.size(); ++i)
    if (!SqlObjectsEqual(ca[i], cb[i])) return false;
  return true;
}

// ---- TItemsContainer -----------------------------------------------------------------

TItemsContainer::~TItemsContainer() { FreeObjects(); }

// Finds the node from the list's own address by subtracting the fixed offset of items_. This holds
// only for a list that is the items_ member of a TSqlObject; a separate container would yield a
// meaningless pointer.
TSqlObject* TItemsContainer::Owner() const {
  // TSqlObject has no virtual base, so the offset of its list is fixed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr std::size_t kListOffset = offsetof(TSqlObject, items_);
#pragma GCC diagnostic pop
  return reinterpret_cast<TSqlObject*>(reinterpret_cast<char*>(const_cast<TItemsContainer*>(this)) - kListOffset);
}

// Each child leaves the list before it is destroyed, last one first, so its destructor never meets
// a list that still holds it.
void TItemsContainer::FreeObjects() {
  while (!items_.empty()) {
    std::unique_ptr<TSqlObject> last = items_.TakeBack();
    last->parent_ = nullptr;
  }
}

// The index is not checked and must be valid. The caller becomes the owner of the returned node.
std::unique_ptr<TSqlObject> TItemsContainer::Extract(int index) {
  std::unique_ptr<TSqlObject> node = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  node->parent_ = nullptr;
  return node;
}

// The target index counts in the list after removal, so it is the final position: moving 0 to 2 in
// a, b, c gives b, c, a.
void TItemsContainer::Move(int from, int to) {
  if (from == to) return;
  auto node = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(node));
}

int TItemsContainer::IndexOf(const TSqlObject* node) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == node) return static_cast<int>(i);
  return -1;
}

void TItemsContainer::SetFirst(TSqlObject* node) {
  int i = IndexOf(node);
  if (i > 0) Move(i, 0);
}

void TItemsContainer::SetLast(TSqlObject* node) {
  int i = IndexOf(node);
  if (i >= 0) Move(i, Size() - 1);
}

void TItemsContainer::SetAfter(TSqlObject* node, TSqlObject* anchor) {
  int i = IndexOf(node);
  if (!anchor || i < 0 || node == anchor || IndexOf(anchor) < 0) return;
  auto held = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  // The anchor is looked up again because the erase may have shifted it. For n, a, b with n set
  // after a, the list becomes a, b, a is now at 0, and inserting at 1 gives a, n, b.
  items_.insert(items_.begin() + IndexOf(anchor) + 1, std::move(held));
}

void TItemsContainer::SetBefore(TSqlObject* node, TSqlObject* anchor) {
  int i = IndexOf(node);
  if (!anchor || i < 0 || node == anchor || IndexOf(anchor) < 0) return;
  auto held = std::move(items_[static_cast<size_t>(i)]);
  items_.erase(items_.begin() + i);
  // Again the index after the erase counts: for n, a, b with n set before b, b has moved from 2 to
  // 1, and inserting at 1 gives a, n, b.
  items_.insert(items_.begin() + IndexOf(anchor), std::move(held));
}

TSqlObject* TItemsContainer::InsertAt(int index, std::unique_ptr<TSqlObject> node) {
  if (!node) return nullptr;
  if (node->parent_ != nullptr) core::Contract(false, "Вставляемый объект уже имеет владельца");
  // An index outside the list is pulled to the nearest end: with three children, -1 inserts first
  // and 9 appends.
  index = std::clamp(index, 0, Size());
  node->parent_ = Owner();
  TSqlObject* raw = node.get();
  items_.insert(items_.begin() + index, std::move(node));
  return raw;
}

TSqlObject* TItemsContainer::First() const { return items_.empty() ? nullptr : items_.front().get(); }

TSqlObject* TItemsContainer::ItemByIndex(int index) const {
  if (index < 0 || index >= Size()) core::Contract(false, "Индекс вне списка подчинённых объектов");
  return items_[static_cast<size_t>(index)].get();
}

TSqlObjectArray TItemsContainer::Items() const {
  TSqlObjectArray result;
  result.reserve(items_.size());
  for (const auto& n : items_) result.push_back(n.get());
  return result;
}

bool TItemsContainer::TryFindFirstByClass(const TSqlClassInfo& cls, TSqlObject*& node) const {
  for (const auto& n : items_)
    if (n->IsA(cls)) {
      node = n.get();
      return true;
    }
  node = nullptr;
  return false;
}

}  // namespace stmtree
