/*
 * Expands "*" in SELECT lists and works out the columns a FROM item exposes. Build drives the
 * replacement: it finds the SELECT column holding the asterisk, asks the virtual ColumnsOf for the
 * fields of the FROM items concerned and swaps that column for the new ones; the two builders
 * differ in taking the fields from the names resolver or from the schema. ExtractColumns follows a
 * separate path that changes no tree: ColumnsOfItem and ColumnsOfSelect call each other down
 * through nested sub-queries, and ColumnsOfTable ends the descent at a table or WITH item.
 */
#include "distil/distil_asterisk.h"

#include "core/exceptions.h"
#include "core/strutils.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/distil_common.h"
#include "sqlmodel/namesresolver.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/statements.h"

namespace stmtree {

namespace {

class TAsteriskColumnsBuilderCommon {
 public:
  virtual ~TAsteriskColumnsBuilderCommon() = default;
  virtual TColumnExprTechInfo_Array ColumnsOf(TFromClauseItem* item) = 0;

  void Build(TQualifiedField* field) {
    DistilContract(field != nullptr, "Объект не задан (nil)");
    column_ = TCommonDistiler::GetColumnThatContainsThisExpr(field);
    DistilContract(column_ != nullptr, "Знак \"*\" при определении поля может использоваться только в разделе SELECT");
    // Has to be set before ColumnsOf runs, because the resolver-based builder looks the fields up
    // by this SELECT.
    select_ = GetParentSelect(column_);
    std::vector<std::unique_ptr<TSqlObject>> collected;
    std::string alias = core::Trim(field->get_Alias());
    TFromContainer* from = nullptr;
    if (!alias.empty()) {
      DistilContract(select_->TryGetFrom(from), "В запросе нет раздела FROM");
      // A null from FindItem is not tested here: it ends in the contract failure at the top of
      // AddColumns.
      AddColumns(from->FindItem(alias), alias, collected);
    } else if (select_->TryGetFrom(from)) {
      // The new columns keep the order of the FROM items: T1 with a, b and T2 with c give T1.a,
      // T1.b, T2.c. Without a FROM the list stays empty.
      for (TFromClauseItem* item : from->GetEnumerator()) AddColumns(item, item->get_AliasOrName(), collected);
    }
    // The asterisk field sits below the replaced column, so neither pointer may be used after this
    // call.
    column_->get_Parent()->do_Replace(column_, std::move(collected));
  }

 protected:
  TSelect* select_ = nullptr;

 private:
  // Qualifies the new fields with the item's alias, which keeps equal field names from two FROM
  // items apart.
  void AddColumns(TFromClauseItem* item, const std::string& alias, std::vector<std::unique_ptr<TSqlObject>>& out) {
    DistilContract(item != nullptr, "Элемент раздела FROM не найден");
    for (const TColumnExprTechInfo& info : ColumnsOf(item)) {
      auto col = std::make_unique<TSelectedColumn>();
      auto f = std::make_unique<TQualifiedField>(alias, info.NativeFieldName);
      SetTechInfo(f.get(), info);
      col->set_ColExpr(std::move(f));
      out.push_back(std::move(col));
    }
  }

  TSelectedColumn* column_ = nullptr;
};

class TAsteriskColumnsBuilderDist : public TAsteriskColumnsBuilderCommon {
 public:
  explicit TAsteriskColumnsBuilderDist(TNamesResolver* resolver) : resolver_(resolver) {
    DistilContract(resolver != nullptr, "Не задан разрешитель имён");
  }
  TColumnExprTechInfo_Array ColumnsOf(TFromClauseItem* item) override {
    DistilContract(item != nullptr, "Элемент раздела FROM не задан");
    TTableExpression* t = item->FindFirst<TTableExpression>();
    DistilContract(t != nullptr && t->get_Source() != nullptr, "У элемента раздела FROM нет табличного выражения");
    TSource* s = t->get_Source();
    SqlContract(s->IsA(TSource_Table::ClassInfo) || s->IsA(TSource_Query::ClassInfo), s->ClassName());
    return resolver_->AsteriskFields(select_, item->get_AliasOrName());
  }

 private:
  TNamesResolver* resolver_;
};

class TAsteriskColumnsBuilder : public TAsteriskColumnsBuilderCommon {
 public:
  explicit TAsteriskColumnsBuilder(dataschema::IDBSchemaSpecPtr schema) : schema_(std::move(schema)) {
    DistilContract(schema_ != nullptr, "Не задано описание базы данных");
  }
  TColumnExprTechInfo_Array ColumnsOf(TFromClauseItem* item) override {
    TTableExpression* t = item->FindFirst<TTableExpression>();
    auto* source = t ? DistilCast<TSource_Table>(t->get_Source()) : nullptr;
    // A source that is not a plain table, or a missing table expression, yields no columns here,
    // whereas the resolver-based builder fails its contract on a missing one.
    if (!source) return {};
    dataschema::ITableSpecPtr table;
    if (!schema_->TryGetTableSpec(source->get_Table(), table)) return {};
    TColumnExprTechInfo_Array result;
    for (const auto& spec : GetDravoAsteriskFieldSpecs(*table)) result.push_back(CreateTechInfoByFieldSpec(spec.get()));
    return result;
  }

 private:
  dataschema::IDBSchemaSpecPtr schema_;
};

TColumnExprTechInfo_Array ColumnsOfSelect(const dataschema::IDBSchemaSpecPtr& schema, TSelect* select);

// A table source: a WITH item's declared columns, else the schema table's fields.
TColumnExprTechInfo_Array ColumnsOfTable(const dataschema::IDBSchemaSpecPtr& schema, TFromClauseItem* item,
                                         TSource* source) {
  TColumnExprTechInfo_Array result;
  // Looked up before the schema, so a WITH item takes precedence over a schema table, and the WITH
  // branch works even when no schema is given.
  if (TCommonTableExpression* cte = FindCTE(item)) {
    TSelectedColumnsContainer* columns = nullptr;
    cte->get_Select()->TryGetColumns(columns);
    const std::vector<std::string>& names = cte->get_Columns();
    for (size_t i = 0; i < names.size(); ++i) {
      // Declared names pair with the inner SELECT's columns by position: for names X, Y the second
      // column's info comes back under the name Y.
      TSelectedColumn* col = columns ? columns->get_Columns(static_cast<int>(i)) : nullptr;
      if (!col || !col->get_ColExpr())
        core::Contract(false,
                       "Число колонок WITH \"" + cte->get_Alias() + "\" не совпадает с числом колонок его запроса");
      TColumnExprTechInfo info = GetTechInfo(col->get_ColExpr());
      info.FieldName = names[i];
      info.NativeFieldName = names[i];
      // The info was copied from the inner expression; index data of a table field does not
      // describe a column of the WITH result.
      info.ResetIndexInfo();
      result.push_back(info);
    }
    return result;
  }
  DistilContract(schema != nullptr, "Не задано описание базы данных");
  dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(
      *schema, dataschema::TQualifiedTableName{source->get_Schema(), source->get_Table()});
  for (int i = 0; i < table->FieldCount(); ++i) result.push_back(CreateTechInfoByFieldSpec(table->Field(i).get()));
  return result;
}

TColumnExprTechInfo_Array ColumnsOfItem(const dataschema::IDBSchemaSpecPtr& schema, TFromClauseItem* item) {
  TTableExpression* t = item->FindFirst<TTableExpression>();
  TSource* source = t ? t->get_Source() : nullptr;
  DistilContract(source != nullptr, "У элемента раздела FROM нет источника");
  // The recursion step: a sub-query may itself have sub-queries in its FROM, and their columns are
  // gathered first on the way back up.
  if (auto* q = DistilCast<TSource_Query>(source)) return ColumnsOfSelect(schema, q->get_Select());
  SqlContract(source->IsA(TSource_Table::ClassInfo), source->ClassName());
  return ColumnsOfTable(schema, item, source);
}

void Append(TColumnExprTechInfo_Array& to, const TColumnExprTechInfo_Array& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// The output columns of a SELECT (TSubSelectColumnsExtractor).
TColumnExprTechInfo_Array ColumnsOfSelect(const dataschema::IDBSchemaSpecPtr& schema, TSelect* select) {
  DistilContract(select != nullptr, "Подзапрос не задан");
  TSelectedColumnsContainer* columns = nullptr;
  select->TryGetColumns(columns);
  std::vector<TSelectedColumn*> cols;
  if (columns)
    for (TSelectedColumn* c : columns->GetEnumerator()) cols.push_back(c);
  // Sorts the columns into three kinds for the check below. A lone "*" passes, as does "T.*, x";
  // "*, x" and "*, *" fail.
  int bare = 0, qualified = 0, other = 0;
  for (TSelectedColumn* c : cols) {
    std::string alias;
    if (IsPureAsterisk(c->get_ColExpr(), alias))
      (alias.empty() ? bare : qualified)++;
    else
      other++;
  }
  DistilContract(bare <= 1 && (bare == 0 || (qualified == 0 && other == 0)),
                 "Знак \"*\" в подзапросе не может сочетаться с другими колонками");
  TColumnExprTechInfo_Array result;
  TFromContainer* from = nullptr;
  if (bare == 1) {
    if (select->TryGetFrom(from))
      for (TFromClauseItem* item : from->GetEnumerator()) Append(result, ColumnsOfItem(schema, item));
  } else {
    for (TSelectedColumn* c : cols) {
      std::string alias;
      if (IsPureAsterisk(c->get_ColExpr(), alias)) {
        DistilContract(select->TryGetFrom(from), "В подзапросе нет раздела FROM");
        Append(result, ColumnsOfItem(schema, from->FindItem(alias)));
        continue;
      }
      DistilContract(c->get_ColExpr() != nullptr, "Колонка без выражения");
      // The alias, when present, is the name the outer query sees, so it overrides both names;
      // without one the expression's own names stand. The type and the rest of the info are kept.
      TColumnExprTechInfo info = GetTechInfo(c->get_ColExpr());
      if (!c->get_Alias().empty()) {
        info.FieldName = c->get_Alias();
        info.NativeFieldName = c->get_Alias();
      }
      result.push_back(info);
    }
  }
  // Done once at the end so that it covers the columns taken over from FROM items as well as the
  // computed ones.
  for (TColumnExprTechInfo& info : result) info.ResetIndexInfo();
  return result;
}

}  // namespace

void BuildAsteriskColumns(TQualifiedField* field, TNamesResolver* resolver) {
  TAsteriskColumnsBuilderDist builder(resolver);
  builder.Build(field);
}

void BuildAsteriskColumns(TQualifiedField* field, const dataschema::IDBSchemaSpecPtr& schema) {
  TAsteriskColumnsBuilder builder(schema);
  builder.Build(field);
}

dataschema::IFieldSpecArray GetDravoAsteriskFieldSpecs(const dataschema::ITableSpec& table) {
  return dataschema::GetTableFieldSpecs(table, true);
}

TColumnExprTechInfo_Array ExtractColumns(const dataschema::IDBSchemaSpecPtr& schema, TFromClauseItem* item) {
  DistilContract(item != nullptr, "Элемент раздела FROM не задан");
  return ColumnsOfItem(schema, item);
}

}  // namespace stmtree
