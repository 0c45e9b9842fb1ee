#include "fake_backend/self_signed_certificate.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace tessarindle::test_support {

std::expected<SelfSignedCertificate, std::string> SelfSignedCertificate::create() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected("no temporary folder: " + error.message());
  std::string pattern = (temp / "fake-backend-tls-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the path of the new folder.
  if (mkdtemp(pattern.data()) == nullptr) return std::unexpected("cannot make a temporary folder");

  // Made before openssl runs, so returning an error below destroys it and removes the folder.
  SelfSignedCertificate made{std::filesystem::path(pattern)};
  const TlsFiles files = made.files();
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
      " -keyout '" + files.private_key + "' -out '" + files.certificate + "' >/dev/null 2>&1";
  // Any output is thrown away, so only the exit status tells success from failure.
  if (std::system(command.c_str()) != 0) return std::unexpected(std::string("the openssl command failed"));
  return made;
}

SelfSignedCertificate::SelfSignedCertificate(SelfSignedCertificate&& other) noexcept : folder_(std::move(other.folder_)) {
  // Emptied so that the moved-from object's destructor leaves the folder alone.
  other.folder_.clear();
}

SelfSignedCertificate::~SelfSignedCertificate() {
  if (folder_.empty()) return;
  std::error_code ignored;
  // Errors from the removal are ignored.
  std::filesystem::remove_all(folder_, ignored);
}

TlsFiles SelfSignedCertificate::files() const {
  return TlsFiles{(folder_ / "certificate.pem").string(), (folder_ / "key.pem").string()};
}

}  // namespace tessarindle::test_support
