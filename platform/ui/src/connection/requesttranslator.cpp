#include "ui/requesttranslator.h"

#include <map>
#include <memory>
#include <mutex>

#include "sqlmodel/writer_registry.h"
#include "ui/connection.h"

namespace ui {

namespace {

struct TRequestTranslatorRegistry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<TRequestTranslator>> byDialect;
};

TRequestTranslatorRegistry& TranslatorRegistry() {
  static TRequestTranslatorRegistry* registry = new TRequestTranslatorRegistry;  // lives as long as the process
  return *registry;
}

}  // namespace

TRequestTranslator& GetRequestTranslator(const std::string& dialectName) {
  stmtree::GetConvertor(dialectName);  // raises for a dialect without a writer
  std::lock_guard<std::mutex> lock(TranslatorRegistry().mutex);
  std::unique_ptr<TRequestTranslator>& translator = TranslatorRegistry().byDialect[dialectName];
  if (!translator) translator = std::make_unique<TRequestTranslator>(dialectName);
  return *translator;
}

TRequestTranslator& GetRequestTranslator(TDravoConnection& connection) {
  return GetRequestTranslator(stmtree::GetDriverId(&connection));
}

void UnRegisterAllRequestTranslators() {
  std::map<std::string, std::unique_ptr<TRequestTranslator>> gone;
  {
    std::lock_guard<std::mutex> lock(TranslatorRegistry().mutex);
    gone.swap(TranslatorRegistry().byDialect);
  }
  // Freed outside the lock: their destruction sends events to the handlers hung on them.
}

}  // namespace ui
