// The test-only control input of the program.
#include <nlohmann/json.hpp>

#include "appserver/callargs.h"
#include "appserver/server.h"
#include "appserver/wsfront.h"
#include "apsserver/program.h"

namespace apsserver {

namespace {

// The integer test must come before the general number test, which integers also pass: 5 goes out
// as an integer, 5.0 as a double. A JSON true becomes 1, not the -1 that WriteVariant gives a
// Boolean. Arrays and objects are refused, so a pushed list is flat.
core::Variant ValueOf(const nlohmann::json& j) {
  if (j.is_null()) return core::Variant::Null();
  if (j.is_boolean()) return core::Variant(static_cast<long long>(j.get<bool>() ? 1 : 0));
  if (j.is_number_integer()) return core::Variant(j.get<long long>());
  if (j.is_number()) return core::Variant(j.get<double>());
  if (j.is_string()) return core::Variant(j.get<std::string>());
  throw EProgramUsage("Значение Notify должно быть числом, строкой или null");
}

}  // namespace

void ApplyControlLine(const std::string& line, appserver::TAppServer& server, appserver::TWebSocketFront& front) {
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(line);
  } catch (const std::exception&) {
    throw EProgramUsage("Строка управления не является JSON");
  }
  // The order matters: reading "cmd" from an array would raise a JSON type error here, ahead of
  // the try block that translates those.
  if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string())
    throw EProgramUsage("В строке управления нет \"cmd\"");
  const std::string cmd = j["cmd"];
  try {
    if (cmd == "withdraw-maintenance") {
      server.ProcessRequest("notify-shutdown", appserver::MakeCallArgs("", "", {"", core::Variant::Null()}));
    } else if (cmd == "push") {
      const std::string name = j.at("name").get<std::string>();
      if (name.rfind("Notify", 0) != 0) throw EProgramUsage("Имя рассылки должно начинаться с Notify");
      core::VariantArray values;
      // The whole list is converted before the first Push, so one bad value means nothing is sent.
      // No "values" gives an empty list; a count of 0 or less pushes nothing.
      for (const auto& v : j.value("values", nlohmann::json::array())) values.push_back(ValueOf(v));
      const int count = j.value("count", 1);
      for (int i = 0; i < count; ++i) front.Push(name, values);
    } else if (cmd == "expire-session") {
      if (!server.EndSession(j.at("session").get<std::string>())) throw EProgramUsage("Сеанс не найден");
    } else if (cmd == "delay-next-reply") {
      front.DelayNextReply(j.at("ms").get<int>());
    } else if (cmd == "drop-connections") {
      front.DropConnections();
    } else {
      throw EProgramUsage("Неизвестная команда управления: " + cmd);
    }
  } catch (const nlohmann::json::exception& e) {
    // A missing or mistyped field, such as a push without "name", ends here.
    throw EProgramUsage(std::string("Неверная строка управления: ") + e.what());
  }
}

}  // namespace apsserver
