// Parameter handlers: objects a caller attaches to a statement to serve its parameters.
// A statement carries them as one attribute; turning a SELECT into a cursor
// description and back, and cloning a request, copy or move them along.
#pragma once

#include <memory>
#include <vector>

namespace stmtree {

class TParamHandler {
 public:
  virtual ~TParamHandler() = default;
  virtual const char* ClassName() const = 0;
  virtual std::unique_ptr<TParamHandler> Clone() const = 0;
};

class TParamHandlers {
 public:
  TParamHandlers() = default;
  TParamHandlers(const TParamHandlers&) = delete;
  TParamHandlers& operator=(const TParamHandlers&) = delete;

  void Add(std::unique_ptr<TParamHandler> handler);
  bool IsEmpty() const { return items_.empty(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TParamHandler* Item(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Clear() { items_.clear(); }
  // Replaces this list by clones of other's handlers.
  void CopyFrom(const TParamHandlers& other);
  // Replaces this list by other's handlers, leaving other empty.
  void MoveFrom(TParamHandlers& other);

 private:
  std::vector<std::unique_ptr<TParamHandler>> items_;
};

}  // namespace stmtree
