/*
 * Dispatches calls to registered functions and manages the pool of service instances behind a
 * definition. Acquire reuses an idle instance or constructs one, and Release makes it idle again,
 * so an instance serves one request at a time. The live count covers idle and lent instances alike
 * and decides when the hooks for the first and the last instance run.
 */
#include "middleware/service.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "core/log.h"
#include "middleware/exceptions.h"

namespace mw {

core::Variant TkbmMWService::ProcessRequest(TkbmMWRequestContext& context, const std::string& function,
                                            const core::VariantArray& args) {
  // Names are stored and looked up in upper case, so "echo" and "ECHO" reach the same function.
  auto it = functions_.find(core::UpperCaseLatin(function));
  if (it == functions_.end()) return PerformUnknownFunction(context, function, args);
  return it->second(context, args);
}

void TkbmMWService::RegisterFunction(const std::string& name, TFunction function) {
  core::Contract(!name.empty() && function != nullptr);
  // Registering a name again replaces the earlier function.
  functions_[core::UpperCaseLatin(name)] = std::move(function);
}

core::Variant TkbmMWService::PerformUnknownFunction(TkbmMWRequestContext&, const std::string& function,
                                                    const core::VariantArray&) {
  throw EkbmMWException(kMWErrUnknownFunction,
                        core::Format("Функция \"%s\" не поддерживается сервисом \"%s\" версии \"%s\".",
                                     {function, GetPrefServiceName(), GetVersion()}));
}

TkbmMWServiceDefinition::~TkbmMWServiceDefinition() { DestroyInstances(); }

std::unique_ptr<TkbmMWService> TkbmMWServiceDefinition::Acquire() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<TkbmMWService> service = std::move(idle_.back());
      idle_.pop_back();
      return service;
    }
  }
  // Construction runs outside the lock, so a slow one does not hold up other callers; two callers
  // that find no idle instance each build their own.
  std::unique_ptr<TkbmMWService> service = CreateService();
  core::Contract(service != nullptr, "Определение сервиса не создало экземпляр");
  service->ConstructService();
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    ++live_;
    // The flag is claimed under the lock, so of several instances built at once just one runs
    // ConstructFirstService.
    first = !firstConstructed_;
    firstConstructed_ = true;
  }
  if (first) {
    try {
      service->ConstructFirstService();
    } catch (...) {
      std::lock_guard lock(mutex_);
      // Giving the claim back lets the next new instance try the first-time set-up again.
      firstConstructed_ = false;
      --live_;
      service->DestroyService();
      throw;
    }
  }
  return service;
}

void TkbmMWServiceDefinition::Release(std::unique_ptr<TkbmMWService> service) {
  if (!service) return;
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(service));
}

// The caller holds mutex_. With two idle instances and none lent, live_ goes 2, 1, 0, and only the
// second one runs DestroyLastService, before its own DestroyService. Clearing the flag makes a
// later instance count as the first again.
void TkbmMWServiceDefinition::DestroyLocked(std::unique_ptr<TkbmMWService> service) {
  --live_;
  if (live_ == 0 && firstConstructed_) {
    firstConstructed_ = false;
    service->DestroyLastService();
  }
  service->DestroyService();
}

void TkbmMWServiceDefinition::DestroyInstances() {
  std::lock_guard lock(mutex_);
  while (!idle_.empty()) {
    std::unique_ptr<TkbmMWService> service = std::move(idle_.back());
    idle_.pop_back();
    try {
      DestroyLocked(std::move(service));
    } catch (const std::exception& e) {
      core::LogException(e);  // a failing tear-down must not keep the others alive
    }
  }
}

std::size_t TkbmMWServiceDefinition::InstanceCount() const {
  std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace mw
