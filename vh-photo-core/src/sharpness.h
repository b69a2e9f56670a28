// Sharpness and noise measures: edge widths along the lines of the full luminance, and the
// noise-corrected Sobel energy of an 8 x 8 grid over the detail image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/image.h"

namespace vh_photo_core {

using pel_imaging::GrayImage;

// Appends the width of every strong edge of the line (n values) to `widths`.
void edge_widths(const uint8_t* line, size_t n, std::vector<double>& widths);

// Median of a non-empty list: the element at index round((n - 1) / 2) of a sorted copy, i.e.
// the upper middle for an even count.
double median_of(const std::vector<double>& values);

// How many edges of each width (1..80; index 0 stays 0) every row and every column hold; all
// 0 below 5 x 5. The same widths as edge_widths over those lines.
using EdgeWidthCounts = std::array<uint64_t, 81>;
EdgeWidthCounts edge_width_counts(const GrayImage& luma);

// Median edge width over every row, then every column; absent below 5 x 5 or with fewer than
// 24 widths.
std::optional<double> edge_width_median(const GrayImage& luma);

struct GridEnergy {
    double top_cell_energy = 0;      // mean of the (up to) four strongest cell means
    std::vector<double> cell_means;  // non-empty cells, in cell index order
};

// Squared unscaled Sobel gradient summed per cell; the image must be at least 3 x 3.
GridEnergy grid_gradient_energy(const GrayImage& detail);

// Share of the non-empty cells whose mean is at least half of the top energy; 0 without cells.
double active_cell_share(const GridEnergy& grid);

// Median absolute Laplacian-like response scaled to a standard deviation; image at least 3 x 3.
double estimate_noise_sigma(const GrayImage& detail);

// ln(1 + dn - min(dn / 2, 24 sigma^2)), never below ln(1).
double sharpness_energy(double top_cell_energy, double noise_sigma);

struct SharpnessMeasures {
    double sharpness_energy = 0;
    double top_cell_energy = 0;
    double noise_sigma = 0;
    double active_cell_share = 0;
};

// The four values of the detail image; all 0 below 3 x 3.
SharpnessMeasures measure_sharpness(const GrayImage& detail);

}  // namespace vh_photo_core
