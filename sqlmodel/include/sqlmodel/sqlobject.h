// TSqlObject: the base of every query-tree node.
//
// A node owns its children (ordered), knows its parent and carries a role Id. Node
// classes describe themselves with a TSqlClassInfo (name, parent class, virtual
// constructor), which serves class tests by class reference (IsA, ObjectClassIs) and
// deep copy. A derived class declares STMTREE_CLASS in its body and defines its class
// info with STMTREE_DEFINE_CLASS in its source.
//
// Ownership rules of the entry points:
// - InsertItem(unique_ptr&&) takes a parentless node. When the node is the receiver
//   itself or the root of the receiver's tree (a cycle), nothing passes: the caller's
//   pointer still owns it (self: nothing happens; ancestor: contract failure). Otherwise
//   ownership passes, and a node refused by the class or single-child check is freed.
// - MoveItem(raw) moves a node that sits in a tree; it leaves its old parent only when
//   every check has passed.
// - TakeOut(node) detaches a node from its parent and hands its ownership to the caller.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/blockcache.h"
#include "core/exceptions.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "sqlmodel/sqlnodeid.h"
#include "sqlmodel/sqlobjectlist.h"

namespace stmtree {

class TSqlObject;
class TItemsContainer;

// Class reference of a node class.
struct TSqlClassInfo {
  const char* Name;
  const TSqlClassInfo* Parent;   // nullptr for TSqlObject
  TSqlObject* (*NewInstance)();  // the virtual constructor (no parent, class defaults)

  // Same class or a descendant.
  bool InheritsFrom(const TSqlClassInfo& other) const {
    for (const TSqlClassInfo* c = this; c; c = c->Parent)
      if (c == &other) return true;
    return false;
  }
};
using TSqlObjectClass = const TSqlClassInfo*;

#define STMTREE_CLASS()                            \
 public:                                           \
  static const ::stmtree::TSqlClassInfo ClassInfo; \
  const ::stmtree::TSqlClassInfo& GetClass() const override { return ClassInfo; }

#define STMTREE_DEFINE_CLASS_NAMED(Cls, Name, ParentCls)                     \
  const ::stmtree::TSqlClassInfo Cls::ClassInfo{Name, &ParentCls::ClassInfo, \
                                                []() -> ::stmtree::TSqlObject* { return new Cls(); }};

#define STMTREE_DEFINE_CLASS(Cls, ParentCls) STMTREE_DEFINE_CLASS_NAMED(Cls, #Cls, ParentCls)

// A contract with a fixed message: the message text is built only when it fails (these
// checks run on hot paths, where building a string per call would cost an allocation).
inline void SqlContract(bool condition, const char* message) {
  if (!condition) core::Contract(false, message);
}

// Downcast of a node to T: nullptr when node is not a T (see SqlNodeClass below).
template <class T>
T* SqlCast(TSqlObject* node);
template <class T>
const T* SqlCast(const TSqlObject* node);

// A snapshot of a child list.
using TSqlObjectArray = std::vector<TSqlObject*>;

// Name/value pairs of a node's own fields (used by structural comparison).
using TSqlPropertyList = std::vector<std::pair<std::string, core::Variant>>;

// The child list of a node. Reordering here runs no class or cycle check.
class TItemsContainer {
 public:
  TItemsContainer() = default;
  TItemsContainer(const TItemsContainer&) = delete;
  TItemsContainer& operator=(const TItemsContainer&) = delete;
  ~TItemsContainer();

  void SetFirst(TSqlObject* node);
  void SetLast(TSqlObject* node);
  void SetAfter(TSqlObject* node, TSqlObject* anchor);
  void SetBefore(TSqlObject* node, TSqlObject* anchor);
  int IndexOf(const TSqlObject* node) const;
  // Places a parentless node at index (clamped to the list) and makes it a child.
  TSqlObject* InsertAt(int index, std::unique_ptr<TSqlObject> node);
  TSqlObject* First() const;
  int Size() const { return static_cast<int>(items_.size()); }
  TSqlObject* ItemByIndex(int index) const;
  TSqlObjectArray Items() const;
  // The live list, for read-only walks that do not change it.
  const TSqlObjectList& List() const { return items_; }
  // Inline: the accessors of every role child (a comparison's operands, a column's
  // expression) look their child up here.
  bool TryFindById(const std::string& id, TSqlObject*& node) const;
  bool TryFindFirstByClass(const TSqlClassInfo& cls, TSqlObject*& node) const;
  // Frees the children, last first.
  void FreeObjects();

 private:
  friend class TSqlObject;
  std::unique_ptr<TSqlObject> Extract(int index);
  void Move(int from, int to);
  // The node this list belongs to: a list lives only inside its node, so its place there
  // gives the node without a pointer of its own (eight bytes in every node).
  TSqlObject* Owner() const;

  TSqlObjectList items_;
};

class TSqlObject : public core::TInterfacedWBaseClass {
 public:
  static const TSqlClassInfo ClassInfo;
  virtual const TSqlClassInfo& GetClass() const { return ClassInfo; }

  TSqlObject();
  ~TSqlObject() override;

  // A request makes and frees its nodes by the hundred: their memory goes through the
  // thread's block cache instead of a round trip through the general allocator each.
  static void* operator new(std::size_t size) { return core::AllocateCachedBlock(size); }
  static void operator delete(void* block, std::size_t size) noexcept { core::FreeCachedBlock(block, size); }

  const char* ClassName() const override { return GetClass().Name; }
  bool IsA(const TSqlClassInfo& cls) const { return GetClass().InheritsFrom(cls); }
  template <class T>
  bool IsA() const {
    return SqlCast<T>(this) != nullptr;
  }

  TSqlObject* get_Parent() const { return parent_; }
  const std::string& get_Id() const { return id_.str(); }
  void set_Id(const std::string& id) { id_ = id; }

  // --- insertion, removal, replacement ---------------------------------------------
  template <class T>
  T* InsertItem(std::unique_ptr<T>&& child) {
    T* raw = child.get();
    if (!raw || !CheckOffered(raw)) return raw;
    TakeOwnedChild(child.release());
    return raw;
  }
  // Creates a child with the given constructor arguments and inserts it.
  template <class T, class... A>
  T* NewChild(A&&... args) {
    return InsertItem(std::make_unique<T>(std::forward<A>(args)...));
  }
  // Moves a node from its current parent to this one (see the header comment).
  void MoveItem(TSqlObject* child);
  // Detaches a direct child and returns it; nullptr for anything else.
  std::unique_ptr<TSqlObject> RemoveItem(TSqlObject* child);
  // Frees all children, last first.
  void DestroyItems();

  // Replaces the child old (or appends when old is nullptr) by node; node gets the Id
  // id, or old's Id when id is empty (an empty Id when there was no old). old is freed.
  // A node refused by the class check is freed and old stays.
  template <class T>
  T* do_Replace(TSqlObject* old, std::unique_ptr<T>&& node, const std::string& id = {}) {
    T* raw = node.get();
    if (raw && raw == old) return raw;
    CheckReplace(old, raw);
    ReplaceOwned(old, node.release(), id, true);
    return raw;
  }
  // Replaces old by several nodes in order, keeping their Ids.
  void do_Replace(TSqlObject* old, std::vector<std::unique_ptr<TSqlObject>>&& nodes);

  // --- deep copy ---------------------------------------------------------------------
  // With list nullptr the clone is loaded (Loaded on every node, children first); with a
  // caller's list the clones are collected there in post-order and not loaded.
  std::unique_ptr<TSqlObject> GetClone(TSqlObjectArray* list = nullptr) const;
  template <class T>
  std::unique_ptr<T> CloneAs(TSqlObjectArray* list = nullptr) const {
    return std::unique_ptr<T>(static_cast<T*>(GetClone(list).release()));
  }

  // --- children ------------------------------------------------------------------------
  bool TryFindById(const std::string& id, TSqlObject*& child) const;
  bool TryFindFirstByClass(const TSqlClassInfo& cls, TSqlObject*& child) const;
  TSqlObject* FindById(const std::string& id) const;             // nullptr when absent
  TSqlObject* FindFirstByClass(const TSqlClassInfo& cls) const;  // nullptr when absent
  template <class T>
  T* FindFirst() const;
  TSqlObject* get_FirstSubItem() const;
  int get_ItemCount() const { return static_cast<int>(items_.items_.size()); }
  bool IsHasChilds() const { return get_ItemCount() > 0; }
  TSqlObjectArray get_SubItems() const;
  // The child list; nullptr until the first insertion.
  TItemsContainer* Items() const { return HasItems() ? const_cast<TItemsContainer*>(&items_) : nullptr; }
  // Index-based walk over the live list (must not change while walked).
  class ChildIterator {
   public:
    ChildIterator(const TSqlObject* node, int index) : node_(node), index_(index) {}
    // Inline: every walk of a tree reads its children through here.
    TSqlObject* operator*() const {
      const TSqlObjectList& list = node_->items_.items_;
      SqlContract(static_cast<size_t>(index_) < list.size(), "Индекс вне списка подчинённых объектов");
      return list[static_cast<size_t>(index_)].get();
    }
    ChildIterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const ChildIterator& other) const { return index_ != other.index_; }

   private:
    const TSqlObject* node_;
    int index_;
  };
  ChildIterator begin() const { return ChildIterator(this, 0); }
  ChildIterator end() const { return ChildIterator(this, get_ItemCount()); }

  // --- hooks ---------------------------------------------------------------------------
  // Called on every node of a tree made by deep copy or read from the stored form.
  virtual void Loaded() {}
  // Appends this node's own fields (the base: Id) for structural comparison.
  virtual void DoCollectProperties(TSqlPropertyList& props) const;

 protected:
  // Copies this node's own fields into a clone of the same class (base: Id).
  virtual void DoCopyPropertiesToClone(TSqlObject* clone) const;
  // Refuses a child of a class this node does not accept (base: refuses everything).
  virtual void DoValidateClassOfChild(const TSqlObject* child) const;
  // Refuses a second child of a single-child role (base: accepts everything).
  virtual void DoValidateInsertingPossibility(const TSqlObject* child) const {}

  // Raises the single-child message when a child of one of the classes exists.
  void do_CheckNotExistingObjectOfClasses(std::initializer_list<const TSqlClassInfo*> classes) const;
  // For DoValidateInsertingPossibility: when child is of cls, checks that no child of
  // cls exists yet and returns true.
  bool CheckSingleChild(const TSqlObject* child, const TSqlClassInfo& cls) const;
  // Contract failure when node is this node or one of its ancestors.
  void do_CheckCycle(const TSqlObject* node) const;

  // Typed helpers for accessors: child with role id (nullptr when absent) and
  // replacement of the child of a class.
  template <class T>
  T* ChildById(const std::string& id) const {
    return SqlCast<T>(FindById(id));
  }
  template <class Role, class T>
  T* ReplaceFirst(std::unique_ptr<T>&& node) {
    return do_Replace(FindFirst<Role>(), std::move(node));
  }

 private:
  friend class TItemsContainer;
  friend void DoLoaded(const TSqlObjectArray& list);

  // False when nothing is to be done (node is this one); contract failures for a node
  // with a parent or an ancestor of this node.
  bool CheckOffered(const TSqlObject* node) const;
  // Contract failure when node already has a parent.
  static void CheckParentless(const TSqlObject* node);
  void TakeOwnedChild(TSqlObject* node);
  void CheckReplace(const TSqlObject* old, const TSqlObject* node) const;
  void ReplaceOwned(TSqlObject* old, TSqlObject* node, const std::string& id, bool setId);
  TItemsContainer& EnsureItems();
  void Append(std::unique_ptr<TSqlObject> node);

  // A list that has held a child keeps its memory until the node goes (removals never
  // shrink it), so its capacity tells a present list from an absent one.
  bool HasItems() const { return items_.items_.capacity() != 0; }

  TSqlObject* parent_ = nullptr;
  // The child list lives in the node (one allocation less per node with children); it
  // reads as absent (Items() nullptr) until the first insertion gives it memory.
  TItemsContainer items_;
  TSqlNodeId id_;
};

inline bool TItemsContainer::TryFindById(const std::string& id, TSqlObject*& node) const {
  for (const auto& n : items_)
    if (n->get_Id() == id) {
      node = n.get();
      return true;
    }
  node = nullptr;
  return false;
}

// Typed enumerator over a snapshot of a node's children of class T; the children may
// change while it runs. Usable with MoveNext/GetCurrent and in range-for.
template <class T>
class TSqlObjectTypedEnumerator {
 public:
  explicit TSqlObjectTypedEnumerator(const TSqlObject* node) {
    if (node)
      if (const TItemsContainer* list = node->Items()) {
        items_.reserve(list->List().size());
        for (const auto& c : list->List())
          if (T* t = SqlCast<T>(c.get())) items_.push_back(t);
      }
  }
  bool MoveNext() { return ++pos_ < static_cast<long>(items_.size()); }
  T* GetCurrent() const { return items_[static_cast<size_t>(pos_)]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  size_t size() const { return items_.size(); }

 private:
  std::vector<T*, core::TCachedBlockAllocator<T*>> items_;
  long pos_ = -1;
};

// A node class that declares its own class info (STMTREE_CLASS): its class test goes by
// class reference, which is a walk up the parent links. Other types (interfaces, a class
// that forgot STMTREE_CLASS) fall back to RTTI, which compares type names across the
// shared library and is many times slower.
template <class T>
concept SqlNodeClass = std::is_base_of_v<TSqlObject, T> && requires {
  &T::GetClass;
} && std::is_same_v<decltype(&T::GetClass), const TSqlClassInfo& (T::*)() const>;

template <class T>
T* SqlCast(TSqlObject* node) {
  if constexpr (SqlNodeClass<T>)
    return node && node->IsA(T::ClassInfo) ? static_cast<T*>(node) : nullptr;
  else
    return dynamic_cast<T*>(node);
}

template <class T>
const T* SqlCast(const TSqlObject* node) {
  return SqlCast<T>(const_cast<TSqlObject*>(node));
}

template <class T>
T* TSqlObject::FindFirst() const {
  for (const auto& c : items_.items_)
    if (T* t = SqlCast<T>(c.get())) return t;
  return nullptr;
}

// True when node is of one of the classes or a descendant.
bool ObjectClassIs(const TSqlObject* node, std::initializer_list<const TSqlClassInfo*> classes);
bool ObjectClassIs(const TSqlObject* node, const std::vector<const TSqlClassInfo*>& classes);

// Detaches node from its parent and returns its ownership (contract: it has a parent).
std::unique_ptr<TSqlObject> TakeOut(TSqlObject* node);
template <class T>
std::unique_ptr<T> TakeOutAs(T* node) {
  return std::unique_ptr<T>(static_cast<T*>(TakeOut(node).release()));
}

// Loaded on every node of a list in order / on each direct child of a node.
void DoLoaded(const TSqlObjectArray& list);
void DoLoaded(TSqlObject* node);

// Structural equality: same classes, Ids, own fields and children in order.
bool SqlObjectsEqual(const TSqlObject* a, const TSqlObject* b);

// Nodes constructed minus nodes destroyed (for leak checks in tests).
long LiveSqlObjectCount();

}  // namespace stmtree
