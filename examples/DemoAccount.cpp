// tavrin-demo-account: reads the records tavrin-sim printed for one trace (standard input) and
// tells in a few lines what the front application received and what else the user would see.
//   tavrin-sim --notifications TRACE | tavrin-demo-account [-v] TRACE
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// One change of front application from the trace, with the name already settled by readTrace. A
// bundle identifier stands in name only when the trace gave no usable name.
struct FrontChange {
  double t;
  std::string name;
};

// item is null when the trace leaves it out; main treats an item that is not a string as no
// gesture chosen.
struct UiLine {
  double t;
  std::string action;
  std::string outlet;
  Json item;
};

// Filled once by readTrace and only read afterwards: frontAt searches fronts by time, while main
// walks through uis once.
struct Account {
  std::string comment;              // the trace's first comment line
  std::vector<FrontChange> fronts;  // from the trace, in order
  std::vector<UiLine> uis;          // the user's actions on windows, in order
};

// Blank lines are skipped, and so are lines that are not JSON objects: parse runs without
// exceptions, so a malformed line becomes a discarded value that fails is_object. One object may
// carry both ui and front, and each is then kept. A file that cannot be opened gives an empty
// account, since the first getline already fails.
Account readTrace(const std::string& path) {
  Account account;
  std::ifstream trace(path);
  std::string line;
  while (std::getline(trace, line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    if (line[start] == '#') {
      // A bare # leaves the comment empty, so the next comment line with text is taken instead.
      if (account.comment.empty()) {
        const std::size_t text = line.find_first_not_of(" \t", start + 1);
        account.comment = text == std::string::npos ? "" : line.substr(text);
      }
      continue;
    }
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_object() && object.contains("ui")) {
      const Json& ui = object["ui"];
      account.uis.push_back({object.value("t", 0.0), ui.value("do", ""), ui.value("outlet", ""),
                             ui.contains("item") ? ui["item"] : Json()});
    }
    if (!object.is_object() || !object.contains("front")) continue;
    const Json& front = object["front"];
    std::string name = "the front application";
    // The name wins over the bundle identifier, and a value that is not a string counts as absent.
    // With neither, the generic phrase stays, the same one frontAt gives before the first change.
    if (front.contains("name") && front["name"].is_string()) {
      name = front["name"].get<std::string>();
    } else if (front.contains("bundleId") && front["bundleId"].is_string()) {
      name = front["bundleId"].get<std::string>();
    }
    account.fronts.push_back({object.value("t", 0.0), name});
  }
  return account;
}

// The last entry in trace order whose time is not after t wins. With A in front from 0 and B from
// 2, t = 1.9 gives A and t = 2 already gives B.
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
  // A missing type becomes -1, which matches no case and so gives the empty text.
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
    // Types 25 to 27 take their name from the button number: type 25 with button 2 and synthetic
    // set reads "synthesised middle press".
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
  if (event.value("synthetic", false)) what = "synthesised " + what;
  return what;
}

// Writes the time as JSON does, so 2 and 2.0 stay different texts. The note lambda in main
// compares these texts to tell moments apart.
std::string seconds(const Json& t) {
  return t.dump() + " s";
}

// The windows and menus by the names a user knows.
std::string windowName(const std::string& id) {
  if (id == "PrefsWindowController") return "the preferences window";
  if (id == "AboutWindowController") return "the About window";
  if (id == "AccessibilityWindowController") return "the permission window";
  return "the window " + id;
}

// An operation without a phrase here is passed on unchanged, so a new one still shows up in the
// account.
std::string windowOp(const std::string& op) {
  if (op == "show") return "opens";
  if (op == "close") return "closes";
  if (op == "miniaturize") return "is minimized";
  if (op == "deminiaturize") return "is restored";
  return op;
}

std::string listName(const std::string& outlet) {
  if (outlet == "trackpadPopUp") return "the trackpad list";
  if (outlet == "mousePopUp") return "the mouse list";
  return outlet;
}

std::string quotedText(const std::string& text) {
  return "\"" + text + "\"";
}

// The separator goes in only once text holds something: a and b give "a, b", no parts give an
// empty text, and an empty first part leaves no leading separator.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

// A menu as it opens: the main menu with its ignore entry, the advanced menu with its check
// marks, the toolbar's pop-up with its entries.
std::string menuOpened(const Json& value) {
  const std::string id = value.value("id", "");
  // entries comes in two shapes: an object keyed by outlet for main and ViewerMenu, an array for a
  // pop-up. The known ids are settled first, and a menu that fits none of the cases is told by its
  // id.
  const Json& entries = value["entries"];
  if (id == "main") {
    std::string text = "the status menu opens";
    if (entries.contains("ignoreMenuItem")) {
      const Json& ignore = entries["ignoreMenuItem"];
      // A hidden entry is told as missing, whatever its title and state say.
      if (ignore.value("hidden", false)) {
        text += " without an ignore entry";
      } else {
        text += " showing " + quotedText(ignore.value("title", "")) +
                (ignore.value("state", "") == "on" ? " ✓" : " (no check mark)");
      }
    }
    return text;
  }
  if (id == "unauthorized") return "the status menu for the missing permission opens";
  if (id == "ViewerMenu") {
    std::vector<std::string> checked;
    std::vector<std::string> unchecked;
    std::vector<std::string> hidden;
    for (const auto& [outlet, entry] : entries.items()) {
      const std::string title = quotedText(entry.value("title", outlet));
      // Hidden is tested before the state, so an entry that is both hidden and on is listed as
      // hidden, without a check mark.
      if (entry.value("hidden", false)) {
        hidden.push_back(title);
      } else if (entry.value("state", "") == "on") {
        checked.push_back(title);
      } else {
        unchecked.push_back(title);
      }
    }
    std::string text = "the advanced menu opens";
    if (!checked.empty()) text += "; ✓ " + joined(checked, ", ");
    if (!unchecked.empty()) text += "; no check mark: " + joined(unchecked, ", ");
    if (!hidden.empty()) text += "; hidden: " + joined(hidden, ", ");
    return text;
  }
  if (entries.is_array()) {
    std::vector<std::string> items;
    for (const Json& entry : entries) {
      if (entry.value("separator", false)) {
        items.push_back("a separator");
      } else {
        // enabled defaults to true, so an entry is greyed out only when the record says so.
        items.push_back(quotedText(entry.value("title", "")) +
                        (entry.value("enabled", true) ? "" : " (greyed out)"));
      }
    }
    return "a pop-up menu opens with " + joined(items, " and ");
  }
  return "the menu " + id + " opens";
}

// A stored setting in words: gestures and switches on or off, other values as they are.
std::string stored(const Json& value) {
  const std::string key = value.value("key", "");
  const Json& stored = value["value"];
  if (stored.is_boolean()) return key + (stored.get<bool>() ? " on" : " off");
  if (stored.is_null()) return key + " cleared";
  // dump keeps JSON notation: the number 2 reads as 2, while a text keeps its quotation marks.
  return key + " = " + stored.dump();
}

std::string tapOp(const std::string& op) {
  if (op == "create") return "made";
  if (op == "enable") return "switched on";
  if (op == "disable") return "switched off";
  if (op == "invalidate") return "removed";
  if (op == "fail") return "could not be made";
  return op;
}

// Each argument has to be a string, or get throws. Null and an empty array both give an empty
// text, so nothing follows the program's name.
std::string arguments(const Json& args) {
  std::vector<std::string> words;
  for (const Json& arg : args) words.push_back(quotedText(arg.get<std::string>()));
  return words.empty() ? "" : " with " + joined(words, " ");
}

// A path without a slash is returned whole; one that ends in a slash gives an empty text.
std::string baseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
      // Whatever is not -v counts as the path, and the last one given wins.
      tracePath = arg;
    }
  }
  if (tracePath.empty()) {
    std::cerr << "usage: tavrin-sim --notifications TRACE | tavrin-demo-account [-v] TRACE\n";
    return 1;
  }
  const Account account = readTrace(tracePath);
  // Without a slash, find_last_of returns npos and adding 1 wraps to 0, so the whole path is kept.
  std::string name = tracePath.substr(tracePath.find_last_of('/') + 1);
  // The size must be above 6, so a file called just .jsonl keeps its name, while drag.jsonl is cut
  // to drag.
  if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0) {
    name.resize(name.size() - 6);
  }

  std::vector<std::string> raw;
  // The deliveries, grouped by the application in front when they arrived.
  std::vector<std::pair<std::string, std::vector<std::string>>> received;
  std::map<std::string, int> counted;  // gesture and pressure events of the current group
  // What else happened, one line per moment: "at 2 s: ...; ...".
  std::vector<std::pair<std::string, std::vector<std::string>>> moments;
  std::vector<std::string> pendingStores;  // told with the choice that made them
  std::map<std::string, int> viewerDraws;  // per moment: drawings per viewer window
  // Position in account.uis. It only moves forward, so an action once matched or passed over is
  // not considered again.
  std::size_t nextUi = 0;
  bool startedUp = false;  // past the launch moment
  // The first `controls` of a window is its set-up, not a choice.
  std::map<std::string, bool> setUp;
  std::string tapOps;
  std::string line;
  // Ends the current group by adding its counted events as one bracketed entry, such as "(and 1
  // gesture event, 3 pressure events)". It has to run before a new group is added and once more
  // after the loop; otherwise counts would go to the wrong application or be lost. The printing
  // loop recognises the entry by its opening bracket.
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
  // Adds the waiting stores, then the drawings, to the current moment. It writes to
  // moments.back(), so a moment must exist whenever something is waiting; the store and draw
  // branches ensure this by calling note with an empty text first.
  const auto flushMoment = [&] {
    if (!pendingStores.empty()) {
      moments.back().second.push_back("stores " + joined(pendingStores, ", "));
      pendingStores.clear();
    }
    for (const auto& [window, count] : viewerDraws) {
      moments.back().second.push_back("the viewer of " + window + " draws" +
                                      (count > 1 ? " ×" + std::to_string(count) : ""));
    }
    viewerDraws.clear();
  };
  // Consecutive records with the same time text share a moment. A new time first flushes the old
  // moment, while moments.back() still refers to it. An empty text only opens the moment.
  const auto note = [&](const Json& t, std::string text) {
    const std::string when = seconds(t);
    if (moments.empty() || moments.back().first != when) {
      if (!moments.empty()) flushMoment();
      moments.push_back({when, {}});
    }
    if (!text.empty()) moments.back().second.push_back(std::move(text));
  };
  while (std::getline(std::cin, line)) {
    // Kept before parsing, so -v also shows the lines that are skipped below.
    raw.push_back(line);
    const Json record = Json::parse(line, nullptr, false);
    if (!record.is_object() || record.size() != 2) continue;
    const Json& t = record["t"];
    const double at = t.get<double>();
    // The kind of a record is the key of its second member, so t has to come first. ordered_json
    // keeps the printed order; the plain json type sorts its keys, which would put alert before t
    // and make the time the second member.
    const std::string key = std::next(record.begin()).key();
    const Json& value = std::next(record.begin()).value();
    // Start-up bookkeeping (the settings written at launch, the icon shown as usual, the
    // update switch matched) is the same in every example and is left out.
    if (at > 0) startedUp = true;
    if (key == "deliver") {
      const std::string front = frontAt(account, at);
      // Groups go by name and begin only when an event arrives: a switch from A to B and back with
      // nothing delivered to B leaves a single group for A.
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
      // Tap operations bypass the moments and collect in one line for the end, such as "made at 0
      // s, switched on at 0 s".
      tapOps += (tapOps.empty() ? "" : ", ") + tapOp(value["op"].get<std::string>()) + " at " +
                seconds(t);
    } else if (key == "alert") {
      note(t, std::string(value.value("sheet", false) ? "a sheet on the window warns: "
                                                      : "an alert: ") +
                  quotedText(value["title"].get<std::string>()));
    } else if (key == "window") {
      note(t, windowName(value["id"].get<std::string>()) + " " +
                  windowOp(value["op"].get<std::string>()));
    } else if (key == "menu") {
      if (value.contains("attached")) {
        const std::string menu = value["attached"].get<std::string>();
        // The main menu from the start is the usual case; told only when it comes later.
        if (menu != "main" || startedUp) {
          note(t, menu == "main" ? "the status item shows the main menu"
                                 : "the status item shows the menu for the missing permission");
        }
      } else if (value.value("op", "") == "open") {
        note(t, menuOpened(value));
      }
    } else if (key == "statusItem") {
      const std::string op = value.value("op", "");
      if (op == "performClick") {
        note(t, "Tavrin clicks its own menu-bar icon");
      } else if (op == "visible" && (startedUp || !value["visible"].get<bool>())) {
        // During launch only a hidden icon gets here; a shown one is told once a record with a
        // time above 0 has come.
        note(t, value["visible"].get<bool>() ? "the menu-bar icon shows"
                                             : "the menu-bar icon is hidden");
      }
    } else if (key == "controls") {
      const std::string id = value["id"].get<std::string>();
      // operator[] adds an unknown id as false, so the first record of each window ends here
      // without using up an action.
      if (!setUp[id]) {
        setUp[id] = true;
        continue;
      }
      // Looks for the action behind this record, passing over earlier ones and other kinds. The
      // nextUi++ below uses it up, so two choices at the same time pair with two records in order.
      while (nextUi < account.uis.size() &&
             (account.uis[nextUi].t < at || (account.uis[nextUi].action != "selectItem" &&
                                             account.uis[nextUi].action != "pressButton" &&
                                             account.uis[nextUi].action != "popUp"))) {
        ++nextUi;
      }
      if (nextUi == account.uis.size()) continue;
      const auto& ui = account.uis[nextUi++];
      const Json& outlets = value["outlets"];
      std::string text;
      if (ui.action == "selectItem") {
        // An item that is not a string becomes empty, and one that names no outlet in the record
        // reads as "no gesture".
        const std::string item = ui.item.is_string() ? ui.item.get<std::string>() : "";
        const std::string title =
            outlets.contains(item) ? outlets[item].value("title", item) : "no gesture";
        text = "chose " + quotedText(title) + " in " + listName(ui.outlet);
      } else if (ui.action == "pressButton") {
        const Json control = outlets.contains(ui.outlet) ? outlets[ui.outlet] : Json::object();
        const std::string title = quotedText(control.value("title", ui.outlet));
        // A control with a state is told as a switch, with the state from this record; one without
        // is a plain button.
        text = control.contains("state") ? "switched " + title + " " + control.value("state", "")
                                         : "pressed " + title;
      }
      // A popUp action is matched too, but it leaves text empty: it is used up without being told
      // here.
      if (!text.empty()) {
        if (!pendingStores.empty()) text += " → " + joined(pendingStores, ", ");
        // Cleared before note runs: if this record opens a new moment, note flushes the old one,
        // and the stores would be told there a second time.
        pendingStores.clear();
        note(t, text);
      }
    } else if (key == "store") {
      if (startedUp) {
        // The moment is opened before the store is added. The other way round, a new time would
        // flush this store onto the previous moment.
        note(t, "");
        pendingStores.push_back(stored(value));
      }
    } else if (key == "update") {
      if (value.value("op", "") == "checkNow") {
        note(t, "an update check starts");
      } else if (startedUp) {
        note(t, std::string("automatic update checks ") +
                    (value.value("enabled", false) ? "on" : "off"));
      }
    } else if (key == "open") {
      const std::string what = value.contains("path") ? baseName(value["path"].get<std::string>())
                                                      : value.value("bundleId", "an application");
      note(t, "opens " + what + arguments(value["args"]));
    } else if (key == "exec") {
      note(t, "runs " + baseName(value["path"].get<std::string>()) + arguments(value["args"]));
    } else if (key == "distributedPost") {
      const std::string post = value["name"].get<std::string>();
      note(t, post == "com.brackwell.Tavrin.terminateLauncher" ? "tells the launcher to quit"
              : post == "com.brackwell.Tavrin.pong"            ? "answers with its pong"
                                                               : "announces " + post);
    } else if (key == "viewer") {
      std::string device = "none";
      // A device that is not a number stays "none"; 255 reads 0xff.
      if (value["device"].is_number()) {
        std::ostringstream hex;
        hex << "0x" << std::hex << value["device"].get<std::uint64_t>();
        device = hex.str();
      }
      const std::string op = value.value("op", "");
      if (op == "open") {
        note(t, "a touch viewer window opens for device " + device);
      } else if (op == "draw") {
        note(t, "");
        // Only counted here; flushMoment makes one entry per device, so three drawings at one time
        // end in ×3.
        ++viewerDraws["device " + device];
      } else if (op == "close") {
        note(t, "the touch viewer of device " + device + " closes");
      }
    } else if (key == "openURL") {
      note(t, "opens the address " + value.get<std::string>());
    } else if (key == "terminate") {
      note(t, "quits" + (value["status"].is_null() ? std::string()
                                                   : " with status " + value["status"].dump()));
    }
  }
  closeGroup();
  // No further record will flush the last moment, so its stores and drawings are added here.
  if (!moments.empty()) flushMoment();

  std::cout << name << ": " << account.comment << '\n';
  for (const auto& [when, texts] : moments) {
    // A moment stays empty when it was opened for stores that a choice at a later time then took
    // along.
    if (texts.empty()) continue;
    std::cout << "  at " << when << ": " << joined(texts, "; ") << '\n';
  }
  if (received.empty()) std::cout << "  nothing reached the front application\n";
  for (const auto& [front, events] : received) {
    std::cout << "  " << front << " received ";
    for (std::size_t i = 0; i < events.size(); ++i) {
      // Runs of the same event are told once with their count.
      std::size_t run = 1;
      while (i + run < events.size() && events[i + run] == events[i]) ++run;
      // The bracketed counts follow after a space instead of a comma. Reading front() needs a text
      // that is not empty, which holds because empty descriptions are not added to a group.
      const bool aside = events[i].front() == '(';
      std::cout << (i == 0  ? ""
                    : aside ? " "
                            : ", ")
                << events[i] << (run > 1 ? " ×" + std::to_string(run) : "");
      // The loop's own ++i makes the last step: a run of 3 at index 0 goes on at index 3.
      i += run - 1;
    }
    std::cout << '\n';
  }
  if (!tapOps.empty()) std::cout << "  event tap: " << tapOps << '\n';
  if (verbose) {
    for (const std::string& record : raw) std::cout << "    " << record << '\n';
  }
  std::cout << '\n';
  return 0;
}
