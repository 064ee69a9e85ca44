// The photographs of a photo identification run, shown one page at a time: a forward-only
// cursor of photo codes, their bytes fetched in page-sized chunks into one private temporary
// file and handed out as part streams over it, the next chunk fetched ahead at idle time.
// Each chunk's codes go to the page callback (the run's audit) before its photos can be
// shown; a callback that fails drops its chunk and stops the fetching.
//
//   qel::THPhotoDataSet photos(connection, condition, [&](auto& codes) { audit.OnPageFetched(codes); });
//   std::unique_ptr<core::TStream> image;
//   if (photos.GetPhotoStream(1, 1, image)) ...;
//   photos.NextPage();
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/idle.h"
#include "core/streams.h"
#include "qel/audit/identaudit.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"

namespace stmtree {
class TSelect;
}

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

// Page set-up shared by every identification window of the process: rows and columns,
// each 1..20 (defaults 2 and 3). The fetch chunk equals the page size.
int GetIdentFormRowsCount();
int GetIdentFormColsCount();
int GetPhotoPageSize();
int GetPhotoCachePageSize();
// Stores new counts (raises core::EError outside 1..20); false when neither changed, else
// grew tells whether the page became larger.
bool SetIdentFormPageSetup(int rows, int cols, bool& grew);

// "Фото %d-%d из %d%s": first, last shown, the total when known (else the fetched count)
// and "+" while the total is unknown, " " once known.
std::string PhotoNaviInfoText(int first, int pageSize, int fetched, int total);

using TOnPhotoPageFetched = std::function<void(const TPhotoCodesArray&)>;
// The condition on OB_PHOTO (under the alias given) that selects the run's photos; called
// for each query built.
using TPhotoCondition = std::function<stmtree::IPredicatePtr(const std::string& photoAlias)>;

struct TPhotoPlaceInfoItem {
  core::Variant PhotoCode;
  core::Variant ObjectCode;
  std::int64_t PhotoOffset = 0;
  std::int64_t PhotoSize = 0;
  // Both -1 until the description was looked up, both 0 when there is none.
  std::int64_t DescrOffset = -1;
  std::int64_t DescrSize = -1;
};

class THPhotoDataSet {
 public:
  // Opens the code cursor and fetches the first chunk at once. owners, when given, is a
  // SELECT of one column of object codes: only their photos are taken (and those the
  // condition, when set, lets through).
  THPhotoDataSet(ui::TDravoConnection& connection, TPhotoCondition condition, TOnPhotoPageFetched onPageFetched,
                 std::shared_ptr<const stmtree::TSelect> owners = nullptr);
  ~THPhotoDataSet();
  THPhotoDataSet(const THPhotoDataSet&) = delete;
  THPhotoDataSet& operator=(const THPhotoDataSet&) = delete;

  int FirstIndex() const { return first_; }
  int FetchedCount() const { return static_cast<int>(places_.size()); }
  bool AllFetched() const { return allFetched_; }
  bool CurrPageFirst() const { return first_ == 1; }
  bool CurrPageLast() const { return allFetched_ && FetchedCount() - first_ < GetPhotoPageSize(); }

  // The photo of a page cell (1-based); false when the cell holds none.
  bool GetPhotoStream(int row, int col, std::unique_ptr<core::TStream>& stream);
  // The description of the photo's owner (its object description in A_OBJEKT), looked up on
  // first demand and kept in the temporary file; "" when the cell holds no photo or the
  // owner has no description.
  std::string GetDescription(int row, int col);
  // The photo's code at a page cell; Null when the cell holds none.
  core::Variant GetPhotoCode(int row, int col) const;
  // COUNT(*) of the photo query on first call, then the kept number.
  int GetTotalCount();
  void NextPage();
  void PrevPage();
  void FetchNextChunk();
  // The idle client that fetches ahead; nullptr when everything came with the first chunk.
  core::tIdleClient* IdleClient() const { return idle_.get(); }

 private:
  int CellIndex(int row, int col) const;
  // SELECT columns FROM OB_PHOTO WHERE the run's photos.
  std::unique_ptr<stmtree::TCursorSpecification> PhotoQuery(stmtree::IColumnExpressionPtr column,
                                                             const std::string& alias) const;

  ui::TDravoConnection& connection_;
  TPhotoCondition condition_;
  std::shared_ptr<const stmtree::TSelect> owners_;
  TOnPhotoPageFetched onPageFetched_;
  std::unique_ptr<ui::TDataSet> codes_;
  std::unique_ptr<core::TFileStream> store_;
  std::vector<TPhotoPlaceInfoItem> places_;
  std::unique_ptr<core::tIdleClient> idle_;
  int first_ = 1;
  int total_ = -1;
  bool allFetched_ = false;
};

}  // namespace qel
