#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/sim/SimScheduler.h"

namespace tavrin::sim {

using Json = nlohmann::ordered_json;

// A JSON number the way records print numbers: integral values without a fraction.
Json jsonNumber(double value);

// Every observable effect of the simulated machine, in the order it happened, as the records of
// the trace format. Tests read them; `tavrin-sim` prints them as JSON Lines.
class SimRecorder {
 public:
  struct Record {
    Nanos time;
    std::string key;
    Json value;
  };

  explicit SimRecorder(const SimScheduler& scheduler) : scheduler_(scheduler) {}

  // Nothing is recorded after a `terminate` record: the process has ended.
  void emit(std::string key, Json value);
  // Print each record as it is emitted. A stream that fails ends the run: the first `emit` that
  // finds it failed throws `OutputFailed`; later records are dropped.
  void printTo(std::ostream* out) { out_ = out; }
  // Whether records are kept for `records()` (the default). A printing run that only streams
  // turns it off, so memory stays flat however long the trace.
  void keepRecords(bool keep) { keepRecords_ = keep; }
  // Keys that are recorded only on request (`notify`, `touchEvent`).
  void enableOptional(const std::string& key) { optionalEnabled_.push_back(key); }
  bool wants(const std::string& key) const;

  const std::vector<Record>& records() const { return records_; }
  std::vector<Json> valuesOf(const std::string& key) const;
  void clear() { records_.clear(); }

  static std::string line(const Record& record);

 private:
  const SimScheduler& scheduler_;
  std::ostream* out_ = nullptr;
  std::vector<std::string> optionalEnabled_;
  std::vector<Record> records_;
  bool ended_ = false;
  bool keepRecords_ = true;
  bool outputFailed_ = false;
};

// The printed records could not be written (a full disk, a closed standard output).
struct OutputFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tavrin::sim
