// The trust boundary: what the server refuses, each with a clear error and the database
// unchanged; the statement time limit; cancelling a running request by its id.
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "appserver/javaerrors.h"
#include "engine_fixture_trees.h"

namespace appserver_test {
namespace {

using namespace appserver;
using nlohmann::json;

// Sets property key of every node of class cls (the factory's class name); the count of
// nodes changed.
int SetProperty(json& node, const std::string& cls, const std::string& key, const json& value) {
  int n = 0;
  if (node.is_object() && node.value("class", "") == cls) {
    node["properties"][key] = value;
    ++n;
  }
  if (node.is_object() && node.contains("children"))
    for (json& child : node["children"]) n += SetProperty(child, cls, key, value);
  return n;
}

std::string WithProperty(const std::string& tree, const std::string& cls, const std::string& key, const json& value) {
  json j = json::parse(tree);
  EXPECT_GT(SetProperty(j, cls, key, value), 0) << cls << " not in " << tree;
  return j.dump();
}



}  // namespace
}  // namespace appserver_test
