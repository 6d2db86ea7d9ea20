/*
 * texture.cpp -- texture resources: the Targa reader, resampling, halving,
 * height maps to normal maps, the 2D upload, cube maps and render targets.
 *
 * Targa files (little-endian):
 *
 *   offset  size  field
 *   0       1     id_length: bytes of image ID after the header
 *   1       1     colormap_type (not consulted)
 *   2       1     image_type: 1 colour-mapped, 2 true colour, 3 grey;
 *                 9, 10, 11 the same run-length coded
 *   3       2     colormap_index (must be 0)
 *   5       2     colormap_length (must be 256 for types 1 and 9)
 *   7       1     colormap_size: 24 (B, G, R) or 32 (B, G, R, A) per entry
 *   8       2     x_origin
 *   10      2     y_origin
 *   12      2     width, 1 to 4096
 *   14      2     height, 1 to 4096
 *   16      1     pixel_size: 24 or 32 for types 2 and 10, else 8
 *   17      1     attributes: 0x20 rows stored top first (else bottom
 *                 first); 0x10 right-to-left, refused
 *   18      ...   image ID, then for types 1 and 9 the 256-entry colour map,
 *                 then the pixels: B, G, R (, A), a colour-map index or a
 *                 grey byte each
 *
 * Run-length data is a sequence of packets: a byte c, then (c & 0x7F) + 1
 * pixels when bit 0x80 is clear, or one pixel repeated (c & 0x7F) + 1 times
 * when it is set. Packets run on across row ends. A file may end anywhere:
 * every byte a pixel or colour-map entry lacks reads as 255, so missing
 * pixels are opaque white, and no packet header is read after the end.
 */
#include "texture.h"

#include <math.h>
#include <string.h>

#include "console.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "resource.h"

// LoadTarga refuses a file of exactly this size too, so an accepted file has at least one byte
// after the header.
#define TARGA_HEADERSIZE 18
// All four bytes are 255, so the word reads the same in either byte order and needs no TARGA_RGBA.
#define TARGA_OPAQUEWHITE 0xFFFFFFFFu

// The order must stay +X, -X, +Y, -Y, +Z, -Z: Texture_LoadCubemap uploads side i to
// GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, and OpenGL numbers the six face targets in this sequence.
static const char *const texture_cubeSides[6] = {"px", "nx", "py", "ny", "pz", "nz"};

/* ---------------------------------------------------------------------- */
/* Targa reader */

char *LoadTarga_HeaderError(const TargaHeader *header, const char *message)
{
    // The text is a new string in Mem_GlobalZone that LoadTarga passes out through its error
    // argument; whoever receives it must release it, as Texture_LoadTargaFile does.
    return String_Format(Mem_GlobalZone,
                         "LoadTarga error: %s\nTargaHeader:\nuint8 id_length = %i;\nuint8 colormap_type = %i;\n"
                         "uint8 image_type = %i;\nuint16 colormap_index = %i;\nuint16 colormap_length = %i;\n"
                         "uint8 colormap_size = %i;\nuint16 x_origin = %i;\nuint16 y_origin = %i;\n"
                         "uint16 width = %i;\nuint16 height = %i;\nuint8 pixel_size = %i;\nuint8 attributes = %i;\n",
                         message, header->id_length, header->colormap_type, header->image_type,
                         header->colormap_index, header->colormap_length, header->colormap_size, header->x_origin,
                         header->y_origin, header->width, header->height, header->pixel_size, header->attributes);
}

/* Pixel layouts of the file. */
enum { TARGA_MAPPED, TARGA_GREY, TARGA_BGR, TARGA_BGRA };

/* The unread rest of the file: where it starts and how many bytes it has. */
typedef struct Targa_Stream {
    // at and left move together: each reader that advances at by some bytes takes the same number
    // off left, so at never passes the end of the file.
    const unsigned char *at;
    size_t left;
    // Filled by Targa_ReadColorMap for types 1 and 9 only; for the other types it stays
    // uninitialised, and only the TARGA_MAPPED layout may read it.
    uint32_t palette[256]; /* R, G, B, A bytes in memory order */
} Targa_Stream;

/* Pixels are handled as 32-bit words holding R, G, B, A in memory order. */
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define TARGA_RGBA(r, g, b, a) ((uint32_t)(r) << 24 | (uint32_t)(g) << 16 | (uint32_t)(b) << 8 | (uint32_t)(a))
// On a big-endian machine the file's B is the top byte of the loaded word, so G and A keep their
// places while the top byte and the third one change over.
#define TARGA_FROMBGRA(v) (((v) & 0x00FF00FFu) | (((v) >> 16) & 0xFF00u) | (((v) & 0xFF00u) << 16))
#else
#define TARGA_RGBA(r, g, b, a) ((uint32_t)(r) | (uint32_t)(g) << 8 | (uint32_t)(b) << 16 | (uint32_t)(a) << 24)
// Swaps B and R and leaves G and A. The file bytes 10 20 30 40 (hex) load as 0x40302010; the masks
// give 0x40002000, 0x30 and 0x100000, together 0x40102030, which lies in memory as 30 20 10 40.
#define TARGA_FROMBGRA(v) (((v) & 0xFF00FF00u) | (((v) >> 16) & 0xFFu) | (((v) & 0xFFu) << 16))
#endif

static inline int Targa_BytesPerPixel(int layout)
{
    // Colour-map indices and grey values both take one byte, so they share the last case.
    return layout == TARGA_BGRA ? 4 : layout == TARGA_BGR ? 3 : 1;
}

/* Pixels read after fewer bytes are left than they need: each missing byte stays 255. */
static void Targa_ReadShort(Targa_Stream *stream, uint32_t *out, int count, int layout)
{
    int i;

    // The first pixel may still get some bytes and the later ones get none. With two bytes left in
    // a BGR file, the first pixel takes its blue and green from them and a red of 255, and the
    // rest are white.
    for (i = 0; i < count; i++) {
        unsigned char bgra[4] = {255, 255, 255, 255};
        int b;
        /* Single-byte layouts have no partial pixel: without their byte they stay white. */
        if (layout == TARGA_BGR || layout == TARGA_BGRA)
            for (b = 0; b < Targa_BytesPerPixel(layout) && stream->left; b++) {
                bgra[b] = *stream->at++;
                stream->left--;
            }
        // A BGR pixel never fills bgra[3], so its alpha is the initial 255.
        out[i] = TARGA_RGBA(bgra[2], bgra[1], bgra[0], bgra[3]);
    }
}

/* Reads count pixels into out; the layout is a constant wherever this is inlined. */
static inline __attribute__((always_inline)) void Targa_Read(Targa_Stream *stream, uint32_t *out, int count,
                                                             int layout)
{
    const int bytes = Targa_BytesPerPixel(layout);
    const unsigned char *in = stream->at;
    // Only complete pixels count here; the remainder of the division is left to Targa_ReadShort.
    // With 10 bytes left and 5 BGR pixels wanted, 3 are read here, the fourth gets the last byte
    // as its blue, and the fifth is white.
    size_t whole = stream->left / (size_t)bytes;
    // The comparison is made in size_t because whole may exceed an int in a large file; it is cast
    // only when it is no larger than count.
    int n = (size_t)count < whole ? count : (int)whole;
    int i;

    switch (layout) {
    case TARGA_BGRA:
        for (i = 0; i < n; i++) {
            uint32_t v;
            // Pixel data starts wherever the ID and the colour map end, so a word may be
            // unaligned; memcpy reads it without an aligned access.
            memcpy(&v, in + (size_t)i * 4, 4);
            out[i] = TARGA_FROMBGRA(v);
        }
        break;
    case TARGA_BGR:
        for (i = 0; i < n; i++)
            out[i] = TARGA_RGBA(in[i * 3 + 2], in[i * 3 + 1], in[i * 3], 255);
        break;
    case TARGA_GREY:
        for (i = 0; i < n; i++)
            out[i] = TARGA_RGBA(in[i], in[i], in[i], 255);
        break;
    default:
        // The index is one byte and the palette has 256 entries, so no value in the file can reach
        // outside it.
        for (i = 0; i < n; i++)
            out[i] = stream->palette[in[i]];
        break;
    }
    // The stream has to be moved on before the call below, because Targa_ReadShort continues from
    // stream->at and not from in.
    stream->at += (size_t)n * (size_t)bytes;
    stream->left -= (size_t)n * (size_t)bytes;
    if (n < count)
        Targa_ReadShort(stream, out + n, count - n, layout);
}

/* Row r of the file is row r of the image when rows are stored top first, else row h - 1 - r. */
static inline uint32_t *Targa_Row(uint32_t *pixels, int w, int h, int topDown, int row)
{
    // With h = 4 and rows stored bottom first, file row 0 goes to image row 3 and file row 3 to
    // image row 0, so the decoded image has its top row first either way.
    return pixels + (size_t)(topDown ? row : h - 1 - row) * (size_t)w;
}

static inline __attribute__((always_inline)) void Targa_DecodeRaw(Targa_Stream *stream, uint32_t *pixels, int w,
                                                                  int h, int topDown, int layout)
{
    int row;

    // No test for the end of the data is needed here: once the stream is empty, Targa_Read still
    // fills every row, with white.
    for (row = 0; row < h; row++)
        Targa_Read(stream, Targa_Row(pixels, w, h, topDown, row), w, layout);
}

static inline __attribute__((always_inline)) void Targa_DecodeRunLength(Targa_Stream *stream, uint32_t *pixels,
                                                                        int w, int h, int topDown, int layout)
{
    // The packet state lives outside the row loop so that a packet can continue in the next row.
    // With w = 4, the header 0x85 means a run of 6: four pixels fill one row and the other two
    // begin the next.
    int packetLeft = 0;
    int packetIsRun = 0;
    uint32_t runPixel = TARGA_OPAQUEWHITE;
    int row;

    for (row = 0; row < h; row++) {
        uint32_t *out = Targa_Row(pixels, w, h, topDown, row);
        int x = 0;
        while (x < w) {
            int n;
            int i;
            if (!packetLeft) {
                if (!stream->left) {
                    /* No more headers: the rest reads as pixels without bytes. */
                    packetLeft = w * h;
                    // The count set above is at least the number of pixels still to be written, so
                    // this branch is entered at most once. The product fits an int because
                    // LoadTarga limits both sides.
                    packetIsRun = 1;
                    runPixel = TARGA_OPAQUEWHITE;
                } else {
                    unsigned c = *stream->at++;
                    stream->left--;
                    // The count is 1 to 128 and never 0, so each turn of the loop writes at least
                    // one pixel and the loop must end.
                    packetLeft = (int)(c & 0x7F) + 1;
                    packetIsRun = (c & 0x80) != 0;
                    // A run stores its pixel once, right after the header, so it is read here and
                    // then repeated from runPixel. A raw packet's pixels are read further down,
                    // piece by piece, as the rows take them.
                    if (packetIsRun)
                        Targa_Read(stream, &runPixel, 1, layout);
                }
            }
            // Cuts the piece at the row end. Rows may be stored bottom first, so the next file row
            // need not follow this one in memory, and writing on past w would hit the wrong row.
            n = packetLeft < w - x ? packetLeft : w - x;
            if (packetIsRun)
                for (i = 0; i < n; i++)
                    out[x + i] = runPixel;
            else
                Targa_Read(stream, out + x, n, layout);
            x += n;
            packetLeft -= n;
        }
    }
}

/* The 256 entries that follow the ID; bytes past the end read as 255. */
static void Targa_ReadColorMap(Targa_Stream *stream, int entrySize)
{
    int i;

    for (i = 0; i < 256; i++) {
        unsigned char bgra[4] = {255, 255, 255, 255};
        int b;
        // With 3-byte entries the loop never reaches bgra[3], so those colours are opaque. After
        // the last entry the stream stands at the first pixel.
        for (b = 0; b < entrySize && stream->left; b++) {
            bgra[b] = *stream->at++;
            stream->left--;
        }
        stream->palette[i] = TARGA_RGBA(bgra[2], bgra[1], bgra[0], bgra[3]);
    }
}

/* Each layout and coding gets a loop of its own. */
static void Targa_Decode(Targa_Stream *stream, uint32_t *pixels, int w, int h, int topDown, int coded, int layout)
{
// Each case passes its own label on as a literal, so the always_inline readers see a constant
// layout and their switch and pixel size can be settled at compile time instead of for each pixel.
#define TARGA_DECODE(L)                                                                                               \
    case L:                                                                                                           \
        if (coded)                                                                                                    \
            Targa_DecodeRunLength(stream, pixels, w, h, topDown, L);                                                  \
        else                                                                                                          \
            Targa_DecodeRaw(stream, pixels, w, h, topDown, L);                                                        \
        break;
    switch (layout) {
        TARGA_DECODE(TARGA_MAPPED)
        TARGA_DECODE(TARGA_GREY)
        TARGA_DECODE(TARGA_BGR)
        TARGA_DECODE(TARGA_BGRA)
    }
#undef TARGA_DECODE
}

// On success the result is a block of w * h * 4 bytes, R, G, B, A with the top row first, which
// the caller must free. On refusal it is NULL, both sizes are 0 and *error holds a message that
// the caller must free instead. The input data is only read and nothing keeps a pointer to it.
unsigned char *LoadTarga(const unsigned char *data, size_t size, int *width, int *height, char **error)
{
    TargaHeader header;
    Targa_Stream stream;
    size_t offset;
    unsigned char *pixels;
    int coded;
    int layout;
    int w, h;

    *error = NULL;
    *width = 0;
    *height = 0;
    if (!data || size <= TARGA_HEADERSIZE) {
        *error = String_Format(Mem_GlobalZone, "LoadTarga error: file too small to be a targa image\n");
        return NULL;
    }
    // The fields are put together byte by byte, so neither the padding of TargaHeader nor the
    // machine's byte order matters. The bytes 00 01 at offset 5 give 0x0100, a colour map of 256
    // entries.
    header.id_length = data[0];
    header.colormap_type = data[1];
    header.image_type = data[2];
    header.colormap_index = (uint16_t)(data[3] | data[4] << 8);
    header.colormap_length = (uint16_t)(data[5] | data[6] << 8);
    header.colormap_size = data[7];
    header.x_origin = (uint16_t)(data[8] | data[9] << 8);
    header.y_origin = (uint16_t)(data[10] | data[11] << 8);
    header.width = (uint16_t)(data[12] | data[13] << 8);
    header.height = (uint16_t)(data[14] | data[15] << 8);
    header.pixel_size = data[16];
    header.attributes = data[17];

    w = header.width;
    h = header.height;
    // This limit is what keeps later sizes in range: at 4096 by 4096 there are 16777216 pixels and
    // 67108864 bytes, which an int still holds.
    if (!w || !h || w > TEXTURE_MAXSIZE || h > TEXTURE_MAXSIZE) {
        *error = LoadTarga_HeaderError(&header, "invalid image size");
        return NULL;
    }

    /* Offsets are counted, never formed into pointers past the end. */
    offset = TARGA_HEADERSIZE + (size_t)header.id_length;
    // An ID that runs past the end leaves an empty stream, not an error. With size 20 and
    // id_length 10 the offset is 28, so at is data + 20, left is 0, and a type 2 image comes out
    // all white.
    stream.at = data + (offset < size ? offset : size);
    stream.left = offset < size ? size - offset : 0;
    // This is also true for unknown types of 9 and above, which does no harm because the switch
    // below refuses them before coded is used.
    coded = header.image_type >= 9;
    switch (header.image_type) {
    case 2:
    case 10:
        if (header.pixel_size != 24 && header.pixel_size != 32) {
            *error = LoadTarga_HeaderError(&header,
                                           "only 24bit and 32bit pixel sizes supported for type 2 and type 10 images");
            return NULL;
        }
        layout = header.pixel_size == 32 ? TARGA_BGRA : TARGA_BGR;
        break;
    case 1:
    case 9:
        if (header.pixel_size != 8) {
            *error = LoadTarga_HeaderError(&header, "only 8bit pixel size for type 1, 3, 9, and 11 images supported");
            return NULL;
        }
        if (header.colormap_length != 256) {
            *error = LoadTarga_HeaderError(&header, "only 256 colormap_length supported");
            return NULL;
        }
        if (header.colormap_index != 0) {
            *error = LoadTarga_HeaderError(&header, "colormap_index not supported");
            return NULL;
        }
        if (header.colormap_size != 24 && header.colormap_size != 32) {
            *error = LoadTarga_HeaderError(&header, "only 32 and 24 bit colormap_size supported");
            return NULL;
        }
        // This must come before Targa_Decode, as it both fills the palette and moves the stream
        // past the colour map to the pixels.
        Targa_ReadColorMap(&stream, header.colormap_size / 8);
        layout = TARGA_MAPPED;
        break;
    case 3:
    case 11:
        if (header.pixel_size != 8) {
            *error = LoadTarga_HeaderError(&header, "only 8bit pixel size for type 1, 3, 9, and 11 images supported");
            return NULL;
        }
        layout = TARGA_GREY;
        break;
    default:
        *error = LoadTarga_HeaderError(&header, "only type 1, 2, 3, 9, 10, and 11 targa RGB images supported");
        return NULL;
    }
    // Tested after the type, so a file with both faults reports its type. The pixel block is
    // allocated only below this point, so a refusal has nothing to free.
    if (header.attributes & 0x10) {
        *error = LoadTarga_HeaderError(
            &header, "origin must be in top left or bottom left, top right and bottom right are not supported");
        return NULL;
    }

    /* Blocks of Mem_GlobalZone are aligned for 32-bit words. */
    pixels = (unsigned char *)Mem_Alloc(Mem_GlobalZone, (size_t)w * (size_t)h * 4, __FILE__, __LINE__);
    Targa_Decode(&stream, (uint32_t *)(void *)pixels, w, h, (header.attributes & 0x20) != 0, coded, layout);
    *width = w;
    *height = h;
    return pixels;
}

// Returns NULL both when the file can't be loaded, without a message, and when LoadTarga refuses
// it, with its reason printed. Callers add messages of their own and must free the pixels they
// get.
unsigned char *Texture_LoadTargaFile(const char *name, int *width, int *height)
{
    size_t size = 0;
    unsigned char *data = (unsigned char *)File_LoadFile(name, &size);
    unsigned char *pixels;
    char *error = NULL;

    *width = 0;
    *height = 0;
    if (!data)
        return NULL;
    pixels = LoadTarga(data, size, width, height, &error);
    // The file can go before the result is looked at, because the pixels and the error text are
    // blocks of their own.
    Mem_Free(data, __FILE__, __LINE__);
    // LoadTarga sets error on each path that returns NULL, so there is a message here to print and
    // free.
    if (!pixels) {
        Con_Printf("^6Texture_LoadTargaFile ^7%s : %s\n", name, error);
        Mem_Free(error, __FILE__, __LINE__);
    }
    return pixels;
}

/* ---------------------------------------------------------------------- */
/* image operations */

void Texture_ResampleNearest(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *destination,
                             int destinationWidth, int destinationHeight)
{
    // The step is a 16.16 fixed-point number of source columns per output column. From 3 columns
    // to 4 it is 49152, so the positions 0, 49152, 98304 and 147456 pick columns 0, 0, 1 and 2.
    // For the power-of-two widths that Texture_Load passes, the division is exact and the last
    // position stays inside the row.
    unsigned int step = (unsigned int)((float)sourceWidth * 65536.0f / (float)destinationWidth);
    int x, y;

    for (y = 0; y < destinationHeight; y++) {
        // Rows are picked by plain integer division with the same outcome: from 3 rows to 4, the
        // output rows take source rows 0, 0, 1 and 2.
        const unsigned char *row = source + (size_t)((y * sourceHeight) / destinationHeight) * sourceWidth * 4;
        unsigned char *out = destination + (size_t)y * destinationWidth * 4;
        unsigned int position = 0;
        for (x = 0; x < destinationWidth; x++) {
            memcpy(out + x * 4, row + (position >> 16) * 4, 4);
            position += step;
        }
    }
}

void Texture_HalveWidth(const unsigned char *source, unsigned char *destination, int width, int height)
{
    // An odd last column is dropped, and a width of 1 gives no output at all, so callers building
    // mipmaps must stop halving a side that has reached 1. Each channel is the average of two
    // neighbours rounded down: 10 and 13 give 11.
    int half = width / 2;
    int x, y, c;

    // Source and destination may be the same block, as in the calls below: output is packed to the
    // new width and its write position never gets ahead of the bytes still to be read. This
    // depends on going upwards through rows and columns.
    for (y = 0; y < height; y++) {
        const unsigned char *in = source + (size_t)y * width * 4;
        unsigned char *out = destination + (size_t)y * half * 4;
        for (x = 0; x < half; x++)
            for (c = 0; c < 4; c++)
                out[x * 4 + c] = (unsigned char)((in[x * 8 + c] + in[x * 8 + 4 + c]) >> 1);
    }
}

void Texture_HalveHeight(const unsigned char *source, unsigned char *destination, int width, int height)
{
    size_t rowBytes = (size_t)width * 4;
    int half = height / 2;
    int y;
    size_t i;

    // Rows 2y and 2y + 1 are averaged into row y, which never lies after them, so this too works
    // in place when y goes upwards. An odd last row is dropped, and a height of 1 writes nothing.
    for (y = 0; y < half; y++) {
        const unsigned char *a = source + (size_t)(y * 2) * rowBytes;
        const unsigned char *b = a + rowBytes;
        unsigned char *out = destination + (size_t)y * rowBytes;
        for (i = 0; i < rowBytes; i++)
            out[i] = (unsigned char)((a[i] + b[i]) >> 1);
    }
}

void Texture_HeightmapToNormalmap(const unsigned char *source, unsigned char *destination, int width, int height,
                                  int clamp, float bumpScale)
{
    /* A bump scale of 0, or one so small that the depth overflows, gives the flat normal. */
    float depth = bumpScale != 0 ? 765.0f / bumpScale : INFINITY;
    int x, y;

    // The two blocks must not overlap: each pixel reads its right and lower neighbours, and at the
    // edges possibly column 0 or row 0 again, which would already hold normals.
    for (y = 0; y < height; y++) {
        // The row below the last one is the last row itself when clamping, which gives a slope of
        // 0 there, or row 0 when the texture repeats, so that the slopes join up across the seam.
        int lowerRow = y + 1 < height ? y + 1 : (clamp ? y : 0);
        for (x = 0; x < width; x++) {
            int rightColumn = x + 1 < width ? x + 1 : (clamp ? x : 0);
            const unsigned char *here = source + ((size_t)y * width + x) * 4;
            const unsigned char *right = source + ((size_t)y * width + rightColumn) * 4;
            const unsigned char *lower = source + ((size_t)lowerRow * width + x) * 4;
            // Heights are sums of three channels, 0 to 765, which is why the depth is 765 /
            // bumpScale: at scale 1, a full black-to-white step is as long as the depth. With
            // white here and below, and black to the right, n is (765, 0, 765), which becomes the
            // bytes 217, 128, 217.
            int h = here[0] + here[1] + here[2];
            float n[3] = {(float)(h - (right[0] + right[1] + right[2])), (float)(lower[0] + lower[1] + lower[2] - h),
                          depth};
            float sum = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
            unsigned char *out = destination + ((size_t)y * width + x) * 4;

            // An infinite depth, or one whose square overflows, can't be normalised, so the limit
            // is written directly: (0, 0, 1) in the encoding used below is 128, 128, 255.
            if (!isfinite(sum)) {
                out[0] = 128;
                out[1] = 128;
                out[2] = 255;
            } else {
                double length = sqrt((double)sum);
                int c;
                // The sum can be 0 when an enormous bump scale makes the depth vanish over level
                // ground; without the test the scale would be infinite.
                if (length != 0) {
                    float scale = (float)(1.0 / length);
                    n[0] *= scale;
                    n[1] *= scale;
                    n[2] *= scale;
                }
                // Maps -1 to 1 onto 1 to 255, with 0 at 128, so the cast can't leave the range of
                // a byte.
                for (c = 0; c < 3; c++)
                    out[c] = (unsigned char)(int)(n[c] * 127.0f + 128.0f);
            }
            // Alpha keeps the height as the mean of the three channels. The factor is slightly
            // above one third, so exact means don't fall to the next lower number in the cast: 765
            // gives 255.
            out[3] = (unsigned char)(int)((float)h * 0.33333334f);
        }
    }
}

/* ---------------------------------------------------------------------- */
/* resource operations */

int Texture_Register(const char *name, int loadNow, int flags, double bumpScale)
{
    int index = Resource_Register(RESOURCE_TYPE_TEXTURE, name, flags, bumpScale, 0, 0);

    // Index 0 stands for no texture here. Without loadNow nothing is read until something calls
    // Texture_Get.
    if (loadNow && index)
        Texture_Get(index);
    return index;
}

int Texture_RegisterRenderTarget(const char *name, int flags, int width, int height)
{
    // The size travels in the entry's two spare parameters, from which Texture_Load reads it back
    // as paramA and paramB; a render target has no file to take it from.
    int index = Resource_Register(RESOURCE_TYPE_TEXTURE, name, flags | TEXTUREFLAG_RENDERTARGET, 0, width, height);

    if (index)
        Texture_Get(index);
    return index;
}

// Texture_Load goes along as the loader for the entry. The result may be NULL, for instance after
// a failed load, so callers must test it as Texture_GetTexNum does.
Texture *Texture_Get(int index)
{
    return (Texture *)Resource_GetData(RESOURCE_TYPE_TEXTURE, index, Texture_Load);
}

uint32_t Texture_GetTexNum(int index)
{
    Texture *texture = Texture_Get(index);

    // 0 is OpenGL's default texture object, a name glGenTextures never returns, so it can't be
    // mistaken for a loaded texture.
    return texture ? texture->texnum : 0;
}

int Texture_IsLoaded(int index)
{
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_TEXTURE, index, 1);

    // The test is on the entry's zone, not its data, and unlike Texture_Get this passes no loader.
    return entry && entry->zone ? 1 : 0;
}

void Texture_UnloadCallback(Resource_Entry *entry)
{
    Texture *texture = (Texture *)entry->data;
    GLuint texnum;

    // An entry whose load stopped before a Texture was stored has no OpenGL object to delete.
    if (!texture || !DYNGL_CALL(glDeleteTextures))
        return;
    texnum = texture->texnum;
    // Only the OpenGL object is released here; the Texture itself was allocated in the entry's
    // zone and isn't freed by this function.
    glDeleteTextures(1, &texnum);
}

static int Texture_IsPowerOfTwo(int n)
{
    // n & (n - 1) clears the lowest set bit, so only a power of two leaves 0: 64 & 63 is 0, but 96
    // & 95 is 64. The first test keeps out 0, which would pass the second.
    return n > 0 && (n & (n - 1)) == 0;
}

static int Texture_RoundUpToPowerOfTwo(int n)
{
    int p = 1;

    // 300 becomes 512, 256 stays 256, and 0 gives 1. The second condition stops at 2 to the 30th,
    // since doubling once more would overflow an int.
    while (p < n && p < (1 << 30))
        p *= 2;
    return p;
}

static int Texture_HasTranslucency(const unsigned char *pixels, int width, int height)
{
    size_t count = (size_t)width * (size_t)height;
    size_t i;

    // A single pixel below 255 is enough to have the texture stored with four components instead
    // of three.
    for (i = 0; i < count; i++)
        if (pixels[i * 4 + 3] < 255)
            return 1;
    return 0;
}

/* A name is a cube map when no '.' follows its last '/' (or, without '/', when it has none at all). */
static int Texture_IsCubemapName(const char *name)
{
    const char *slash = strrchr(name, '/');

    // Searching from the last slash ignores dots in directory names: "a.b/sky" is a cube map and
    // "a.b/sky.tga" is not.
    return strchr(slash ? slash : name, '.') == NULL;
}

void Texture_LoadCubemap(Resource_Entry *entry)
{
    // Sides that were never loaded stay NULL, which lets the one loop at the end free whatever
    // there is after success and failure alike.
    unsigned char *sides[6] = {NULL, NULL, NULL, NULL, NULL, NULL};
    int size = 0;
    int components = 3;
    int ok = 1;
    GLint maxSize = 0;
    GLint previous = 0;
    GLuint texnum = 0;
    Texture *texture;
    int level;
    int i;

    // Returning here leaves entry->data unset, as every failure below does, so the entry simply
    // has no texture.
    if (!R_State.initialised || !R_State.capabilities.textureCubeMap)
        return;
    // All six files are read and checked before any OpenGL object is made, so a bad side leaves
    // nothing to undo there. The loop stops at the first one that fails.
    for (i = 0; i < 6 && ok; i++) {
        char *file = String_Format(Mem_GlobalClump, "%s_%s.tga", entry->name, texture_cubeSides[i]);
        int w = 0, h = 0;
        sides[i] = Texture_LoadTargaFile(file, &w, &h);
        // The first side sets the size that the others must match.
        if (i == 0)
            size = w;
        if (!sides[i]) {
            // When the very first side is missing, this function prints nothing about it.
            if (i > 0)
                Con_Printf("^6Texture_Load: failed to load cubemap ^7%s^6 because of missing side ^7%s\n", entry->name,
                           file);
            ok = 0;
        } else if (w != h) {
            Con_Printf("^6Texture_Load: failed to load cubemap ^7%s^6 because side ^7%s^6 is not square\n", entry->name,
                       file);
            ok = 0;
        } else if (w != size) {
            Con_Printf("^6Texture_Load: failed to load cubemap ^7%s^6 because side ^7%s^6 is a different size than "
                       "previous sides\n",
                       entry->name, file);
            ok = 0;
        } else if (!Texture_IsPowerOfTwo(w)) {
            Con_Printf("^6Texture_Load: failed to load cubemap ^7%s^6 because side ^7%s^6 is not a power of 2 size\n",
                       entry->name, file);
            ok = 0;
        }
        Mem_Free(file, __FILE__, __LINE__);
    }
    if (ok) {
        glGenTextures(1, &texnum);
        // The caller's binding is remembered here and put back at the end, so a load in the middle
        // of drawing doesn't change which cube map is bound.
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &previous);
        glBindTexture(GL_TEXTURE_CUBE_MAP, texnum);
        texture = (Texture *)Mem_Alloc(entry->zone, sizeof(Texture), __FILE__, __LINE__);
        texture->texnum = texnum;
        texture->target = GL_TEXTURE_CUBE_MAP;
        entry->data = texture;

        // One translucent side gives all six an alpha channel, because OpenGL requires the faces
        // of a cube map to share one internal format.
        for (i = 0; i < 6; i++)
            if (Texture_HasTranslucency(sides[i], size, size))
                components = 4;
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxSize);
        // maxSize stays 0 if the query fails; without this floor the loop below would halve the
        // size down to 0.
        if (maxSize < 1)
            maxSize = 1;
        while (size > maxSize) {
            for (i = 0; i < 6; i++) {
                Texture_HalveWidth(sides[i], sides[i], size, size);
                // The width is already halved at this point, so size / 2 is the row length of what
                // the block now holds. The order of the two calls matters for that reason.
                Texture_HalveHeight(sides[i], sides[i], size / 2, size);
            }
            size /= 2;
        }
        for (i = 0; i < 6; i++)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, components, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         sides[i]);
        if (entry->flags & TEXTUREFLAG_MIPMAP) {
            // The chain has to run down to 1 by 1, or a mipmapped filter would treat the texture
            // as incomplete. A size of 4 gives level 1 at 2 and level 2 at 1.
            for (level = 1; size > 1; level++) {
                for (i = 0; i < 6; i++) {
                    Texture_HalveWidth(sides[i], sides[i], size, size);
                    Texture_HalveHeight(sides[i], sides[i], size / 2, size);
                }
                size /= 2;
                for (i = 0; i < 6; i++)
                    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, level, components, size, size, 0, GL_RGBA,
                                 GL_UNSIGNED_BYTE, sides[i]);
            }
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        } else {
            // This must be set even without mipmaps, since OpenGL's default minifying filter
            // expects them.
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        }
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    for (i = 0; i < 6; i++)
        if (sides[i])
            Mem_Free(sides[i], __FILE__, __LINE__);
    // After a failure the binding was never changed and previous was never read, so there is
    // nothing to restore.
    if (ok)
        glBindTexture(GL_TEXTURE_CUBE_MAP, (GLuint)previous);
}

void Texture_Load(int index)
{
    // The entry and its unload callback are set up first; everything below only fills in
    // entry->data. Pixels come from a Targa file or, for a render target, not at all, and pixels
    // stays NULL in that case to the end.
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_TEXTURE, index, Texture_UnloadCallback);
    unsigned char *pixels = NULL;
    int flags;
    int width = 0, height = 0;
    int components;
    GLint maxSize = 0;
    GLint previous = 0;
    GLuint texnum = 0;
    Texture *texture;
    int level;

    if (!entry || !R_State.initialised)
        return;
    flags = entry->flags;
    if (flags & TEXTUREFLAG_RENDERTARGET) {
        // These are the width and height given to Texture_RegisterRenderTarget.
        width = entry->paramA;
        height = entry->paramB;
    } else if (Texture_IsCubemapName(entry->name)) {
        Texture_LoadCubemap(entry);
        return;
    } else {
        pixels = Texture_LoadTargaFile(entry->name, &width, &height);
        if (!pixels) {
            Con_Printf("^6Failed to load texture ^7%s\n", entry->name);
            return;
        }
    }

    glGenTextures(1, &texnum);
    R_CheckError();
    // Saved so that the last line can rebind it; loading may happen on first use, between other
    // drawing calls.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    R_CheckError();
    glBindTexture(GL_TEXTURE_2D, texnum);
    R_CheckError();
    texture = (Texture *)Mem_Alloc(entry->zone, sizeof(Texture), __FILE__, __LINE__);
    texture->texnum = texnum;
    texture->target = GL_TEXTURE_2D;
    // From here on Texture_UnloadCallback can find the object and delete it.
    entry->data = texture;

    if (flags & TEXTUREFLAG_RENDERTARGET) {
        components = 4;
    } else if (flags & TEXTUREFLAG_HEIGHTMAP) {
        size_t bytes = (size_t)width * (size_t)height * 4;
        unsigned char *copy = (unsigned char *)Mem_Alloc(Mem_GlobalZone, bytes, __FILE__, __LINE__);
        // The conversion reads neighbours that it would already have overwritten, so it works from
        // a copy. It runs at the file's own size, before resampling, and needs four components
        // because alpha carries the height.
        memcpy(copy, pixels, bytes);
        Texture_HeightmapToNormalmap(copy, pixels, width, height, (flags & TEXTUREFLAG_CLAMP) != 0,
                                     (float)entry->param);
        Mem_Free(copy, __FILE__, __LINE__);
        components = 4;
    } else {
        components = Texture_HasTranslucency(pixels, width, height) ? 4 : 3;
    }

    {
        // Both sides are rounded up on their own, so 300 by 200 becomes 512 by 256. This holds for
        // render targets as well, whose texture can therefore be larger than the size asked for.
        int w = Texture_RoundUpToPowerOfTwo(width);
        int h = Texture_RoundUpToPowerOfTwo(height);
        if (pixels) {
            unsigned char *resampled =
                (unsigned char *)Mem_Alloc(Mem_GlobalZone, (size_t)w * (size_t)h * 4, __FILE__, __LINE__);
            Texture_ResampleNearest(pixels, width, height, resampled, w, h);
            Mem_Free(pixels, __FILE__, __LINE__);
            pixels = resampled;
        }
        width = w;
        height = h;
    }

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    R_CheckError();
    if (maxSize < 1)
        maxSize = 1;
    // The sides are reduced separately, so the proportions may change: with a limit of 2048, 4096
    // by 1024 becomes 2048 by 1024. A render target only has its numbers halved.
    while (width > maxSize) {
        if (pixels)
            Texture_HalveWidth(pixels, pixels, width, height);
        width /= 2;
    }
    while (height > maxSize) {
        if (pixels)
            Texture_HalveHeight(pixels, pixels, width, height);
        height /= 2;
    }

    // Each turn uploads a level before deciding whether to go on, so level 0 is always made and 1
    // by 1 is included. With mipmaps, 8 by 2 gives the levels 8 by 2, 4 by 1, 2 by 1 and 1 by 1.
    for (level = 0;; level++) {
        // A NULL pointer makes OpenGL reserve storage with undefined contents. Depth textures pass
        // it outright, and other render targets do so through pixels.
        if (flags & TEXTUREFLAG_DEPTH)
            glTexImage2D(GL_TEXTURE_2D, level, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                         GL_UNSIGNED_INT, NULL);
        else
            glTexImage2D(GL_TEXTURE_2D, level, components, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        R_CheckError();
        if (!(flags & TEXTUREFLAG_MIPMAP) || (width <= 1 && height <= 1))
            break;
        // A side that has reached 1 must stay there while the other shrinks; halving it again
        // would give an empty level.
        if (width > 1) {
            if (pixels)
                Texture_HalveWidth(pixels, pixels, width, height);
            width /= 2;
        }
        if (height > 1) {
            // width is the new width here, which matches the rows as Texture_HalveWidth has just
            // packed them.
            if (pixels)
                Texture_HalveHeight(pixels, pixels, width, height);
            height /= 2;
        }
    }

    if (flags & TEXTUREFLAG_NEAREST) {
        // The filter may only name mipmaps when the loop above made them; otherwise the texture
        // would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        (flags & TEXTUREFLAG_MIPMAP) ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        R_CheckError();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        R_CheckError();
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        (flags & TEXTUREFLAG_MIPMAP) ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        R_CheckError();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        R_CheckError();
    }
    R_CheckError();
    // The clamp flag also chose how the normal map treated its edges, so slopes and sampling agree
    // there.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEXTUREFLAG_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    R_CheckError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEXTUREFLAG_CLAMP) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    R_CheckError();
    if (flags & TEXTUREFLAG_DEPTH) {
        // With comparison off, sampling returns the stored depth itself, and GL_LUMINANCE repeats
        // it in red, green and blue. The GL_LEQUAL function has an effect only if comparison is
        // turned on later.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        R_CheckError();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        R_CheckError();
        glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
        R_CheckError();
    }
    if (pixels)
        Mem_Free(pixels, __FILE__, __LINE__);
    // Undoes the bind above, so the parameters must all be set before this line.
    glBindTexture(GL_TEXTURE_2D, (GLuint)previous);
}
