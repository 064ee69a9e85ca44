/*
 * Hangs contexts on an object and finds them again by id. They are owned by a list kept as an
 * attribute of the object and made on the first attach. Finding or freeing on an object without a
 * list does nothing.
 */
#include "ui/objectcontext.h"

#include <algorithm>

namespace ui {

const char* const kContextListAttr = "KC4VXNZ2T";

class TContextList : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TContextList"; }
  TContext& Add(core::TWBaseClass& owner, std::unique_ptr<TContext> context) {
    context->target_ = &owner;
    contexts_.push_back(std::move(context));
    return *contexts_.back();
  }
  TContext* Find(const std::vector<std::string>& ids) const {
    // Searched from the newest, so a later context hides an earlier one with the same id until it
    // is freed.
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it)
      if (std::find(ids.begin(), ids.end(), (*it)->Id()) != ids.end()) return it->get();
    return nullptr;
  }
  void Free(TContext* context) {
    // Taken out of the list first: a context's destroy handlers may look the list up.
    auto it = std::find_if(contexts_.begin(), contexts_.end(), [context](const auto& c) { return c.get() == context; });
    if (it == contexts_.end()) return;
    // Held locally so that the context dies at the end of the function, after the erase; a pointer
    // not in the list was ignored above.
    std::unique_ptr<TContext> gone = std::move(*it);
    contexts_.erase(it);
  }
  ~TContextList() override {
    // Comes first, while the contexts still exist; they are then freed from newest to oldest.
    NotifyDestroying();
    while (!contexts_.empty()) Free(contexts_.back().get());
  }

 private:
  std::vector<std::unique_ptr<TContext>> contexts_;
};

namespace {
TContextList* ListOf(core::TWBaseClass& owner) {
  return dynamic_cast<TContextList*>(owner.get_AttrObject(kContextListAttr));
}
}  // namespace

TContext& AttachContext(core::TWBaseClass& owner, std::unique_ptr<TContext> context) {
  TContextList* list = ListOf(owner);
  if (!list) {
    list = new TContextList();
    owner.set_Attr(kContextListAttr, list, true);
  }
  return list->Add(owner, std::move(context));
}

TContext* FindContext(core::TWBaseClass& owner, const std::vector<std::string>& ids) {
  TContextList* list = ListOf(owner);
  return list ? list->Find(ids) : nullptr;
}

void FreeContext(core::TWBaseClass& owner, TContext* context) {
  if (TContextList* list = ListOf(owner)) list->Free(context);
}

}  // namespace ui
