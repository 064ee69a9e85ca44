/*
 * Turns the JSON text of stored frames and data modules into component trees and joins frames to
 * existing trees. The text is fetched from the resource store, read with a required root class,
 * and refused if a component name repeats. LoadFrameInto finishes its name checks before it moves
 * the first component, so a frame refused by them leaves the target tree unchanged. Resource and
 * component errors are passed on as EFormError.
 */
#include "ui/frameresource.h"

#include <nlohmann/json.hpp>
#include <set>

#include "core/format.h"
#include "dataschema/component_json.h"
#include "dataschema/resourcestore.h"

namespace ui {

namespace {

// The set is both input and result: callers seed it with names already taken, and the names met
// are added. Only descendants are checked, so the caller must deal with the component's own name.
// Unnamed components may repeat.
void CheckNames(const TComponent& component, std::set<std::string>& names, const std::string& id) {
  for (TComponent* child : component.Children()) {
    if (!child->Name().empty() && !names.insert(child->Name()).second)
      throw EFormError(core::Format("Ресурс \"%s\": имя компонента \"%s\" повторяется", {id, child->Name()}));
    CheckNames(*child, names, id);
  }
}

std::string ComponentText(std::string_view text, const std::string& id) {
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions switched off, a syntax error shows up as a discarded value.
  if (doc.is_discarded() || !doc.is_object())
    throw EFormError(core::Format("Ресурс \"%s\": текст не является объектом JSON", {id}));
  const auto component = doc.find("component");
  if (component == doc.end() || !component->is_object())
    throw EFormError(core::Format("Ресурс \"%s\": нет описания компонента", {id}));
  // Only the inner object goes on to the reader: {"component": {"a": 1}, "b": 2} becomes {"a":1}.
  return component->dump();
}

template <class T>
std::unique_ptr<T> ReadStored(dataschema::TResourceKind kind, const std::string& id) {
  std::string_view text;
  try {
    text = dataschema::LoadResource(kind, id);
  } catch (const dataschema::EResourceError& e) {
    throw EFormError(e.what());
  }
  std::unique_ptr<TComponent> root = BuildComponentResource(text, id, T::StaticClass());
  // The static cast relies on T::StaticClass() having been passed as the required root class
  // above.
  return std::unique_ptr<T>(static_cast<T*>(root.release()));
}

}  // namespace

std::unique_ptr<TComponent> BuildComponentResource(std::string_view text, const std::string& id,
                                                   const dataschema::TComponentClass& rootClass) {
  dataschema::TComponentReadOptions options;
  options.RootClass = &rootClass;
  options.MaxDepth = kMaxFrameDepth;
  std::unique_ptr<dataschema::TPersistentComponent> read;
  try {
    read = dataschema::DeserializeFromJson(ComponentText(text, id), options);
  } catch (const dataschema::EComponentError& e) {
    throw EFormError(core::Format("Ресурс \"%s\": %s", {id, std::string(e.what())}));
  }
  // Every registered class that can be a root derives from TComponent; a foreign one is
  // refused rather than cast.
  auto* root = dynamic_cast<TComponent*>(read.get());
  if (!root) throw EFormError(core::Format("Ресурс \"%s\": корень не является компонентом формы", {id}));
  // Released only after the cast has succeeded, so that a refused root is still freed by read.
  read.release();
  std::unique_ptr<TComponent> tree(root);
  std::set<std::string> names;
  if (!tree->Name().empty()) names.insert(tree->Name());
  CheckNames(*tree, names, id);
  return tree;
}

std::unique_ptr<TFrame> ReadFrameResource(const std::string& id) {
  return ReadStored<TFrame>(dataschema::TResourceKind::Frame, id);
}

std::unique_ptr<TDataModule> ReadDataModuleResource(const std::string& id) {
  return ReadStored<TDataModule>(dataschema::TResourceKind::DataModule, id);
}

void LoadFrameInto(const std::string& id, TComponent& parent) {
  std::unique_ptr<TFrame> frame = ReadFrameResource(id);
  // The frame's names may not come again in the tree it joins.
  TComponent* root = &parent;
  while (root->Parent()) root = root->Parent();
  // The frame's own name is left out, because only its children move and the emptied frame is then
  // destroyed.
  std::set<std::string> names;
  for (TComponent* child : frame->Children()) {
    if (!child->Name().empty()) names.insert(child->Name());
    CheckNames(*child, names, id);
  }
  // CheckNames looks at descendants only, so the name of the root itself is compared here.
  if (!root->Name().empty() && names.count(root->Name()))
    throw EFormError(core::Format("Ресурс \"%s\": имя компонента \"%s\" повторяется", {id, root->Name()}));
  // The set already holds the frame's names, so a frame with "Edit1" is refused if the tree has an
  // "Edit1" anywhere, even far from parent.
  CheckNames(*root, names, id);
  while (frame->ComponentCount() > 0) parent.InsertComponent(frame->ExtractComponent(frame->Components(0)));
}

std::string UiText(std::string_view key) {
  try {
    return dataschema::ResourceString("ui", key);
  } catch (const dataschema::EResourceError& e) {
    throw EFormError(e.what());
  }
}

}  // namespace ui
