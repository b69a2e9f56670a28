/*
 * A radix-2 FFT of fixed length 256. The constructor fills the half-turn twiddle table and an
 * 8-bit bit-reversal table once. forward is const, reorders the data into bit-reversed order, and
 * then runs 8 in-place butterfly stages.
 */
#include "vh-photo-core/src/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vh_photo_core {

Fft256::Fft256() {
    for (size_t k = 0; k < kLength / 2; ++k) {
        const double angle = -2.0 * std::numbers::pi * double(k) / double(kLength);
        twiddles_[k] = {std::cos(angle), std::sin(angle)};
    }
    // Reverses the 8 index bits; for example, 1 becomes 128 and 3 becomes 192.
    for (size_t i = 0; i < kLength; ++i) {
        unsigned r = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (i & (1u << bit)) r |= 1u << (7 - bit);
        bit_reversed_[i] = uint8_t(r);
    }
}

void Fft256::forward(std::complex<double>* data) const {
    for (size_t i = 0; i < kLength; ++i) {
        const size_t j = bit_reversed_[i];
        // Swapping only when i < j exchanges each pair once; a second swap would undo it.
        if (i < j) std::swap(data[i], data[j]);
    }
    for (size_t half = 1; half < kLength; half *= 2) {
        // Example: with half = 32 the stride is 4, using twiddles 0, 4, …, 124.
        const size_t stride = kLength / (2 * half);  // twiddle step for this stage
        for (size_t start = 0; start < kLength; start += 2 * half) {
            for (size_t k = 0; k < half; ++k) {
                const std::complex<double> w = twiddles_[k * stride];
                std::complex<double>& a = data[start + k];
                std::complex<double>& b = data[start + k + half];
                // Written out: std::complex's operator* checks for NaN/inf recovery and is slow.
                const double tr = w.real() * b.real() - w.imag() * b.imag();
                const double ti = w.real() * b.imag() + w.imag() * b.real();
                const std::complex<double> t{tr, ti};
                // b must be computed before a changes, since both need the old a.
                b = a - t;
                a = a + t;
            }
        }
    }
}

}  // namespace vh_photo_core
