// Which material types of the unified criminal case number go with which articles under a
// decision kind (RESH_PAR joined to S_STPAR). One table per connection, stored on it as
// attribute "3MBFEEI1R" (owned by the connection), filled lazily per decision kind: RESH_PAR
// changes are not seen while the connection keeps it.
//
//   auto& types = qel::TMaterialTypeByDecisionAndArticle::Of(connection);
//   if (!types.HasMatType(kind, 1)) ...
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "core/wbase.h"

namespace ui {
class TDravoConnection;
}

namespace qel {

inline constexpr const char* kMaterialTypesAttr = "3MBFEEI1R";

struct TArticleRec {
  std::int64_t ArticleCode = 0;  // КодСтатьи
  std::int64_t Part = 0;         // Часть
  std::string Point;             // one item of Пункты
  bool operator==(const TArticleRec&) const = default;
};

struct TMatTypeRec {
  bool NoArticle = false;
  TArticleRec Article;
  int MatType = 0;  // КодТипМат
};

class TMatTypeRecDynArrayHolder {
 public:
  std::vector<TMatTypeRec> Items;
};

class TMaterialTypeByDecisionAndArticle : public core::TWBaseClass {
 public:
  // A second table on one connection fails the contract; use Of.
  explicit TMaterialTypeByDecisionAndArticle(ui::TDravoConnection& connection);
  const char* ClassName() const override { return "TMaterialTypeByDecisionAndArticle"; }
  // The connection's table, made on the first call.
  static TMaterialTypeByDecisionAndArticle& Of(ui::TDravoConnection& connection);

  // Every call takes the decision kind, which must not be Null (contract).
  const std::vector<TMatTypeRec>& GetMatTypes(const core::Variant& kind);
  bool HasMatType(const core::Variant& kind, int type);
  // The distinct types listed for the article: found when one or more; unique when one,
  // then type is it.
  bool TryGetMatTypeByArticle(const core::Variant& kind, const TArticleRec& article, int& type, bool& unique);
  bool IsArticleRequiredForMatType(const core::Variant& kind, int type);
  // Article first: valid when no record names the article, or one of the type has no
  // article or this one.
  bool IsArticleValidForMatType(const core::Variant& kind, const TArticleRec& article, int type);
  // Type first: valid when the type needs no article, or one of the type names this one.
  bool IsArticleValidForMatTypeByType(const core::Variant& kind, int type, const TArticleRec& article);

 private:
  ui::TDravoConnection& connection_;
  std::map<std::int64_t, std::unique_ptr<TMatTypeRecDynArrayHolder>> map_;
};

}  // namespace qel
