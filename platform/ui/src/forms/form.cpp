/*
 * Carries the component tree behind forms: it lays components out by alignment, declares the
 * properties of their classes, resolves data sources to datasets by name, and shows and closes
 * forms. A form keeps its components under one root, and searches by name run down from the top of
 * a tree. Frame content comes from builders registered in a process-wide table or, failing that,
 * from stored resources. That table and the maker of memory datasets share one mutex, which is
 * released before a builder or the maker is called.
 */
#include "ui/form.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "core/events.h"
#include "dataschema/resourcestore.h"
#include "ui/dataset.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"

namespace ui {

namespace {

struct FrameRegistry {
  std::mutex mutex;
  std::map<std::string, TFrameBuilder> builders;
  TMemoryDataSetMaker maker;
};

FrameRegistry& Frames() {
  // Created on first use and not deleted, so that code running in static destructors at exit can
  // still reach it.
  static auto* registry = new FrameRegistry;
  return *registry;
}

void CollectEdits(TComponent& component, std::vector<TEditFrame*>& out) {
  // A parent goes into the list before its children, so the edits come out in depth-first tree
  // order.
  if (auto* edit = dynamic_cast<TEditFrame*>(&component)) out.push_back(edit);
  for (TComponent* child : component.Children()) CollectEdits(*child, out);
}

}  // namespace

std::vector<TComponent*> TComponent::Children() const {
  std::vector<TComponent*> out;
  for (std::size_t i = 0; i < ComponentCount(); ++i)
    if (auto* child = dynamic_cast<TComponent*>(Components(i))) out.push_back(child);
  return out;
}

TComponent* TComponent::FindComponent(const std::string& name) {
  // The search is depth-first and starts with this component; the first match wins. An empty name
  // would match an unnamed component, which is why FindDataSource and
  // TDataSourceComponent::DataSet turn it away beforehand.
  if (Name() == name) return this;
  for (TComponent* child : Children())
    if (TComponent* found = child->FindComponent(name)) return found;
  return nullptr;
}

// Each placed band cuts its outer size off the free rectangle left, top, right, bottom, and the
// next one gets what remains. In a 200 x 100 container, a top band 20 high with top and bottom
// margins of 2 takes 24 and sits at y = 2. A bottom band 10 high without margins goes to y = 90. A
// left band 50 wide without margins then gets 50 x 66 at y = 24, and the client gets 150 x 66 at x
// = 50.
void TComponent::Realign() {
  int left = 0, top = 0, right = Width, bottom = Height;
  auto place = [](TComponent& c, int x, int y, int w, int h) {
    c.Left = x + c.MarginLeft;
    c.Top = y + c.MarginTop;
    // Margins wider than the slot give size 0, not a negative one.
    c.Width = std::max(0, w - c.MarginLeft - c.MarginRight);
    c.Height = std::max(0, h - c.MarginTop - c.MarginBottom);
  };
  std::vector<TComponent*> children = Children();
  // Top and bottom bands stack by their design position (Top), ties in creation order, so
  // that code can reorder them by giving new Tops.
  std::stable_sort(children.begin(), children.end(),
                   [](const TComponent* a, const TComponent* b) { return a->Top < b->Top; });
  if (AutoSize) {
    // An autosized container is as high as its top and bottom bands.
    int bands = 0;
    for (const TComponent* c : children)
      if (c->Visible && (c->Align == alTop || c->Align == alBottom)) bands += c->Height + c->MarginTop + c->MarginBottom;
    // The bands use up this height completely, so left, right and client children of an autosized
    // container end up with height 0.
    Height = bands;
    bottom = Height;
  }
  // The order of the bands: top and bottom first, then left and right, the client last.
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TComponent* c : children) {
      if (!c->Visible || c->Align != pass) continue;
      // The margins added here are taken off again in place, so a band keeps its own height, or
      // width for left and right, however often the layout runs.
      const int outerH = c->Height + c->MarginTop + c->MarginBottom;
      const int outerW = c->Width + c->MarginLeft + c->MarginRight;
      switch (pass) {
        case alTop:
          place(*c, left, top, right - left, outerH);
          top += outerH;
          break;
        case alBottom:
          place(*c, left, bottom - outerH, right - left, outerH);
          bottom -= outerH;
          break;
        case alLeft:
          place(*c, left, top, outerW, bottom - top);
          left += outerW;
          break;
        case alRight:
          place(*c, right - outerW, top, outerW, bottom - top);
          right -= outerW;
          break;
        // The client does not shrink the free rectangle, so several visible clients get the same
        // slot and overlap.
        default: place(*c, left, top, right - left, bottom - top); break;
      }
    }
  }
}

const dataschema::TComponentClass& TComponent::StaticClass() {
  // Built once, on the first call; asking for the parent's StaticClass inside makes sure that the
  // parent's description exists first.
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TComponent", &TPersistentComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TComponent>);
    c.AddInteger("Top", &TComponent::Top, true);
    c.AddInteger("Left", &TComponent::Left, true);
    c.AddInteger("Width", &TComponent::Width, true);
    c.AddInteger("Height", &TComponent::Height, true);
    c.AddBoolean("Visible", &TComponent::Visible);
    c.AddBoolean("Enabled", &TComponent::Enabled);
    c.AddEnum("Align", &TComponent::Align, {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"});
    c.AddBoolean("AutoSize", &TComponent::AutoSize);
    c.AddInteger("TabOrder", &TComponent::TabOrder, true);
    c.AddInteger("MarginLeft", &TComponent::MarginLeft, true);
    c.AddInteger("MarginTop", &TComponent::MarginTop, true);
    c.AddInteger("MarginRight", &TComponent::MarginRight, true);
    c.AddInteger("MarginBottom", &TComponent::MarginBottom, true);
    return c;
  }();
  return cls;
}

const dataschema::TComponentClass& TPanel::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TPanel", &TComponent::StaticClass(), &dataschema::TComponentClass::Make<TPanel>);
    c.AddBoolean("Bevel", &TPanel::Bevel);
    return c;
  }();
  return cls;
}

const dataschema::TComponentClass& TFrame::StaticClass() {
  static const dataschema::TComponentClass cls("TFrame", &TComponent::StaticClass(),
                                               &dataschema::TComponentClass::Make<TFrame>);
  return cls;
}

const dataschema::TComponentClass& TDataSetComponent::StaticClass() {
  static const dataschema::TComponentClass cls("TDataSetComponent", &TComponent::StaticClass(),
                                               &dataschema::TComponentClass::Make<TDataSetComponent>);
  return cls;
}

const dataschema::TComponentClass& TDataSourceComponent::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TDataSourceComponent", &TComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TDataSourceComponent>);
    // The property holds the dataset component's name; DataSet() resolves it when asked, so the
    // order in which components are read does not matter.
    c.AddString("DataSet", &TDataSourceComponent::DataSetName, dataschema::TPropertyKind::ComponentRef);
    return c;
  }();
  return cls;
}

const dataschema::TComponentClass& TEditFrame::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TEditFrame", &TComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TEditFrame>);
    c.AddString("Caption", &TEditFrame::Caption);
    c.AddEnum("CaptionLayout", &TEditFrame::CaptionLayout, {"clTop", "clLeftCenter"});
    c.AddString("DataSource", &TEditFrame::DataSourceName, dataschema::TPropertyKind::ComponentRef);
    c.AddString("FieldName", &TEditFrame::FieldName);
    return c;
  }();
  return cls;
}

const dataschema::TComponentClass& TControlLoader::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    dataschema::TComponentClass c("TControlLoader", &TComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<TControlLoader>);
    c.AddString("Resource", &TControlLoader::Resource);
    c.AddBoolean("Active", &TControlLoader::Active);
    c.AddBoolean("IntoSelf", &TControlLoader::IntoSelf);
    return c;
  }();
  return cls;
}

TDataSetComponent::~TDataSetComponent() = default;

void TDataSetComponent::SetDataSet(std::unique_ptr<TDataSet> dataSet) { dataSet_ = std::move(dataSet); }

// The content lands beside the loader, in its parent, unless IntoSelf is set or there is no parent
// to take it.
bool TControlLoader::Load() { return LoadFrameResource(Resource, IntoSelf || !Parent() ? *this : *Parent()); }

TForm::TForm(std::string name) : root_(std::move(name)) {}

// Sent from the destructor's body, while root_ and its components still exist for the handlers.
TForm::~TForm() { NotifyDestroying(); }

const char* const evFormKeyDown = "WMKEYDOWN";

namespace {

void RealignTree(TComponent& component) {
  // Parents go first, because a child lays out its own children in the Width and Height its parent
  // has just given it.
  component.Realign();
  for (TComponent* child : component.Children()) RealignTree(*child);
}

}  // namespace

bool TForm::Resize(int width, int height) {
  // A refused size leaves the form as it was; zero is accepted.
  if (!Sizeable || width < 0 || height < 0) return false;
  root_.Width = width;
  root_.Height = height;
  RealignTree(root_);
  return true;
}

bool TForm::KeyDown(int key, int shift) {
  // The key data lives on this stack frame, so handlers may set Handled in it but must not keep
  // the pointer.
  TFormKeyDownEvent down{this, key, shift, false};
  core::SendEvent(this, evFormKeyDown, &down);
  return down.Handled;
}

const char* const evDataSourceDataSetChange = "HDJW9DSHM";

TDataSourceComponent* FindDataSource(const TComponent& component, const std::string& name) {
  if (name.empty()) return nullptr;
  auto* top = const_cast<TComponent*>(&component);
  while (top->Parent()) top = top->Parent();
  // Null also when the name is found but belongs to a component of another class.
  return dynamic_cast<TDataSourceComponent*>(top->FindComponent(name));
}

TDataSet* TDataSourceComponent::DataSet() const {
  // An explicit link outranks the name. Without one the name is searched from the top of the tree
  // at each call, as nothing is cached.
  if (LinkedDataSet) return LinkedDataSet;
  if (DataSetName.empty()) return nullptr;
  const TComponent* top = this;
  while (top->Parent()) top = top->Parent();
  auto* holder = dynamic_cast<TDataSetComponent*>(const_cast<TComponent*>(top)->FindComponent(DataSetName));
  return holder ? holder->DataSet() : nullptr;
}

void TDataSourceComponent::SetLinkedDataSet(TDataSet* dataSet) {
  TDataSet* before = DataSet();
  LinkedDataSet = dataSet;
  // The resolved datasets are compared, not the links: linking the very dataset that the name
  // already leads to sends nothing, and clearing a link falls back to the name. Listeners that
  // call DataSet() during the event get the new one.
  if (DataSet() != before) core::SendEvent(this, evDataSourceDataSetChange);
}

TDataSet* TForm::DataSetOf(const TEditFrame& edit) { return DataSetOfSource(edit.DataSourceName); }

TDataSet* TForm::DataSetOfSource(const std::string& dataSourceName) {
  auto* source = FindComponentAs<TDataSourceComponent>(dataSourceName);
  if (!source) return nullptr;
  if (source->LinkedDataSet) return source->LinkedDataSet;
  auto* holder = FindComponentAs<TDataSetComponent>(source->DataSetName);
  return holder ? holder->DataSet() : nullptr;
}

std::vector<TEditFrame*> TForm::EditFrames() {
  std::vector<TEditFrame*> out;
  CollectEdits(root_, out);
  return out;
}

int TForm::ShowModal() {
  // Cleared first, or the result of an earlier showing would pass for an answer given in this one.
  ModalResult = mrNone;
  const int answered = InteractionPort().ShowModal(*this);
  // Closed while shown (a key, a button): that result stands and the form is closed once.
  if (ModalResult == mrNone) Close(answered);
  // Read back from the form, not from answered, so a result set while the form was shown, or by
  // OnClose, is the one returned.
  return ModalResult;
}

void TForm::Close(int modalResult) {
  // Set before OnClose runs, so that the handler can read it.
  ModalResult = modalResult;
  if (OnClose) OnClose(*this);
}

void RegisterFrameResource(const std::string& guid, TFrameBuilder builder) {
  FrameRegistry& r = Frames();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Registering a guid again replaces its builder.
  r.builders[guid] = std::move(builder);
}

void UnRegisterFrameResource(const std::string& guid) {
  FrameRegistry& r = Frames();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.builders.erase(guid);
}

void UnRegisterAllFrameResources() {
  FrameRegistry& r = Frames();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.builders.clear();
}

// Answers for registered builders only: a frame that LoadFrameResource would read from the store
// gives false here.
bool HasFrameResource(const std::string& guid) {
  FrameRegistry& r = Frames();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.builders.count(guid) > 0;
}

bool LoadFrameResource(const std::string& guid, TComponent& parent) {
  TFrameBuilder builder;
  {
    FrameRegistry& r = Frames();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.builders.find(guid);
    // Copied under the lock and run after its release. A builder may load further frames through
    // this function, which would lock the non-recursive mutex twice, and the copy stays alive if
    // the guid is unregistered meanwhile.
    if (it != r.builders.end()) builder = it->second;
  }
  if (builder) {
    builder(parent);
    return true;
  }
  // False means that neither a builder nor a stored frame exists for the guid; a stored frame that
  // cannot be read or joined throws instead.
  if (!dataschema::HasResource(dataschema::TResourceKind::Frame, guid)) return false;
  LoadFrameInto(guid, parent);
  return true;
}

TMemoryDataSetMaker SetMemoryDataSetMaker(TMemoryDataSetMaker maker) {
  FrameRegistry& r = Frames();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The swap leaves the earlier maker in the parameter, and returning it lets the caller put it
  // back later.
  std::swap(r.maker, maker);
  return maker;
}

std::unique_ptr<TDataSet> MakeMemoryDataSet(const TFieldInfoList& fields) {
  TMemoryDataSetMaker maker;
  {
    FrameRegistry& r = Frames();
    std::lock_guard<std::mutex> lock(r.mutex);
    maker = r.maker;
  }
  // A maker must have been set with SetMemoryDataSetMaker before the first call.
  if (!maker) throw EFormError("Не задан способ создания набора данных в памяти");
  return maker(fields);
}

}  // namespace ui
