/*
 * Checks the hash functions against fixed expected digests, then the salted password digest built
 * for storage: its salt, its matching and that the password cannot be read in it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "screens/setup/password_digest.h"

namespace {

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(PasswordDigest, KnownVectors) {
    uint8_t out[64];
    sha256(reinterpret_cast<const uint8_t*>("abc"), 3, out);
    EXPECT_EQ(hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // One iteration keeps this fast, while 64 output bytes need two 32-byte SHA-256 blocks, so the
    // joining of blocks is covered too.
    pbkdf2_sha256(reinterpret_cast<const uint8_t*>("passwd"), 6, reinterpret_cast<const uint8_t*>("salt"), 4, 1,
                  out, 64);
    EXPECT_EQ(hex(out, 64),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

// Each digest is deliberately slow: the cases are kept few.
TEST(PasswordDigest, SaltedAndHoldsNoReadableForm) {
    uint8_t a[password_digest_bytes], b[password_digest_bytes];
    make_password_digest("secret", a);
    make_password_digest("secret", b);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);  // a fresh salt each time
    EXPECT_EQ(password_matches("secret", a), 1);
    EXPECT_EQ(password_matches("secreT", a), 0);
    // The explicit length keeps zero bytes in the digest from ending the string early and hiding
    // the rest from the search.
    const std::string raw(reinterpret_cast<const char*>(a), sizeof a);
    EXPECT_EQ(raw.find("secret"), std::string::npos);
}

}  // namespace
