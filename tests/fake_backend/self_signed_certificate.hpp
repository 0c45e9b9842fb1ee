// A throw-away self-signed certificate for 127.0.0.1, made by the openssl
// command in a temporary folder that is removed with the object.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "fake_backend/fake_backend.hpp"

namespace tessarindle::test_support {

class SelfSignedCertificate {
 public:
  static std::expected<SelfSignedCertificate, std::string> create();

  SelfSignedCertificate(SelfSignedCertificate&& other) noexcept;
  SelfSignedCertificate& operator=(SelfSignedCertificate&&) = delete;
  ~SelfSignedCertificate();

  // The PEM files, for FakeBackend(const TlsFiles&).
  TlsFiles files() const;

 private:
  explicit SelfSignedCertificate(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
};

}  // namespace tessarindle::test_support
