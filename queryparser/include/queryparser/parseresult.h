// Wrappers of the grammar module's parse result.
//
// A parse result is a dict (a leaf node, or the header of a node) or a list whose
// item 0 is the header dict and whose other items are the node's children. The
// wrappers hold the texts the compilers read, read from Python in one walk, so no
// Python object outlives the wrap.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pyengine {
class TPyObject;
}

namespace stmtreeparser {

class TParseResult {
 public:
  virtual ~TParseResult() = default;
  virtual const char* ClassName() const = 0;
  // Text form for messages.
  virtual std::string AsString() const = 0;

  // A TParseResult_Dict for a Python dict, a TParseResult_List for a Python list;
  // anything else (and nesting deeper than kMaxParseResultDepth) is a contract failure.
  static std::unique_ptr<TParseResult> CreateResult(const pyengine::TPyObject& object);
};

// Lists nested deeper than this are refused (the grammar nests far less).
constexpr int kMaxParseResultDepth = 1000;

// Name/value texts of a dict, in its iteration order. A value whose text is empty is
// not kept: the item then counts as absent. Names are found without regard to case.
class TParseResult_Dict : public TParseResult {
 public:
  using TItems = std::vector<std::pair<std::string, std::string>>;

  // A dict made from name/value texts; items whose value is empty are dropped.
  explicit TParseResult_Dict(TItems items);

  const char* ClassName() const override { return "TParseResult_Dict"; }
  // Contract failure when the name is absent.
  std::string GetItem(const std::string& name) const;
  // value is cleared first and set when the name is present.
  bool TryGetItem(const std::string& name, std::string& value) const;
  // {"name": "value", "name2": "value2"}
  std::string AsString() const override;
  const TItems& Items() const { return items_; }

 private:
  TItems items_;
};

// An owning list of child results.
class TParseResult_List : public TParseResult {
 public:
  explicit TParseResult_List(std::vector<std::unique_ptr<TParseResult>> items);

  const char* ClassName() const override { return "TParseResult_List"; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Contract failure outside 0..Count()-1.
  const TParseResult& Items(int index) const;
  // "[" + the children's texts joined by ", " + "]"
  std::string AsString() const override;

 private:
  std::vector<std::unique_ptr<TParseResult>> items_;
};

}  // namespace stmtreeparser
