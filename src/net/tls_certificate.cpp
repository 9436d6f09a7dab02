#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "base/digest.hpp"
#include "net/tls.hpp"
#include "net/tls_library.hpp"

namespace velmor::net {

namespace {

struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
struct Pkcs8Free {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

// The one subject alternative name: an IP-address entry for an address, else a DNS name.
std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> alternative_names(const std::string& name) {
  std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(sk_GENERAL_NAME_new_null());
  GENERAL_NAME* entry = GENERAL_NAME_new();
  if (!names || entry == nullptr) {
    GENERAL_NAME_free(entry);
    return nullptr;
  }
  bool made = false;
  if (is_ip_address(name)) {
    ASN1_OCTET_STRING* ip = a2i_IPADDRESS(name.c_str());
    if (ip != nullptr) {
      GENERAL_NAME_set0_value(entry, GEN_IPADD, ip);
      made = true;
    }
  } else {
    ASN1_IA5STRING* dns = ASN1_IA5STRING_new();
    if (dns != nullptr && ASN1_STRING_set(dns, name.data(), static_cast<int>(name.size())) == 1) {
      GENERAL_NAME_set0_value(entry, GEN_DNS, dns);
      made = true;
    } else {
      ASN1_IA5STRING_free(dns);
    }
  }
  if (!made || sk_GENERAL_NAME_push(names.get(), entry) == 0) {
    GENERAL_NAME_free(entry);
    return nullptr;
  }
  return names;
}

// A random positive serial number of 64 bits.
bool set_random_serial(X509* cert) {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  const bool set = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  return set;
}

// The certificate of `key` for `name`, signed by that key.
X509Ptr self_signed_certificate(EVP_PKEY* key, const std::string& name) {
  X509Ptr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
      !set_random_serial(cert.get())) {
    return nullptr;
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  const auto* common_name = reinterpret_cast<const unsigned char*>(name.c_str());
  if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, common_name, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert.get(), subject) != 1) {
    return nullptr;
  }
  // 1975-01-01 00:00:00 to 4096-01-01 00:00:00 UTC: a certificate that never expires in practice.
  if (ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "19750101000000Z") != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "40960101000000Z") != 1) {
    return nullptr;
  }
  const auto names = alternative_names(name);
  if (!names || X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names.get(), 0,
                                  X509V3_ADD_DEFAULT) != 1) {
    return nullptr;
  }
  if (X509_set_pubkey(cert.get(), key) != 1 || X509_sign(cert.get(), key, EVP_sha256()) <= 0) {
    return nullptr;
  }
  return cert;
}

template <typename T, typename Encode>
std::string der_of(const T* object, Encode encode) {
  unsigned char* bytes = nullptr;
  const int size = encode(object, &bytes);
  if (size <= 0) return {};
  std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
  OPENSSL_free(bytes);
  return der;
}

}  // namespace

Result<SelfSigned> make_self_signed(std::string_view name) {
  ERR_clear_error();
  const std::string text(name);
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return tls_library_error("the key pair could not be made");
  const X509Ptr cert = self_signed_certificate(key.get(), text);
  if (!cert) return tls_library_error("the certificate could not be made");
  const std::unique_ptr<PKCS8_PRIV_KEY_INFO, Pkcs8Free> info(EVP_PKEY2PKCS8(key.get()));
  SelfSigned made;
  made.certificate = der_of(cert.get(), i2d_X509);
  if (info) made.key = der_of(info.get(), i2d_PKCS8_PRIV_KEY_INFO);
  if (made.certificate.empty() || made.key.empty()) {
    return tls_library_error("the certificate could not be encoded");
  }
  return made;
}

std::string certificate_fingerprint(std::string_view certificate_der) {
  return sha256_digest(certificate_der).value();
}

}  // namespace velmor::net
