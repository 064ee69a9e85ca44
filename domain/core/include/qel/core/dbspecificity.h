// Database editions: behaviour that belongs to one kind of database (one police service),
// chosen by the schema additions the database uses (dataschema/schemaaddition.h). Edition
// classes register once; when a connection makes its database feature "6I20RFMOV" (the
// application event "RGAQGC66"), each class whose test holds for the connection gets one
// instance, stored on the feature under the class's attribute name, which installs the
// edition's handlers; the feature frees it with the connection. A later "6I20RFMOV" event
// of the same feature keeps a live instance, and frees one whose test no longer holds.
//
//   qel::RegisterDBSpecificityHandler(kMyEdition);   // at the library's start-up
//   qel::InstallDBSpecificitySupport(true);
//   ...
//   if (auto* edition = qel::FindDBSpecificityHandler(connection, kMyEdition)) ...
//
// The handlers an edition installs are application-wide; each answers only for the
// connections whose feature holds an instance of its edition (FindDBSpecificityHandler).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/wbase.h"

namespace ui {
class TDBFeature;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The feature code of the editions; the connection's list names it before "DWDLZQQHQ".
inline constexpr const char* kFeatureDBSpecificity = "6I20RFMOV";
// The schema additions the two editions test.
inline constexpr const char* kSchemaAdditionCriminalPolice = "{1E0CF16E-9C67-4029-B723-2257E2FF955A}";
inline constexpr const char* kSchemaAdditionPublicSecurityPolice = "{3C6A9A76-2F54-4117-B6EE-5D75631E1864}";

class TDBSpecificityHandler;

// An edition class: where its instance is kept, when it applies, how it is made.
struct TDBSpecificityHandlerClass {
  std::string AttrName;
  std::function<bool(ui::TDravoConnection&)> AppliesTo;
  std::function<std::unique_ptr<TDBSpecificityHandler>(ui::TDBFeature&)> Create;
};

// An edition instance. Install(true) runs once the instance is stored on its feature;
// a derived class calls Install(false) in its own destructor (the base's cannot reach it).
// The instance is freed while its feature is being destroyed, so Install(false) must not
// call the feature: it takes the connection, kept from construction, instead.
class TDBSpecificityHandler : public core::TWBaseClass {
 public:
  explicit TDBSpecificityHandler(ui::TDBFeature& feature);
  const char* ClassName() const override { return "TDBSpecificityHandler"; }
  ui::TDBFeature& Feature() const { return feature_; }
  ui::TDravoConnection& Connection() const { return connection_; }
  virtual void Install(bool on) = 0;

 private:
  ui::TDBFeature& feature_;
  ui::TDravoConnection& connection_;
};

// Appends the class unless a class of the same attribute name is there (registration order
// is the order the classes are asked in). The classes stay registered until the process
// ends (the library registers its two once); Clear empties the list.
void RegisterDBSpecificityHandler(const TDBSpecificityHandlerClass& handlerClass);
std::vector<TDBSpecificityHandlerClass> DBSpecificityHandlerClasses();
void ClearDBSpecificityHandlerClasses();

// The "RGAQGC66" handler that makes and frees the instances.
void InstallDBSpecificitySupport(bool install);

// The instance stored on the feature under the class's name; nullptr when there is none.
// Another object under that name fails the core framework's contract.
TDBSpecificityHandler* TryGetDBSpecificityHandler(ui::TDBFeature& feature, const TDBSpecificityHandlerClass& handlerClass);
// The stored instance, made (and installed) when there is none.
TDBSpecificityHandler& GetDBSpecificityHandler(ui::TDBFeature& feature, const TDBSpecificityHandlerClass& handlerClass);
// The instance of the class on the connection's "6I20RFMOV" feature; nullptr when none.
TDBSpecificityHandler* FindDBSpecificityHandler(const ui::TDravoConnection& connection,
                                                const TDBSpecificityHandlerClass& handlerClass);

// Whether the connection's dictionary uses the addition (GUIDs without regard to case).
bool ConnectionUsesSchemaAddition(const ui::TDravoConnection& connection, const std::string& guid);
// The database is a criminal police's: its dictionary uses the criminal-police addition.
bool IsDBOfCriminalPolice(const ui::TDravoConnection& connection);

}  // namespace qel
