/*
 * Keeps the state of the photo grid apart from its drawing: cell sizes, the selected cell, the
 * total and whether descriptions show. Page moves go to the photo set first and then through a
 * refresh, which recomputes the geometry, picks a cell and tells the listener.
 */
#include "qel/audit/identimageform.h"

#include <memory>
#include <utility>
#include <vector>

namespace qel {

const char* const SIdentPrevPageCaption = "Предыдущая страница...";
const char* const SIdentNextPageCaption = "Следующая страница...";

THIdentImageForm::THIdentImageForm(std::unique_ptr<THPhotoDataSet> photos, int gridLineWidth)
    : photos_(std::move(photos)), gridLineWidth_(gridLineWidth), totalCountClient_([this] {
        // Switched off before counting, so the job runs once even if the count throws.
        totalCountClient_.SetEnabled(false);
        total_ = photos_->GetTotalCount();
        if (onChanged_) onChanged_();
      }) {
  Refresh({1, 1});
}

void THIdentImageForm::Resize(int clientWidth, int clientHeight) {
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  Refresh(selected_);
}

std::string THIdentImageForm::NaviInfo() const {
  return PhotoNaviInfoText(photos_->FirstIndex(), GetPhotoPageSize(), photos_->FetchedCount(), total_);
}

bool THIdentImageForm::HoldsPhoto(int row, int col) const { return !photos_->GetPhotoCode(row, col).IsEmptyOrNull(); }

// A refused cell leaves the selection as it was.
bool THIdentImageForm::SelectCell(int row, int col) {
  if (row < 1 || col < 1 || row > geometry_.Rows || col > geometry_.Cols || !HoldsPhoto(row, col)) return false;
  selected_ = {row, col};
  return true;
}

void THIdentImageForm::Refresh(TIdentCell preferred) {
  SelectPreferred(preferred);
  if (onChanged_) onChanged_();
}

// The cell comes by value because selected_, often its source, is cleared below before the cell is
// tried.
void THIdentImageForm::SelectPreferred(TIdentCell preferred) {
  geometry_.Rows = GetIdentFormRowsCount();
  geometry_.Cols = GetIdentFormColsCount();
  // Each column pays for one grid line: width 606 with lines of 2 and 3 columns gives (606 - 6) /
  // 3 = 200. Page sides are at least 1, so the division is defined.
  geometry_.ColWidth = (clientWidth_ - gridLineWidth_ * geometry_.Cols) / geometry_.Cols;
  geometry_.RowHeight = (clientHeight_ - gridLineWidth_ * geometry_.Rows) / geometry_.Rows;
  selected_ = {};
  if (SelectCell(preferred.Row, preferred.Col)) return;
  // Else the first cell with a photo in reading order.
  for (int row = 1; row <= geometry_.Rows; ++row)
    for (int col = 1; col <= geometry_.Cols; ++col)
      if (SelectCell(row, col)) return;
}

void THIdentImageForm::PrevPage() {
  photos_->PrevPage();
  Refresh(selected_);
}

void THIdentImageForm::NextPage() {
  photos_->NextPage();
  // Not reached when the fetch throws, so the selection still fits the page that stays on screen.
  Refresh(selected_);
}

std::string THIdentImageForm::CellDescription(int row, int col) {
  return showDescription_ ? photos_->GetDescription(row, col) : std::string();
}

bool THIdentImageForm::CellPicture(int row, int col, image::TRasterImage& picture) {
  picture = {};
  std::unique_ptr<core::TStream> stream;
  if (!photos_->GetPhotoStream(row, col, stream)) return false;
  core::Bytes bytes(static_cast<std::size_t>(stream->Size()));
  bytes.resize(stream->Read(bytes.data(), bytes.size()));
  try {
    std::vector<image::TRasterImage> pages = image::DecodePages(bytes);
    picture = std::move(pages.front());
    return true;
  } catch (const image::EImageError&) {
    return false;
  }
}

void THIdentImageForm::PageSetupChanged() {
  // A larger grid may need more photos than are loaded, so one chunk of the new page size is read
  // before cells are chosen.
  photos_->FetchNextChunk();
  Refresh(selected_);
}

}  // namespace qel
