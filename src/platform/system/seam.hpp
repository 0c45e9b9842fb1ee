// A process-wide seam that tests replace for a scope: the clock, the
// environment, the run time's wait, the credential store, the hosted
// service's settings. Reading is safe from any thread: a reader sees the
// innermost live override whole, or none. Overrides nest; each is ended on
// the thread that made it, once no task still uses its value.
#pragma once

#include <atomic>
#include <utility>

namespace tessarindle::platform::system {

template <class T>
class Seam {
 public:
  class Override {
   public:
    Override(Seam& seam, T value)
        : seam_(seam), value_(std::move(value)), previous_(seam.innermost_.exchange(this, std::memory_order_acq_rel)) {}
    ~Override() { seam_.innermost_.store(previous_, std::memory_order_release); }
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

    const T& value() const { return value_; }
    // The override this one hides, if any.
    const Override* previous() const { return previous_; }

   private:
    Seam& seam_;
    T value_;
    const Override* previous_;
  };

  // The innermost live override; null when none is.
  const Override* innermost() const { return innermost_.load(std::memory_order_acquire); }

 private:
  std::atomic<const Override*> innermost_{nullptr};
};

}  // namespace tessarindle::platform::system
