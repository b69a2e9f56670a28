// The JSON forms of the wire records (wire_records.h) and the two scan events.
//
// Reading takes a value the shell has already parsed; its object keys are unique and sorted in
// byte order, and an object's keys are visited in that order. A read stops at its first fault
// and reports it as the reader's message: the kind of fault (missing field, invalid type, invalid
// value, invalid length, unknown variant), where it lies (`folders[1].path`), what was found and
// what was expected. Integers are read only from JSON integers: a number written with a fraction
// or an exponent is of the wrong type even when its value is whole.
//
// Writing appends to one output text and never fails. Keys come in each record's fixed order,
// integers in their own types, doubles in their shortest round-trip form or null when not
// finite; texts must be valid UTF-8 (json_writer.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.h"
#include "src/commands/events.h"
#include "src/commands/wire_records.h"

namespace pel_app_lib {

// --- Reading ---

// A message of the page, parsed: discarded when it is no JSON. A path's byte that is not UTF-8
// comes as a lone surrogate \udc80..\udcff, which the parser alone refuses; in a text that holds
// one, every string reads with that byte in its place.
nlohmann::json parse_page_json(std::string_view text);

// The argument `params` of `command` (`scan` or `scan_blurry`) from the command's argument
// object. The error is the command's whole answer: the shell's invalid-argument text for
// `params`, whose reason is the missing-key text when the object lacks `params` (or is no object)
// and the reader's message otherwise.
pel_platform::Expected<ScanParams> deserialize_scan_params(const nlohmann::json& args,
                                                           std::string_view command);

// The value of `params` itself: an object whose keys name the fields (`files` and `fileScope`
// may be left out, other keys are skipped unread), or an array of the eleven fields in
// declaration order. The error is the reader's message alone.
pel_platform::Expected<ScanParams> read_scan_params(const nlohmann::json& value);

// One `FileScope`: its wire text, or an object whose single key is the wire text and whose value
// is null. Also the form of `inspect_paths`' argument `fileScope`.
pel_platform::Expected<FileScope> read_file_scope(const nlohmann::json& value);

// A JSON array of strings, taken as they are (an argument such as `paths`).
pel_platform::Expected<std::vector<std::string>> read_text_list(const nlohmann::json& value);

// The wire texts of the enumerations.
std::string_view wire_text(FileScope scope);
std::string_view wire_text(ComparisonMethod method);
std::string_view wire_text(Accuracy accuracy);

// --- Writing ---

// A JSON array of the records; the answer of `scan_blurry` and the `files` of every group.
void serialize_photo_records(std::span<const PhotoRecord> records, std::string& out);
// The group's object; each element of the `scan` answer's `groups` and the "scan-group" payload.
void serialize_photo_group(const PhotoGroup& group, std::string& out);
// The answer of `scan`.
void serialize_scan_result(const ScanResult& result, std::string& out);
// The "scan-progress" payload.
void serialize_scan_progress(const ScanProgress& progress, std::string& out);

// --- Events ---
// Each payload is written once and handed to the sink, which delivers it to every web view and
// drops what it cannot deliver; a scan never learns whether an event arrived. Safe to call from
// several threads at once.

// "scan-progress" with the payload {phase, current, total}; `phase` is one of scan_phase.
void emit_scan_progress(EventSink& sink, std::string_view phase, uint64_t current, uint64_t total);
// "scan-group" with the group's object as the payload.
void emit_scan_group(EventSink& sink, const PhotoGroup& group);

}  // namespace pel_app_lib
