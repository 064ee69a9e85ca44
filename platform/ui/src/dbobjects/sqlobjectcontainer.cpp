/*
 * Holds a single SQL object with exclusive ownership: SetObject destroys whatever was held before,
 * and ExtractObject hands the object to the caller and leaves the container empty.
 */
#include "ui/sqlobjectcontainer.h"

#include "sqlmodel/sqlobject.h"

namespace ui {

const char* const kSqlObjectContainerId = "5VQ67CX0F";

TSqlObjectContainer::TSqlObjectContainer() = default;
TSqlObjectContainer::TSqlObjectContainer(std::unique_ptr<stmtree::TSqlObject> object) : object_(std::move(object)) {}
TSqlObjectContainer::~TSqlObjectContainer() = default;

void TSqlObjectContainer::SetObject(std::unique_ptr<stmtree::TSqlObject> object) { object_ = std::move(object); }

std::unique_ptr<stmtree::TSqlObject> TSqlObjectContainer::ExtractObject() { return std::move(object_); }

}  // namespace ui
