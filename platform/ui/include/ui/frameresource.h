// Frames and data modules of the resource store, built into components. A resource's
// JSON holds its "id" and, under "component", the component model's JSON of its root
// (a TFrame for frames, a TDataModule for data modules). Building checks the whole tree
// before anyone sees it: an unknown kind or property, a value of the wrong kind, a
// repeated component name or nesting deeper than kMaxFrameDepth raise EFormError naming
// the resource, and nothing is built.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dataschema/component.h"
#include "ui/components.h"

namespace ui {

inline constexpr int kMaxFrameDepth = 16;

// Builds the resource text (as the store holds it) into a tree whose root is rootClass.
std::unique_ptr<TComponent> BuildComponentResource(std::string_view text, const std::string& id,
                                                   const dataschema::TComponentClass& rootClass);
// The stored frame / data module of that id; EFormError when the store has none.
std::unique_ptr<TFrame> ReadFrameResource(const std::string& id);
std::unique_ptr<TDataModule> ReadDataModuleResource(const std::string& id);
// Moves the stored frame's components under parent (all or, on an error, none).
void LoadFrameInto(const std::string& id, TComponent& parent);

// A text of the framework's own strings resource ("ui").
std::string UiText(std::string_view key);

}  // namespace ui
