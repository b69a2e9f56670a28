// libjpeg error handling shared by the decoder and the writer: errors and warnings jump back
// to the caller's setjmp with the library's message, so a damaged file never yields a
// half-grey picture.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace pel_imaging::detail {

struct JpegErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool warning = false;  // the decode stopped on a warning of the data, not an error
};

[[noreturn]] inline void jpeg_fail(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegErrors*>(info->err);
    e->pub.format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

inline void jpeg_on_message(j_common_ptr info, int level) {
    if (level < 0) {  // warnings: corrupt data, premature end of file
        reinterpret_cast<JpegErrors*>(info->err)->warning = true;
        jpeg_fail(info);
    }
}

inline void install_jpeg_errors(JpegErrors& e) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = jpeg_fail;
    e.pub.emit_message = jpeg_on_message;
    e.message[0] = '\0';
    e.warning = false;
}

}  // namespace pel_imaging::detail
