// The fixture of the tests that run the engine into one scan's sink: a temporary folder for the
// test's files, the thumbnails in a folder of their own (a scan of the test's folder never meets
// them), the events sent, the groups finished and the log while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/engine/mod.h"
#include "src/tests/engine_support.h"
#include "test_support/temp_dir.h"

namespace pel_app_test {

class GroupSinkTest : public testing::Test {
public:  // the cases of a table reach the members through a reference to the fixture
    // `prefix` starts the names of the temporary folders.
    explicit GroupSinkTest(std::string_view prefix) : dir_(prefix), thumbs_dir_(std::string(prefix) + "thumbs_") {}

    pel_app_lib::GroupSink sink() { return pel_app_lib::GroupSink{cancel_, counter_, thumbnails_, events_, groups_}; }

    pel_test::TempDir dir_;
    pel_test::TempDir thumbs_dir_;
    std::atomic<bool> cancel_{false};
    std::atomic<uint64_t> counter_{0};
    pel_app_lib::ThumbnailCache thumbnails_{thumbs_dir_ / "thumbnails"};
    RecordingSink events_;
    pel_app_lib::FinishedGroups groups_;
    LogCapture log_;
};

}  // namespace pel_app_test
