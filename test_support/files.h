// Whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "test_support/bytes.h"

namespace pel_test {

// Creates or truncates the file; true when every byte was written.
bool write_file(const std::filesystem::path& path, const Bytes& bytes);
bool write_text(const std::filesystem::path& path, std::string_view text);
// The same, making the folders above the file first.
bool make_file(const std::filesystem::path& path, std::string_view text);

// The whole file; empty when it cannot be opened or read (a folder, say). Never throws.
Bytes read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

}  // namespace pel_test
