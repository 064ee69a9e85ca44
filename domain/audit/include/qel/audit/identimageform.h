// The model of the photo identification window, without its drawing: the grid geometry,
// the navigation label "NaviInfo_Label", the selected cell and the paging actions over a
// photo set it owns. The total count is asked once at the first idle moment.
//
//   qel::THIdentImageForm form(std::move(photos));
//   form.Resize(600, 400);
//   form.NextPage();       // "Следующая страница..." (PgDn)
//   form.NaviInfo();       // "Фото 7-7 из 7 "
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/idle.h"
#include "image/raster.h"
#include "qel/audit/photodataset.h"

namespace qel {

extern const char* const SIdentPrevPageCaption;  // "Предыдущая страница..."
extern const char* const SIdentNextPageCaption;  // "Следующая страница..."

struct TIdentGridGeometry {
  int Rows = 0;
  int Cols = 0;
  int ColWidth = 0;
  int RowHeight = 0;
};

// A cell of the page, 1-based; {0, 0} when none.
struct TIdentCell {
  int Row = 0;
  int Col = 0;
  bool operator==(const TIdentCell&) const = default;
};

class THIdentImageForm {
 public:
  explicit THIdentImageForm(std::unique_ptr<THPhotoDataSet> photos, int gridLineWidth = 1);
  THIdentImageForm(const THIdentImageForm&) = delete;
  THIdentImageForm& operator=(const THIdentImageForm&) = delete;

  // Client size of the grid; the cells are laid out again.
  void Resize(int clientWidth, int clientHeight);
  const TIdentGridGeometry& Geometry() const { return geometry_; }
  std::string NaviInfo() const;

  TIdentCell Selected() const { return selected_; }
  bool PhotoCellSelected() const { return selected_.Row > 0; }
  // The person selects a cell: refused (false) when it holds no photo.
  bool SelectCell(int row, int col);

  bool PrevPageEnabled() const { return !photos_->CurrPageFirst(); }
  bool NextPageEnabled() const { return !photos_->CurrPageLast(); }
  bool ViewEnabled() const { return PhotoCellSelected(); }
  void PrevPage();
  void NextPage();
  // After a page set-up change: one more chunk, then the page is laid out again.
  void PageSetupChanged();
  bool ShowDescription() const { return showDescription_; }
  // The description drawn under a cell's photo: "" unless descriptions are shown.
  std::string CellDescription(int row, int col);
  // The cell's photo decoded; false, with the empty picture, for a cell without a photo or
  // a photo that does not decode (the other cells are drawn all the same).
  bool CellPicture(int row, int col, image::TRasterImage& picture);
  void ToggleShowDescription() { showDescription_ = !showDescription_; }

  THPhotoDataSet& Photos() { return *photos_; }
  // Called after every relayout and once the total is known (the window shows the label).
  void SetOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
  core::tIdleClient& TotalCountClient() { return totalCountClient_; }

 private:
  void Refresh(TIdentCell preferred);
  void SelectPreferred(TIdentCell preferred);
  bool HoldsPhoto(int row, int col) const;

  std::unique_ptr<THPhotoDataSet> photos_;
  int gridLineWidth_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  TIdentGridGeometry geometry_;
  TIdentCell selected_;
  bool showDescription_ = false;
  int total_ = -1;
  std::function<void()> onChanged_;
  core::tIdleClient totalCountClient_;
};

}  // namespace qel
