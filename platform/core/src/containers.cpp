/*
 * Keeps an ordered list of TWBaseClass pointers and, when owns_ is set, deletes the objects it
 * drops. Delete, Clear and the destructor can end an object's life, Remove works through IndexOf
 * and Delete, and Extract only unlinks. An index out of range fails a Contract check.
 */
#include "core/containers.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/wbase.h"

namespace core {

TWObjectList::~TWObjectList() { Clear(); }

std::size_t TWObjectList::Add(TWBaseClass* obj) {
  items_.push_back(obj);
  return items_.size() - 1;
}

void TWObjectList::Insert(std::size_t index, TWBaseClass* obj) {
  Contract(index <= items_.size(), "TWObjectList: индекс вне диапазона");
  items_.insert(items_.begin() + static_cast<long>(index), obj);
}

TWBaseClass* TWObjectList::Items(std::size_t index) const {
  Contract(index < items_.size(), "TWObjectList: индекс вне диапазона");
  return items_[index];
}

long TWObjectList::IndexOf(const TWBaseClass* obj) const {
  auto it = std::find(items_.begin(), items_.end(), obj);
  return it == items_.end() ? -1 : static_cast<long>(it - items_.begin());
}

// The slot is erased before the object is deleted, so a destructor that looks at this list no
// longer finds that slot.
void TWObjectList::Delete(std::size_t index) {
  Contract(index < items_.size(), "TWObjectList: индекс вне диапазона");
  TWBaseClass* obj = items_[index];
  items_.erase(items_.begin() + static_cast<long>(index));
  if (owns_) delete obj;
}

bool TWObjectList::Remove(TWBaseClass* obj) {
  const long i = IndexOf(obj);
  if (i < 0) return false;
  Delete(static_cast<std::size_t>(i));
  return true;
}

// Nothing is deleted here even when owns_ is set, so the caller takes over the returned object;
// nullptr means it was not listed.
TWBaseClass* TWObjectList::Extract(TWBaseClass* obj) {
  const long i = IndexOf(obj);
  if (i < 0) return nullptr;
  items_.erase(items_.begin() + i);
  return obj;
}

void TWObjectList::Clear() {
  // Take the items first: a destructor may look at this list.
  std::vector<TWBaseClass*> items;
  items.swap(items_);
  if (owns_)
    for (TWBaseClass* obj : items) delete obj;
}

}  // namespace core
