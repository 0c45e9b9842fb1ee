// The answers of the demo backend: a service that signs anyone in, holds two
// graphs and accepts every upload, for trying the program without an account.
#pragma once

#include <functional>

#include "fake_backend/fake_backend.hpp"

namespace tessarindle::test_support {

// Called once for every request the script answers, with what it answered.
using AnswerObserver = std::function<void(const RecordedRequest&, const Answer&)>;

// Scripts the sign-in, renewal, sign-out, graph-list and upload routes of
// the versioned API on `backend`. `observe` may be called from several
// threads at once.
void script_demo(FakeBackend& backend, AnswerObserver observe);

}  // namespace tessarindle::test_support
