#pragma once
// Each loop marked PQ_CLONES is built twice, for AVX2 and for any x86-64,
// and the loader picks one; both give the same bits. clang 14 cannot build
// or link such clones (the 256-bit helpers and the static archive), so a
// clang build, as the fuzzers are, keeps the one for any x86-64.
#if defined(__clang__)
#define PQ_CLONES
#else
#define PQ_CLONES __attribute__((target_clones("avx2", "default")))
#endif
