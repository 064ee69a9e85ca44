// FROM clause nodes: sources, table expressions, items with their joins, the FROM list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataschema/qualifiedname.h"
#include "sqlmodel/enums.h"
#include "sqlmodel/sqlobject.h"

namespace stmtree {

class TSelect;
class TPredicate;

// A source of rows (abstract: the accessors do nothing or answer empty text).
class TSource : public TSqlObject {
  STMTREE_CLASS()
 public:
  virtual std::string get_Schema() const { return {}; }
  virtual std::string get_Table() const { return {}; }
  virtual void set_Schema(const std::string& schema) {}
  virtual void set_Table(const std::string& table) {}
  // "schema.table", or the table alone when the schema is empty.
  std::string get_FullTableName() const;
  void set_FullTableName(const std::string& name);

 protected:
  virtual void DoSetTable(const std::string& name) {}
};

class TSource_Table : public TSource {
  STMTREE_CLASS()
 public:
  TSource_Table() = default;
  explicit TSource_Table(const std::string& fullTableName) { set_FullTableName(fullTableName); }

  std::string get_Schema() const override { return names_.substr(tableLength_); }
  std::string get_Table() const override { return names_.substr(0, tableLength_); }
  void set_Schema(const std::string& schema) override { names_.replace(tableLength_, std::string::npos, schema); }
  // Trims the name; an empty one is refused.
  void set_Table(const std::string& table) override;
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoSetTable(const std::string& name) override;
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;

 private:
  // The table's name followed by its schema's, in one string: a request has a table
  // source for every table it reads, and most have no schema.
  std::string names_;
  std::uint32_t tableLength_ = 0;
};

// A sub-select as a source; its table and schema are those of the sub-select.
class TSource_Query : public TSource {
  STMTREE_CLASS()
 public:
  std::string get_Schema() const override;
  std::string get_Table() const override;
  TSelect* get_Select() const;
  void set_Select(std::unique_ptr<TSelect>&& select);

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;
};

// A source with its alias.
class TTableExpression : public TSqlObject {
  STMTREE_CLASS()
 public:
  TTableExpression() = default;
  explicit TTableExpression(std::string alias) : alias_(std::move(alias)) {}
  // A table source of that name with the alias.
  TTableExpression(const std::string& tableName, std::string alias);

  const std::string& get_Alias() const { return alias_; }
  void set_Alias(const std::string& v) { alias_ = v; }
  TSource* get_Source() const { return FindFirst<TSource>(); }
  void set_Source(std::unique_ptr<TSource>&& source);
  TSelect* get_Select() const;  // when the source is a sub-select
  void set_Select(std::unique_ptr<TSelect>&& select);
  std::string get_TableName() const;
  void set_TableName(const std::string& name);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  std::string alias_;
};

// Join type and ON condition of a FROM item.
class TJoin : public TSqlObject {
  STMTREE_CLASS()
 public:
  TJoin() = default;
  explicit TJoin(TJoinType type) : joinType_(type) {}
  // Equi-join: one "left = right" per position, under an AND group; schema-level fields
  // when byNames is true.
  static std::unique_ptr<TJoin> CreateEquiJoin(const std::vector<dataschema::TQualifiedName>& left,
                                               const std::vector<dataschema::TQualifiedName>& right, TJoinType type,
                                               bool byNames);

  TJoinType get_JoinType() const { return joinType_; }
  void set_JoinType(TJoinType v) { joinType_ = v; }
  TPredicate* get_JoinOn() const;
  void set_JoinOn(std::unique_ptr<TPredicate>&& predicate);
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  TJoinType joinType_ = jtLeft;
};

// One item of a FROM list: its table expression and, when joined, its join.
class TFromClauseItem : public TSqlObject {
  STMTREE_CLASS()
 public:
  TTableExpression* get_TableExpr();  // created when absent
  void set_TableExpr(std::unique_ptr<TTableExpression>&& expr);
  TJoin* get_Join() const { return FindFirst<TJoin>(); }
  void set_Join(std::unique_ptr<TJoin>&& join);
  std::string get_Alias();
  void set_Alias(const std::string& alias);
  std::string get_TableName() const;  // contract failure without expression or source
  void set_TableName(const std::string& name);
  std::string get_AliasOrName() const;
  // The item's own flag or the enclosing SELECT's IsRawTableAliases.
  bool get_IsRaw() const;
  bool get_OwnIsRaw() const { return isRaw_; }
  void set_IsRaw(bool v) { isRaw_ = v; }
  bool get_IsFirst() const;
  bool get_IsJoined() const;
  // How many items before this one name the same table (0 for a sub-select).
  int get_OrderOfJoining() const;
  void DoCollectProperties(TSqlPropertyList& props) const override;

 protected:
  void DoCopyPropertiesToClone(TSqlObject* clone) const override;
  void DoValidateClassOfChild(const TSqlObject* child) const override;
  void DoValidateInsertingPossibility(const TSqlObject* child) const override;

 private:
  TTableExpression* FindTableExpr() const { return FindFirst<TTableExpression>(); }
  bool isRaw_ = false;
};

// The FROM list.
class TFromContainer : public TSqlObject {
  STMTREE_CLASS()
 public:
  TFromClauseItem* get_From(int index) const;
  TFromContainer* AddItem(std::unique_ptr<TFromClauseItem>&& item);
  // Appends an item over a table source / a sub-select; a nullptr join is allowed.
  TFromContainer* AddTable(const std::string& fullTableName, const std::string& alias, std::unique_ptr<TJoin> join);
  TFromContainer* AddQuery(std::unique_ptr<TSelect> select, const std::string& alias, std::unique_ptr<TJoin> join);
  // Empty name: the first item; else exact alias, or table name of an item without alias.
  bool TryFindItem(const std::string& name, TFromClauseItem*& item) const;
  bool IsExistsItem(const std::string& name) const;
  TFromClauseItem* FindItem(const std::string& name) const;
  void BeginUpdate() { ++updateCount_; }
  // Lowers the counter; at zero refuses aliases (names) that repeat in any letter case.
  void EndUpdate();
  TSqlObjectTypedEnumerator<TFromClauseItem> GetEnumerator() const {
    return TSqlObjectTypedEnumerator<TFromClauseItem>(this);
  }

 protected:
  void DoValidateClassOfChild(const TSqlObject* child) const override;

 private:
  int updateCount_ = 0;
};
using TFromContainerEnumerator = TSqlObjectTypedEnumerator<TFromClauseItem>;

}  // namespace stmtree
