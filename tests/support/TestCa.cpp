/*
 * Builds a throwaway CA and a server certificate signed by it, all in memory, and hands them out
 * as PEM text. Two fresh P-256 keys are made first; each certificate then gets its fields, its
 * extensions and last its signature, and the CA must be complete before the server's is begun. A
 * failed key, extension or signature gives an empty result. Writing PEM to disk is a separate
 * step.
 */
#include "tests/support/TestCa.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>

namespace ovtest {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// The value is OpenSSL's configuration text, such as "critical,CA:TRUE". The context supplies both
// certificates, since key identifiers are computed from them.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  // Appends a copy (-1 means at the end), so the extension is freed here whether or not that
  // worked.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// An unsigned certificate for `subjectKey` named `commonName`, issued by
// `issuer` (by itself when null).
Cert makeCert(EVP_PKEY* subjectKey, const char* commonName, long serial, X509* issuer) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back tolerates small clock differences; the certificate is valid for 25 hours
  // in all.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Orvanta tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // The name is copied as it stands, so a self-issued certificate needs its O and CN entries added
  // before this.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

std::string pemOf(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The data still belongs to the BIO, so it is copied before the BIO is freed.
  return std::string(data, static_cast<size_t>(n));
}

std::string pemOf(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // No cipher is given, so the key is written unencrypted.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& domain) {
  Key caKey = newKey();
  Key serverKey = newKey();
  if (!caKey || !serverKey) return {};
  Cert ca = makeCert(caKey.get(), "Orvanta test CA", 1, nullptr);
  if (!ca) return {};
  // The signature covers the extensions, so it comes last. The server's "keyid" is taken from the
  // subject key identifier added here.
  if (!addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0)
    return {};

  Cert server = makeCert(serverKey.get(), domain.c_str(), 2, ca.get());
  if (!server) return {};
  const std::string names = "IP:127.0.0.1,DNS:" + domain;
  if (!addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature") ||
      !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid") ||
      !addExtension(server.get(), ca.get(), NID_subject_alt_name, names.c_str()) ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0)
    return {};
  return {pemOf(ca.get()), pemOf(server.get()), pemOf(serverKey.get())};
}

// Replaces an existing file; the folder must exist already, or the open fails and the returned
// path is empty.
std::string writePemFile(const std::string& dir, const std::string& name, const std::string& pem) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << pem;
  return out.good() ? path : std::string();
}

}  // namespace ovtest
