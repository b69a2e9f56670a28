// The scan options as the bench drivers take them on their command line, read one way for all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/commands/wire_records.h"

namespace pel_bench {

// When `flag` is one of --scope, --method, --accuracy, --matching-level, --bitmap-size, reads its
// value through `value()` into `params` and answers true; answers false for any other flag. A
// value it does not know goes to `fail` with a short text.
template <class Value, class Fail>
bool read_scan_option(std::string_view flag, Value&& value, Fail&& fail, pel_app_lib::ScanParams& params) {
    using namespace pel_app_lib;
    if (flag == "--scope") {
        const std::string v = value();
        if (v == "photos") params.file_scope = FileScope::Photos;
        else if (v == "photosVideo") params.file_scope = FileScope::PhotosVideo;
        else if (v == "all") params.file_scope = FileScope::All;
        else fail("unknown scope " + v);
    } else if (flag == "--method") {
        const std::string v = value();
        if (v == "exact") params.comparison_method = ComparisonMethod::Exact;
        else if (v == "similar") params.comparison_method = ComparisonMethod::Similar;
        else fail("unknown method " + v);
    } else if (flag == "--accuracy") {
        const std::string v = value();
        if (v == "medium") params.accuracy = Accuracy::Medium;
        else if (v == "high") params.accuracy = Accuracy::High;
        else if (v == "custom") params.accuracy = Accuracy::Custom;
        else fail("unknown accuracy " + v);
    } else if (flag == "--matching-level") {
        params.matching_level = uint32_t(std::stoul(value()));
    } else if (flag == "--bitmap-size") {
        params.bitmap_size = uint32_t(std::stoul(value()));
    } else {
        return false;
    }
    return true;
}

}  // namespace pel_bench
