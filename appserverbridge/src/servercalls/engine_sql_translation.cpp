/*
 * Turns a JSON query tree and the client's parameters into a statement for SQLite or PostgreSQL,
 * or refuses it with ETreeRefused. TranslateTree does the work for both drivers: it rebuilds the
 * tree, checks its nodes and expression words through TTreeChecker, then adds row restrictions,
 * write rules, bound values and phonetic companions, and writes the SQL last. The order matters:
 * names are collected before words are checked, the client's text is checked before server
 * conditions join the tree, and guards and companions read what earlier steps left behind.
 */
#include "appserverbridge/engine_sql_translation.h"

#include "servercalls/engine_phonetic_companions.h"
#include "servercalls/engine_write_guards.h"

#include <set>

#include "appserver/exprpolicy.h"
#include "appserver/javatime.h"
#include "appserver/oracletypes.h"
#include "core/casefold.h"
#include "core/clock.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/dialect_sqlite_packages.h"
#include "sqlmodel/selectconditions.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/dialect_pg.h"
#include "sqlmodel/dialect_sqlite.h"
#include "sqlmodel/exprutil_tokens.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/store_json.h"
#include "sqlmodel/writer_dbsupport.h"
#include "sqlmodel/writer_registry.h"

namespace apsbridge {

namespace {

using appserver::ETreeRefused;
using appserver::TTableAccess;

// The SqlType of a client parameter that holds a timestamp, as in java.sql.Types. ClientValue
// reads an integer under it as Java milliseconds.
constexpr int kJavaTimestamp = 93;

// Depth first, a node before its children. The node must not be null, since its children are read
// straight after the visit. A return inside the visitor ends the visit of that node, but its
// children are still walked.
template <class F>
void Walk(stmtree::TSqlObject* node, F&& visit) {
  visit(node);
  for (stmtree::TSqlObject* child : *node) Walk(child, visit);
}

// The bodies of the function-tag marks of the SQL model.
bool IsTagMarkBody(const std::string& piece) {
  // The comparison is exact, case included; a piece in another case has to pass by one of the
  // other tests in WordAllowed.
  return piece == "B2EX505KE" || piece == "ACW4SN50U" || piece == "BRXPHD63Y" || piece == "ACW19UGBL";
}

// Holds the word policy for one tree: the schema gives field and sequence names, CollectNames adds
// the tree's own aliases, and CheckExpressionText then tests one text at a time. Make a new
// checker per tree, because the collected names and the sequence flag are not reset. The schema is
// held by reference and must outlive the checker.
class TTreeChecker {
 public:
  TTreeChecker(const dataschema::IDBSchemaSpec& schema) : schema_(schema) {}

  // Has to finish over the whole tree before the first CheckExpressionText: an expression may use
  // an alias whose node comes later in the walk, and the word would be refused as unknown.
  void CollectNames(stmtree::TSqlObject* root) {
    Walk(root, [&](stmtree::TSqlObject* node) {
      if (auto* te = dynamic_cast<stmtree::TTableExpression*>(node)) AddName(te->get_Alias());
      if (auto* cte = dynamic_cast<stmtree::TCommonTableExpression*>(node)) AddName(cte->get_Alias());
      if (auto* col = dynamic_cast<stmtree::TSelectedColumn*>(node)) AddName(col->get_Alias());
    });
  }

  // An expression text or pure-SQL node: only the lexemes of the word policy.
  bool TakesSequenceValues() const { return takesSequenceValues_; }

  // Returns quietly when the text passes and throws at the first lexeme that does not. In
  // "S.NEXTVAL", with S a dictionary sequence, S is taken by the sequence branch, the dot must be
  // an allowed symbol, and NEXTVAL has to be a plain name because it follows a dot.
  void CheckExpressionText(const std::string& text) {
    std::vector<stmtree::TExprLexeme> lexemes;
    try {
      lexemes = stmtree::ScanExpressionLexemes(text);
    } catch (const std::exception& e) {
      throw ETreeRefused(e.what());
    }
    // The last lexeme that was not blank; WordAllowed looks at it to see whether a word follows a
    // dot. It points into lexemes, so that vector must not change during the loop.
    const stmtree::TExprLexeme* previous = nullptr;
    for (size_t i = 0; i < lexemes.size(); ++i) {
      const stmtree::TExprLexeme& lx = lexemes[i];
      using K = stmtree::TExprLexemeKind;
      // name.NEXTVAL takes a number of a sequence: only the dictionary's sequences.
      if (lx.Kind == K::Word && IsSequenceCall(lexemes, i)) {
        // Tested ahead of the word policy, so an unknown sequence is refused even if its name is
        // also a field or an alias.
        if (!IsDictionarySequence(lx.Text))
          throw ETreeRefused(core::Format("Последовательность \"%s\" не описана в словаре данных", {lx.Text}));
        takesSequenceValues_ = true;
        previous = &lx;
        continue;
      }
      switch (lx.Kind) {
        // Goes on without moving previous, so "A . B" is judged like "A.B".
        case K::Blank: continue;
        case K::Number:
        case K::Literal:
        case K::Parameter:
        case K::ArgumentPlace: break;
        case K::Comment: throw ETreeRefused(core::Format("Комментарий в тексте выражения не допускается: %s", {text}));
        case K::Symbol:
          if (!appserver::IsAllowedExpressionSymbol(lx.Text))
            throw ETreeRefused(core::Format("Знак \"%s\" в тексте выражения не допускается: %s", {lx.Text, text}));
          break;
        case K::Word:
          // A word the policy rejects still passes when it is the package of a registered
          // function. The function's own name is then judged as a plain name after the dot.
          if (!WordAllowed(lx.Text, previous) && !IsRegisteredPackageCall(lexemes, i))
            throw ETreeRefused(core::Format("Слово \"%s\" в тексте выражения не допускается: %s", {lx.Text, text}));
          break;
      }
      previous = &lx;
    }
  }

 private:
  // The word that follows the lexeme at i after a "." (blanks aside); nullptr when none does.
  static const stmtree::TExprLexeme* WordAfterDot(const std::vector<stmtree::TExprLexeme>& lexemes, size_t i) {
    using K = stmtree::TExprLexemeKind;
    auto next = [&](size_t from) {
      while (from < lexemes.size() && lexemes[from].Kind == K::Blank) ++from;
      return from;
    };
    // For "A . B" the lexemes are A, blank, dot, blank, B: from i = 0 the dot is found at 2 and
    // the word at 4. When nothing but blanks is left, next returns the size of the list, hence the
    // bounds tests.
    const size_t dot = next(i + 1);
    if (dot >= lexemes.size() || lexemes[dot].Kind != K::Symbol || lexemes[dot].Text != ".") return nullptr;
    const size_t word = next(dot + 1);
    return word < lexemes.size() && lexemes[word].Kind == K::Word ? &lexemes[word] : nullptr;
  }

  // The lexeme at i is followed (blanks aside) by "." and NEXTVAL.
  static bool IsSequenceCall(const std::vector<stmtree::TExprLexeme>& lexemes, size_t i) {
    const stmtree::TExprLexeme* word = WordAfterDot(lexemes, i);
    return word && core::SameTextLatin(word->Text, "NEXTVAL");
  }

  // The lexeme at i names the package of a "package.function" the "sqlite" writer rewrites
  // to a function registered on the engine's connections.
  static bool IsRegisteredPackageCall(const std::vector<stmtree::TExprLexeme>& lexemes, size_t i) {
    const stmtree::TExprLexeme* word = WordAfterDot(lexemes, i);
    // The lookup key is rebuilt without the blanks, so "P . F" is looked up as "P.F". An empty
    // answer means that no such function is known.
    return word && !stmtree::FindSqlitePackageFunction(lexemes[i].Text + "." + word->Text).empty();
  }

  bool IsDictionarySequence(const std::string& name) const {
    for (const dataschema::TSequenceSpec& s : schema_.Sequences())
      if (core::SameText(s.Name, name)) return true;
    return false;
  }

  // An alias becomes a word that expressions may use, so it must be a plain name first. A node
  // without an alias adds nothing.
  void AddName(const std::string& name) {
    if (name.empty()) return;
    if (!appserver::IsPlainName(name))
      throw ETreeRefused(core::Format("Недопустимое имя \"%s\" в дереве запроса", {name}));
    // Folded here and again in PlainWordAllowed; both must use the same folding, or an alias
    // written in another case would be refused.
    names_.insert(core::FoldCase(name));
  }

  // Tries the fixed word list, then the tree's aliases, then the fields of the whole dictionary. A
  // field passes by its native or its schema-level name, whichever table holds it.
  bool PlainWordAllowed(const std::string& word) const {
    if (appserver::IsAllowedExpressionWord(word) || names_.count(core::FoldCase(word))) return true;
    for (const dataschema::ITableSpecPtr& t : schema_.Tables())
      for (const dataschema::IFieldSpecPtr& f : t->Fields())
        if (core::SameTextLatin(f->NativeName(), word) || core::SameText(f->Name(), word)) return true;
    return false;
  }

  bool WordAllowed(const std::string& word, const stmtree::TExprLexeme* previous) const {
    // A column of an alias, or the part after a package name the writer rewrites.
    if (previous && previous->Kind == stmtree::TExprLexemeKind::Symbol && previous->Text == ".")
      return appserver::IsPlainName(word);
    if (word.find('#') == std::string::npos) return PlainWordAllowed(word);
    // Splits the word at "#" and tests the pieces one by one. "A##B" gives A, an empty piece and
    // B, and the empty one is skipped. For "A#" start reaches 2, the size of the word, where
    // substr is still valid and gives one last empty piece.
    size_t start = 0;
    while (start <= word.size()) {
      size_t hash = word.find('#', start);
      std::string piece = word.substr(start, hash == std::string::npos ? std::string::npos : hash - start);
      // A piece passes as a tag mark, as a plain word, or as a plain name that ends in "_dravo"
      // with something before it: "T_dravo" has 7 characters and passes, while the bare suffix has
      // 6 and does not pass this way.
      if (!piece.empty() && !IsTagMarkBody(piece) && !PlainWordAllowed(piece) &&
          !(appserver::IsPlainName(piece) && piece.size() > 6 && piece.compare(piece.size() - 6, 6, "_dravo") == 0))
        return false;
      if (hash == std::string::npos) break;
      start = hash + 1;
    }
    return true;
  }

  const dataschema::IDBSchemaSpec& schema_;
  std::set<std::string> names_;
  // Set at the first sequence call and kept from then on, so it speaks for the texts checked so
  // far.
  bool takesSequenceValues_ = false;
};

// The name under which a table enters the statement's access list. Without a schema, or with the
// dictionary's own, "T" stays "T"; with another schema "X" it becomes "X.T".
std::string TableName(const std::string& schemaPart, const std::string& table,
                      const dataschema::IDBSchemaSpec& schema) {
  if (schemaPart.empty() || core::SameText(schemaPart, schema.SchemaName())) return table;
  return schemaPart + "." + table;  // another schema: no dictionary table has this name
}

// A client value in the form the dialect binds.
core::Variant ClientValue(const appserver::TClientParam& p) {
  // An integer is converted; a timestamp that comes in another type goes on to StorageValue
  // unchanged.
  if (p.SqlType == kJavaTimestamp && p.Value.Type() == core::VarType::Int)
    return core::Variant::FromDateTime(appserver::JavaMillisToDateTime(p.Value.AsInt64()));
  return p.Value;
}

// Brings a value to the form in which it is bound; the SQLite hooks serve both drivers. Without a
// declared type just a date-time changes, to its storage text. With one, CheckValue runs first,
// and a value that is not a string becomes text if the type is bound as text.
core::Variant StorageValue(const core::Variant& given, const std::string& type) {
  const stmtree::TStmtreeDBSupport& hooks = *stmtree::SqliteDBSupportClass();
  core::Variant value = given;
  if (type.empty()) {
    if (value.Type() == core::VarType::DateTime) return core::Variant(core::FormatStorageDateTime(value.AsDateTime()));
    return value;
  }
  value = hooks.CheckValue(value, type);
  // Empty and NULL values are left as they are, so a NULL is not turned into text.
  if (!value.IsEmptyOrNull() && value.Type() != core::VarType::String &&
      dataschema::IsTextDataType(hooks.CheckValueTypeForParam(type)))
    value = core::Variant(value.Type() == core::VarType::DateTime ? core::FormatStorageDateTime(value.AsDateTime())
                                                                  : value.AsString());
  return value;
}

// Fills out.Values in two passes: first the values that the tree declares, then the client's,
// which replace them under the same name. ParamNames lists the declared names in their order. A
// declared parameter that gets no value in either pass stays out of Values.
void FillValues(stmtree::TSqlQuery* query, const std::vector<appserver::TClientParam>& params,
                appserver::TEngineStatement& out) {
  std::map<std::string, std::string> declaredTypes;  // by upper-case name
  stmtree::TQueryParams* declared = nullptr;
  if (query->TryGetParams(declared))
    for (stmtree::TQueryParam* param : declared->GetEnumerator()) {
      const std::string& name = param->get_ParameterName();
      if (name.empty()) continue;
      out.ParamNames.push_back(name);
      auto* withValue = dynamic_cast<stmtree::TParamWithValue*>(param);
      std::string type = withValue ? withValue->get_ValueType() : "";
      declaredTypes[core::UpperCaseLatin(name)] = type;
      // Today and the current time come from the server's clock at translation. These names are
      // tested first, so a value that the tree itself gives them is not used.
      if (name == stmtree::kLocalTodayParamName)
        out.Values[name] = StorageValue(core::Variant::FromDateTime(core::Today()), dataschema::kFieldTypeDate);
      else if (name == stmtree::kLocalCurrentTimeParamName)
        out.Values[name] =
            StorageValue(core::Variant::FromDateTime(core::TimeOf(core::Now())), dataschema::kFieldTypeTime);
      else if (withValue && !withValue->get_Value().IsEmpty())
        out.Values[name] = StorageValue(withValue->get_Value(), type);
    }
  for (const appserver::TClientParam& p : params) {
    if (!appserver::IsValidParameterName(p.Name))
      throw ETreeRefused(core::Format("Недопустимое имя параметра \"%s\"", {p.Name}));
    // A client name that differs from the declared one just in Latin case takes the declared
    // spelling: "id" for a declared "ID" is stored as "ID". Otherwise Values would hold two
    // entries for one parameter. An undeclared name keeps its spelling and has no type.
    std::string name = p.Name;
    for (const std::string& n : out.ParamNames)
      if (core::SameTextLatin(n, p.Name)) name = n;
    auto type = declaredTypes.find(core::UpperCaseLatin(name));
    out.Values[name] = StorageValue(ClientValue(p), type == declaredTypes.end() ? "" : type->second);
  }
}

// The out parameters RETURNING ... INTO fills, in the order of the RETURNING expressions;
// the value of each crosses to the client in the form of the parameter's declared type.
std::vector<appserver::TReturnedValue> ReturnedValues(stmtree::TDataChangeSqlQuery* change) {
  const std::vector<std::string>& names = change->IntoVariablesList();
  if (names.empty()) return {};
  auto* returning = dynamic_cast<stmtree::TTupleExpressions*>(change->FindById("RETURNING"));
  const size_t count = returning ? static_cast<size_t>(returning->get_ItemCount()) : 0;
  if (count == 0) return {};  // the dialect writes no RETURNING, so nothing comes back
  // Variables and expressions are paired by position, so the counts must agree: two variables for
  // three expressions would leave one value with no parameter to go to.
  if (names.size() != count)
    throw ETreeRefused(core::Format("RETURNING ... INTO: переменных INTO %s, а выражений RETURNING %s",
                                    {std::to_string(names.size()), std::to_string(count)}));
  std::vector<appserver::TReturnedValue> into;
  stmtree::TQueryParams* params = nullptr;
  for (const std::string& variable : names) {
    std::string name = variable;
    // The INTO list may write a variable as ":ID" while the parameter is declared as "ID".
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    stmtree::TQueryParam* declared = nullptr;
    if (!change->TryGetParams(params) || !params->TryFindParam(name, declared))
      throw ETreeRefused(core::Format("Параметр %s не объявлен в запросе", {name}));
    auto* withValue = dynamic_cast<stmtree::TParamWithValue*>(declared);
    if (withValue && withValue->get_ParamType() == stmtree::ptInput)
      throw ETreeRefused(
          core::Format("RETURNING ... INTO: параметр %s входной, в него нельзя записать значение", {name}));
    // A parameter with no declared type is accepted, and its value crosses in the plain form.
    const std::string type = withValue ? withValue->get_ValueType() : "";
    into.push_back({name, type.empty() ? appserver::TValueForm::Plain : appserver::ColumnTypeOfField(type, 0).Form});
  }
  return into;
}

// The schema-level name of a dictionary table named by its schema-level or native name.
std::string DictionaryTableName(const std::string& name, const dataschema::IDBSchemaSpec& schema) {
  dataschema::ITableSpecPtr spec;
  // The schema-level name is tried first, so it wins if another table has the same word as its
  // native name. An empty result means that neither name matched.
  if (schema.TryGetTableSpec(name, spec)) return spec->Name();
  for (const dataschema::ITableSpecPtr& t : schema.Tables())
    if (core::SameTextLatin(t->NativeName(), name)) return t->Name();
  return {};
}

// Every SELECT of the tree (sub-selects and WITH items included) gets, per FROM item over a
// dictionary table, that table's restriction under the item's alias; with narrowChanges the
// WHERE of an UPDATE or DELETE gets its target table's.
void RestrictTree(stmtree::TSqlObject* tree, const ITreeRowRestrictions& restrictions,
                  const dataschema::IDBSchemaSpec& schema, bool narrowChanges) {
  stmtree::AddConditionsToSelects(*tree, [&](const stmtree::TSelectTableRef& ref, stmtree::TConditions& conditions) {
    std::string table = DictionaryTableName(ref.Source.get_Table(), schema);
    // A stand-in of a dictionary table (an archive) is read under that table's restriction.
    if (table.empty())
      if (dataschema::ITableSpecPtr base = appserver::ResolveStandInTable(ref.Source.get_Table(), schema, nullptr, nullptr))
        table = base->Name();
    if (!table.empty()) restrictions.AddTableRestriction(table, ref.Item.get_AliasOrName(), conditions);
  });
  auto* change = stmtree::SqlCast<stmtree::TDataChangeSqlQuery>(tree);
  // An INSERT has no WHERE to narrow, so it leaves here; the SELECTs inside it were restricted
  // above.
  if (!narrowChanges || !change || stmtree::SqlCast<stmtree::TSqlQueryInsert>(change)) return;
  const std::string table = DictionaryTableName(change->get_Table(), schema);
  if (table.empty()) return;
  // Built apart from the change: when there is no restriction to add, the method returns before it
  // touches the tree, and a change without a WHERE does not get an empty one.
  auto conditions = std::make_unique<stmtree::TConditions>(stmtree::boAnd);
  if (!restrictions.AddTableRestriction(table, "", *conditions) || conditions->IsEmpty()) return;
  stmtree::TConditions* where = nullptr;
  if (auto* update = stmtree::SqlCast<stmtree::TSqlQueryUpdate>(change)) {
    if (!update->TryGetWhere(where)) {
      update->SetWhere(std::make_unique<stmtree::TConditions>(stmtree::boAnd));
      where = update->GetWhere();
    }
  } else if (auto* remove = stmtree::SqlCast<stmtree::TSqlQueryDelete>(change)) {
    if (!remove->TryGetWhere(where)) {
      remove->SetWhere(std::make_unique<stmtree::TConditions>(stmtree::boAnd));
      where = remove->GetWhere();
    }
  }
  // Joined by AND, so the change keeps to rows that meet both its own WHERE and the restriction.
  if (where) where->AddCondition(std::move(conditions), stmtree::boAnd);
}

// A guard's count: the change's own values bind to it; it runs in the write transaction.
appserver::TEngineStatement GuardCount(stmtree::TSqlQuery& count, const appserver::TEngineStatement& change,
                                       const char* driverId) {
  // Copies the values of the change, so they must be filled before this is called.
  appserver::TEngineStatement statement;
  statement.Kind = appserver::TStatementKind::Query;
  statement.Values = change.Values;
  statement.TakesSequenceValues = true;
  try {
    statement.Sql = stmtree::Convert(&count, driverId, false);
  } catch (const std::exception& e) {
    throw ETreeRefused(e.what());
  }
  return statement;
}

}  // namespace

namespace {

// The driver id matters to the write rules, the guards' SQL and the final conversion; the other
// steps are the same for both drivers. Errors that the SQL model raises while it parses the tree
// or writes the SQL are turned into ETreeRefused.
appserver::TEngineStatement TranslateTree(const std::string& jsonTree,
                                          const std::vector<appserver::TClientParam>& params,
                                          const dataschema::IDBSchemaSpec& schema,
                                          const appserver::TTranslationContext& context, const char* driverId) {
  std::unique_ptr<stmtree::TSqlObject> tree;
  try {
    tree = stmtree::DeserializeSqlObjectFromJson(jsonTree);
  } catch (const std::exception& e) {
    throw ETreeRefused(e.what());
  }
  if (!tree) throw ETreeRefused("Пустое дерево запроса");
  appserver::TEngineStatement out;
  if (auto* call = dynamic_cast<stmtree::TCallStoredProcedure*>(tree.get())) {
    // A procedure call ends here: the statement carries its kind and name, and no SQL text, tables
    // or values are filled in.
    out.Kind = appserver::TStatementKind::Procedure;
    out.Procedure = call->get_SPName();
    return out;
  }
  auto* query = dynamic_cast<stmtree::TSqlQuery*>(tree.get());
  auto* change = dynamic_cast<stmtree::TDataChangeSqlQuery*>(tree.get());
  // The root must be a data change, a cursor specification or a select; another node is refused,
  // with its class name in the message.
  if (!query ||
      !(change || dynamic_cast<stmtree::TCursorSpecification*>(query) || dynamic_cast<stmtree::TSelect*>(query)))
    throw ETreeRefused(core::Format("Узел %s не является запросом", {std::string(tree->ClassName())}));

  TTreeChecker checker(schema);
  checker.CollectNames(tree.get());
  TTableAccess targetAccess = TTableAccess::Read;
  if (change) {
    out.Kind = appserver::TStatementKind::DataChange;
    targetAccess = dynamic_cast<stmtree::TSqlQueryInsert*>(change)   ? TTableAccess::Insert
                   : dynamic_cast<stmtree::TSqlQueryUpdate*>(change) ? TTableAccess::Update
                                                                     : TTableAccess::Delete;
    // The target is listed first, with the access its kind of change needs; the walk below adds
    // the tables that are read.
    out.Tables.push_back({TableName(change->get_Schema(), change->get_Table(), schema), targetAccess});
  }
  Walk(tree.get(), [&](stmtree::TSqlObject* node) {
    if (dynamic_cast<stmtree::TSqlTransactionCommand*>(node) || dynamic_cast<stmtree::TCallStoredProcedure*>(node))
      throw ETreeRefused(core::Format("Узел %s внутри запроса не допускается", {std::string(node->ClassName())}));
    if (auto* source = dynamic_cast<stmtree::TSource_Table*>(node)) {
      stmtree::TSelect* select = nullptr;
      // An unqualified name that a WITH item defines is no table, so it stays out of the access
      // list. A name with a schema is listed without that test.
      if (source->get_Schema().empty() && stmtree::TryGetParentSelect(source, select) &&
          stmtree::FindCTE(source->get_Table(), select))
        return;
      out.Tables.push_back({TableName(source->get_Schema(), source->get_Table(), schema), TTableAccess::Read});
    } else if (auto* expr = dynamic_cast<stmtree::TExpression*>(node)) {
      checker.CheckExpressionText(expr->get_Expr());
    }
  });
  // The restrictions are added after the checks: their conditions come from the dictionary's
  // stored requests, not from the client, and their constants are value nodes.
  if (auto* restrictions = dynamic_cast<const ITreeRowRestrictions*>(context.Restrictions))
    RestrictTree(tree.get(), *restrictions, schema, context.NarrowDataChanges);
  // The write rules hold every data change of their tables, whoever built the tree.
  std::vector<TGuardTrees> guards;
  // Follows RestrictTree, because the guards copy the WHERE of the change as it stands here. They
  // stay trees until the values are filled.
  if (change && context.WriteRules && !context.WriteRules->empty()) {
    const std::string table = DictionaryTableName(change->get_Table(), schema);
    if (!table.empty()) guards = ApplyWriteRules(*change, {table, schema, driverId}, *context.WriteRules);
  }
  // Read after the walk, when the expression texts of the client's tree have been checked.
  out.TakesSequenceValues = checker.TakesSequenceValues();
  // Comes ahead of the companions and the guards: a companion's key may depend on a bound value,
  // and the guards copy out.Values.
  FillValues(query, params, out);
  // The phonetic companions are the server's to set, whoever built the tree.
  if (dataschema::ITableSpecPtr target;
      change && schema.TryGetTableSpec(DictionaryTableName(change->get_Table(), schema), target))
    FillPhoneticCompanions(*change, *target, out.Values);
  for (TGuardTrees& trees : guards)
    out.Guards.push_back({trees.Refusal, GuardCount(*trees.Matching, out, driverId),
                          GuardCount(*trees.Allowed, out, driverId), trees.OnNewRows});
  if (change) out.Into = ReturnedValues(change);
  try {
    // Written last, so the SQL includes the restrictions, write-rule conditions and companions
    // added to the tree above.
    out.Sql = stmtree::Convert(tree.get(), driverId, false);
  } catch (const std::exception& e) {
    throw ETreeRefused(e.what());
  }
  return out;
}

}  // namespace

// Has the signature that a TSqlTranslator is made from, like its twin for PostgreSQL; the two
// differ in the driver id alone.
appserver::TEngineStatement TranslateTreeForSqlite(const std::string& jsonTree,
                                                   const std::vector<appserver::TClientParam>& params,
                                                   const dataschema::IDBSchemaSpec& schema,
                                                   const appserver::TTranslationContext& context) {
  return TranslateTree(jsonTree, params, schema, context, stmtree::kSqliteDriverId);
}

appserver::TEngineStatement TranslateTreeForPg(const std::string& jsonTree,
                                               const std::vector<appserver::TClientParam>& params,
                                               const dataschema::IDBSchemaSpec& schema,
                                               const appserver::TTranslationContext& context) {
  return TranslateTree(jsonTree, params, schema, context, stmtree::kPgDriverId);
}

// With install false, empty translators are registered in place of the real ones for both drivers.
void SetupEngineSqlTranslation(bool install) {
  appserver::RegisterSqlTranslator(stmtree::kSqliteDriverId, install
                                                                 ? appserver::TSqlTranslator(&TranslateTreeForSqlite)
                                                                 : appserver::TSqlTranslator());
  appserver::RegisterSqlTranslator(
      stmtree::kPgDriverId, install ? appserver::TSqlTranslator(&TranslateTreeForPg) : appserver::TSqlTranslator());
}

}  // namespace apsbridge
