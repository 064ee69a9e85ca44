/*
 * Tells which material types a decision kind allows and for which articles. Of keeps one table on
 * each connection, and GetMatTypes reads the list of a kind at the first request and holds it in
 * map_ from then on. The other methods only scan that list. A record either names an article with
 * part and point, or has NoArticle set and allows its type without one.
 */
#include "qel/incidents/materialtypes.h"

#include <set>

#include "core/exceptions.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace qel {

using namespace stmtree;

TMaterialTypeByDecisionAndArticle::TMaterialTypeByDecisionAndArticle(ui::TDravoConnection& connection)
    : connection_(connection) {
  // A second table on the same connection is refused; callers get the existing one through Of.
  core::Contract(!connection.HasAttr(kMaterialTypesAttr), "Таблица типов материалов соединения уже создана");
}

TMaterialTypeByDecisionAndArticle& TMaterialTypeByDecisionAndArticle::Of(ui::TDravoConnection& connection) {
  if (auto* table = dynamic_cast<TMaterialTypeByDecisionAndArticle*>(connection.get_AttrObject(kMaterialTypesAttr)))
    return *table;
  auto* table = new TMaterialTypeByDecisionAndArticle(connection);
  connection.set_Attr(kMaterialTypesAttr, table, true);
  return *table;
}

const std::vector<TMatTypeRec>& TMaterialTypeByDecisionAndArticle::GetMatTypes(const core::Variant& kind) {
  core::Contract(!kind.IsEmptyOrNull(), "Не указан вид решения");
  const std::int64_t key = kind.AsInt64();
  if (auto found = map_.find(key); found != map_.end()) return found->second->Items;
  auto holder = std::make_unique<TMatTypeRecDynArrayHolder>();
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  // The loop below reads these columns by position, from 0 for the type to 4 for the points, so
  // their order must not change.
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("r", "КодТипМат"))
                          ->Column(QRName("r", "id_Часть_П"))
                          ->Column(QRName("p", "КодСтатьи"))
                          ->Column(QRName("p", "Часть"))
                          ->Column(QRName("p", "Пункты"))
                          ->From(std::string(snRESH_PAR), "r");
  // The left join keeps the rows that have no id_Часть_П. They become the NoArticle records, and
  // an inner join would lose them.
  select = select->LeftJoin(std::string(snS_STPAR), "p")
               ->On(Compare(QRName("p", "id_Часть_П"), coEqual, QRName("r", "id_Часть_П")));
  select->Where(Compare(QRName("r", "КодРешения"), coEqual, Value(core::Variant(key), "INTEGER")));
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const bool noArticle = rows->Fields(1).IsNull();
    // One empty point makes a row without points yield one record. Points "1,2" yield two records
    // that differ in the point alone.
    std::vector<std::string> points{""};
    if (!noArticle && !rows->Fields(4).IsNull()) points = core::Split(rows->Fields(4).AsString(), ",");
    for (const std::string& point : points) {
      TMatTypeRec rec;
      rec.NoArticle = noArticle;
      rec.MatType = static_cast<int>(rows->Fields(0).AsInteger());
      if (!noArticle) rec.Article = {rows->Fields(2).AsInteger(), rows->Fields(3).AsInteger(), point};
      holder->Items.push_back(rec);
    }
  }
  // The list lives in its own holder, so the returned reference stays valid when lists of other
  // kinds are added.
  return map_.emplace(key, std::move(holder)).first->second->Items;
}

bool TMaterialTypeByDecisionAndArticle::HasMatType(const core::Variant& kind, int type) {
  for (const TMatTypeRec& rec : GetMatTypes(kind))
    if (rec.MatType == type) return true;
  return false;
}

bool TMaterialTypeByDecisionAndArticle::TryGetMatTypeByArticle(const core::Variant& kind, const TArticleRec& article,
                                                               int& type, bool& unique) {
  std::set<int> types;
  for (const TMatTypeRec& rec : GetMatTypes(kind))
    if (!rec.NoArticle && rec.Article == article) types.insert(rec.MatType);
  // The result says whether the article is listed at all, and unique whether it leads to a single
  // type. An article listed under types 1 and 2 returns true with unique false, and the caller's
  // type is left untouched.
  unique = types.size() == 1;
  if (unique) type = *types.begin();
  return !types.empty();
}

bool TMaterialTypeByDecisionAndArticle::IsArticleRequiredForMatType(const core::Variant& kind, int type) {
  bool listed = false;
  for (const TMatTypeRec& rec : GetMatTypes(kind)) {
    if (rec.MatType != type) continue;
    // A single record without an article is enough to make the article optional for this type. A
    // type the kind does not list gives false as well.
    if (rec.NoArticle) return false;
    listed = true;
  }
  return listed;
}

bool TMaterialTypeByDecisionAndArticle::IsArticleValidForMatType(const core::Variant& kind, const TArticleRec& article,
                                                                 int type) {
  bool named = false;
  for (const TMatTypeRec& rec : GetMatTypes(kind)) named = named || (!rec.NoArticle && rec.Article == article);
  // This check starts from the article: one that no record of the kind names puts no limit on the
  // type. IsArticleValidForMatTypeByType judges such an article the other way when the type
  // requires one.
  if (!named) return true;
  for (const TMatTypeRec& rec : GetMatTypes(kind))
    if (rec.MatType == type && (rec.NoArticle || rec.Article == article)) return true;
  return false;
}

bool TMaterialTypeByDecisionAndArticle::IsArticleValidForMatTypeByType(const core::Variant& kind, int type,
                                                                       const TArticleRec& article) {
  // This check starts from the type: once it requires an article, only those listed under it pass.
  if (!IsArticleRequiredForMatType(kind, type)) return true;
  for (const TMatTypeRec& rec : GetMatTypes(kind))
    if (rec.MatType == type && !rec.NoArticle && rec.Article == article) return true;
  return false;
}

}  // namespace qel
