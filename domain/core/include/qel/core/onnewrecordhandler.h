// TAFHOnNewRecord: the base of card handlers that act on every new record of the card's
// dataset (after the other handlers of its new-record event), and on the record already
// being inserted when the handler is made. Make one with Create, so that the subclass is
// whole before it first runs:
//
//   class TFHMyDefaults : public qel::TAFHOnNewRecord {
//     using TAFHOnNewRecord::TAFHOnNewRecord;
//     void DoOnNewRecord() override { GetDataSet()->FieldByName("Дата").set_Value(...); }
//   };
//   qel::TAFHOnNewRecord::Create<TFHMyDefaults>(card);
#pragma once

#include <memory>
#include <utility>

#include "core/events.h"
#include "core/saferef.h"
#include "ui/card.h"

namespace qel {

class TAFHOnNewRecord : public ui::TCommonViewEditFormHandler {
 public:
  explicit TAFHOnNewRecord(ui::tCommonViewEditForm& form);
  ~TAFHOnNewRecord() override;
  const char* ClassName() const override { return "TAFHOnNewRecord"; }

  template <class H, class... A>
  static H* Create(ui::tCommonViewEditForm& form, A&&... args) {
    H* handler = form.AddHandler(std::make_unique<H>(form, std::forward<A>(args)...));
    handler->RunForRecordBeingInserted();
    return handler;
  }

 protected:
  virtual void DoOnNewRecord() = 0;

 private:
  void RunForRecordBeingInserted();
  void OnNewRecord(core::TComEvent& event);
  core::TSafeRef<ui::TDataSet> data_;
};

}  // namespace qel
