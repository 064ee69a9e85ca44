// TNamesResolver: the names under which the columns of each statement can be addressed
// during one statement pass of distillation, the sources "*" may expand and the
// sources whose record id may be asked for.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/blockcache.h"
#include "core/wbase.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/distil_dbcrec.h"
#include "sqlmodel/techinfo.h"

namespace stmtree {

class TSqlObject;
class TFromClauseItem;
class TTableNames;

// The fields of one source: from its table description (made once per table description) or given.
class TFieldsContainer : public core::TWBaseClass {
 public:
  explicit TFieldsContainer(dataschema::ITableSpecPtr table) : table_(std::move(table)) {}
  // A statement's tables get their containers as they are asked for, made and freed with
  // the request's names: their memory comes from the thread's block cache, as the nodes' does.
  static void* operator new(std::size_t size) { return core::AllocateCachedBlock(size); }
  static void operator delete(void* block, std::size_t size) noexcept { core::FreeCachedBlock(block, size); }
  const char* ClassName() const override { return "TFieldsContainer"; }
  virtual dataschema::IFieldSpecArray get_IFieldSpecs() const = 0;
  virtual void SetFieldSpecs(const TColumnExprTechInfo_Array& fields) = 0;
  // The technical info of the fields (contract: a table description or given fields).
  const TColumnExprTechInfo_Array& Fields();

 protected:
  // The container's fields among the table's shared names.
  virtual const TColumnExprTechInfo_Array& TableFields(const TTableNames& names) const = 0;

  dataschema::ITableSpecPtr table_;
  std::shared_ptr<const TTableNames> names_;
  // Fields given instead of a table description (rare: made only then).
  std::unique_ptr<TColumnExprTechInfo_Array> given_;
};

// "*": the fields a "*" of the table stands for.
class TAsteriskContainer : public TFieldsContainer {
 public:
  using TFieldsContainer::TFieldsContainer;
  const char* ClassName() const override { return "TAsteriskContainer"; }
  dataschema::IFieldSpecArray get_IFieldSpecs() const override;
  void SetFieldSpecs(const TColumnExprTechInfo_Array& fields) override;

 protected:
  const TColumnExprTechInfo_Array& TableFields(const TTableNames& names) const override;
};

// The record-id fields of the table (filled from the table description only).
class TRecordIdContainer : public TFieldsContainer {
 public:
  using TFieldsContainer::TFieldsContainer;
  const char* ClassName() const override { return "TRecordIdContainer"; }
  dataschema::IFieldSpecArray get_IFieldSpecs() const override;
  void SetFieldSpecs(const TColumnExprTechInfo_Array& fields) override;  // contract failure

 protected:
  const TColumnExprTechInfo_Array& TableFields(const TTableNames& names) const override;
};

// Containers by alias (exact), kept in creation order.
class TFieldContainers : public core::TWBaseClass {
 public:
  bool TryGetFieldsContainer(const std::string& alias, TFieldsContainer*& container) const;
  TFieldsContainer* get_FieldsContainer(const std::string& alias) const;
  TFieldsContainer* CreateFieldsContainer(const std::string& alias, dataschema::ITableSpecPtr table);
  void Add(const std::string& alias, const TColumnExprTechInfo_Array& fields);
  // The table's container takes its place in the order now but is made when first asked
  // for: most statements ask for the "*" or record id of few of their tables, if any.
  void Add(const std::string& alias, dataschema::ITableSpecPtr table);
  // Alias given: its container (contract "Не удается разрешить колонку %s.%s"); empty:
  // every container (asterisks) or the first one (record ids).
  virtual TColumnExprTechInfo_Array GetFields(const std::string& alias) const = 0;
  virtual std::string ColumnType() const = 0;

 protected:
  struct TEntry {
    std::string Alias;                // exact
    mutable dataschema::ITableSpecPtr Table;  // the container's, until it is made
    mutable std::unique_ptr<TFieldsContainer> Container;
  };

  virtual std::unique_ptr<TFieldsContainer> DoCreateFieldsContainerInstance(dataschema::ITableSpecPtr table) const = 0;
  TFieldsContainer* ContainerOrFail(const std::string& alias) const;
  // The entry's container, made on first use.
  TFieldsContainer& ContainerOf(const TEntry& entry) const;
  // Contract failure when a container of the alias is there already.
  void CheckNew(const std::string& alias) const;

  // A statement has a few sources: a list searched in order costs less than a map, and
  // its memory comes from the thread's block cache.
  std::vector<TEntry, core::TCachedBlockAllocator<TEntry>> entries_;  // in creation order
};

class TAsteriskContainers : public TFieldContainers {
 public:
  const char* ClassName() const override { return "TAsteriskContainers"; }
  TColumnExprTechInfo_Array GetFields(const std::string& alias) const override;
  std::string ColumnType() const override { return "*"; }

 protected:
  std::unique_ptr<TFieldsContainer> DoCreateFieldsContainerInstance(dataschema::ITableSpecPtr table) const override;
};

class TRecordIdContainers : public TFieldContainers {
 public:
  const char* ClassName() const override { return "TRecordIdContainers"; }
  TColumnExprTechInfo_Array GetFields(const std::string& alias) const override;
  std::string ColumnType() const override { return "recid"; }

 protected:
  std::unique_ptr<TFieldsContainer> DoCreateFieldsContainerInstance(dataschema::ITableSpecPtr table) const override;
};

class TNamesResolver : public core::TWBaseClass {
 public:
  // One registered name: its FROM item (may be nullptr) and technical info (held by the
  // names space or by a table's shared names the space keeps).
  struct TNameResolver {
    TFromClauseItem* FromItem = nullptr;
    TColumnExprTechInfoPtr TechInfo;
    // Registered more than once: the name is ambiguous (the first registration stays).
    bool Duplicated = false;
  };

  class TNamesSpace {
   public:
    explicit TNamesSpace(TSqlObject* statement) : statement_(statement) {}
    TSqlObject* Statement() const { return statement_; }
    // The first registration of a name stays; a second one marks it duplicated. The name
    // is given folded as TNamesResolver::FoldName or FoldQualifiedName answer it: one text,
    // one string, so the space keys by its address. It must outlive the space (their
    // answers do).
    void AddResolvingFolded(const std::string& folded, const TColumnExprTechInfo& info, TFromClauseItem* item);
    // The same with shared info (not copied).
    void AddResolvingFolded(const std::string& folded, TColumnExprTechInfoPtr info, TFromClauseItem* item);
    // Lookups by a name folded as above.
    const TNameResolver* FindFolded(const std::string& folded) const;
    bool IsDuplicatedFolded(const std::string& folded) const {
      const TNameResolver* r = FindFolded(folded);
      return r && r->Duplicated;
    }
    TAsteriskContainers& Asterisks() { return asterisks_; }
    TRecordIdContainers& RecordIds() { return recordIds_; }

   private:
    TSqlObject* statement_;
    // By the address of the folded name (no text hashed or compared). A request registers
    // a few dozen names: the entries come from the thread's block cache.
    std::unordered_map<const std::string*, TNameResolver, std::hash<const std::string*>,
                       std::equal_to<const std::string*>,
                       core::TCachedBlockAllocator<std::pair<const std::string* const, TNameResolver>>>
        resolutions_;
    TAsteriskContainers asterisks_;
    TRecordIdContainers recordIds_;
  };

  explicit TNamesResolver(const TDbcRec& dbc) : dbc_(dbc) {}
  const char* ClassName() const override { return "TNamesResolver"; }
  const TDbcRec& Dbc() const { return dbc_; }

  // Keyed by the statement, or by its parent when that is exactly a TCursorSpecification.
  void CreateNamesSpace(TSqlObject* statement);
  bool IsExistsNamesSpaceForQuery(const TSqlObject* statement) const;
  // The space of the statement or of the nearest enclosing statement that has one;
  // statement may be any node inside a statement (a field: its statement's space).
  bool TryGetNamesSpace(const TSqlObject* statement, TNamesSpace*& space) const;
  TNamesSpace* GetNamesSpace(const TSqlObject* statement) const;

  void AddResolving(TNamesSpace* space, const std::string& name, const TColumnExprTechInfo& info,
                    TFromClauseItem* item);
  void AddResolving(const TSqlObject* statement, const std::string& name, const TColumnExprTechInfo& info,
                    TFromClauseItem* item);
  void AddResolving(const TSqlObject* statement, const std::vector<std::string>& names, const TColumnExprTechInfo& info,
                    TFromClauseItem* item);
  // Contract "Невозможно однозначно определить колонку "%s" %s" for a duplicated name.
  bool TryResolveName(const TSqlObject* statement, const std::string& name, TColumnExprTechInfo& info,
                      TFromClauseItem*& item) const;
  bool TryResolveName(const TSqlObject* statement, const std::string& name, TColumnExprTechInfo& info) const;
  // The same giving the registered info itself, shared (nullptr when not resolved).
  TColumnExprTechInfoPtr TryResolveNameShared(const TSqlObject* statement, const std::string& name) const;
  // The same for the qualified name of (alias, field), without writing its text. The
  // statement may be the field's node itself: its enclosing statement's space answers.
  TColumnExprTechInfoPtr TryResolveFieldShared(const TSqlObject* statement, const std::string& alias,
                                               const std::string& field) const;

  void AddAsterisk(const TSqlObject* statement, const std::string& alias, dataschema::ITableSpecPtr table);
  void AddAsterisk(const TSqlObject* statement, const std::string& alias, const TColumnExprTechInfo_Array& fields);
  void AddRecordId(const TSqlObject* statement, const std::string& alias, dataschema::ITableSpecPtr table);

  TColumnExprTechInfo_Array AsteriskFields(const TSqlObject* statement, const std::string& alias) const;
  TColumnExprTechInfo_Array RecordIdFields(const TSqlObject* statement, const std::string& alias) const;
  std::vector<std::string> RecordIdColumns(const TSqlObject* statement, const std::string& alias) const;
  std::vector<std::string> RecordIdTypes(const TSqlObject* statement, const std::string& alias) const;

  // The registration of the name in the statement's space, nullptr when none (contract
  // failure for a duplicated name).
  const TNameResolver* FindResolver(const TSqlObject* statement, const std::string& name) const;

  // core::FoldCase(name), remembered: a statement's pass folds the same few names many times.
  // Names that fold to the same text get the very same string (per thread, or per resolver
  // once the thread's store is full): equal addresses mean equal folded names.
  const std::string& FoldName(const std::string& name) const;
  // FoldName of the qualified name text of (alias, field), given the folded parts as
  // FoldName answered them: the text is written only the first time a pair is met.
  const std::string& FoldQualifiedName(const std::string& foldedAlias, const std::string& foldedField) const;

 private:
  // The one string of a folded text, kept by the resolver (the thread's store is full).
  const std::string& OwnFolded(std::string folded) const;
  // The names a resolver keeps itself, made only when the thread's store is full.
  struct TOwnFolded {
    std::unordered_map<std::string, const std::string*> Names;  // a name -> its folded text
    std::unordered_set<std::string> Texts;
  };

  TDbcRec dbc_;
  mutable std::unique_ptr<TOwnFolded> own_;
  // By the statement they are keyed by (SpaceKey). A pass makes a space for its statement
  // and for each of its UNION branches, a few in all: a list compared by address serves a
  // look-up better than a map, and the walk up from a field compares each ancestor with
  // the few keys instead of testing its class.
  std::vector<std::pair<const TSqlObject*, std::unique_ptr<TNamesSpace>>> spaces_;
};

}  // namespace stmtree
