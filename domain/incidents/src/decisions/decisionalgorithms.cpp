/*
 * Tells which algorithm codes belong to a decision's kind, as a set of byte-sized codes. The codes
 * come from the database once per kind and are kept in a cache attached to the decision dataset,
 * so repeated questions about the same record cost no query.
 */
#include "qel/incidents/decisionalgorithms.h"

#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace qel {

using namespace stmtree;

namespace {

const char* const kAlgorithmKindField = "КодРешения";

core::Variant KindOf(const ui::TDataSet& dataSet) {
  const ui::TField& field = dataSet.FieldByName(kAlgorithmKindField);
  return field.IsNull() ? core::Variant::Null() : field.Value();
}

}  // namespace

// Any dataset will do as the argument, since only its connection is used. A null kind yields an
// empty set without a query.
TSetOfByte ReadDecisionAlgorithmCodes(ui::TDataSet& anyDataSetOfConnection, const core::Variant& kind) {
  TSetOfByte codes;
  if (kind.IsEmptyOrNull()) return codes;
  ui::TDravoConnection* connection = anyDataSetOfConnection.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных решения не связан с соединением");
  std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
  rows->SetRequest(
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("a", "КодАлг."))
                              ->From(std::string(snRESH_ALG), "a")
                              ->Where(Compare(QRName("a", kAlgorithmKindField), coEqual, Value(kind, "INTEGER")))));
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next()) {
    // Code 0 is a member like any other, though it is the empty value of an integer field.
    const core::Variant value = rows->Fields(0).Value();
    if (value.IsEmptyOrNull()) continue;
    const std::int64_t code = value.AsInt64();
    // Codes outside 0 to 255 do not fit the set and are dropped: 255 is kept, 256 and -1 are not.
    if (code >= 0 && code <= 255) codes.set(static_cast<std::size_t>(code));
  }
  return codes;
}

const TSetOfByte& TDecisionAlgorithmCache::CodesOf(const core::Variant& kind) {
  // Empty and null kinds are made one value, so they share a cache entry.
  const core::Variant value = kind.IsEmptyOrNull() ? core::Variant::Null() : kind;
  if (value == lastCode_) return codes_;
  codes_ = ReadDecisionAlgorithmCodes(dataSet_, value);
  // The key is stored after the read, so a read that throws leaves the previous kind and its codes
  // paired.
  lastCode_ = value;
  return codes_;
}

// Returns a copy, so the result stays valid when the cache is refilled for another kind.
TSetOfByte GetDecisionAlgorithmCodes(ui::TDataSet* dataSet) {
  core::Contract(dataSet != nullptr && dataSet->Active(), "GetDecisionAlgorithmCodes: набор данных не открыт");
  auto* cache = dynamic_cast<TDecisionAlgorithmCache*>(dataSet->get_AttrObject(kDecisionAlgorithmCacheAttr));
  if (!cache) {
    cache = new TDecisionAlgorithmCache(*dataSet);
    // The dataset owns its cache: it goes with the dataset (or when the attribute is deleted).
    dataSet->set_Attr(kDecisionAlgorithmCacheAttr, cache, true);
  }
  return cache->CodesOf(KindOf(*dataSet));
}

bool HasDecisionAlgorithm(ui::TDataSet& dataSet, int code) {
  return GetDecisionAlgorithmCodes(&dataSet).test(static_cast<std::size_t>(code));
}

}  // namespace qel
