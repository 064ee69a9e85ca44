// The normaliser: brings a query tree into one canonical shape in place. For every node
// kind with ordered parts it puts the children into a fixed order; it flattens nested
// AND/OR groups, pushes single negations into their predicate and removes one-child
// wrappers.
#pragma once

namespace stmtree {

class TSqlObject;

// A stateless rule for one node kind.
class TSqlObjectNormalizer {
 public:
  virtual ~TSqlObjectNormalizer() = default;
  virtual void do_Normalize(TSqlObject* node) const = 0;
  virtual bool IsMyNode(const TSqlObject* node) const = 0;
};

// Creates the thirteen normalisers in the order they are asked (once; later calls do
// nothing) / frees them.
void InitNormalizers();
void FinalNormalizers();

// Walks the subtree children first; at each node runs the first registered normaliser
// that claims it. nullptr does nothing; without InitNormalizers nothing is normalised.
void Normalize(TSqlObject* node);

}  // namespace stmtree
