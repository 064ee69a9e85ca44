// Entry points of distillation: an abstract request becomes one that runs on a given
// database. Those given a pointer work on a deep copy: the caller's request is unchanged,
// whether distillation succeeds or fails. Those given the request's ownership distil it
// in place, without the copy, and free it when distillation fails.
#pragma once

#include <memory>
#include <string>

#include "sqlmodel/distil_dbcrec.h"

namespace stmtree {

class TSqlQuery;

std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, dataschema::IDBConnectionSpec* connection);
std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, dataschema::IDBSchemaSpecPtr schema,
                                          TStmtreeDBSupportClass dbSupport, bool useStandartNulls);
std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, dataschema::IDBSchemaSpecPtr schema,
                                          const std::string& driverId, bool useStandartNulls);
std::unique_ptr<TSqlQuery> DistilateQuery(const TSqlQuery* query, const TDbcRec& dbc);
// Takes the request over (a tree of its own, without a parent) and returns it distilled.
std::unique_ptr<TSqlQuery> DistilateQuery(std::unique_ptr<TSqlQuery> query, const TDbcRec& dbc);

// Distils query for the connection; query is freed and reset in every case.
std::unique_ptr<TSqlQuery> GetDistilatedRequest(std::unique_ptr<TSqlQuery>& query,
                                                dataschema::IDBConnectionSpec* connection);

}  // namespace stmtree
