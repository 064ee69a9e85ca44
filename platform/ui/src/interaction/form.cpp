/*
 * Builds and searches component trees, runs modal forms, and keeps a process-wide registry of
 * frame builders and of the maker for in-memory data sets. A form finds an edit's data by name in
 * two steps, from the edit to its data source and from there to the data set holder. The registry
 * functions share one mutex.
 */
#include "ui/form.h"

#include <map>
#include <mutex>

#include "ui/dataset.h"
#include "ui/interaction.h"

namespace ui {

namespace {

struct FrameRegistry {
  std::mutex mutex;
  std::map<std::string, TFrameBuilder> builders;
  TMemoryDataSetMaker maker;
};

FrameRegistry& Frames() {
  static auto* registry = new FrameRegistry;
  return *registry;
}

void CollectEdits(TComponent& component, std::vector<TEditFrame*>& out) {
  // Parents come before their children, so the frames are listed in tree order.
  if (auto* edit = dynamic_cast<TEditFrame*>(&component)) out.push_back(edit);
  for (const auto& child : component.Children()) CollectEdits(*child, out);
}

}  // namespace

void TComponent::AddChild(std::unique_ptr<TComponent> child) {
  core::Contract(child != nullptr, "TComponent::Add: нет компонента");
  // The child points back without owning; ownership runs only from parent to child.
  child->parent_ = this;
  children_.push_back(std::move(child));
}

TComponent* TComponent::FindComponent(const std::string& name) {
  if (name_ == name) return this;
  // The search is depth-first, so among components of the same name the first in tree order is
  // found.
  for (const auto& child : children_)
    if (TComponent* found = child->FindComponent(name)) return found;
  return nullptr;
}

TDataSetComponent::~TDataSetComponent() = default;

void TDataSetComponent::SetDataSet(std::unique_ptr<TDataSet> dataSet) { dataSet_ = std::move(dataSet); }

// The frame is built into the loader itself if IntoSelf is set or there is no parent, otherwise
// next to it in the parent.
bool TControlLoader::Load() { return LoadFrameResource(Resource, IntoSelf || !Parent() ? *this : *Parent()); }

TForm::TForm(std::string name) : root_(std::move(name)) {}

// Announced from the destructor body, while the component tree still exists.
TForm::~TForm() { NotifyDestroying(); }

TDataSet* TForm::DataSetOf(const TEditFrame& edit) {
  auto* source = FindComponentAs<TDataSourceComponent>(edit.DataSourceName);
  if (!source) return nullptr;
  auto* holder = FindComponentAs<TDataSetComponent>(source->DataSetName);
  return holder ? holder->DataSet() : nullptr;
}

std::vector<TEditFrame*> TForm::EditFrames() {
  std::vector<TEditFrame*> out;
  CollectEdits(root_, out);
  return out;
}

int TForm::ShowModal() {
  ModalResult = mrNone;
  Close(InteractionPort().ShowModal(*this));
  // Close has stored the port's answer and run OnClose, which may have changed ModalResult, so the
  // field is returned and not the port's answer.
  return ModalResult;
}

void TForm::Close(int modalResult) {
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
    if (it == r.builders.end()) return false;
    // The builder runs on a copy with the mutex released, because it may load nested frames
    // through this same function and std::mutex cannot be locked twice by one thread.
    builder = it->second;
  }
  builder(parent);
  return true;
}

TMemoryDataSetMaker SetMemoryDataSetMaker(TMemoryDataSetMaker maker) {
  FrameRegistry& r = Frames();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The previous maker is handed back so that it can be restored. After an empty one is set,
  // MakeMemoryDataSet throws.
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
  if (!maker) throw EFormError("Не задан способ создания набора данных в памяти");
  return maker(fields);
}

}  // namespace ui
