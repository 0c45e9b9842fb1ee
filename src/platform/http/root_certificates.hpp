// The public root certificates the client trusts, compiled in at build time
// from a PEM bundle (see tools/cert_bundle.cpp).
#pragma once

#include <cstddef>

namespace tessarindle::platform::http {

// The PEM text of the bundle, not NUL-terminated.
extern const unsigned char kRootCertificates[];
extern const std::size_t kRootCertificatesSize;

}  // namespace tessarindle::platform::http
