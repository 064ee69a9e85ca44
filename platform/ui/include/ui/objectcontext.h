// Contexts on an owner object: objects that describe how the owner came to be (the desk-menu
// item it was run from, the stored report it shows, the reason given for a request) and that
// later handlers look up by id. The owner keeps its list as an owned attribute, so every
// context goes with the owner; the list is searched from its last entry to its first, and
// the first match wins.
//
//   ui::AttachContext(owner, std::make_unique<ui::TReportStreamContext>("Сводка"));
//   if (auto* c = ui::FindContextAs<ui::TReportStreamContext>(owner, ui::kReportStreamContextId)) ...
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/wbase.h"

namespace ui {

extern const char* const kContextListAttr;  // "KC4VXNZ2T": the owner's attribute holding its contexts

class TContext : public core::TWBaseClass {
 public:
  explicit TContext(std::string id) : id_(std::move(id)) {}
  const char* ClassName() const override { return "TContext"; }
  const std::string& Id() const { return id_; }
  // The owner the context is attached to (null until attached).
  core::TWBaseClass* Target() const { return target_; }

 private:
  friend class TContextList;
  std::string id_;
  core::TWBaseClass* target_ = nullptr;
};

// Attaches the context to the owner, which keeps it; answers the context.
TContext& AttachContext(core::TWBaseClass& owner, std::unique_ptr<TContext> context);
// The last attached context whose id is one of ids; null when none.
TContext* FindContext(core::TWBaseClass& owner, const std::vector<std::string>& ids);
inline TContext* FindContext(core::TWBaseClass& owner, const std::string& id) {
  return FindContext(owner, std::vector<std::string>{id});
}
template <class C>
C* FindContextAs(core::TWBaseClass& owner, const std::string& id) {
  return dynamic_cast<C*>(FindContext(owner, id));
}
// Detaches and frees the context (nothing when the owner does not hold it).
void FreeContext(core::TWBaseClass& owner, TContext* context);

}  // namespace ui
