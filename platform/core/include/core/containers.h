// Containers: the ordered map DMap, the array DArray and the owning list TWObjectList, and
// ReserveMore for vectors filled batch after batch.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

namespace core {

class TWBaseClass;

// Ordered map by key.
template <class K, class V, class Compare = std::less<K>>
class DMap : public std::map<K, V, Compare> {
 public:
  using Base = std::map<K, V, Compare>;
  using Base::Base;

  bool Contains(const K& key) const { return this->find(key) != this->end(); }
  // Pointer to the value, nullptr when absent.
  V* Find(const K& key) {
    auto it = this->find(key);
    return it == this->end() ? nullptr : &it->second;
  }
  const V* Find(const K& key) const {
    auto it = this->find(key);
    return it == this->end() ? nullptr : &it->second;
  }
  void Put(const K& key, V value) { this->insert_or_assign(key, std::move(value)); }
  bool Remove(const K& key) { return this->erase(key) > 0; }
  // Deletes every held pointer, then empties the map.
  void FreeAndClear() {
    static_assert(std::is_pointer_v<V>, "FreeAndClear needs pointer values");
    for (auto& entry : *this) delete entry.second;
    this->clear();
  }
};

// Dynamic array.
template <class T>
class DArray : public std::vector<T> {
 public:
  using Base = std::vector<T>;
  using Base::Base;
  void FreeAndClear() {
    static_assert(std::is_pointer_v<T>, "FreeAndClear needs pointer items");
    for (T item : *this) delete item;
    this->clear();
  }
};

// A list of TWBaseClass objects, owning them unless made with ownsObjects false.
class TWObjectList {
 public:
  explicit TWObjectList(bool ownsObjects = true) : owns_(ownsObjects) {}
  ~TWObjectList();
  TWObjectList(const TWObjectList&) = delete;
  TWObjectList& operator=(const TWObjectList&) = delete;

  std::size_t Add(TWBaseClass* obj);  // returns the index
  void Insert(std::size_t index, TWBaseClass* obj);
  std::size_t Count() const { return items_.size(); }
  TWBaseClass* Items(std::size_t index) const;  // contract failure when out of range
  TWBaseClass* operator[](std::size_t index) const { return Items(index); }
  long IndexOf(const TWBaseClass* obj) const;  // -1 when absent
  void Delete(std::size_t index);              // frees when owning
  bool Remove(TWBaseClass* obj);               // frees when owning; false when absent
  TWBaseClass* Extract(TWBaseClass* obj);      // removes without freeing
  void Clear();                                // frees when owning
  bool OwnsObjects() const { return owns_; }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TWBaseClass*> items_;
  bool owns_;
};

// Room for count more elements of v: at least doubling when it grows, so a vector that
// batch after batch reserves for the next batch still grows geometrically.
template <class T, class A>
void ReserveMore(std::vector<T, A>& v, std::size_t count) {
  const std::size_t needed = v.size() + count;
  if (needed <= v.capacity()) return;
  v.reserve(needed > 2 * v.capacity() ? needed : 2 * v.capacity());
}

}  // namespace core
