/*
 * Turns the machine's effects into trace records stamped with virtual time, then streams them,
 * keeps them for later queries, or both. Emission filters first, prints second and stores last,
 * and a `terminate` record or a failed stream shuts it down for good.
 */
#include "Platform/sim/SimRecorder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tavrin::sim {
namespace {
const char* const kOptionalKeys[] = {"notify", "touchEvent"};
}

Json jsonNumber(double value) {
  // -0.0 stays itself: a stored negative zero means something else than 0.
  if (value == 0.0 && std::signbit(value)) return value;
  // Below this bound a double holds whole numbers exactly and the cast fits: 3.0 prints as 3,
  // while 0.5 stays 0.5.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return static_cast<std::int64_t>(value);
  }
  // JSON has no infinity or NaN.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

bool SimRecorder::wants(const std::string& key) const {
  const bool optional =
      std::find(std::begin(kOptionalKeys), std::end(kOptionalKeys), key) != std::end(kOptionalKeys);
  return !optional ||
         std::find(optionalEnabled_.begin(), optionalEnabled_.end(), key) != optionalEnabled_.end();
}

void SimRecorder::emit(std::string key, Json value) {
  if (ended_ || outputFailed_ || !wants(key)) return;
  // Set after the check above, so the `terminate` record itself still gets out.
  if (key == "terminate") ended_ = true;
  Record record{scheduler_.now(), std::move(key), std::move(value)};
  if (out_ != nullptr) {
    // Cleared so that an older error is not reported as the cause of this write's failure.
    errno = 0;
    *out_ << line(record) << '\n' << std::flush;
    if (!*out_) {
      const int error = errno;
      outputFailed_ = true;
      throw OutputFailed(std::string("cannot write the output") +
                         (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
    }
  }
  // Moved only once the line is printed; a record whose printing threw is not kept.
  if (keepRecords_) records_.push_back(std::move(record));
}

std::vector<Json> SimRecorder::valuesOf(const std::string& key) const {
  std::vector<Json> values;
  for (const Record& record : records_) {
    if (record.key == key) values.push_back(record.value);
  }
  return values;
}

std::string SimRecorder::line(const Record& record) {
  Json object;
  object["t"] = jsonNumber(nanosToSeconds(record.time));
  object[record.key] = record.value;
  // No indentation keeps a record on one line, and invalid UTF-8 is replaced instead of throwing.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tavrin::sim
