// Complex-to-complex forward FFT of the one length the motion measure needs.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

namespace vh_photo_core {

// Iterative radix-2 transform of length 256 in double precision, unscaled:
// X[k] = sum_n x[n] * exp(-2*pi*i*k*n/256). A plan is cheap to build and read-only afterwards.
class Fft256 {
public:
    static constexpr size_t kLength = 256;

    Fft256();

    // Transforms the 256 values at `data` in place.
    void forward(std::complex<double>* data) const;

private:
    std::array<std::complex<double>, kLength / 2> twiddles_;  // exp(-2*pi*i*k/256), k < 128
    std::array<uint8_t, kLength> bit_reversed_;
};

}  // namespace vh_photo_core
