#pragma once
// A throw-away certificate authority and a server certificate it signed, made
// with OpenSSL at test time (no key material is kept in the repository).

#include <string>

namespace ovtest {

struct TestCertificates {
  std::string caPem;          // the authority's certificate: what a trusting client loads
  std::string serverCertPem;  // valid for 127.0.0.1 and `domain`, signed by the authority
  std::string serverKeyPem;   // the server certificate's private key
};

// An EC P-256 authority and server certificate valid from an hour ago for a
// day. Empty texts when OpenSSL fails.
TestCertificates makeTestCertificates(const std::string& domain = "rest.im.orvanta.test");

// Writes `pem` to `dir`/`name` and returns the path (empty on failure).
std::string writePemFile(const std::string& dir, const std::string& name, const std::string& pem);

}  // namespace ovtest
