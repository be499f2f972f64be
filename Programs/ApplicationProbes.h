#pragma once

#include <memory>

class QApplication;

namespace tavrin::programs {

class QtInterface;

// What a test variant of the application links in to watch and steer it from outside: where the
// controls of the windows are, which menus open, the input permission taken as granted. The test
// variant is its own executable, never installed; the shipped program links none.
class ApplicationProbes {
 public:
  virtual ~ApplicationProbes() = default;
  // Whether the input permission port answers "granted" whatever the devices say.
  virtual bool assumeInputAccess() const = 0;
  // What the probes keep while they watch; it goes before the interface does.
  class Attachment {
   public:
    virtual ~Attachment() = default;
  };
  // Called once the interface exists, before the application starts.
  virtual std::unique_ptr<Attachment> attach(QApplication& application, QtInterface& interface) = 0;
};

// The probes linked into this executable: none in the shipped program.
ApplicationProbes* applicationProbes();

}  // namespace tavrin::programs
