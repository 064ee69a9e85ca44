// Forms of named components: a form (or a frame loaded into one) is a tree of
// components, each with a unique name and the layout properties the program computes
// (Top, Height, Width, Align, Visible). Code finds a component by name and kind
// (FindComponentAs); the interaction port hands the whole form to its answerer.
//
// Frames are kept by GUID: RegisterFrameResource installs a builder, LoadFrameResource
// runs it, or builds the frame of that id in the resource store. A control loader names
// the resource it loads; a resource nobody registered or stored loads nothing (the
// loader stays empty).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/wbase.h"
#include "dataschema/component.h"
#include "ui/field.h"

namespace ui {

class TDataSet;
class TForm;

enum TAlign : std::uint8_t { alNone = 0, alTop = 1, alBottom = 2, alLeft = 3, alRight = 4, alClient = 5 };

// A form resource that does not exist or has no component of that name and kind.
class EFormError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EFormError"; }
};

// A named component of a form or frame. Components are classes of the persistent
// component model, so frames and data modules are read from their JSON by class name;
// the published properties are the layout ones below (margins are the room kept around
// an aligned component).
class TComponent : public dataschema::TPersistentComponent {
 public:
  explicit TComponent(std::string name = {}) { SetName(std::move(name)); }
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  TComponent* Parent() const { return dynamic_cast<TComponent*>(Owner()); }
  int Top = 0;
  int Left = 0;
  int Height = 0;
  int Width = 0;
  TAlign Align = alNone;
  bool Visible = true;
  bool Enabled = true;
  bool AutoSize = false;
  int TabOrder = 0;
  int MarginLeft = 0;
  int MarginTop = 0;
  int MarginRight = 0;
  int MarginBottom = 0;

  // Takes the child; answers it.
  template <class C>
  C* Add(std::unique_ptr<C> child) {
    C* raw = child.get();
    InsertComponent(std::move(child));
    return raw;
  }
  // The owned components that are TComponents, in order.
  std::vector<TComponent*> Children() const;
  // Depth first, this component included; nullptr when absent.
  TComponent* FindComponent(const std::string& name);
  // Places the aligned children inside this component's Width x Height: top and bottom
  // ones take full-width bands from the edges (in the order of their Top, ties in child
  // order), left and right ones full-height bands of what is left, a client one the rest;
  // margins are kept around each. A hidden child takes no room. Children without alignment
  // keep their place. An AutoSize component first takes the height of its visible top and
  // bottom bands.
  void Realign();
};

class TPanel : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  bool Bevel = true;
};

// A frame placed in a form (its children are the frame's components); also the root of a
// frame resource.
class TFrame : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
};

// Holds a dataset for the edit frames bound to it by name. A memory dataset is made by
// the maker installed with SetMemoryDataSetMaker from its field list; Active opens it.
// How a form's dataset offers a field.
struct TFormFieldUse {
  std::string Domain;
  std::string DomainCaption;
  bool CanInput = false;
  bool CanEdit = false;
  bool InDetails = false;
};

class TDataSetComponent : public TComponent {
 public:
  using TComponent::TComponent;
  ~TDataSetComponent() override;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  TFieldInfoList Fields;
  std::vector<TFormFieldUse> FieldUses;  // one per field
  TDataSet* DataSet() const { return dataSet_.get(); }
  void SetDataSet(std::unique_ptr<TDataSet> dataSet);

 private:
  std::unique_ptr<TDataSet> dataSet_;
};

// Sent on a data source when it gets another dataset (no payload).
extern const char* const evDataSourceDataSetChange;  // "HDJW9DSHM"

class TDataSourceComponent : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string DataSetName;  // a TDataSetComponent of the same form
  // A dataset the form does not hold (a card's); when set it is the source's dataset.
  TDataSet* LinkedDataSet = nullptr;
  // The linked dataset, else that of the TDataSetComponent DataSetName of the same tree.
  TDataSet* DataSet() const;
  // Links another dataset and, when it differs, sends "HDJW9DSHM" on the source.
  void SetLinkedDataSet(TDataSet* dataSet);
};

// The data source of that name in the tree component lies in; nullptr when none.
TDataSourceComponent* FindDataSource(const TComponent& component, const std::string& name);

enum TCaptionLayout : std::uint8_t { clTop = 0, clLeftCenter = 1 };

// An edit of one field of a data source, with its caption.
class TEditFrame : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Caption;
  TCaptionLayout CaptionLayout = clTop;
  std::string DataSourceName;
  std::string FieldName;
};

// Loads the components of another resource into itself when active.
class TControlLoader : public TComponent {
 public:
  using TComponent::TComponent;
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }
  std::string Resource;
  bool Active = false;
  bool IntoSelf = true;  // false: the components go to the loader's parent
  // Runs the resource's builder; false when nothing is registered.
  bool Load();
};

// A form: caption, components, the modal result and a close event.
class TForm : public core::TWBaseClass {
 public:
  explicit TForm(std::string name = "Form");
  ~TForm() override;
  const char* ClassName() const override { return "TForm"; }

  std::string Caption;
  TComponent& Root() { return root_; }
  TComponent* FindComponent(const std::string& name) { return root_.FindComponent(name); }
  template <class C>
  C* FindComponentAs(const std::string& name) {
    return dynamic_cast<C*>(FindComponent(name));
  }
  // The dataset an edit frame edits (through its data source); nullptr when unbound.
  TDataSet* DataSetOf(const TEditFrame& edit);
  // Every edit frame, in tree order.
  std::vector<TEditFrame*> EditFrames();

  int ModalResult = 0;  // mrNone until closed
  // Run by Close with the modal result.
  std::function<void(TForm&)> OnClose;
  // The data source's dataset (its linked one, else its TDataSetComponent's).
  TDataSet* DataSetOfSource(const std::string& dataSourceName);
  // Shows the form through the interaction port; answers its modal result after OnClose.
  // A form closed while shown (Close from a key or a button) keeps that result.
  int ShowModal();
  void Close(int modalResult);

  // A sizeable form takes the size the person drags it to; a fixed one keeps its design.
  bool Sizeable = false;
  // Answers whether the form took the size: a sizeable form gives its root that width and
  // height and lays the aligned components of the whole tree out again.
  bool Resize(int width, int height);
  // A key pressed while the form has the focus: "WMKEYDOWN" goes out on the form
  // (payload TFormKeyDownEvent); answers whether a handler took the key.
  bool KeyDown(int key, int shift = 0);

 private:
  TComponent root_;
};

extern const char* const evFormKeyDown;  // "WMKEYDOWN" (on the form; TFormKeyDownEvent)
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;

struct TFormKeyDownEvent {
  TForm* Form = nullptr;
  int Key = 0;
  int Shift = 0;  // modifier keys; 0 none
  bool Handled = false;
};

// Every component class of this header and of ui/components.h, for the class registry.
void RegisterFormComponentClasses();
void UnregisterFormComponentClasses();

// Builds a resource's components under the given parent.
using TFrameBuilder = std::function<void(TComponent& parent)>;
void RegisterFrameResource(const std::string& guid, TFrameBuilder builder);
void UnRegisterFrameResource(const std::string& guid);
void UnRegisterAllFrameResources();
bool HasFrameResource(const std::string& guid);
// Builds the resource into parent: its registered builder, else the frame of that id in
// the resource store (ui/frameresource.h); false when neither exists.
bool LoadFrameResource(const std::string& guid, TComponent& parent);

// Makes the memory datasets of forms from their field list.
using TMemoryDataSetMaker = std::function<std::unique_ptr<TDataSet>(const TFieldInfoList& fields)>;
TMemoryDataSetMaker SetMemoryDataSetMaker(TMemoryDataSetMaker maker);
// A dataset for fields; raises EFormError when no maker is installed.
std::unique_ptr<TDataSet> MakeMemoryDataSet(const TFieldInfoList& fields);

}  // namespace ui
