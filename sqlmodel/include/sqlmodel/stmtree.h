// All node classes of the query tree and the functions over them.
#pragma once

#include "sqlmodel/cases.h"
#include "sqlmodel/clauses.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/enums.h"
#include "sqlmodel/exceptions.h"
#include "sqlmodel/navigation.h"
#include "sqlmodel/params.h"
#include "sqlmodel/predicates.h"
#include "sqlmodel/sources.h"
#include "sqlmodel/sqlobject.h"
#include "sqlmodel/statements.h"
#include "sqlmodel/techinfo.h"
#include "sqlmodel/values.h"
#include "sqlmodel/valuesupport.h"
