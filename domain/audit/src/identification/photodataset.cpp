/*
 * Feeds photos to the grid in chunks of one page, reading ahead so that most page moves need not
 * wait. A forward-only cursor delivers photo codes; each chunk is first reported to the audit
 * callback, and then its bytes are loaded into a temporary file with an entry in places_. Cells
 * are mapped to those entries through first_, the 1-based index of the page's first photo.
 * Descriptions are fetched on demand and appended to the same file. The page size is shared by the
 * whole process.
 */
#include "qel/audit/photodataset.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/statements.h"
#include "ui/idleblocker.h"
#include "ui/objectdescription.h"

namespace qel {

namespace {

using namespace stmtree;

constexpr int kMinPageSide = 1;
constexpr int kMaxPageSide = 20;
const char* const kPhotoAlias = "p";
const char* const kPhotoCodeField = "Код фото";
// Column aliases are plain names: no blank.
const char* const kPhotoCodeAlias = "КодФото";
const char* const kNaviInfoFormat = "Фото %d-%d из %d%s";

// Shared by all photo sets and windows, starting with 2 rows of 3, or 6 photos a page.
int g_rows = 2;
int g_cols = 3;

}  // namespace

int GetIdentFormRowsCount() { return g_rows; }
int GetIdentFormColsCount() { return g_cols; }
int GetPhotoPageSize() { return g_rows * g_cols; }
int GetPhotoCachePageSize() { return GetPhotoPageSize(); }

// Out of range values raise before anything is changed. An unchanged size returns false and leaves
// grew unset.
bool SetIdentFormPageSetup(int rows, int cols, bool& grew) {
  if (rows < kMinPageSide || rows > kMaxPageSide || cols < kMinPageSide || cols > kMaxPageSide)
    throw core::EError(core::Format("Число строк и колонок должно быть от %d до %d", {kMinPageSide, kMaxPageSide}));
  if (rows == g_rows && cols == g_cols) return false;
  // Compares the number of cells, not the sides: going from 2x3 to 3x2 is a change but not growth.
  // It must come before the new sides are stored.
  grew = rows * cols > GetPhotoPageSize();
  g_rows = rows;
  g_cols = cols;
  return true;
}

// A negative total means not counted yet. With first 7, page size 6, 12 fetched and no total, the
// text shows 7-12 of 12 with a plus; with 10 fetched of 10 it shows 7-10 of 10.
std::string PhotoNaviInfoText(int first, int pageSize, int fetched, int total) {
  const int last = std::min(first + pageSize - 1, fetched);
  return core::Format(kNaviInfoFormat, {first, last, total >= 0 ? total : fetched, std::string(total >= 0 ? " " : "+")});
}

THPhotoDataSet::THPhotoDataSet(ui::TDravoConnection& connection, TPhotoCondition condition,
                               TOnPhotoPageFetched onPageFetched, std::shared_ptr<const stmtree::TSelect> owners)
    : connection_(connection),
      condition_(std::move(condition)),
      owners_(std::move(owners)),
      onPageFetched_(std::move(onPageFetched)) {
  store_ = std::make_unique<core::TFileStream>(core::GetTempFileName("photo"), core::FileMode::Create);
  store_->SetDeleteOnClose(true);
  codes_ = connection_.CreateDataSet();
  // The codes are read once from front to back, and the cursor stays open between chunks.
  codes_->SetUniDirectional(true);
  codes_->SetRequest(PhotoQuery(QRName(kPhotoAlias, kPhotoCodeField), kPhotoCodeAlias));
  codes_->Open();
  FetchNextChunk();
  if (!allFetched_) {
    // Fetches one chunk ahead whenever a page move enabled it, then waits for the next move.
    idle_ = std::make_unique<core::tIdleClient>([this] {
      // Disabled before the fetch, so an error does not bring the same attempt back at every idle
      // moment.
      idle_->SetEnabled(false);
      FetchNextChunk();
    });
    ui::BlockWhileAsyncRequest(*idle_, connection_);
  }
}

THPhotoDataSet::~THPhotoDataSet() = default;

// Builds the query for both the codes and the count, so the two cover the same photos. The caller
// chooses the column; the kind condition and the owners' condition are joined with AND.
std::unique_ptr<TCursorSpecification> THPhotoDataSet::PhotoQuery(IColumnExpressionPtr column,
                                                                 const std::string& alias) const {
  ISelectPtr photos = QuerySelect()->Column(std::move(column), alias)->From("OB_PHOTO", kPhotoAlias);
  if (condition_)
    if (IPredicatePtr condition = condition_(kPhotoAlias)) photos->Where(std::move(condition));
  std::unique_ptr<TSqlObject> tree = Cursor()->SetSelect(photos)->Build();
  auto* cursor = SqlCast<TCursorSpecification>(tree.get());
  core::Contract(cursor != nullptr, "the photo query is not a cursor");
  std::unique_ptr<TCursorSpecification> result(cursor);
  // Ownership passes to the typed pointer after the cast has been checked, so a failed check still
  // frees the tree. The casts below follow the same pattern.
  tree.release();
  if (!owners_) return result;
  // OB_PHOTO.КодОбъекта IN (the owners' SELECT), a copy for every query.
  auto in = std::make_unique<TPredicateInQuery>(false, std::string());
  std::unique_ptr<TSqlObject> owner = QRName(kPhotoAlias, "КодОбъекта")->Build();
  auto* ownerColumn = SqlCast<TColumnExpression>(owner.get());
  core::Contract(ownerColumn != nullptr, "the owner column is not an expression");
  owner.release();
  in->TupleAdd(std::unique_ptr<TColumnExpression>(ownerColumn));
  std::unique_ptr<TSqlObject> copy = CloneSqlObject(owners_.get());
  auto* owners = SqlCast<TSelect>(copy.get());
  core::Contract(owners != nullptr, "the owners' request is not a SELECT");
  copy.release();
  in->set_Select(std::unique_ptr<TSelect>(owners));
  TSelect* select = result->GetSelect();
  TConditions* where = nullptr;
  // The kind condition may already have made a WHERE. It is extended if there, and created
  // otherwise.
  if (!select->TryGetWhere(where)) where = select->NewWhere();
  where->AddCondition(std::move(in), boAnd);
  return result;
}

void THPhotoDataSet::FetchNextChunk() {
  if (allFetched_) return;
  TPhotoCodesArray chunk;
  const auto size = static_cast<std::size_t>(GetPhotoCachePageSize());
  while (chunk.size() < size && !codes_->Eof()) {
    chunk.push_back(codes_->FieldByName(kPhotoCodeAlias).get_Value());
    codes_->Next();
  }
  // Set as soon as the cursor runs out: with 12 photos and pages of 6, the second chunk already
  // marks the end.
  allFetched_ = codes_->Eof();
  // Nothing to audit, and the IN list below must not be empty.
  if (chunk.empty()) return;
  if (onPageFetched_) {
    try {
      // Called before the bytes are loaded, so a photo gets its entry in places_ after the audit
      // has accepted it.
      onPageFetched_(chunk);
    } catch (...) {
      // Unaudited photos are never shown: the chunk is dropped and no more are fetched.
      allFetched_ = true;
      if (idle_) idle_->SetEnabled(false);
      throw;
    }
  }
  TColumnExpressionArray values;
  for (const core::Variant& code : chunk) values.push_back(Value(code, "LARGEINT"));
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(QuerySelect()
                                           ->Column(QRName("b", kPhotoCodeField), kPhotoCodeAlias)
                                           ->Column(QRName("b", "КодОбъекта"), "КодОбъекта")
                                           ->Column(QRName("b", "Binary"), "Binary")
                                           ->From("OB_PHOTO", "b")
                                           ->Where(QRName("b", kPhotoCodeField)->In(values))));
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const core::Variant bytes = rows->FieldByName("Binary").get_Value();
    TPhotoPlaceInfoItem place;
    place.PhotoCode = rows->FieldByName(kPhotoCodeAlias).get_Value();
    place.ObjectCode = rows->FieldByName("КодОбъекта").get_Value();
    // Taken from the end each time, because descriptions are written to this file between chunks.
    place.PhotoOffset = store_->Seek(0, core::SeekOrigin::End);
    // A photo without bytes still gets an entry, so it keeps its cell and counts as fetched.
    if (bytes.Type() == core::VarType::Bytes && !bytes.AsBytes().empty()) {
      const core::Bytes& data = bytes.AsBytes();
      store_->Write(data.data(), data.size());
      place.PhotoSize = static_cast<std::int64_t>(data.size());
    }
    places_.push_back(std::move(place));
  }
}

// Counts from 1 in reading order: with 3 columns and first_ at 7, row 2 column 1 gives 3 + 1 + 7 -
// 1 = 10. Callers check the range, as a page may be only partly filled.
int THPhotoDataSet::CellIndex(int row, int col) const { return GetIdentFormColsCount() * (row - 1) + col + first_ - 1; }

core::Variant THPhotoDataSet::GetPhotoCode(int row, int col) const {
  const int index = CellIndex(row, col);
  if (index < 1 || index > FetchedCount()) return core::Variant::Null();
  return places_[static_cast<std::size_t>(index - 1)].PhotoCode;
}

bool THPhotoDataSet::GetPhotoStream(int row, int col, std::unique_ptr<core::TStream>& stream) {
  const int index = CellIndex(row, col);
  if (index < 1 || index > FetchedCount()) return false;
  const TPhotoPlaceInfoItem& place = places_[static_cast<std::size_t>(index - 1)];
  // The stream reads a part of the shared file, so it must not be used after this set is gone.
  stream = std::make_unique<core::TPartStream>(*store_, place.PhotoOffset, place.PhotoSize);
  return true;
}

std::string THPhotoDataSet::GetDescription(int row, int col) {
  const int index = CellIndex(row, col);
  if (index < 1 || index > FetchedCount()) return {};
  TPhotoPlaceInfoItem& place = places_[static_cast<std::size_t>(index - 1)];
  // A negative offset means not looked up yet. It is set to 0 before the lookup, so an object
  // without a description is not asked for again.
  if (place.DescrOffset < 0) {
    std::string text;
    place.DescrOffset = 0;
    place.DescrSize = 0;
    if (ui::TryGetObjectDescription(connection_, "A_OBJEKT", "КодОбъекта", place.ObjectCode, text) && !text.empty()) {
      place.DescrOffset = store_->Seek(0, core::SeekOrigin::End);
      store_->Write(text.data(), text.size());
      place.DescrSize = static_cast<std::int64_t>(text.size());
    }
  }
  // The size alone tells: a description written after photos without bytes starts at 0.
  if (place.DescrSize <= 0) return {};
  core::TPartStream part(*store_, place.DescrOffset, place.DescrSize);
  std::string text(static_cast<std::size_t>(place.DescrSize), '\0');
  text.resize(part.Read(text.data(), text.size()));
  return text;
}

// Counts on the first call and keeps the result, so later changes in the database do not show.
int THPhotoDataSet::GetTotalCount() {
  if (total_ < 0) {
    std::unique_ptr<ui::TDataSet> count = connection_.CreateDataSet();
    count->SetRequest(PhotoQuery(Expression("COUNT(*)"), "N"));
    count->Open();
    total_ = static_cast<int>(count->Fields(0).get_Value().AsInt64());
  }
  return total_;
}

void THPhotoDataSet::NextPage() {
  if (CurrPageLast()) return;
  const int page = GetPhotoPageSize();
  first_ += page;
  // Enough is loaded when at least the next page's first photo is there: first_ 13 with 24 fetched
  // gives 11, which is not below 6.
  if (FetchedCount() - first_ >= page) return;
  // The new page itself is incomplete: first_ 7 with 6 fetched gives -1, below 5, so a chunk is
  // read now. With first_ 13 and 18 fetched the result is exactly 5: the page is full and the idle
  // job alone reads ahead.
  if (FetchedCount() - first_ < page - 1) {
    try {
      FetchNextChunk();
    } catch (...) {
      first_ -= page;  // the page shown stays
      throw;
    }
  }
  // Checked after the fetch, which may have reached the end.
  if (!allFetched_ && idle_) idle_->SetEnabled(true);
}

void THPhotoDataSet::PrevPage() {
  if (CurrPageFirst()) return;
  // Held at 1, since the page may have grown meanwhile: from 7 with a page of 20 the difference
  // would be -13.
  first_ = std::max(1, first_ - GetPhotoPageSize());
}

}  // namespace qel
