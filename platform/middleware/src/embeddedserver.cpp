/*
 * Keeps the process-wide list of named server factories and builds a server from the one
 * registered last. One mutex guards the list, and registering a name again moves it to the end.
 */
#include "middleware/embeddedserver.h"

#include <mutex>
#include <utility>
#include <vector>

namespace mw {

namespace {

std::mutex g_mutex;
std::vector<std::pair<std::string, TEmbeddedServerFactory>> g_factories;  // in registration order

}  // namespace

void RegisterEmbeddedServerFactory(const std::string& name, TEmbeddedServerFactory factory) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_factories, [&](const auto& item) { return item.first == name; });
  g_factories.emplace_back(name, std::move(factory));
}

void UnregisterEmbeddedServerFactory(const std::string& name) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_factories, [&](const auto& item) { return item.first == name; });
}

bool HasEmbeddedServerFactory() {
  std::lock_guard lock(g_mutex);
  return !g_factories.empty();
}

std::unique_ptr<IEmbeddedServer> CreateEmbeddedServer(const TEmbeddedServerParams& params) {
  // The factory is copied under the lock but called outside it, so it may use this registry itself
  // without deadlocking on g_mutex. An empty copy covers both an empty list and an empty function.
  TEmbeddedServerFactory factory;
  {
    std::lock_guard lock(g_mutex);
    if (!g_factories.empty()) factory = g_factories.back().second;
  }
  if (!factory)
    throw EkbmMWException(kMWErrNoEmbeddedServer, "Встроенный сервер промежуточного слоя не зарегистрирован");
  return factory(params);
}

}  // namespace mw
