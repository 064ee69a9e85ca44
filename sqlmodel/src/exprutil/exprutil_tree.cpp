#include "sqlmodel/exprutil_tree.h"

#include <cstddef>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/qualifiedname.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/exprutil_tags.h"
#include "sqlmodel/exprutil_tokens.h"

namespace stmtree {

namespace {

// Starts as None and is fixed by the first argument taken from the source; mixing the two styles
// is refused. A parameter that becomes a plain reference leaves it unchanged.
enum class ArgMode { None, Positional, Named };

// at must not exceed the size of text, or the unsigned subtraction wraps.
bool StartsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
  return text.size() - at >= prefix.size() &&
         core::SameTextLatin(std::string_view(text).substr(at, prefix.size()), prefix);
}

// One expression node under construction with the text it has collected so far. The
// text is set on the node when the node is finished, which gives the same pure-SQL flag
// as setting it character by character.
struct TOpenNode {
  // Not owned: the node belongs to its parent or, for the root, to Run.
  TExpression* node;
  std::string text;
};

// Converts one expression node whose children are already converted.
class TExpressionConverter {
 public:
  explicit TExpressionConverter(const TExpression& source) : source_(source) {}

  std::unique_ptr<TColumnExpression> Run() {
    auto root = std::make_unique<TExpression>("", false);
    stack_.push_back({root.get(), std::string()});
    const std::string& t = source_.get_Expr();
    size_t i = 0;
    while (i < t.size()) i = Step(t, i);
    if (stack_.size() != 1) core::Contract(false, core::Format("Незакрытый тег функции в выражении %s", {t}));
    root->set_Expr(stack_.back().text);
    if (root->get_Expr() == "??") {
      TSqlObject* only = root->get_FirstSubItem();
      return std::unique_ptr<TColumnExpression>(static_cast<TColumnExpression*>(TakeOut(only).release()));
    }
    return root;
  }

 private:
  TOpenNode& Current() { return stack_.back(); }

  void AddArgument(std::unique_ptr<TSqlObject> node) {
    SqlContract(node->IsA(TColumnExpression::ClassInfo), node->ClassName());
    Current().node->InsertItem(std::move(node));
    Current().text += "??";
  }

  size_t Step(const std::string& t, size_t i) {
    const int pos = static_cast<int>(i) + 1;
    if (StartsWithNoCase(t, i, kExprTagOpen)) {
      Current().text += "??";
      auto* child = Current().node->NewChild<TExpression>("", false);
      // The child's text starts with the opening mark, which FinishTag later cuts off.
      stack_.push_back({child, kExprTagOpen});
      return i + kExprTagMarkLength;
    }
    if (StartsWithNoCase(t, i, kExprTagClose)) {
      if (stack_.size() <= 1)
        core::Contract(false, core::Format("Лишняя закрывающая отметка тега в выражении %s", {t}));
      // Copied before the pop, which destroys the stack entry.
      TOpenNode closed = stack_.back();
      stack_.pop_back();
      closed.text += kExprTagClose;
      FinishTag(closed);
      return i + kExprTagMarkLength;
    }
    const char c = t[i];
    if (IsExprQuoteChar(c)) {
      // Copied whole, so tag marks, colons and question marks inside quotes are not interpreted.
      std::string literal = GetLiteral(t, pos);
      Current().text += literal;
      return i + literal.size();
    }
    if (c == ':') {
      std::string token = GetParamName(t, pos);
      std::string name = token.substr(1);
      TSqlObject* byId = nullptr;
      if (mode_ != ArgMode::Positional && source_.TryFindById(name, byId)) {
        if (!byId->IsA(TParameter::ClassInfo))
          core::Contract(false, core::Format("Аргумент %s выражения не является параметром", {name}));
        AddArgument(byId->GetClone());
        mode_ = ArgMode::Named;
      } else {
        AddArgument(std::make_unique<TParamRef>(name));
      }
      return i + token.size();
    }
    if (c == '?') {
      std::string token = GetToken(t, pos);
      if (token == "??") {
        if (mode_ == ArgMode::Named)
          core::Contract(false, core::Format("Смешение позиционных и именованных аргументов в выражении %s", {t}));
        if (positional_ >= source_.get_ItemCount())
          core::Contract(false, core::Format("Аргументов выражения %s меньше, чем мест для них", {t}));
        AddArgument(source_.get_SubItems()[static_cast<size_t>(positional_)]->GetClone());
        ++positional_;
        mode_ = ArgMode::Positional;
      } else {
        if (mode_ == ArgMode::Positional)
          core::Contract(false, core::Format("Смешение позиционных и именованных аргументов в выражении %s", {t}));
        mode_ = ArgMode::Named;
        std::string name = token.substr(1);
        TSqlObject* byId = nullptr;
        // Each use gets its own clone, so one named argument may appear several times.
        if (!source_.TryFindById(name, byId))
          core::Contract(false, core::Format("Нет аргумента %s выражения %s", {name, t}));
        AddArgument(byId->GetClone());
      }
      return i + token.size();
    }
    Current().text += c;
    return i + 1;
  }

  // A qualified-name tag becomes a column node; any other tag stays an expression node.
  void FinishTag(TOpenNode& closed) {
    TExpression* node = closed.node;
    node->set_Expr(closed.text);
    const std::string& text = closed.text;
    // Cuts a mark from each end; a shorter text gives 0 instead of wrapping.
    const size_t innerLen = text.size() >= 2u * kExprTagMarkLength ? text.size() - 2u * kExprTagMarkLength : 0;
    const std::string inner = text.substr(kExprTagMarkLength, innerLen);
    const size_t qnameLen = std::string(kExprQName).size();
    const size_t qrnameLen = std::string(kExprQRName).size();
    std::unique_ptr<TQualifiedField> field;
    if (StartsWithNoCase(inner, 0, kExprQName)) {
      auto q = dataschema::StringToQualifiedName(SafeSubstr(inner, qnameLen + kExprTagMarkLength));
      field = std::make_unique<TQualifiedField>(q.Alias, q.Name);
    } else if (StartsWithNoCase(inner, 0, kExprQRName)) {
      auto q = dataschema::StringToQualifiedName(SafeSubstr(inner, qrnameLen + kExprTagMarkLength));
      field = std::make_unique<TQualifiedRField>(q.Alias, q.Name);
    }
    if (field) node->get_Parent()->do_Replace(node, std::move(field));
  }

  // Returns an empty string where substr would throw because from lies beyond the end.
  static std::string SafeSubstr(const std::string& text, size_t from) {
    return from < text.size() ? text.substr(from) : std::string();
  }

  // A reference: the source must outlive the converter.
  const TExpression& source_;
  std::vector<TOpenNode> stack_;
  int positional_ = 0;
  ArgMode mode_ = ArgMode::None;
};

// Converts the expression children of node bottom-up and puts the results in place.
void ConvertChildren(TSqlObject* node) {
  for (TSqlObject* child : node->get_SubItems()) {
    if (!child->IsA(TColumnExpression::ClassInfo))
      core::Contract(false, core::Format("Аргумент выражения %s не является выражением столбца", {child->ClassName()}));
    auto* expr = SqlCast<TExpression>(child);
    // Arguments that are not expressions stay as they are.
    if (!expr) continue;
    // Must precede the conversion of expr, which clones these children.
    ConvertChildren(expr);
    node->do_Replace(expr, TExpressionConverter(*expr).Run());
  }
}

}  // namespace

std::unique_ptr<TColumnExpression> ExpressionAsTree(const TExpression* expression) {
  SqlContract(expression != nullptr, "ExpressionAsTree: выражение не задано");
  auto copy = expression->CloneAs<TExpression>();
  ConvertChildren(copy.get());
  return TExpressionConverter(*copy).Run();
}

void BuildTreesForExpressions(TSqlObject* root) {
  SqlContract(root != nullptr, "BuildTreesForExpressions: узел не задан");
  // A replacement goes through the parent, so the root itself cannot be replaced here.
  SqlContract(!root->IsA(TExpression::ClassInfo), "BuildTreesForExpressions: корень не может быть выражением");
  // The live list by index: a replacement takes its expression's place, and a removal
  // leaves the index where it is.
  const TItemsContainer* items = root->Items();
  if (!items) return;
  for (std::size_t i = 0; i < items->List().size(); ++i) {
    TSqlObject* child = items->List()[i].get();
    if (auto* expr = SqlCast<TExpression>(child)) {
      std::unique_ptr<TColumnExpression> tree = ExpressionAsTree(expr);
      // Recorded before the move, after which tree is null in any case.
      const bool removed = tree == nullptr;
      root->do_Replace(expr, std::move(tree));
      // Cancels the loop's increment. At index 0 the unsigned value wraps and the increment brings
      // it back to 0.
      if (removed) --i;
    } else {
      BuildTreesForExpressions(child);
    }
  }
}

}  // namespace stmtree
