/*
 * Checks Fft256, an in-place forward transform of kLength complex values. It is compared with a
 * direct O(N²) DFT on seeded random input and with the exact spectra of an impulse and a cosine.
 * The transform is unscaled and uses the negative-exponent sign.
 */
#include "vh-photo-core/src/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace vh_photo_core {
namespace {

using Complex = std::complex<double>;
constexpr size_t N = Fft256::kLength;

// k · n is reduced modulo N before the angle is formed, which keeps the angle below 2π so rounding
// stays small at high k.
std::vector<Complex> naive_dft(const std::vector<Complex>& x) {
    std::vector<Complex> out(N);
    for (size_t k = 0; k < N; ++k) {
        Complex sum = 0;
        for (size_t n = 0; n < N; ++n)
            sum += x[n] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * n % N) / double(N));
        out[k] = sum;
    }
    return out;
}

TEST(Fft256, MatchesTheDirectTransformOnRandomComplexInput) {
    // A fixed seed makes any mismatch repeatable; the 1e-8 tolerance applies to sums of 256 values
    // of up to 255 in each part.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-255, 255);
    std::vector<Complex> x(N);
    for (auto& v : x) v = {value(rng), value(rng)};
    const std::vector<Complex> expected = naive_dft(x);
    Fft256().forward(x.data());
    for (size_t k = 0; k < N; ++k) {
        EXPECT_NEAR(x[k].real(), expected[k].real(), 1e-8) << k;
        EXPECT_NEAR(x[k].imag(), expected[k].imag(), 1e-8) << k;
    }
}

TEST(Fft256, ImpulseAndCosineGiveTheirKnownSpectra) {
    std::vector<Complex> impulse(N, 0.0);
    impulse[0] = 1.0;
    // A unit impulse at index 0 gives 1 in every bin.
    Fft256().forward(impulse.data());
    for (const Complex& v : impulse) EXPECT_NEAR(std::abs(v - Complex(1.0, 0.0)), 0.0, 1e-12);

    // Unscaled: a cosine of amplitude 1 at bin 32 puts 128 in bins 32 and 224, nothing elsewhere.
    std::vector<Complex> cosine(N);
    for (size_t n = 0; n < N; ++n) cosine[n] = std::cos(2.0 * std::numbers::pi * 32.0 * double(n) / N);
    Fft256().forward(cosine.data());
    for (size_t k = 0; k < N; ++k) {
        // N − 32 = 224 is the mirror bin of 32, where the cosine's negative-frequency half lands.
        const double expected = (k == 32 || k == N - 32) ? 128.0 : 0.0;
        EXPECT_NEAR(std::abs(cosine[k]), expected, 1e-9) << k;
    }
}

}  // namespace
}  // namespace vh_photo_core
