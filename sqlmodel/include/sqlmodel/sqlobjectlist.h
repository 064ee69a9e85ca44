// TSqlObjectList: the live child list of a node. Most nodes have one child or none (a
// column its expression, a table expression its source, a join its ON), so one child
// sits in the list itself and only a second one takes a block (from the thread's block
// cache); the list takes 16 bytes in every node, where a vector takes 24. TChildList is
// a template so that its members need the node class complete only where they are used.
//
// The part of the vector interface the tree uses: the items are unique pointers in one
// contiguous run, so iterators are plain pointers and stay valid until the list changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/blockcache.h"

namespace stmtree {

class TSqlObject;

template <class T>
class TChildList {
 public:
  using value_type = std::unique_ptr<T>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  TChildList() noexcept {}
  TChildList(const TChildList&) = delete;
  TChildList& operator=(const TChildList&) = delete;
  ~TChildList() {
    while (size_ > 0) pop_back();
    if (capacity_ > 1) core::FreeCachedBlock(block_, capacity_ * sizeof(value_type));
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // 0 until the first item comes in, 1 while the item sits in the list itself.
  std::size_t capacity() const noexcept { return capacity_; }

  iterator begin() noexcept { return capacity_ > 1 ? block_ : &one_; }
  const_iterator begin() const noexcept { return capacity_ > 1 ? block_ : &one_; }
  iterator end() noexcept { return begin() + size_; }
  const_iterator end() const noexcept { return begin() + size_; }
  value_type& operator[](std::size_t i) noexcept { return begin()[i]; }
  const value_type& operator[](std::size_t i) const noexcept { return begin()[i]; }
  value_type& front() noexcept { return *begin(); }
  const value_type& front() const noexcept { return *begin(); }
  value_type& back() noexcept { return begin()[size_ - 1]; }
  const value_type& back() const noexcept { return begin()[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > capacity_) Grow(n);
  }
  void push_back(value_type&& item) {
    if (size_ == capacity_) Grow(NextCapacity());
    new (begin() + size_) value_type(std::move(item));
    ++size_;
  }
  void pop_back() noexcept {
    --size_;
    begin()[size_].~value_type();
  }
  // Removes the last item and hands it over.
  value_type TakeBack() noexcept {
    value_type* last = begin() + --size_;
    value_type item = std::move(*last);
    last->~value_type();
    return item;
  }
  iterator insert(const_iterator pos, value_type&& item) {
    const std::size_t index = static_cast<std::size_t>(pos - begin());
    if (size_ == capacity_) Grow(NextCapacity());
    value_type* items = begin();
    new (items + size_) value_type();
    for (std::size_t i = size_; i > index; --i) items[i] = std::move(items[i - 1]);
    items[index] = std::move(item);
    ++size_;
    return items + index;
  }
  iterator erase(const_iterator pos) noexcept {
    value_type* items = begin();
    const std::size_t index = static_cast<std::size_t>(pos - items);
    for (std::size_t i = index; i + 1 < size_; ++i) items[i] = std::move(items[i + 1]);
    pop_back();
    return items + index;
  }

 private:
  std::size_t NextCapacity() const noexcept { return capacity_ == 0 ? 1 : 2 * capacity_; }

  // Room for n items: the list itself for the first one, a block beyond.
  void Grow(std::size_t n) {
    if (capacity_ == 0 && n == 1) {
      capacity_ = 1;
      return;
    }
    auto* block = static_cast<value_type*>(core::AllocateCachedBlock(n * sizeof(value_type)));
    if (capacity_ > 1) {
      for (std::size_t i = 0; i < size_; ++i) {
        new (block + i) value_type(std::move(block_[i]));
        block_[i].~value_type();
      }
      core::FreeCachedBlock(block_, capacity_ * sizeof(value_type));
    } else if (size_ == 1) {
      new (block) value_type(std::move(one_));
      one_.~value_type();
    }
    block_ = block;
    capacity_ = static_cast<std::uint32_t>(n);
  }

  // The items [0, size_) are constructed, the rest is raw room: while capacity_ is at
  // most 1 the one item lives here, beyond that the block of capacity_ items.
  union {
    value_type one_;
    value_type* block_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

using TSqlObjectList = TChildList<TSqlObject>;

}  // namespace stmtree
