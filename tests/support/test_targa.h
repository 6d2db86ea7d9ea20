/*
 * test_targa.h -- reads the uncompressed Targa images the program writes
 * (screenshots) and ships (the font), for tests that look at pixels.
 */
#ifndef TEST_TARGA_H
#define TEST_TARGA_H

#include <string>
#include <vector>

struct TestPixel {
    int r, g, b, a;
};

/* RGBA pixels, rows top first whatever the file's row order. */
struct TestImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    /* y counts from the top row. */
    TestPixel At(int x, int y) const;
};

/* Image types 2 (24 or 32 bits) and 3 (8 bits); false for any other or a file shorter than its pixels. */
bool Test_ReadTarga(const std::string &file, TestImage *image);

/*
 * "" when every pixel of the rectangle (x, y from the top) is within
 * tolerance of (r, g, b) in each channel, else where the first is not.
 */
std::string Test_RegionDiffers(const TestImage &image, int x, int y, int w, int h, int r, int g, int b,
                               int tolerance);

/* An uncompressed 2 x 2 Targa image of one colour. */
std::string Test_SolidTarga(int r, int g, int b);

#endif
