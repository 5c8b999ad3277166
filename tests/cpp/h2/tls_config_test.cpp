// The client's TLS configuration as OpenSSL holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "larkspan/h2/tls.h"

namespace larkspan::testing {
namespace {

// Keeps the context's cipher list in its own order, filtered to TLS 1.3 suites by their version
// string, so preference order can be compared.
std::vector<std::string> tls13_suites(SSL_CTX* context) {
  std::vector<std::string> names;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
    const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
    if (std::string(SSL_CIPHER_get_version(cipher)) == "TLSv1.3")
      names.push_back(SSL_CIPHER_get_name(cipher));
  }
  return names;
}

TEST(TlsConfigTest, Tls13OffersTheAeadSuitesWithAes128FirstWhereTheCpuHasAes) {
  auto context = h2::make_client_tls_context(std::nullopt);
  ASSERT_TRUE(context.ok()) << context.error();
  const std::vector<std::string> suites = tls13_suites(context.value()->native_handle());
#if defined(__x86_64__) || defined(__i386__)
  // AES-NI and carry-less multiply must both be present to count as AES hardware; on other
  // architectures it is taken as absent.
  const bool aes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul");
#else
  const bool aes = false;
#endif
  // With AES hardware, AES-128-GCM leads; without it, AES-256-GCM and ChaCha20 come before
  // AES-128-GCM.
  const std::vector<std::string> expected =
      aes ? std::vector<std::string>{"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                                     "TLS_CHACHA20_POLY1305_SHA256"}
          : std::vector<std::string>{"TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256",
                                     "TLS_AES_128_GCM_SHA256"};
  EXPECT_EQ(suites, expected);
  // TLS 1.2 remains the lowest version allowed, alongside the 1.3 suites.
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context.value()->native_handle()), TLS1_2_VERSION);
}

}  // namespace
}  // namespace larkspan::testing
