/* Targa reading for the tests; see test_targa.h. */
#include "test_targa.h"

#include <stdio.h>
#include <stdlib.h>

// No range check: x and y must lie inside the image. At width 10, pixel (3, 2) starts at byte (2 *
// 10 + 3) * 4 = 92.
TestPixel TestImage::At(int x, int y) const
{
    const unsigned char *p = &rgba[((size_t)y * (size_t)width + (size_t)x) * 4];
    return TestPixel{p[0], p[1], p[2], p[3]};
}

static int Test_U16(const std::string &file, size_t at)
{
    // Low byte first: 0x40 0x01 is 320. The casts keep bytes above 127 from turning negative.
    return (unsigned char)file[at] | (unsigned char)file[at + 1] << 8;
}

bool Test_ReadTarga(const std::string &file, TestImage *image)
{
    if (file.size() < 18)
        return false;
    int type = (unsigned char)file[2];
    int bits = (unsigned char)file[16];
    int descriptor = (unsigned char)file[17];
    int width = Test_U16(file, 12);
    int height = Test_U16(file, 14);
    size_t bytes = (size_t)bits / 8;
    // Byte 0 is the length of an identification field between header and pixels.
    size_t start = 18 + (unsigned char)file[0];
    // Descriptor bit 0x10 marks rows stored right to left, which are refused.
    if (!((type == 2 && (bits == 24 || bits == 32)) || (type == 3 && bits == 8)) || (descriptor & 0x10))
        return false;
    // Checked before image is touched, so a refused file leaves it unchanged.
    if (file.size() < start + (size_t)width * height * bytes)
        return false;
    image->width = width;
    image->height = height;
    // The 255 stays as opaque alpha where the file has none.
    image->rgba.assign((size_t)width * height * 4, 255);
    for (int row = 0; row < height; row++) {
        // Without bit 0x20 the bottom row comes first: at height 2, row 0 goes to y = 1.
        int y = descriptor & 0x20 ? row : height - 1 - row;
        for (int x = 0; x < width; x++) {
            const unsigned char *in = (const unsigned char *)file.data() + start + ((size_t)row * width + x) * bytes;
            unsigned char *out = &image->rgba[((size_t)y * width + x) * 4];
            if (bytes == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else {
                // The file stores blue, green, red.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (bytes == 4)
                    out[3] = in[3];
            }
        }
    }
    return true;
}

std::string Test_RegionDiffers(const TestImage &image, int x, int y, int w, int h, int r, int g, int b,
                               int tolerance)
{
    // The rectangle must lie inside the image; alpha is not compared.
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            TestPixel p = image.At(i, j);
            if (abs(p.r - r) > tolerance || abs(p.g - g) > tolerance || abs(p.b - b) > tolerance) {
                char text[128];
                snprintf(text, sizeof(text), "(%d, %d) is (%d, %d, %d), not (%d, %d, %d)", i, j, p.r, p.g, p.b, r,
                         g, b);
                return text;
            }
        }
    return "";
}

std::string Test_SolidTarga(int r, int g, int b)
{
    // The remaining zero bytes mean no identification field and bottom row first; 12 bytes of
    // pixels follow.
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = 2;
    file[14] = 2;
    file[16] = 24;
    for (int i = 0; i < 4; i++) {
        file += (char)b;
        file += (char)g;
        file += (char)r;
    }
    return file;
}
