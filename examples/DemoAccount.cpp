// tavrin-demo-account: reads the records tavrin-sim printed for one trace (standard input) and
// tells in a few lines what the front application received and what else the user would see.
//   tavrin-sim --notifications TRACE | tavrin-demo-account [-v] TRACE
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct FrontChange {
  double t;
  std::string name;
};

struct Account {
  std::string comment;              // the trace's first comment line
  std::vector<FrontChange> fronts;  // from the trace, in order
};

Account readTrace(const std::string& path) {
  Account account;
  std::ifstream trace(path);
  std::string line;
  while (std::getline(trace, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    if (line[start] == '#') {
      if (account.comment.empty()) {
        const std::size_t text = line.find_first_not_of(" \t", start + 1);
        account.comment = text == std::string::npos ? "" : line.substr(text);
      }
      continue;
    }
    const Json object = Json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("front")) continue;
    const Json& front = object["front"];
    std::string name = "the front application";
    if (front.contains("name") && front["name"].is_string()) {
      name = front["name"].get<std::string>();
    } else if (front.contains("bundleId") && front["bundleId"].is_string()) {
      name = front["bundleId"].get<std::string>();
    }
    account.fronts.push_back({object.value("t", 0.0), name});
  }
  return account;
}

std::string frontAt(const Account& account, double t) {
  std::string name = "the front application";
  for (const FrontChange& change : account.fronts) {
    if (change.t <= t) name = change.name;
  }
  return name;
}

std::string buttonName(std::int64_t button) {
  switch (button) {
    case 0:
      return "left";
    case 1:
      return "right";
    case 2:
      return "middle";
    default:
      return "button " + std::to_string(button);
  }
}

// What one delivered event is, in words; empty for events only counted (gesture, pressure).
std::string describe(const Json& event) {
  const std::int64_t type = event.value("type", std::int64_t{-1});
  const std::int64_t button = event.value("button", std::int64_t{0});
  std::string what;
  switch (type) {
    case 1:
      what = "left press";
      break;
    case 2:
      what = "left release";
      break;
    case 3:
      what = "right press";
      break;
    case 4:
      what = "right release";
      break;
    case 5:
      what = "pointer move";
      break;
    case 6:
      what = "left drag";
      break;
    case 25:
      what = buttonName(button) + " press";
      break;
    case 26:
      what = buttonName(button) + " release";
      break;
    case 27:
      what = buttonName(button) + " drag";
      break;
    default:
      return "";
  }
  if (event.value("synthetic", false)) what = "posted " + what;
  return what;
}

std::string seconds(const Json& t) {
  return t.dump();
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::string tracePath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-v") {
      verbose = true;
    } else {
      tracePath = arg;
    }
  }
  if (tracePath.empty()) {
    std::cerr << "usage: tavrin-sim --notifications TRACE | tavrin-demo-account [-v] TRACE\n";
    return 1;
  }
  const Account account = readTrace(tracePath);
  std::string name = tracePath.substr(tracePath.find_last_of('/') + 1);
  if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0) {
    name.resize(name.size() - 6);
  }

  std::vector<std::string> raw;
  // The deliveries, grouped by the application in front when they arrived.
  std::vector<std::pair<std::string, std::vector<std::string>>> received;
  std::map<std::string, int> counted;  // gesture and pressure events of the current group
  std::vector<std::string> notes;
  std::string tapOps;
  std::string line;
  const auto closeGroup = [&] {
    if (received.empty()) return;
    std::vector<std::string>& events = received.back().second;
    std::string passed;
    for (const auto& [kind, count] : counted) {
      passed += (passed.empty() ? "" : ", ") + std::to_string(count) + " " + kind +
                (count == 1 ? " event" : " events");
    }
    if (!passed.empty()) events.push_back("(and " + passed + ")");
    counted.clear();
  };
  while (std::getline(std::cin, line)) {
    raw.push_back(line);
    const Json record = Json::parse(line, nullptr, false);
    if (!record.is_object() || record.size() != 2) continue;
    const Json& t = record["t"];
    const std::string key = std::next(record.begin()).key();
    const Json& value = std::next(record.begin()).value();
    if (key == "deliver") {
      const std::string front = frontAt(account, t.get<double>());
      if (received.empty() || received.back().first != front) {
        closeGroup();
        received.push_back({front, {}});
      }
      const std::string what = describe(value);
      const std::int64_t type = value.value("type", std::int64_t{-1});
      if (!what.empty()) {
        received.back().second.push_back(what);
      } else if (type == 29) {
        ++counted["gesture"];
      } else if (type == 34) {
        ++counted["pressure"];
      } else {
        ++counted["type " + std::to_string(type)];
      }
    } else if (key == "tap") {
      tapOps += (tapOps.empty() ? "" : ", ") + value["op"].get<std::string>() + " at " + seconds(t);
    } else if (key == "alert") {
      notes.push_back("alert at " + seconds(t) + ": \"" + value["title"].get<std::string>() + "\"");
    } else if (key == "window") {
      notes.push_back("window " + value["id"].get<std::string>() + " " +
                      value["op"].get<std::string>() + " at " + seconds(t));
    } else if (key == "menu") {
      notes.push_back("status menu " + value["attached"].get<std::string>() + " at " + seconds(t));
    } else if (key == "openURL") {
      notes.push_back("opened " + value.get<std::string>() + " at " + seconds(t));
    } else if (key == "terminate") {
      notes.push_back("quit at " + seconds(t) + " (status " + value["status"].dump() + ")");
    }
  }
  closeGroup();

  std::cout << name << ": " << account.comment << '\n';
  if (received.empty()) std::cout << "  nothing reached the front application\n";
  for (const auto& [front, events] : received) {
    std::cout << "  " << front << " received ";
    for (std::size_t i = 0; i < events.size(); ++i) {
      // Runs of the same event are told once with their count.
      std::size_t run = 1;
      while (i + run < events.size() && events[i + run] == events[i]) ++run;
      const bool aside = events[i].front() == '(';
      std::cout << (i == 0  ? ""
                    : aside ? " "
                            : ", ")
                << events[i] << (run > 1 ? " ×" + std::to_string(run) : "");
      i += run - 1;
    }
    std::cout << '\n';
  }
  if (!tapOps.empty()) std::cout << "  event tap: " << tapOps << '\n';
  for (const std::string& note : notes) std::cout << "  " << note << '\n';
  if (verbose) {
    for (const std::string& record : raw) std::cout << "    " << record << '\n';
  }
  std::cout << '\n';
  return 0;
}
