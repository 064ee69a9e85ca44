/*
 * Keeps phonetic key columns in step with the fields they are computed from when a row is inserted
 * or updated. For each pair of field and companion in the table, it finds their assignments in the
 * tree, works out the text the field is given, and sets the companion to the key of that text. A
 * key supplied by the sender is overwritten. Where the text cannot be known before the statement
 * runs, the tree is refused with ETreeRefused.
 */
#include "servercalls/engine_phonetic_companions.h"

#include <memory>

#include "appserver/sqltranslation.h"
#include "core/casefold.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/phonetickey.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/values.h"

namespace apsbridge {

namespace {

using appserver::ETreeRefused;

// The field an assignment names: a distilled tree names the column, quoted or not.
bool Names(stmtree::TDMLFieldAssignment& assignment, const dataschema::IFieldSpec& field) {
  auto* named = stmtree::SqlCast<stmtree::TQualifiedField>(assignment.get_Field());
  if (!named) return false;
  std::string name = named->get_FieldName();
  // Quotes are removed only as a pair. The bare name may then match either the column's native
  // name or the field's dictionary name.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return core::SameTextLatin(name, field.NativeName()) || core::SameText(name, field.Name());
}

stmtree::TDMLFieldAssignment* Find(stmtree::TDMLFieldsAssignments* list, const dataschema::IFieldSpec& field) {
  if (list)
    for (stmtree::TDMLFieldAssignment* a : list->GetEnumerator())
      if (Names(*a, field)) return a;
  // A null list and a list without the field give the same answer: not assigned.
  return nullptr;
}

std::string TextOf(const core::Variant& value) { return value.IsEmptyOrNull() ? std::string() : value.AsString(); }

// The text a field is given: a value node, a parameter, or NULL.
std::string NewText(stmtree::TColumnExpression* expr, const std::map<std::string, core::Variant>& values,
                    const dataschema::ITableSpec& table, const dataschema::IFieldSpec& field,
                    const dataschema::IFieldSpec& companion) {
  if (auto* value = stmtree::SqlCast<stmtree::TValue>(expr)) return TextOf(value->get_Value());
  if (auto* param = stmtree::SqlCast<stmtree::TParamRef>(expr)) {
    // The map is scanned instead of searched by key, because parameter names are matched with case
    // folding. A parameter with no bound value gives empty text, just as NULL does.
    for (const auto& [name, bound] : values)
      if (core::SameTextLatin(name, param->get_ParameterName())) return TextOf(bound);
    return {};
  }
  if (auto* text = stmtree::SqlCast<stmtree::TExpression>(expr); text && core::SameTextLatin(text->get_Expr(), "NULL"))
    return {};
  // Any other expression gets its value only in the database, too late for a key computed here.
  throw ETreeRefused(core::Format(
      "Поле \"%s\" таблицы \"%s\" имеет фонетический ключ \"%s\": его значение задаётся значением или параметром, "
      "а не выражением",
      {field.Name(), table.Name(), companion.Name()}));
}

std::unique_ptr<stmtree::TColumnExpression> Column(const dataschema::IFieldSpec& field) {
  return std::make_unique<stmtree::TQualifiedField>(std::string(), field.NativeName());
}

}  // namespace

void FillPhoneticCompanions(stmtree::TDataChangeSqlQuery& change, const dataschema::ITableSpec& table,
                            const std::map<std::string, core::Variant>& values) {
  auto* insert = stmtree::SqlCast<stmtree::TSqlQueryInsert>(&change);
  // Statements other than inserts and updates, deletions for example, are left untouched.
  if (!insert && !stmtree::SqlCast<stmtree::TSqlQueryUpdate>(&change)) return;
  const std::vector<dataschema::TPhoneticPair> pairs = dataschema::PhoneticPairs(table);
  if (pairs.empty()) return;
  auto* list = change.FindFirst<stmtree::TDMLFieldsAssignments>();
  for (const dataschema::TPhoneticPair& pair : pairs) {
    stmtree::TDMLFieldAssignment* field = Find(list, *pair.Field);
    stmtree::TDMLFieldAssignment* companion = Find(list, *pair.Companion);
    // An insert from a selection is refused when it names the field or the companion, and also
    // when it has no column list, since either column may then be filled. If the list names
    // neither, the pair is skipped.
    if (insert && insert->get_Select() && (field || companion || !list))
      throw ETreeRefused(core::Format(
          "В таблицу \"%s\" строки добавляются выборкой, а поле \"%s\" имеет фонетический ключ \"%s\", который "
          "вычисляется только из значения",
          {table.Name(), pair.Field->Name(), pair.Companion->Name()}));
    if (insert && insert->get_Select()) continue;
    if (!insert && !field) {
      // The row keeps its key: the companion follows its field only.
      if (companion) companion->set_Expr(Column(*pair.Companion));
      continue;
    }
    // Only an insert can get here without the field; its key is then computed from empty text.
    const std::string text = field ? NewText(field->get_Expr(), values, table, *pair.Field, *pair.Companion) : "";
    std::string key;
    try {
      // A text that the key computation rejects is reported as a refused tree naming the field and
      // the table, so callers meet one exception type.
      key = dataschema::PhoneticCompanionValue(*pair.Companion, text);
    } catch (const dataschema::EPhoneticKeyText& e) {
      throw ETreeRefused(
          core::Format("Поле \"%s\" таблицы \"%s\": %s", {pair.Field->Name(), table.Name(), std::string(e.what())}));
    }
    auto value = stmtree::TValueConst::CreateAsIs(core::Variant(key), dataschema::kFieldTypeString);
    if (!companion) {
      // The list found or obtained here stays in use for the pairs that follow, so their new
      // assignments join the same one.
      if (!list)
        list = insert ? insert->get_Assignments() : static_cast<stmtree::TSqlQueryUpdate&>(change).get_Assignments();
      companion = list->NewChild<stmtree::TDMLFieldAssignment>();
      companion->set_Field(Column(*pair.Companion));
    }
    // An existing companion assignment is reused and only its expression replaced, so the column
    // is not assigned twice.
    companion->set_Expr(std::move(value));
  }
}

}  // namespace apsbridge
