// The benchmark's own X display (Xvfb) and D-Bus session bus, so that every
// run meets the same quiet desktop. Both end with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

class TestDisplay {
 public:
  TestDisplay();  // throws std::runtime_error when either cannot be started
  ~TestDisplay();
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  const std::string& display() const { return display_; }  // ":<n>"
  const std::string& bus_address() const { return bus_address_; }

 private:
  pid_t xvfb_ = -1;
  pid_t bus_ = -1;
  std::string display_;
  std::string bus_address_;
};

}  // namespace bench
