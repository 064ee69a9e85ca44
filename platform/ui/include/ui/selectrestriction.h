// Row-level select restrictions: on a connection with the database feature "4RN9RUA0G",
// every SELECT the connection writes for the database gets, per table it reads, the
// conditions a restrictor handler supplies, rewritten to the alias under which it reads
// the table.
//
//   core::InstallEventHandler(feature, ui::evCreateSelectRestrictorHandler, handler);
//   ...
//   ui::ApplyRestrictionsToSelect(connection, *tree);  // where trees are written
//
// The restrictor (`TSelectRestrictor`) belongs to the feature: made on first use, it sends
// the feature's object event "DI7BPEAEO" once, whose handler may put a
// `TSelectRestrictorHandler` for it into the payload (the restrictor owns it). Without a
// handler nothing is restricted. `RestrictQuery` walks every SELECT of a tree (sub-selects
// included) and, for each FROM item over a table (not over a WITH item of the tree), asks
// the handler's `AddTableRestriction` with that item's table expression, its table name and
// the SELECT's collected conditions; whatever was added is joined with AND to the SELECT's
// WHERE. A handler that raises stops the writing: the exception reaches the caller.
#pragma once

#include <memory>
#include <string>

#include "core/wbase.h"

namespace stmtree {
class TConditions;
class TSqlObject;
class TTableExpression;
}  // namespace stmtree

namespace ui {

class TDBFeature;
class TDravoConnection;
class TSelectRestrictor;

// The code of the row-level select restriction feature.
extern const char* const kSelectRestrictionFeature;  // "4RN9RUA0G"
// Object event of the feature: make the handler of a restrictor; payload
// TCreateSelectRestrictorHandlerData*.
extern const char* const evCreateSelectRestrictorHandler;  // "DI7BPEAEO"

class TSelectRestrictorHandler : public core::TWBaseClass {
 public:
  explicit TSelectRestrictorHandler(TSelectRestrictor& restrictor) : restrictor_(restrictor) {}
  const char* ClassName() const override { return "TSelectRestrictorHandler"; }
  TSelectRestrictor& Restrictor() const { return restrictor_; }

  // Adds to conditions (which then own what is added) the restriction of tableName as the
  // FROM item of tableNode reads it; answers whether something was added. The base adds
  // nothing.
  virtual bool AddTableRestriction(stmtree::TTableExpression* tableNode, const std::string& tableName,
                                   stmtree::TConditions& conditions);

 private:
  TSelectRestrictor& restrictor_;
};

struct TCreateSelectRestrictorHandlerData {
  TSelectRestrictor* Restrictor = nullptr;
  std::unique_ptr<TSelectRestrictorHandler> Handler;  // set by the event's handler
};

class TSelectRestrictor : public core::TWBaseClass {
 public:
  // Sends "DI7BPEAEO" to the feature for the handler.
  explicit TSelectRestrictor(TDBFeature& feature);
  ~TSelectRestrictor() override;
  const char* ClassName() const override { return "TSelectRestrictor"; }
  TDBFeature& Feature() const { return feature_; }
  TDravoConnection& Connection() const;
  TSelectRestrictorHandler* Handler() const { return handler_.get(); }

  // Restricts every SELECT of the tree in place; answers whether any condition was added.
  bool RestrictQuery(stmtree::TSqlObject& query);

 private:
  TDBFeature& feature_;
  std::unique_ptr<TSelectRestrictorHandler> handler_;
};

// The restrictor of the connection's "4RN9RUA0G" feature, made on first use and kept on
// the feature; nullptr when the connection has no such feature.
TSelectRestrictor* GetSelectRestrictor(TDravoConnection& connection);
// RestrictQuery with the connection's restrictor; false (the tree untouched) without one.
bool ApplyRestrictionsToSelect(TDravoConnection& connection, stmtree::TSqlObject& query);

}  // namespace ui
