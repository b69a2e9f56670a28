// Writes the program's icon as a PNG file of the given size, for the desktop's icon theme.
//   pel_icon_png SIZE OUT.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/icon_drawing.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pel_icon_png SIZE OUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 8 || size > 1024) {
        std::fprintf(stderr, "pel_icon_png: size %s out of range\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> px = pel_shell::draw_icon(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, argv[2], 0, px.data(), 0, nullptr)) {
        std::fprintf(stderr, "pel_icon_png: %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
