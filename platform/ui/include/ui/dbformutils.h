// The toolbox card handlers use on a form: finding the data-aware control and the label
// of a table field, watching an input control for value changes, checking empty and
// required fields (with the focus moved to the field first), and message dialogs with
// captions of their own. Reasoned states are in reasonedcontrols.h, IdleCallMethod in
// idlecall.h, NotifyEditFormReadOnly in card.h, the insert-by-algorithm mark in
// recordcontroller.h.
//
// Searches walk the components owned by the given one, depth first in ownership order,
// and go into every component that is not itself a candidate. A data-aware control (a
// candidate) is an edit frame, a TDBEdit or a TDBCheckBox bound through its data source to a dataset
// that has the field; names of tables and fields compare exactly.
//
//   auto* notify = ui::SetDBInputControlChangeNotify(&card.Root(), "PERSONS", "Рост",
//       [&](ui::tDBInputControlChangeNotify&, ui::tdbchEventProperties p) { ... }, handlerObject);
//   notify->NotifyOnDataChange = true;
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/saferef.h"
#include "core/wbase.h"
#include "ui/interaction.h"

namespace core {
struct TComEvent;
}

namespace ui {

class TComponent;
class TDataSet;
class TDataSourceComponent;
class TField;
class TForm;
class TLabel;
class TTableBrowser;

// ---- finding controls -------------------------------------------------------------------

// What binds a data-aware control to its field.
struct TFieldDataLink {
  TDataSourceComponent* DataSource = nullptr;
  TDataSet* DataSet = nullptr;
  TField* Field = nullptr;
  bool ReadOnly = false;  // the control does not offer the field for editing
};

struct TDBAwareControlFieldRec {
  std::string TableName;  // "" when the control's dataset names no table
  std::string FieldName;
};
using TDBAwareControlFields = std::vector<TDBAwareControlFieldRec>;
using tComponentsArray = std::vector<TComponent*>;

// True for a control bound to a field of a dataset; link then describes the binding.
bool GetFieldDataLink(const TComponent& control, TFieldDataLink& link);
// True for a visual component (not a data source, dataset, action, menu or context).
bool IsControl(const TComponent* component);

TComponent* FindDBAwareControl(TComponent* component, const std::string& tableName, const std::string& fieldName);
TComponent* FindDBAwareControl(TComponent* component, const std::string& tableName, const std::string& fieldName,
                               TFieldDataLink& link);
TDBAwareControlFields GetDBAwareControlFields(TComponent* component);
std::vector<std::string> GetDataSetControlFields(TComponent* component, const std::string& tableName);
TTableBrowser* FindTableBrowser(TComponent* component, const std::string& tableName);
// Whether a table browser among the components the given one owns (or the component itself)
// shows that dataset: a card whose section lists the records another card was opened on.
bool ShowsDataSetInBrowser(TComponent& component, const TDataSet* dataSet);
// Each name's component (nullptr when absent): deep searches the whole tree, otherwise
// only the components component owns directly.
tComponentsArray FindComponentsByNames(TComponent* component, const std::vector<std::string>& names, bool deep);
void ChangeControlsVisible(const tComponentsArray& components, bool visible);
TLabel* FindLabelForControl(TComponent* component, const TComponent* control);
void SetEnabledLabelIfExist(TComponent* component, const TComponent* control, bool enabled);
// Shows or hides the control of the field (its edit frame when the control sits in
// one) with its label; hiding the focused control moves the focus to the next one.
void SetFieldControlVisible(TComponent* component, const TField& field, bool visible);
void DisableLabelReadOnlyFields(TComponent* component, const TDataSet& dataSet);
// Greys every captioned panel below component that holds a TDBEditFrame at any depth.
void SetCaptionPanelReadOnly(TComponent* component);

// ---- empty and required fields ----------------------------------------------------------
// Each raises core::EError after moving the focus of the open card that shows the field
// to the field's control; nothing in the dataset changes. A message may hold one "%s"
// (the field's display name) and "%%"; any other directive is refused with core::EError
// before anything happens.

void CheckEmptyField(const TDataSet& dataSet, const std::string& fieldName, const std::string& message = {});
void CheckEmptyFields(const TDataSet& dataSet, const std::vector<std::string>& fieldNames);
// Raises message unchanged when every named field is null (focus on the first).
void CheckEmptyAllFields(const TDataSet& dataSet, const std::vector<std::string>& fieldNames,
                         const std::string& message);
// CheckRequiredFields is in recordcontroller.h (it moves the focus the same way).
// Moves the focus of the open card showing dataSet to the field's control; false when
// no open card shows it.
bool FocusFieldControl(const TDataSet& dataSet, const std::string& fieldName);

// ---- watching an input control ------------------------------------------------------------

enum tdbchEventProperty : std::uint8_t { ceValueChanged = 1, ceChangedByControl = 2 };
using tdbchEventProperties = std::uint8_t;  // a set of tdbchEventProperty bits

class tDBInputControlChangeNotify;
using TDBInputChangeHandler = std::function<void(tDBInputControlChangeNotify&, tdbchEventProperties)>;

// Reports when the person (or, with NotifyOnDataChange, the data) changed the value of
// one data-aware control's field. It lives until the control closes or, when given,
// the handler's object does; both are held by safe references, so a handler whose
// object is gone is never called.
//
// Reports happen when the text of the field differs from the remembered one (the text
// when the control was entered), and are made:
// - on leaving an edit ("CKWMMZ487" on the control) with {ceChangedByControl};
// - on a click of a data-aware check box ("CWRY5CV7Q", listened to between entering
//   and leaving it) while its dataset is edited or inserted: the state goes into the
//   field at once, with {ceChangedByControl};
// - on a record choice's Delete key ("AOVBOTQZQ") and ellipsis ("1UVP1Z1RA", only when a
//   value was chosen), with {ceChangedByControl};
// - with NotifyOnDataChange, on a change of the record ("9CEGAEQX3" on the data source)
//   with {} and after a scroll of the dataset ("DLNHWO289") with {ceValueChanged},
//   whether or not the text changed.
// Control-side reports need the field enabled by its record controller, not read-only
// and a control that is not read-only; data-side ones need the card open (modal result
// none). While the handler runs, other changes are not reported; a handler that raises
// passes the exception on and the next change is reported again.
class tDBInputControlChangeNotify : public core::TWBaseClass {
 public:
  tDBInputControlChangeNotify(TComponent& control, TDBInputChangeHandler handler,
                              core::TWBaseClass* handlerObject = nullptr);
  ~tDBInputControlChangeNotify() override;
  const char* ClassName() const override { return "tDBInputControlChangeNotify"; }

  bool NotifyOnDataChange = false;

  TComponent* Control() const { return control_.Get(); }
  // Calls the handler now with properties plus ceValueChanged; the remembered text stays.
  void CallNotify(tdbchEventProperties properties);
  // Writes the remembered text back into the field.
  void RestoreValue();
  // The binding of the control; false when it is gone or unbound.
  bool GetFieldDataLink(TFieldDataLink& link) const;
  TField* GetInputField() const;
  TDataSourceComponent* GetDataSource() const;
  const std::string& RememberedText() const { return text_; }

 private:
  std::string FieldText() const;
  void Remember() { text_ = FieldText(); }
  bool ControlMayReport() const;
  bool DataMayReport() const;
  void DoValueChanged(const std::string& before, tdbchEventProperties properties);
  void Listen(bool on);
  // Stops listening to the record changes, runs step, then listens again (also when
  // step raises).
  template <class F>
  void Quietly(F&& step);

  void OnEnter(core::TComEvent& event);
  void OnExit(core::TComEvent& event);
  void OnBoxEnter(core::TComEvent& event);
  void OnBoxExit(core::TComEvent& event);
  void OnBoxClick(core::TComEvent& event);
  void OnKeyDown(core::TComEvent& event);
  void OnEllipsis(core::TComEvent& event);
  void OnRecordChanged(core::TComEvent& event);
  void OnScroll(core::TComEvent& event);

  core::TSafeRef<TComponent> control_;
  core::TSafeRef<TForm> form_;
  core::TSafeRef<TDataSourceComponent> source_;
  core::TSafeRef<TDataSet> dataSet_;
  core::TSafeRef<core::TWBaseClass> handlerObject_;
  bool hasHandlerObject_ = false;
  TDBInputChangeHandler handler_;
  std::string text_;
  bool busy_ = false;
  bool listening_ = false;
};

// The notifier of the control bound to (tableName, fieldName) below component; raises
// core::EError "Не найдено поле ввода для поля \"%s\" таблицы \"%s\"." when none is.
tDBInputControlChangeNotify* SetDBInputControlChangeNotify(TComponent* component, const std::string& tableName,
                                                           const std::string& fieldName, TDBInputChangeHandler handler,
                                                           core::TWBaseClass* handlerObject = nullptr);

// ---- message dialogs ----------------------------------------------------------------------

// The standard message dialog of the buttons, each showing its caption from captions:
// buttons are taken in the dialog's order (yes, no, OK, cancel, abort, retry, ignore,
// all, no to all, yes to all, help) and captions given in that order, one per button.
// Captions not one per button, or a button that is not a dialog button, raise
// core::EError before anything is shown. The message is shown as it is. Answers the
// button pressed.
int MessageDlgExt(const std::string& message, TMsgDlgType dialogType, const std::vector<int>& buttons,
                  const std::vector<std::string>& captions);
// A long text with one button "Принять" that closes it (modal result cancel).
void ShowLongMessage(const std::string& caption, const std::string& text);

// Refuses (core::EError) a message with a format directive other than at most one "%s"
// ("%%" is a percent sign).
void CheckSingleStringFormat(const std::string& message);

}  // namespace ui
