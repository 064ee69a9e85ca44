// The base of the library's card handlers. A handler binds to one card and the row command
// the card was opened with, learns the card's main dataset, connection and table, registers
// itself on the card under its class name (so that other code finds it with GetSelf) and is
// freed with the card. Subclasses override the three steps PrepareHandler, PresetDefaults and
// SetFieldOnInsert, and name themselves through kClassName:
//
//   class tfhMyCard : public qel::tfhAFormHandler {
//    public:
//     static constexpr const char* kClassName = "tfhMyCard";
//     using tfhAFormHandler::tfhAFormHandler;
//     const char* ClassName() const override { return kClassName; }
//     void SetFieldOnInsert() override { GetMainData()->FieldByName("Дата").set_Value(...); }
//   };
//   qel::tfhAFormHandler::Create<tfhMyCard>(form, command);   // the card owns it
//   tfhMyCard& self = qel::tfhAFormHandler::GetSelf<tfhMyCard>(form);
//
// IdlePrepareForm prepares a card whose main dataset is open at once ("AAUJ6K6D5") and
// otherwise leaves a tIdlePrepareForm that opens the dataset at the next idle moment.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/events.h"
#include "core/idle.h"
#include "core/wbase.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

class tfhAFormHandler : public core::TWBaseClass {
 public:
  static constexpr const char* kClassName = "tfhAFormHandler";
  tfhAFormHandler(ui::tCommonViewEditForm& form, ui::TRowCommand command);
  ~tfhAFormHandler() override;
  const char* ClassName() const override { return kClassName; }

  // Makes a handler of class H on the form and attaches it: it registers on the form, then
  // PrepareHandler and PresetDefaults run. The form frees it; the caller keeps nothing.
  template <class H, class... A>
  static H* Create(ui::tCommonViewEditForm& form, ui::TRowCommand command, A&&... args) {
    auto* handler = new H(form, command, std::forward<A>(args)...);
    handler->Attach();
    return handler;
  }
  // The handler of class H attached to the form; core::EError "Не найден обработчик формы:
  // %s." (logged) when the form has none.
  template <class H>
  static H& GetSelf(ui::tCommonViewEditForm& form) {
    return *static_cast<H*>(FindAttached(form, H::kClassName));
  }

  // The form's main dataset.
  ui::TDataSet* GetMainData() const;
  // A field name of the card's main dataset built from a short one (unchanged here).
  virtual std::string AddDefaultFieldPrefix(const std::string& fieldName) const { return fieldName; }

  virtual void PrepareHandler() {}
  // Sets the fields of a new record: on an editing card opened for insert, or for modify
  // while its dataset is inserting.
  virtual void PresetDefaults();
  virtual void SetFieldOnInsert() {}
  // A record is being made in the main dataset: unless program code inserts it, its fields
  // are set.
  virtual void hnd_NewRecord(core::TComEvent& event);

  bool IsViewForm = false;
  ui::tCommonViewEditForm* Form = nullptr;
  ui::TDravoConnection* Connection = nullptr;
  ui::TRowCommand RowCommand = ui::rcView;
  std::string MainTableName;
  std::string PhysicalTableName;

 private:
  void Attach();
  static tfhAFormHandler* FindAttached(ui::tCommonViewEditForm& form, const char* className);
};

// Opens a card's main dataset at the first idle moment, once, with the hourglass cursor
// meanwhile; held back while the connection runs an asynchronous request. Freed with the
// card, or by itself once the dataset has opened.
class tIdlePrepareForm : public core::TWBaseClass {
 public:
  tIdlePrepareForm(ui::tCommonViewEditForm& form, ui::TRowCommand command);
  ~tIdlePrepareForm() override;
  const char* ClassName() const override { return "tIdlePrepareForm"; }
  bool Busy() const { return busy_; }

 private:
  void OnIdle();
  void OnFormShow(core::TComEvent& event);

  std::unique_ptr<core::tIdleClient> client_;
  ui::tCommonViewEditForm* form_;
  ui::TRowCommand command_;
  bool busy_ = false;
};

// Prepares the card now when its main dataset is open; otherwise defers the opening.
void IdlePrepareForm(ui::tCommonViewEditForm& form, ui::TRowCommand command);

}  // namespace qel
