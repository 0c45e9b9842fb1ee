// The answers of the demo backend: a service that signs anyone in, holds two
// graphs and accepts every upload, for trying the program without an account.
#pragma once

#include <functional>
#include <string>

#include "fake_backend/fake_backend.hpp"

namespace tessarindle::test_support {

// Called once for every request the script answers, with what it answered
// and the e-mail address of the user its bearer token was issued to (empty
// without a token of this run).
using AnswerObserver = std::function<void(const RecordedRequest&, const Answer&, const std::string& user)>;

// Scripts the sign-in, renewal, sign-out, graph-list and upload routes of
// the versioned API on `backend`. `observe` may be called from several
// threads at once.
void script_demo(FakeBackend& backend, AnswerObserver observe);

}  // namespace tessarindle::test_support
