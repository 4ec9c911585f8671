#pragma once

// The resume password is kept only as a salted, slow one-way digest
// (PBKDF2-HMAC-SHA-256): 6 bytes of random salt, then the first 10 bytes
// of the derived key, in the 16 bytes of the record.
#include <cstddef>
#include <cstdint>

constexpr uint32_t password_digest_bytes = 16;
constexpr uint32_t password_salt_bytes = 6;
constexpr uint32_t password_iterations = 100000;

void sha256(const uint8_t* data, size_t n, uint8_t out[32]);
void pbkdf2_sha256(const uint8_t* password, size_t password_n, const uint8_t* salt, size_t salt_n,
                   uint32_t iterations, uint8_t* out, size_t out_n);
// A fresh salt and the digest of the text.
void make_password_digest(const char* text, uint8_t digest[password_digest_bytes]);
// 1 when the text gives the digest (compared in constant time).
uint16_t password_matches(const char* text, const uint8_t digest[password_digest_bytes]);
