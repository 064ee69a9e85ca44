/*
 * Takes the required mark off one field of a dataset, at construction and again after each
 * opening, since opening can set the mark anew. The object lives as long as its dataset and
 * deletes itself when the dataset is destroyed, so it must be created with new.
 */
#include "qel/core/fieldnotrequired.h"

#include "core/events.h"
#include "ui/dataset.h"

namespace qel {

TDSHFieldNotRequired::TDSHFieldNotRequired(ui::TDataSet& dataSet, std::string fieldName)
    : dataSet_(&dataSet), fieldName_(std::move(fieldName)) {
  core::InstallEventHandler(dataSet_, ui::evDataSetAfterOpen,
                            core::EventMethod(this, &TDSHFieldNotRequired::hnd_DataSet_AfterOpen));
  core::InstallEventHandler(dataSet_, core::evObjectDestroying,
                            core::EventMethod(this, &TDSHFieldNotRequired::OnDataSetDestroying));
  SetFieldNotRequired();
}

TDSHFieldNotRequired::~TDSHFieldNotRequired() {
  if (!dataSet_) return;  // gone with the dataset: its handlers go with it
  core::RemoveEventHandler(dataSet_, ui::evDataSetAfterOpen,
                           core::EventMethod(this, &TDSHFieldNotRequired::hnd_DataSet_AfterOpen));
  core::RemoveEventHandler(dataSet_, core::evObjectDestroying,
                           core::EventMethod(this, &TDSHFieldNotRequired::OnDataSetDestroying));
}

void TDSHFieldNotRequired::SetFieldNotRequired() {
  if (!dataSet_) return;
  // A field that is not there is passed over, so the handler may be set up before the dataset has
  // its fields.
  if (ui::TField* field = dataSet_->FindField(fieldName_)) field->SetRequired(false);
}

void TDSHFieldNotRequired::hnd_DataSet_AfterOpen(core::TComEvent&) { SetFieldNotRequired(); }

void TDSHFieldNotRequired::OnDataSetDestroying(core::TComEvent&) {
  // The pointer is cleared first so that the destructor does not remove handlers from a dataset
  // that is being destroyed. No member may be touched after the delete.
  dataSet_ = nullptr;
  delete this;
}

}  // namespace qel
