// Measurement maths: table-driven angles, FFT, sequence components,
// unbalance, rounding, extremes, noise and the packed decade number.
#include "base/maths.h"

#include <cmath>

// Constant tables (six significant digits).
const float tangent_table[90] = {
    0.0f, 0.0174551f, 0.0349208f, 0.0524078f, 0.0699268f, 0.0874887f, 0.105104f, 0.122785f,
    0.140541f, 0.158384f, 0.176327f, 0.19438f, 0.212557f, 0.230868f, 0.249328f, 0.267949f,
    0.286745f, 0.305731f, 0.32492f, 0.344328f, 0.36397f, 0.383864f, 0.404026f, 0.424475f,
    0.445229f, 0.466308f, 0.487733f, 0.509525f, 0.531709f, 0.554309f, 0.57735f, 0.600861f,
    0.624869f, 0.649408f, 0.674509f, 0.700208f, 0.726543f, 0.753554f, 0.781286f, 0.809784f,
    0.8391f, 0.869287f, 0.900404f, 0.932515f, 0.965689f, 1.0f, 1.03553f, 1.07237f,
    1.11061f, 1.15037f, 1.19175f, 1.2349f, 1.27994f, 1.32704f, 1.37638f, 1.42815f,
    1.48256f, 1.53986f, 1.60033f, 1.66428f, 1.73205f, 1.80405f, 1.88073f, 1.96261f,
    2.0503f, 2.14451f, 2.24604f, 2.35585f, 2.47509f, 2.60509f, 2.74748f, 2.90421f,
    3.07768f, 3.27085f, 3.48741f, 3.73205f, 4.01078f, 4.33148f, 4.70463f, 5.14455f,
    5.67128f, 6.31375f, 7.11537f, 8.14435f, 9.51436f, 11.4301f, 14.3007f, 19.0811f,
    28.6363f, 57.29f,
};

// The entry for 90 degrees lets the interpolation read k + 1 for every k up to 89.
const float cosine_table[91] = {
    1.0f, 0.999848f, 0.999391f, 0.99863f, 0.997564f, 0.996195f, 0.994522f, 0.992546f,
    0.990268f, 0.987688f, 0.984808f, 0.981627f, 0.978148f, 0.97437f, 0.970296f, 0.965926f,
    0.961262f, 0.956305f, 0.951057f, 0.945519f, 0.939693f, 0.93358f, 0.927184f, 0.920505f,
    0.913545f, 0.906308f, 0.898794f, 0.891007f, 0.882948f, 0.87462f, 0.866025f, 0.857167f,
    0.848048f, 0.838671f, 0.829038f, 0.819152f, 0.809017f, 0.798636f, 0.788011f, 0.777146f,
    0.766044f, 0.75471f, 0.743145f, 0.731354f, 0.71934f, 0.707107f, 0.694658f, 0.681998f,
    0.669131f, 0.656059f, 0.642788f, 0.62932f, 0.615661f, 0.601815f, 0.587785f, 0.573576f,
    0.559193f, 0.544639f, 0.529919f, 0.515038f, 0.5f, 0.48481f, 0.469472f, 0.45399f,
    0.438371f, 0.422618f, 0.406737f, 0.390731f, 0.374607f, 0.358368f, 0.34202f, 0.325568f,
    0.309017f, 0.292372f, 0.275637f, 0.258819f, 0.241922f, 0.224951f, 0.207912f, 0.190809f,
    0.173648f, 0.156434f, 0.139173f, 0.121869f, 0.104528f, 0.0871557f, 0.0697565f, 0.052336f,
    0.0348995f, 0.0174524f, 0.0f,
};

const float sine_table_256[256] = {
    0.0f, 0.0245412f, 0.0490677f, 0.0735646f, 0.0980171f, 0.122411f, 0.14673f, 0.170962f,
    0.19509f, 0.219101f, 0.24298f, 0.266713f, 0.290285f, 0.313682f, 0.33689f, 0.359895f,
    0.382683f, 0.405241f, 0.427555f, 0.449611f, 0.471397f, 0.492898f, 0.514103f, 0.534998f,
    0.55557f, 0.575808f, 0.595699f, 0.615232f, 0.634393f, 0.653173f, 0.671559f, 0.689541f,
    0.707107f, 0.724247f, 0.740951f, 0.757209f, 0.77301f, 0.788346f, 0.803208f, 0.817585f,
    0.83147f, 0.844854f, 0.857729f, 0.870087f, 0.881921f, 0.893224f, 0.903989f, 0.91421f,
    0.92388f, 0.932993f, 0.941544f, 0.949528f, 0.95694f, 0.963776f, 0.970031f, 0.975702f,
    0.980785f, 0.985278f, 0.989177f, 0.99248f, 0.995185f, 0.99729f, 0.998795f, 0.999699f,
    1.0f, 0.999699f, 0.998795f, 0.99729f, 0.995185f, 0.99248f, 0.989177f, 0.985278f,
    0.980785f, 0.975702f, 0.970031f, 0.963776f, 0.95694f, 0.949528f, 0.941544f, 0.932993f,
    0.92388f, 0.91421f, 0.903989f, 0.893224f, 0.881921f, 0.870087f, 0.857729f, 0.844854f,
    0.83147f, 0.817585f, 0.803208f, 0.788346f, 0.77301f, 0.757209f, 0.740951f, 0.724247f,
    0.707107f, 0.689541f, 0.671559f, 0.653173f, 0.634393f, 0.615232f, 0.595699f, 0.575808f,
    0.55557f, 0.534998f, 0.514103f, 0.492898f, 0.471397f, 0.449611f, 0.427555f, 0.405241f,
    0.382683f, 0.359895f, 0.33689f, 0.313682f, 0.290285f, 0.266713f, 0.24298f, 0.219101f,
    0.19509f, 0.170962f, 0.14673f, 0.122411f, 0.0980171f, 0.0735646f, 0.0490677f, 0.0245412f,
    0.0f, -0.0245412f, -0.0490677f, -0.0735646f, -0.0980171f, -0.122411f, -0.14673f, -0.170962f,
    -0.19509f, -0.219101f, -0.24298f, -0.266713f, -0.290285f, -0.313682f, -0.33689f, -0.359895f,
    -0.382683f, -0.405241f, -0.427555f, -0.449611f, -0.471397f, -0.492898f, -0.514103f, -0.534998f,
    -0.55557f, -0.575808f, -0.595699f, -0.615232f, -0.634393f, -0.653173f, -0.671559f, -0.689541f,
    -0.707107f, -0.724247f, -0.740951f, -0.757209f, -0.77301f, -0.788346f, -0.803208f, -0.817585f,
    -0.83147f, -0.844854f, -0.857729f, -0.870087f, -0.881921f, -0.893224f, -0.903989f, -0.91421f,
    -0.92388f, -0.932993f, -0.941544f, -0.949528f, -0.95694f, -0.963776f, -0.970031f, -0.975702f,
    -0.980785f, -0.985278f, -0.989177f, -0.99248f, -0.995185f, -0.99729f, -0.998795f, -0.999699f,
    -1.0f, -0.999699f, -0.998795f, -0.99729f, -0.995185f, -0.99248f, -0.989177f, -0.985278f,
    -0.980785f, -0.975702f, -0.970031f, -0.963776f, -0.95694f, -0.949528f, -0.941544f, -0.932993f,
    -0.92388f, -0.91421f, -0.903989f, -0.893224f, -0.881921f, -0.870087f, -0.857729f, -0.844854f,
    -0.83147f, -0.817585f, -0.803208f, -0.788346f, -0.77301f, -0.757209f, -0.740951f, -0.724247f,
    -0.707107f, -0.689541f, -0.671559f, -0.653173f, -0.634393f, -0.615232f, -0.595699f, -0.575808f,
    -0.55557f, -0.534998f, -0.514103f, -0.492898f, -0.471397f, -0.449611f, -0.427555f, -0.405241f,
    -0.382683f, -0.359895f, -0.33689f, -0.313682f, -0.290285f, -0.266713f, -0.24298f, -0.219101f,
    -0.19509f, -0.170962f, -0.14673f, -0.122411f, -0.0980171f, -0.0735646f, -0.0490677f, -0.0245412f,
};

namespace {

// sqrt(a^2 + b^2) worked in double precision, as the float helpers do.
float magnitude_of(float a, float b) {
    // Squares of large floats would overflow in single precision: 1e30 squared does not fit a
    // float but does fit a double.
    const double da = a;
    const double db = b;
    return static_cast<float>(std::sqrt(da * da + db * db));
}

// Whole turns off: 0 <= x <= 360.
float reduce_degrees(float x) {
    // fmod keeps the sign of x, so -30 stays -30 and becomes 330 here. A tiny negative remainder
    // plus 360 rounds to 360 itself, which is why the upper bound is inclusive.
    float r = std::fmod(x, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r;
}

// Linear interpolation in the cosine table, 0 <= x <= 90.
float cosine_lookup(float x) {
    // For x = 60.5, k is 60 and the result lies halfway between 0.5 and 0.48481, about 0.4924.
    // From 90 on the last entry is returned directly, because k + 1 would leave the table.
    int k = static_cast<int>(x);
    if (k >= 90) return cosine_table[90];
    if (k < 0) k = 0;
    return cosine_table[k] + (cosine_table[k + 1] - cosine_table[k]) * (x - static_cast<float>(k));
}

// State shared by random15, seed_random15 and, through random15, add_noise; each draw moves it on
// for all callers.
uint32_t random_state = 1;

}  // namespace

// Works out the angle to the real axis from the ratio's size, then uses the signs of both parts to
// place it in the right quadrant. For im = 1 and re = -1 the ratio 1 gives 45, the negative ratio
// makes it -45, and adding 180 gives 135. A NaN in either part gives 0.
float angle_degrees(float im, float re) {
    if (std::isnan(im) || std::isnan(re)) return 0.0f;
    // The ratio walk serves any nonzero real part: for a real part near 0
    // the ratio runs past the last entry and the answer is the imaginary
    // axis.
    float base = 0.0f;
    if (re != 0.0f) {
        float r = im / re;
        const bool negative = r < 0.0f;
        r = std::fabs(r);
        // Starting at 1 keeps i - 1 inside the table. The walk stops at the first tangent strictly
        // above r, so r lies between entries i - 1 and i, and a ratio of exactly 1 stops at 46 and
        // gives 45.
        int i = 1;
        while (i < 90 && !(tangent_table[i] > r)) ++i;
        if (i < 90) {
            base = static_cast<float>(i - 1) + (r - tangent_table[i - 1]) / (tangent_table[i] - tangent_table[i - 1]);
        } else {
            // Steeper than the last entry: within a degree of the axis.
            base = 90.0f;
        }
        if (negative) base = -base;
    } else {
        // With both parts 0 neither test holds, and the zero vector goes on with base 0 to an
        // answer of 0.
        if (im > 0.0f) return 90.0f;
        if (im < 0.0f) return 270.0f;
    }
    // The ratio cannot tell opposite quadrants apart. For im = -1 and re = -1 it gives 45;
    // subtracting 180 makes -135, and the wrap below turns that into 225.
    if (re < 0.0f && im <= 0.0f) {
        base -= 180.0f;
    } else if (re <= 0.0f && im > 0.0f) {
        base += 180.0f;
    }
    if (base < 0.0f) base += 360.0f;
    // Adding 360 to a tiny negative angle can round to exactly 360, which has to become 0 to keep
    // the result below 360.
    if (base >= 360.0f) base -= 360.0f;
    return base;
}

float cos_degrees(float x) {
    if (x == 0.0f) return 1.0f;
    // An infinity or NaN must stop here, since the table index comes from a conversion to int that
    // has no defined result for NaN.
    if (!std::isfinite(x)) return std::nanf("");
    x = reduce_degrees(x);
    float sign = 1.0f;
    // Folds the angle into the first quadrant, where the table lives, and keeps the sign apart:
    // 120 becomes 60 with sign -1, giving -0.5.
    if (x <= 90.0f) {
    } else if (x <= 180.0f) {
        x = 180.0f - x;
        sign = -1.0f;
    } else if (x <= 270.0f) {
        x = x - 180.0f;
        sign = -1.0f;
    } else {
        x = 360.0f - x;
    }
    return sign * cosine_lookup(x);
}

float sin_degrees(float x) {
    if (x == 0.0f) return 0.0f;
    if (!std::isfinite(x)) return std::nanf("");
    x = reduce_degrees(x);
    float sign = 1.0f;
    // Uses the cosine table through sin x = cos(90 - x), so each quadrant is folded to its
    // distance from 90 or 270 degrees. For 210 that is 270 - 210 = 60 with sign -1, giving -0.5.
    if (x <= 90.0f) {
        x = 90.0f - x;
    } else if (x <= 180.0f) {
        x = x - 90.0f;
    } else if (x <= 270.0f) {
        x = 270.0f - x;
        sign = -1.0f;
    } else {
        x = x - 270.0f;
        sign = -1.0f;
    }
    return sign * cosine_lookup(x);
}

float sin_byte_angle(uint16_t i) { return sine_table_256[i % 256u]; }

// A quarter turn is 64 steps, and the cosine leads the sine by that much: i = 192 reads entry 0
// and gives 0. The sum is made in unsigned int, so it does not wrap at 65535 before the modulo.
float cos_byte_angle(uint16_t i) { return sine_table_256[(i + 64u) % 256u]; }

// Reorders the points by bit-reversed index, then combines them in stages of doubling length.
// Nothing divides by n, so a run with direction 1 followed by one with -1 returns the input times
// n.
void complex_fft(float* data, uint32_t n, int32_t direction) {
    if (n < 2) return;
    // One-based view: d[1] is the real part of point 0.
    float* d = data - 1;
    const uint64_t nn = uint64_t{n} * 2;

    // j follows the bit-reversed partner of i, both as one-based float positions. For n = 8 it
    // runs 1, 9, 5, 13 and so on, which are points 0, 4, 2 and 6. Swapping only when j > i
    // exchanges each pair once; otherwise the second visit would undo the first.
    uint64_t j = 1;
    for (uint64_t i = 1; i < nn; i += 2) {
        if (j > i) {
            const float tr = d[j];
            const float ti = d[j + 1];
            d[j] = d[i];
            d[j + 1] = d[i + 1];
            d[i] = tr;
            d[i + 1] = ti;
        }
        // Adds one to the reversed index with the carry running from the top bit down: set bits
        // are cleared until a clear one is found, which is then set.
        uint64_t m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    // span is the distance in floats between the two inputs of a butterfly and also the number of
    // points each transform of this stage yields. It starts at 2, one complex point, and doubles
    // until it reaches the whole array.
    uint64_t span = 2;
    while (nn > span) {
        const uint64_t step = span * 2;
        const double theta = direction * (6.28318530717959 / static_cast<double>(span));
        // wpr is cos(theta) - 1 written as -2 sin^2(theta / 2), which keeps its digits for small
        // angles where subtracting 1 from the cosine would lose them.
        const float w_temp = static_cast<float>(std::sin(0.5 * theta));
        const float wpr = -2.0f * w_temp * w_temp;
        const float wpi = static_cast<float>(std::sin(theta));
        float wr = 1.0f;
        float wi = 0.0f;
        // The outer loop fixes one rotation factor and the inner loop applies it to every
        // butterfly of the stage that needs it, so the factor is advanced only once per m.
        for (uint64_t m = 1; m < span; m += 2) {
            for (uint64_t i = m; i <= nn; i += step) {
                const uint64_t k = i + span;
                const float t_re = wr * d[k] - wi * d[k + 1];
                const float t_im = wr * d[k + 1] + wi * d[k];
                // The lower output is stored first because it needs d[i] before the sum is added
                // to it.
                d[k] = d[i] - t_re;
                d[k + 1] = d[i + 1] - t_im;
                d[i] += t_re;
                d[i + 1] += t_im;
            }
            // The new imaginary part needs the real part from before the update, so it is saved
            // first.
            const float w_old = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + w_old * wpi + wi;
        }
        span = step;
    }
}

// Converts the phasors to rectangular form, then adds them with B and C turned by 120 degrees one
// way for the positive sequence and the other way for the negative. Unit phasors at 0, 240 and 120
// degrees give about 1 for positive and 0 for the other two.
void calc_sequence_components(float mag_a, float mag_b, float mag_c, float ang_a, float ang_b, float ang_c,
                              float* zero, float* positive, float* negative) {
    constexpr float to_radians = 0.017453292f;
    constexpr float third = 0.33333334f;
    constexpr float half_root3 = 0.8660254f;
    const float re_a = mag_a * static_cast<float>(std::cos(static_cast<double>(ang_a * to_radians)));
    const float im_a = mag_a * static_cast<float>(std::sin(static_cast<double>(ang_a * to_radians)));
    const float re_b = mag_b * static_cast<float>(std::cos(static_cast<double>(ang_b * to_radians)));
    const float im_b = mag_b * static_cast<float>(std::sin(static_cast<double>(ang_b * to_radians)));
    const float re_c = mag_c * static_cast<float>(std::cos(static_cast<double>(ang_c * to_radians)));
    const float im_c = mag_c * static_cast<float>(std::sin(static_cast<double>(ang_c * to_radians)));

    *zero = magnitude_of(re_a + re_b + re_c, im_a + im_b + im_c) * third;
    // x and y hold the part that both rotations share, f and g the part that changes sign with the
    // direction of rotation. Hence the sum gives the positive sequence and the difference the
    // negative one.
    const float x = re_a - re_b / 2.0f - re_c / 2.0f;
    const float y = im_a - im_b / 2.0f - im_c / 2.0f;
    const float f = half_root3 * im_c - half_root3 * im_b;
    const float g = half_root3 * re_b - half_root3 * re_c;
    *positive = magnitude_of(x + f, y + g) * third;
    *negative = magnitude_of(x - f, y - g) * third;
}

float calc_unbalance_percent(float a, float b, float c, float* dev_a, float* dev_b, float* dev_c) {
    const float mean = (a + b + c) * 0.33333334f;
    const float d_a = std::fabs(a - mean);
    const float d_b = std::fabs(b - mean);
    const float d_c = std::fabs(c - mean);
    float largest = d_a;
    if (d_b > largest) largest = d_b;
    if (d_c > largest) largest = d_c;
    // One percent of the mean, so dividing by it yields percent directly: 100, 110 and 90 have the
    // mean 100, deviations 0, 10 and 10, and the result 10.
    const float s = mean * 0.01f;
    // Written as a negated comparison so that a NaN mean also leaves here, along with the zero
    // that could not be a divisor. Callers that read the deviations afterwards must have set them
    // beforehand.
    if (!(s > 0.0f)) return 0.0f;
    *dev_a = d_a / s;
    *dev_b = d_b / s;
    *dev_c = d_c / s;
    return largest / s;
}

// The caller must still truncate: 2.4 becomes 2.9 and then 2, while -2.5 becomes -3.0 and then -3.
float round_nearest(float x) {
    if (x > 0.0f) return x + 0.5f;
    if (x < 0.0f) return x - 0.5f;
    return x;
}

// An empty array leaves the start values, a maximum of -1e30 below a minimum of 1e30. NaN entries
// fail both comparisons and are passed over.
void min_max_float(const float* values, uint16_t count, float* max, float* min) {
    float hi = -1e30f;
    float lo = 1e30f;
    for (uint16_t i = 0; i < count; ++i) {
        if (values[i] > hi) hi = values[i];
        if (values[i] < lo) lo = values[i];
    }
    *max = hi;
    *min = lo;
}

// Gives -1e30 for an empty array and skips NaN entries, as min_max_float does.
float max_float(const float* values, uint16_t count) {
    float hi = -1e30f;
    for (uint16_t i = 0; i < count; ++i) {
        if (values[i] > hi) hi = values[i];
    }
    return hi;
}

// With count 0 the maximum is -32767 and the minimum 32767.
void min_max_short(const int16_t* values, uint16_t count, int16_t* max, int16_t* min) {
    int16_t hi = -32767;
    int16_t lo = 32767;
    for (uint16_t i = 0; i < count; ++i) {
        if (values[i] > hi) hi = values[i];
        if (values[i] < lo) lo = values[i];
    }
    *max = hi;
    *min = lo;
}

// With count 0 the maximum is 0 and the minimum 65535, an order no real data can give.
void min_max_ushort(const uint16_t* values, uint16_t count, uint16_t* max, uint16_t* min) {
    uint16_t hi = 0;
    uint16_t lo = 65535;
    for (uint16_t i = 0; i < count; ++i) {
        if (values[i] > hi) hi = values[i];
        if (values[i] < lo) lo = values[i];
    }
    *max = hi;
    *min = lo;
}

uint16_t random15() {
    // The unsigned arithmetic wraps modulo 2^32 by design. The result is taken from the upper half
    // because the low bits of such a generator repeat after short periods. From seed 1 the state
    // becomes 2745024 and the first number is 41.
    random_state = random_state * 214013u + 2531011u;
    return static_cast<uint16_t>((random_state >> 16) & 0x7FFFu);
}

void seed_random15(uint32_t seed) { random_state = seed; }

void add_noise(const float* src, float* dst, float a, float b, uint16_t count) {
    // b is a percentage of 1, not of the sample: with b = 5 each sample moves by at most 0.05
    // before a scales it, whatever its size.
    const float fraction = b / 100.0f;
    for (uint16_t i = 0; i < count; ++i) {
        // Each sample takes two draws, sign first and size second, so the same seed and count
        // reproduce the same noise. Every element is read before it is written, so dst may be src.
        const float sign = (random15() & 1u) != 0 ? -1.0f : 1.0f;
        const double r = random15();
        dst[i] = a * static_cast<float>(src[i] + sign * fraction * r / 32767.0);
    }
}

// Picks the smallest exponent whose range holds x, which keeps the most digits. For 230 that is e
// = 5: the mantissa is 2300 and the word 5 * 8192 + 2300 = 43260. Negative values and NaN fail the
// first test and give 0.
uint16_t pack_decade_value(float x) {
    // Each threshold is 8190 steps of its exponent, just under the 13-bit limit of 8191, so
    // rounding a value below it still fits.
    static const float thresholds[8] = {0.00819f, 0.0819f, 0.819f, 8.19f, 81.9f, 819.0f, 8190.0f, 81900.0f};
    static const float scales[8] = {1e6f, 1e5f, 1e4f, 1e3f, 1e2f, 1e1f, 1.0f, 1e-1f};
    // The format holds 0 .. 81,910: below is 0, above (and NaN) the largest.
    if (!(x >= 0.0f)) return 0;
    int e = 0;
    while (e < 8 && !(thresholds[e] > x)) ++e;
    // Values from 81,900 up, infinity included, share this word, which unpacks to 81,910.
    if (e == 8) return static_cast<uint16_t>(7u * 8192u + 8191u);
    uint32_t m = static_cast<uint32_t>(x * scales[e] + 0.5f);
    // A larger mantissa would carry into the exponent bits and change the scale.
    if (m > 8191u) m = 8191u;
    return static_cast<uint16_t>(static_cast<uint32_t>(e) * 8192u + m);
}

// Splits the word by division and remainder: 43260 gives exponent 5 and mantissa 2300, and 2300 *
// 0.1 is 230.
float unpack_decade_value(uint16_t word) {
    static const float powers[8] = {1e-6f, 1e-5f, 1e-4f, 1e-3f, 1e-2f, 1e-1f, 1.0f, 1e1f};
    return static_cast<float>(word % 8192u) * powers[word / 8192u];
}
