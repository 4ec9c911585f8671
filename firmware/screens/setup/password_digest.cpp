#include "screens/setup/password_digest.h"

#include <sys/random.h>

#include <cstring>

namespace {

constexpr uint32_t k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct sha256_state {
    uint32_t h[8];
    uint8_t block[64];
    size_t used;
    uint64_t total;
};

void compress(sha256_state* s, const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    s->h[0] += a; s->h[1] += b; s->h[2] += c; s->h[3] += d;
    s->h[4] += e; s->h[5] += f; s->h[6] += g; s->h[7] += h;
}

void start(sha256_state* s) {
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(s->h, init, sizeof init);
    s->used = 0;
    s->total = 0;
}

void add(sha256_state* s, const uint8_t* p, size_t n) {
    s->total += n;
    while (n > 0) {
        const size_t take = n < 64 - s->used ? n : 64 - s->used;
        std::memcpy(s->block + s->used, p, take);
        s->used += take;
        p += take;
        n -= take;
        if (s->used == 64) {
            compress(s, s->block);
            s->used = 0;
        }
    }
}

void finish(sha256_state* s, uint8_t out[32]) {
    const uint64_t bits = s->total * 8;
    const uint8_t one = 0x80, zero = 0;
    add(s, &one, 1);
    while (s->used != 56) add(s, &zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
    add(s, length, 8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = uint8_t(s->h[i] >> (24 - 8 * j));
}

// HMAC-SHA-256 with the key's pads prepared once.
struct hmac_key {
    uint8_t inner[64];
    uint8_t outer[64];
};

void prepare_key(hmac_key* hk, const uint8_t* key, size_t n) {
    uint8_t k0[64] = {};
    if (n > 64)
        sha256(key, n, k0);
    else
        std::memcpy(k0, key, n);
    for (int i = 0; i < 64; ++i) {
        hk->inner[i] = k0[i] ^ 0x36;
        hk->outer[i] = k0[i] ^ 0x5c;
    }
}

void hmac(const hmac_key& hk, const uint8_t* a, size_t an, const uint8_t* b, size_t bn, uint8_t out[32]) {
    sha256_state s;
    start(&s);
    add(&s, hk.inner, 64);
    add(&s, a, an);
    if (bn) add(&s, b, bn);
    uint8_t inner[32];
    finish(&s, inner);
    start(&s);
    add(&s, hk.outer, 64);
    add(&s, inner, 32);
    finish(&s, out);
}

}  // namespace

void sha256(const uint8_t* data, size_t n, uint8_t out[32]) {
    sha256_state s;
    start(&s);
    add(&s, data, n);
    finish(&s, out);
}

void pbkdf2_sha256(const uint8_t* password, size_t password_n, const uint8_t* salt, size_t salt_n,
                   uint32_t iterations, uint8_t* out, size_t out_n) {
    hmac_key hk;
    prepare_key(&hk, password, password_n);
    for (uint32_t block = 1; out_n > 0; ++block) {
        const uint8_t index[4] = {uint8_t(block >> 24), uint8_t(block >> 16), uint8_t(block >> 8), uint8_t(block)};
        uint8_t u[32], t[32];
        hmac(hk, salt, salt_n, index, 4, u);
        std::memcpy(t, u, 32);
        for (uint32_t i = 1; i < iterations; ++i) {
            hmac(hk, u, 32, nullptr, 0, u);
            for (int j = 0; j < 32; ++j) t[j] ^= u[j];
        }
        const size_t take = out_n < 32 ? out_n : 32;
        std::memcpy(out, t, take);
        out += take;
        out_n -= take;
    }
}

void make_password_digest(const char* text, uint8_t digest[password_digest_bytes]) {
    uint8_t salt[password_salt_bytes] = {};
    if (getrandom(salt, sizeof salt, 0) != ssize_t(sizeof salt)) {
        // No entropy source: still salted, though predictably.
        for (uint32_t i = 0; i < password_salt_bytes; ++i) salt[i] = uint8_t(i * 37 + 11);
    }
    std::memcpy(digest, salt, password_salt_bytes);
    pbkdf2_sha256(reinterpret_cast<const uint8_t*>(text), std::strlen(text), salt, password_salt_bytes,
                  password_iterations, digest + password_salt_bytes, password_digest_bytes - password_salt_bytes);
}

uint16_t password_matches(const char* text, const uint8_t digest[password_digest_bytes]) {
    uint8_t derived[password_digest_bytes - password_salt_bytes];
    pbkdf2_sha256(reinterpret_cast<const uint8_t*>(text), std::strlen(text), digest, password_salt_bytes,
                  password_iterations, derived, sizeof derived);
    uint8_t diff = 0;
    for (uint32_t i = 0; i < sizeof derived; ++i) diff |= uint8_t(derived[i] ^ digest[password_salt_bytes + i]);
    return diff == 0 ? 1 : 0;
}
