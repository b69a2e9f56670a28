// A small DNG written with libtiff: an 8-bit RGB preview in IFD0 and 16-bit Bayer sensor data
// in a sub-IFD, with just the tags a RAW decoder needs to open and develop it.
#pragma once

#include <cstdint>
#include <string>

#include "test_support/bytes.h"

namespace pel_test {

struct DngSpec {
    uint32_t preview_width = 96, preview_height = 64;
    uint8_t preview_rgb[3] = {200, 120, 40};
    uint32_t raw_width = 64, raw_height = 48;
    uint16_t orientation = 1;
    std::string make = "Pelcam";
    std::string model = "Test One";
};

Bytes dng_bytes(const DngSpec& s);

// The DNG with its preview's strip moved past the end of the file: the RAW decoder fails on the
// embedded image with one of its fatal codes (an I/O error), while the sensor data still develops.
Bytes dng_with_preview_beyond_end(const DngSpec& s);

// The same DNG laid out as cameras write theirs: both directories ahead of the sensor data, which
// ends the file, so that a file cut short keeps its directories and loses sensor data only.
// `sensor_data_at` tells where that data starts.
Bytes dng_with_sensor_data_last(const DngSpec& s, size_t* sensor_data_at = nullptr);

}  // namespace pel_test
