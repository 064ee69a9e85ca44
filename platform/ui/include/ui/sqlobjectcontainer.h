// TSqlObjectContainer: a framework object that holds one query tree (owned) so that the
// tree can travel by reference inside the process (a dataset hands its request to the
// server side this way) and carry named attributes about it (core attributes).
// Attributes describe the object held: a holder that replaces the object and caches
// something about it under an attribute clears that attribute.
#pragma once

#include <memory>

#include "core/wbase.h"

namespace stmtree {
class TSqlObject;
}

namespace ui {

extern const char* const kSqlObjectContainerId;  // "5VQ67CX0F"

class TSqlObjectContainer : public core::TWBaseClass {
 public:
  TSqlObjectContainer();
  explicit TSqlObjectContainer(std::unique_ptr<stmtree::TSqlObject> object);
  ~TSqlObjectContainer() override;
  const char* ClassName() const override { return "TSqlObjectContainer"; }

  // The container id, "5VQ67CX0F".
  const char* Id() const { return kSqlObjectContainerId; }
  stmtree::TSqlObject* Object() const { return object_.get(); }
  // Frees the object held and takes the new one (nullptr: holds none).
  void SetObject(std::unique_ptr<stmtree::TSqlObject> object);
  std::unique_ptr<stmtree::TSqlObject> ExtractObject();

 private:
  std::unique_ptr<stmtree::TSqlObject> object_;
};

}  // namespace ui
