/*
 * Turns a trace, one JSON object per line, into checked `TraceLine` values and stops a line at its
 * first problem. `next` skips blank and `#` lines, parses the text while refusing repeated keys,
 * and passes the object to `check`. That finds the line's single action in the static `actions`
 * table and has a `Checker` walk the value along the action's schema. Rules that span lines or
 * fields, such as time order and a single `launch`, sit in `check` itself and rest on members kept
 * from line to line.
 */
#include "Platform/sim/TraceReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace tavrin::sim {
namespace {

// The shape of a value in the trace language.
struct Schema {
  enum class Kind {
    number,
    integer,
    boolean,
    text,
    choice,     // one of `choices`
    deviceId,   // an integer or a hexadecimal text ("0x200000001000000")
    phase,      // a phase name or its integer value
    object,     // exactly the listed `fields`
    array,      // of `element`
    scalarMap,  // any keys; Boolean, number, text or null values
    uiAction,   // `do` and the fields of that action
  };
  struct Field {
    std::string name;
    // Held by pointer because `Schema` is still incomplete here; it also lets several fields share
    // one schema.
    std::shared_ptr<const Schema> schema;
    bool required;
  };

  // Apart from `nullable`, which of the members below are read depends on the kind; the rest keep
  // their defaults and are ignored.
  Kind kind;
  bool nullable = false;
  std::vector<std::string> choices;
  std::vector<Field> fields;
  std::shared_ptr<const Schema> element;
  // integer: the values allowed; `unsignedMax` lets unsigned 64-bit values through (flags).
  std::int64_t intMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t intMax = std::numeric_limits<std::int64_t>::max();
  // Lifts the `intMax` limit for non-negative values only; `intMin` still holds.
  bool unsignedMax = false;
  // number: the values allowed.
  double numberMin = -std::numeric_limits<double>::max();
  double numberMax = std::numeric_limits<double>::max();
  // array: the most elements allowed.
  std::size_t maxItems = std::numeric_limits<std::size_t>::max();
};

using SchemaPtr = std::shared_ptr<const Schema>;

// For the kinds that need no setting beyond `nullable`.
SchemaPtr of(Schema::Kind kind, bool nullable = false) {
  auto schema = std::make_shared<Schema>();
  schema->kind = kind;
  schema->nullable = nullable;
  return schema;
}
SchemaPtr number(double min = -std::numeric_limits<double>::max(),
                 double max = std::numeric_limits<double>::max()) {
  auto schema = std::make_shared<Schema>();
  schema->kind = Schema::Kind::number;
  schema->numberMin = min;
  schema->numberMax = max;
  return schema;
}
SchemaPtr integer(std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                  std::int64_t max = std::numeric_limits<std::int64_t>::max()) {
  auto schema = std::make_shared<Schema>();
  schema->kind = Schema::Kind::integer;
  schema->intMin = min;
  schema->intMax = max;
  return schema;
}
template <class T>
SchemaPtr integerOf() {
  // The limits of `T` are converted to signed 64 bits, so `T` must fit in them: `std::int16_t`
  // gives -32768 to 32767, but an unsigned 64-bit maximum would turn into -1. `bits` covers that
  // case.
  return integer(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}
// Modifier flags and other bit sets: any unsigned 64-bit value.
SchemaPtr bits() {
  auto schema = std::make_shared<Schema>();
  schema->kind = Schema::Kind::integer;
  // Refuses negative numbers, which `unsignedMax` does not touch.
  schema->intMin = 0;
  schema->unsignedMax = true;
  return schema;
}
// A position or size that the platform keeps as a float.
SchemaPtr floatNumber(double min = -std::numeric_limits<float>::max()) {
  // The upper limit is about 3.4e38; a larger double has no defined conversion to float.
  return number(min, std::numeric_limits<float>::max());
}
SchemaPtr boolean() {
  return of(Schema::Kind::boolean);
}
SchemaPtr text(bool nullable = false) {
  return of(Schema::Kind::text, nullable);
}
SchemaPtr choice(std::vector<std::string> choices, bool nullable = false) {
  auto schema = std::make_shared<Schema>();
  schema->kind = Schema::Kind::choice;
  schema->nullable = nullable;
  schema->choices = std::move(choices);
  return schema;
}
SchemaPtr object(std::vector<Schema::Field> fields, bool nullable = false) {
  auto schema = std::make_shared<Schema>();
  schema->kind = Schema::Kind::object;
  schema->nullable = nullable;
  schema->fields = std::move(fields);
  return schema;
}
SchemaPtr arrayOf(SchemaPtr element,
                  std::size_t maxItems = std::numeric_limits<std::size_t>::max()) {
  auto schema = std::make_shared<Schema>();
  schema->kind = Schema::Kind::array;
  schema->element = std::move(element);
  schema->maxItems = maxItems;
  return schema;
}
Schema::Field required(std::string name, SchemaPtr schema) {
  return {std::move(name), std::move(schema), true};
}
Schema::Field optional(std::string name, SchemaPtr schema) {
  return {std::move(name), std::move(schema), false};
}

// Built on the first call and shared by all readers afterwards. A key is the name that stands
// beside `t` on a line, so an action missing here is refused as unknown before its value is looked
// at.
const std::map<std::string, SchemaPtr, std::less<>>& actions() {
  static const auto table = [] {
    std::map<std::string, SchemaPtr, std::less<>> t;
    t["machine"] = object({optional("model", text()), optional("osVersion", text()),
                           optional("bundleVersion", text()), optional("shortVersion", text()),
                           optional("copyright", text()), optional("bundlePath", text()),
                           optional("pid", integer(0, std::numeric_limits<std::int32_t>::max())),
                           optional("supportDir", text(true)), optional("timeZone", text()),
                           optional("settle", number(0, kLatestTraceSeconds)),
                           optional("automaticUpdateChecks", boolean())});
    t["defaults"] = of(Schema::Kind::scalarMap);
    t["domain"] =
        object({required("name", text()), required("values", of(Schema::Kind::scalarMap))});
    t["trusted"] = boolean();
    // A schema can't say "exactly one of these", so both fields are optional here and `check`
    // enforces the choice.
    t["running"] = object(
        {optional("add", object({required("bundleId", text()), optional("name", text(true))})),
         optional("remove", text())});
    t["front"] = object({required("bundleId", text(true)), optional("name", text(true))});
    t["launch"] = object({optional("args", arrayOf(text()))});
    t["mouse"] =
        object({required("type", choice({"leftDown", "leftUp", "rightDown", "rightUp", "moved",
                                         "leftDragged", "otherDown", "otherUp", "otherDragged"})),
                optional("x", number()), optional("y", number()), optional("flags", bits()),
                optional("device", integer()), optional("button", integer(0, kMaxButton)),
                optional("clickState", integer(0, std::numeric_limits<std::int64_t>::max()))});
    const SchemaPtr touch =
        object({required("id", integer()), required("x", floatNumber()),
                required("y", floatNumber()), required("phase", of(Schema::Kind::phase)),
                optional("width", floatNumber(0)), optional("height", floatNumber(0))});
    t["gesture"] = object(
        {required("device", integer()), optional("subtype", integerOf<std::int16_t>()),
         optional("flags", bits()), required("touches", arrayOf(touch, kMaxContactsPerFrame))});
    t["pressure"] = object({required("stage", integer(0, 2)), optional("pressure", floatNumber()),
                            optional("x", number()), optional("y", number()),
                            optional("flags", bits()), optional("device", integer())});
    t["keys"] = object({required("flags", bits())});
    t["pointer"] = object({required("x", number()), required("y", number())}, true);
    t["cursor"] = choice({"arrow", "pointingHand"}, true);
    t["tapDisabled"] = choice({"timeout", "userInput"});
    const SchemaPtr deviceId = of(Schema::Kind::deviceId);
    t["mtDevice"] =
        object({required("id", deviceId), optional("family", integerOf<std::int32_t>()),
                optional("builtIn", boolean()), optional("force", boolean()),
                optional("width", integer(0, std::numeric_limits<std::int32_t>::max())),
                optional("height", integer(0, std::numeric_limits<std::int32_t>::max())),
                optional("idStatus", integerOf<std::int32_t>()),
                optional("sizeStatus", integerOf<std::int32_t>()),
                optional("startStatus", integerOf<std::int32_t>())});
    t["mtRemove"] = object({required("id", deviceId)});
    // Every contact field is optional, so an empty object is a valid contact.
    std::vector<Schema::Field> contactFields = {
        optional("pathIndex", integerOf<std::int32_t>()),
        optional("stage", integer(0, std::numeric_limits<std::uint32_t>::max())),
        optional("timestamp", number())};
    for (const char* name :
         {"x", "y", "vx", "vy", "absX", "absY", "zTotal", "majorAxis", "minorAxis"}) {
      contactFields.push_back(optional(name, floatNumber()));
    }
    // Both fields are required, but `contacts` may be an empty array.
    t["frame"] =
        object({required("device", deviceId),
                required("contacts", arrayOf(object(contactFields), kMaxContactsPerFrame))});
    t["hidArrive"] = object({optional("locationId", integer()), optional("vendorId", integer()),
                             optional("productId", integer()), optional("product", text()),
                             optional("forceSupported", boolean())});
    t["hidRemove"] = object({required("locationId", integer())});
    // With no fields listed, any key is unknown, so only `{}` passes.
    t["wake"] = object({});
    t["sessionActive"] = object({});
    t["display"] =
        object({required("flags", integer(0, std::numeric_limits<std::uint32_t>::max()))});
    t["distributed"] = object({required("name", text()), optional("object", text(true))});
    // The fields of a `ui` action come from `allowUiAction` and belong to one reader, so this
    // shared table can't list them; `Checker::checkUi` builds their schema for each line.
    t["ui"] = of(Schema::Kind::uiAction);
    t["openFails"] = object({required("error", text())});
    return t;
  }();
  return table;
}

const char* const kPhaseNames[] = {"began", "moved", "stationary", "ended", "cancelled"};
// Only these single values pass, not sums of them: 3 is refused. The message in `Checker::check`
// spells out both lists and has to change with them.
const std::uint64_t kPhaseValues[] = {1, 2, 4, 8, 16};

// A JSON integer too large for 64 bits is read as a float; it is a whole number out of range, not
// a fraction.
bool isWholeBeyond64Bits(const Json& value) {
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  // The limit is 2^63. A line with 20000000000000000000 gets here as the float 2e19 and counts as
  // whole, while 1.5 stays below the limit and is reported as a wrong type instead.
  return std::fabs(number) >= 9223372036854775808.0 && number == std::trunc(number);
}

std::string numberText(double number) {
  return jsonNumber(number).dump();
}

std::string integerRange(const Schema& schema) {
  // For `integer(0, 2)` this gives "0 to 2"; for `bits()` the upper end is 18446744073709551615,
  // since `intMax` does not apply there.
  return std::to_string(schema.intMin) + " to " +
         (schema.unsignedMax ? std::to_string(std::numeric_limits<std::uint64_t>::max())
                             : std::to_string(schema.intMax));
}

std::string outOfRange(const std::string& path, const std::string& range) {
  return "`" + path + "` is out of range (" + range + ")";
}

// Used for a null that the schema does not allow; the other type messages are worded in the cases
// of `Checker::check`.
std::string describe(Schema::Kind kind) {
  switch (kind) {
    case Schema::Kind::number:
      return "a number";
    case Schema::Kind::integer:
      return "an integer";
    case Schema::Kind::boolean:
      return "a Boolean";
    case Schema::Kind::text:
      return "a text";
    case Schema::Kind::choice:
      return "one of the listed texts";
    case Schema::Kind::deviceId:
      return "an integer or a hexadecimal text";
    case Schema::Kind::phase:
      return "a phase name or an integer";
    case Schema::Kind::object:
    case Schema::Kind::scalarMap:
    case Schema::Kind::uiAction:
      return "an object";
    case Schema::Kind::array:
      return "an array";
  }
  return "?";
}

bool isHexText(const std::string& text) {
  std::string_view digits = text;
  // The prefix is optional and is cut off only when something follows it. A bare "0x" keeps its
  // `x` and fails the digit test below.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  }
  // Sixteen hexadecimal digits are 64 bits. "0x200000001000000" leaves 15 digits and passes.
  if (digits.empty() || digits.size() > 16) return false;
  // The cast matters because `std::isxdigit` is undefined for a negative `char`.
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Descends through schema and value together and returns the first problem found. The path grows
// on the way down, so a message can name a place such as `frame.contacts[2].x`. It refers to the
// reader's table of `ui` actions without copying it, so it must not outlive the reader;
// `TraceReader::check` makes a temporary one for each line.
class Checker {
 public:
  explicit Checker(const std::map<std::string, TraceReader::UiFields, std::less<>>& uiActions)
      : uiActions_(uiActions) {}

  // Returns the problem with `value` at `path`, or nothing.
  std::optional<std::string> check(const Schema& schema, const Json& value,
                                   const std::string& path) const {
    const auto mustBe = [&](const std::string& what) {
      return "`" + path + "` must be " + what + (schema.nullable ? " or null" : "");
    };
    // Null is settled here for every kind, so the cases below can take the value to be something
    // else.
    if (value.is_null()) {
      if (schema.nullable) return std::nullopt;
      return mustBe(describe(schema.kind));
    }
    switch (schema.kind) {
      case Schema::Kind::number:
        if (!value.is_number()) return mustBe("a number");
        if (const double number = value.get<double>();
            number < schema.numberMin || number > schema.numberMax) {
          return outOfRange(path,
                            numberText(schema.numberMin) + " to " + numberText(schema.numberMax));
        }
        return std::nullopt;
      case Schema::Kind::integer:
        // Has to come before the type test: such a value is stored as a float and would otherwise
        // be called "not an integer" when the real trouble is its size.
        if (isWholeBeyond64Bits(value)) return outOfRange(path, integerRange(schema));
        if (!value.is_number_integer()) return mustBe("an integer");
        // Unsigned values are compared as unsigned, because 2^63 and above would turn negative
        // when read as signed. The lower limit is compared only when it is positive: cast to
        // unsigned, a limit of -32768 would become 18446744073709518848 and refuse nearly every
        // number.
        if (value.is_number_unsigned()) {
          const auto number = value.get<std::uint64_t>();
          if ((!schema.unsignedMax && number > static_cast<std::uint64_t>(schema.intMax)) ||
              (schema.intMin > 0 && number < static_cast<std::uint64_t>(schema.intMin))) {
            return outOfRange(path, integerRange(schema));
          }
          return std::nullopt;
        }
        // Parsed numbers get here only when written with a minus sign, as the parser stores the
        // others as unsigned.
        if (const auto number = value.get<std::int64_t>();
            number < schema.intMin || number > schema.intMax) {
          return outOfRange(path, integerRange(schema));
        }
        return std::nullopt;
      case Schema::Kind::boolean:
        if (!value.is_boolean()) return mustBe("a Boolean");
        return std::nullopt;
      case Schema::Kind::text:
        if (!value.is_string()) return mustBe("a text");
        return std::nullopt;
      case Schema::Kind::choice: {
        // Collects the allowed texts for the message, for example "arrow", "pointingHand" with the
        // quotes included.
        std::string list;
        for (const std::string& c : schema.choices)
          list += (list.empty() ? "\"" : ", \"") + c + "\"";
        if (!value.is_string() || std::find(schema.choices.begin(), schema.choices.end(),
                                            value.get<std::string>()) == schema.choices.end()) {
          return mustBe("one of " + list);
        }
        return std::nullopt;
      }
      case Schema::Kind::deviceId:
        if (isWholeBeyond64Bits(value)) return outOfRange(path, "a 64-bit device id");
        // Any integer that fits 64 bits passes, negative ones included.
        if (value.is_number_unsigned() || value.is_number_integer()) return std::nullopt;
        if (value.is_string() && isHexText(value.get<std::string>())) return std::nullopt;
        return mustBe("an integer or a hexadecimal text");
      case Schema::Kind::phase:
        // Non-negative JSON integers are read as unsigned.
        if (value.is_number_unsigned() &&
            std::find(std::begin(kPhaseValues), std::end(kPhaseValues),
                      value.get<std::uint64_t>()) != std::end(kPhaseValues)) {
          return std::nullopt;
        }
        if (value.is_string() && std::find(std::begin(kPhaseNames), std::end(kPhaseNames),
                                           value.get<std::string>()) != std::end(kPhaseNames)) {
          return std::nullopt;
        }
        return mustBe(
            "a phase (began, moved, stationary, ended, cancelled) or its value (1, 2, 4, 8, 16)");
      case Schema::Kind::object:
        // `mustBe` goes along so that the message for a wrong type can still end in "or null".
        return checkObject(schema.fields, value, path, mustBe);
      case Schema::Kind::array: {
        if (!value.is_array()) return mustBe("an array");
        // The length is tested before any element, so an overlong array is refused without walking
        // it. The wording about a device fits because only the touch and contact arrays set a
        // limit.
        if (value.size() > schema.maxItems) {
          return "`" + path + "` holds " + std::to_string(value.size()) +
                 " items; a device reports at most " + std::to_string(schema.maxItems);
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
          if (auto problem =
                  check(*schema.element, value[i], path + "[" + std::to_string(i) + "]")) {
            return problem;
          }
        }
        return std::nullopt;
      }
      case Schema::Kind::scalarMap:
        if (!value.is_object()) return mustBe("an object");
        // Looks one level deep: values must be scalars, and the keys are free.
        for (const auto& [key, item] : value.items()) {
          if (item.is_object() || item.is_array()) {
            return "`" + path + "." + key + "` must be a Boolean, a number, a text or null";
          }
        }
        return std::nullopt;
      case Schema::Kind::uiAction:
        return checkUi(value, path);
    }
    return std::nullopt;
  }

 private:
  // A template because its two callers pass lambdas of different types.
  template <class MustBe>
  std::optional<std::string> checkObject(const std::vector<Schema::Field>& fields,
                                         const Json& value, const std::string& path,
                                         const MustBe& mustBe) const {
    if (!value.is_object()) return mustBe("an object");
    // Present fields are checked before missing ones are looked for, so a misspelt required field
    // is reported as unknown under the name that was written. A field given as null counts as
    // present and needs a nullable schema, even when it is optional.
    for (const auto& entry : value.items()) {
      const std::string& key = entry.key();
      const Json& item = entry.value();
      const auto field = std::find_if(fields.begin(), fields.end(),
                                      [&key](const Schema::Field& f) { return f.name == key; });
      if (field == fields.end()) return "`" + path + "` has an unknown field `" + key + "`";
      if (auto problem = check(*field->schema, item, path + "." + key)) return problem;
    }
    for (const Schema::Field& field : fields) {
      if (field.required && !value.contains(field.name)) {
        return "`" + path + "." + field.name + "` is missing";
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> checkUi(const Json& value, const std::string& path) const {
    if (!value.is_object()) return "`" + path + "` must be an object";
    // `contains` comes first because `[]` on a const object requires the key to exist.
    if (!value.contains("do") || !value["do"].is_string()) {
      return "`" + path + ".do` must be a text";
    }
    const std::string name = value["do"].get<std::string>();
    const auto action = uiActions_.find(name);
    if (action == uiActions_.end())
      return "`" + path + ".do` names no known action \"" + name + "\"";
    // `do` must be in the list too, or `checkObject` would refuse it as an unknown field.
    std::vector<Schema::Field> fields = {required("do", text())};
    for (const auto& [field, type] : action->second) {
      // "textOrNull" gives a text that may be null, and any type name not tested here gives a
      // plain text. So `{"do": ..., "x": 3}` passes when `x` is registered as "integer" and fails
      // when it is registered as "text".
      SchemaPtr schema = type == "integer"  ? integer()
                         : type == "number" ? number()
                         : type == "bool"   ? boolean()
                                            : text(type == "textOrNull");
      // All registered fields are optional, so leaving one out is not reported here.
      fields.push_back(optional(field, schema));
    }
    return checkObject(fields, value, path,
                       [&](const std::string& what) { return "`" + path + "` must be " + what; });
  }

  const std::map<std::string, TraceReader::UiFields, std::less<>>& uiActions_;
};

// This and `TooManyKeys` are thrown out of the parser's callback. They do not derive from
// `Json::exception`, so `next` needs a handler for each.
struct DuplicateKey {
  std::string key;
};
struct TooManyKeys {};

// Far more than any action has; the settings catalogue has about fifty keys. The bound keeps the
// work per line linear in its length (each key is compared with those before it).
constexpr std::size_t kMaxKeysPerObject = 1024;

// Parses one line; a key repeated within one object throws `DuplicateKey`, since the last one
// would silently win, and an object with more than `kMaxKeysPerObject` keys `TooManyKeys`.
Json parseRejectingDuplicateKeys(const std::string& raw) {
  // One list of keys for each nesting depth. An object's start is reported at the depth around it
  // and its keys one deeper, hence `level + 1` at the start and `level` at a key. For
  // `{"t":1,"mouse":{"x":2}}` the outer start at depth 0 clears slot 1, which takes `t` and
  // `mouse`; the inner start at depth 1 clears slot 2, which takes `x`.
  std::vector<std::vector<std::string>> keysByDepth;
  return Json::parse(raw, [&keysByDepth](int depth, Json::parse_event_t event, Json& parsed) {
    const auto level = static_cast<std::size_t>(depth);
    switch (event) {
      case Json::parse_event_t::object_start:
        // Makes the slot exist before the object's first key indexes it.
        if (keysByDepth.size() <= level + 1) keysByDepth.resize(level + 2);
        // Without this, the second object of an array such as `[{"x":1},{"x":2}]` would find the
        // `x` of the first and be refused.
        keysByDepth[level + 1].clear();
        break;
      case Json::parse_event_t::key: {
        std::vector<std::string>& keys = keysByDepth[level];
        const std::string& key = parsed.get_ref<const std::string&>();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) throw DuplicateKey{key};
        // The bound is tested before adding, so an object may hold exactly 1024 keys and the next
        // one throws.
        if (keys.size() == kMaxKeysPerObject) throw TooManyKeys{};
        keys.push_back(key);
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_start:
      case Json::parse_event_t::array_end:
      case Json::parse_event_t::value:
        break;
    }
    // True keeps the parsed value; false would drop it from the result.
    return true;
  });
}

bool isSkipped(const std::string& raw) {
  // The carriage return is included because `std::getline` leaves it at the end of a line that
  // closes with CR LF. A `#` may be indented.
  const auto first = raw.find_first_not_of(" \t\r");
  return first == std::string::npos || raw[first] == '#';
}

}  // namespace

void TraceReader::allowUiAction(std::string name, UiFields fields) {
  // Registering a name again replaces its fields. It has to happen before `next` reads a `ui` line
  // that uses the name.
  uiActions_[std::move(name)] = std::move(fields);
}

// Returns the next checked line. An empty result means either a bad line, when `error` has been
// set, or no more input, when it is left untouched; since it is never cleared here, the caller
// should pass it in empty.
std::optional<TraceLine> TraceReader::next(std::optional<TraceError>& error) {
  std::string raw;
  while (std::getline(input_, raw)) {
    // Skipped lines count too, so the number in a message matches the line in the input.
    ++lineNumber_;
    if (isSkipped(raw)) continue;
    const auto fail = [this, &error](const std::string& message) {
      error = TraceError{lineNumber_, "line " + std::to_string(lineNumber_) + ": " + message};
    };
    Json object;
    try {
      object = parseRejectingDuplicateKeys(raw);
    } catch (const DuplicateKey& duplicate) {
      fail("the key `" + duplicate.key + "` appears twice in one object");
      return std::nullopt;
    } catch (const TooManyKeys&) {
      fail("an object with more than " + std::to_string(kMaxKeysPerObject) + " keys");
      return std::nullopt;
    } catch (const Json::out_of_range&) {
      // A number such as 1e999, which no double can hold, ends up here.
      fail("a number too large for JSON to hold");
      return std::nullopt;
    } catch (const Json::parse_error& e) {
      fail("not valid JSON (it goes wrong at character " + std::to_string(e.byte) + ")");
      return std::nullopt;
    } catch (const Json::exception&) {
      // The handlers for the derived exception types must stay before this one, or it would catch
      // them with its vaguer message.
      fail("not valid JSON");
      return std::nullopt;
    }
    TraceLine line;
    if (auto problem = check(object, lineNumber_, line)) {
      error = std::move(problem);
      return std::nullopt;
    }
    return line;
  }
  // `std::getline` stops the loop both at the end of the input and on a read error; only `bad()`
  // tells them apart.
  readFailed_ = input_.bad();
  return std::nullopt;
}

// Fills `line` and moves `lastT_` only after every test has passed. The order of the tests
// matters: the schema check comes before the rules for single actions, which rely on the value
// having the right shape.
std::optional<TraceError> TraceReader::check(const Json& object, int lineNumber, TraceLine& line) {
  const auto fail = [lineNumber](const std::string& message) {
    return TraceError{lineNumber, "line " + std::to_string(lineNumber) + ": " + message};
  };
  if (!object.is_object()) return fail("not a JSON object");
  if (!object.contains("t") || !object["t"].is_number()) return fail("`t` must be a number");
  const double t = object["t"].get<double>();
  if (t > kLatestTraceSeconds) {
    return fail("`t` is out of range (0 to " + numberText(kLatestTraceSeconds) +
                ", the virtual clock's range)");
  }
  // Equal times are allowed: after a line at 2.0, another at 2.0 passes and one at 1.5 fails.
  if (t < lastT_) return fail("`t` goes back in time");
  std::string action;
  // Besides `t` there must be exactly one key and it must name an action, so a line can't carry a
  // remark in a key of its own.
  for (const auto& [key, value] : object.items()) {
    if (key == "t") continue;
    if (actions().find(key) == actions().end()) return fail("unknown action `" + key + "`");
    if (!action.empty()) return fail("more than one action (`" + action + "`, `" + key + "`)");
    action = key;
  }
  if (action.empty()) return fail("no action");
  const auto schema = actions().find(action);
  // The action's name starts the path, which is why messages read like `mouse.type`.
  if (auto problem = Checker(uiActions_).check(*schema->second, object[action], action)) {
    return fail(*problem);
  }
  if (action == "launch") {
    if (launched_) return fail("a second `launch`");
    // Set before the end of the function, but the rules that follow concern other actions, so a
    // `launch` that gets this far is accepted.
    launched_ = true;
  }
  if (action == "machine" && launched_) return fail("`machine` after `launch`");
  // The two tests are equal when both fields are present or both are absent, and either case is
  // refused.
  if (action == "running" && object[action].contains("add") == object[action].contains("remove")) {
    return fail("`running` needs exactly one of `add` and `remove`");
  }
  // From here on the line is accepted, and its time becomes the earliest one the next line may
  // have.
  lastT_ = t;
  line.lineNumber = lineNumber;
  line.t = t;
  line.action = action;
  line.value = object[action];
  return std::nullopt;
}

}  // namespace tavrin::sim
