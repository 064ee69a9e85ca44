/*
 * Attaches edition handlers to a connection by way of its database-specificity feature. Handler
 * classes are registered in a global list; when such a feature is created, the event handler goes
 * through the list and creates or removes handlers according to AppliesTo. A handler is stored as
 * an attribute of the feature, and the Get, TryGet and Find functions look it up there. Classes
 * have to be registered before the feature is created to be considered in that pass.
 */
#include "qel/core/dbspecificity.h"

#include <mutex>

#include "core/events.h"
#include "core/exceptions.h"
#include "dataschema/schemaaddition.h"
#include "ui/connection.h"

namespace qel {

TDBSpecificityHandler::TDBSpecificityHandler(ui::TDBFeature& feature)
    : feature_(feature), connection_(feature.Connection()) {}

namespace {

// Guards g_editionClasses, the list of registered classes.
std::mutex g_editionClassesMutex;
std::vector<TDBSpecificityHandlerClass> g_editionClasses;

void OnDBFeatureCreated(void*, core::TComEvent& event) {
  auto* feature = event.DataAs<ui::TDBFeature>();
  if (!feature || feature->Code() != kFeatureDBSpecificity) return;
  // Loops over a copy of the list, so the mutex is not held while handlers are created and
  // installed, and their code can register further classes without deadlock.
  for (const TDBSpecificityHandlerClass& handlerClass : DBSpecificityHandlerClasses()) {
    if (handlerClass.AppliesTo(feature->Connection()))
      GetDBSpecificityHandler(*feature, handlerClass);
    else if (TryGetDBSpecificityHandler(*feature, handlerClass))
      feature->DeleteAttr(handlerClass.AttrName);
  }
}

// Gives installation and removal the same handler object.
const core::TEventHandler& DBFeatureCreatedHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnDBFeatureCreated);
  return handler;
}

}  // namespace

// The attribute name identifies a class: a second registration under a known name is ignored and
// the first one stays.
void RegisterDBSpecificityHandler(const TDBSpecificityHandlerClass& handlerClass) {
  std::lock_guard lock(g_editionClassesMutex);
  for (const TDBSpecificityHandlerClass& known : g_editionClasses)
    if (known.AttrName == handlerClass.AttrName) return;
  g_editionClasses.push_back(handlerClass);
}

std::vector<TDBSpecificityHandlerClass> DBSpecificityHandlerClasses() {
  std::lock_guard lock(g_editionClassesMutex);
  return g_editionClasses;
}

void ClearDBSpecificityHandlerClasses() {
  std::lock_guard lock(g_editionClassesMutex);
  g_editionClasses.clear();
}

void InstallDBSpecificitySupport(bool install) {
  if (install)
    core::InstallAppEventHandler(ui::evDBFeatureCreate, DBFeatureCreatedHandler());
  else
    core::RemoveAppEventHandler(ui::evDBFeatureCreate, DBFeatureCreatedHandler());
}

// Returns nullptr when the attribute is empty. An object of another type under that name fails the
// contract instead of passing for a missing handler.
TDBSpecificityHandler* TryGetDBSpecificityHandler(ui::TDBFeature& feature,
                                                  const TDBSpecificityHandlerClass& handlerClass) {
  core::TWBaseClass* stored = feature.get_AttrObject(handlerClass.AttrName);
  if (!stored) return nullptr;
  auto* handler = dynamic_cast<TDBSpecificityHandler*>(stored);
  core::Contract(handler != nullptr, "Атрибут " + handlerClass.AttrName + " свойства БД не является редакцией БД");
  return handler;
}

// Returns the stored handler or creates, stores and installs a new one. The handler is stored
// before Install runs, so a lookup made during installation already finds it.
TDBSpecificityHandler& GetDBSpecificityHandler(ui::TDBFeature& feature, const TDBSpecificityHandlerClass& handlerClass) {
  if (TDBSpecificityHandler* found = TryGetDBSpecificityHandler(feature, handlerClass)) return *found;
  std::unique_ptr<TDBSpecificityHandler> made = handlerClass.Create(feature);
  // Taken before release() empties the pointer; the object itself stays where it is.
  TDBSpecificityHandler& handler = *made;
  feature.set_Attr(handlerClass.AttrName, made.release(), true);
  try {
    handler.Install(true);
  } catch (...) {
    // The handler has already been handed to the feature, so a failed installation is undone
    // through the attribute. Otherwise later calls would find a handler that was never fully
    // installed.
    feature.DeleteAttr(handlerClass.AttrName);
    throw;
  }
  return handler;
}

// Creates nothing: a connection without the feature, or a feature without this handler, gives
// nullptr.
TDBSpecificityHandler* FindDBSpecificityHandler(const ui::TDravoConnection& connection,
                                                const TDBSpecificityHandlerClass& handlerClass) {
  ui::TDBFeature* feature = connection.FindDBFeature(kFeatureDBSpecificity);
  return feature ? TryGetDBSpecificityHandler(*feature, handlerClass) : nullptr;
}

// A connection without a schema description counts as not using the addition.
bool ConnectionUsesSchemaAddition(const ui::TDravoConnection& connection, const std::string& guid) {
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  return schema && dataschema::SchemaUsesAddition(*schema, guid);
}

bool IsDBOfCriminalPolice(const ui::TDravoConnection& connection) {
  return ConnectionUsesSchemaAddition(connection, kSchemaAdditionCriminalPolice);
}

}  // namespace qel
