/* Reads Y4M, paints the test pattern, and packs either into a layout that the library takes. */
#define _POSIX_C_SOURCE 200809L
/* Must precede the first system header, and source.h already includes some. It makes file offsets
   64 bits wide where they would otherwise have 32. */
#define _FILE_OFFSET_BITS 64

#include "source.h"

#include <errno.h>
#include <h264quarnel.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

enum { max_side = 8192, max_line = 1024, v210_group_pixels = 6, v210_group_bytes = 16 };

/* Returns false so that callers can fail in one statement. A read error on the file takes
   precedence over the text passed in; a null text marks the regular end. */
static bool fail(source* in, const char* error) {
    in->error = in->file && ferror(in->file) ? strerror(errno) : error;
    return false;
}

static size_t luma_samples(const source* in) {
    return (size_t)in->width * in->height;
}

/* Of one chroma plane, not of both. */
static size_t chroma_samples(const source* in) {
    return luma_samples(in) / (in->is_422 ? 2 : 4);
}

/* Samples deeper than 8 bits take two bytes each. A 16x16 picture in 4:2:0 has 256 + 2 * 64 = 384
   samples, so 384 bytes at 8 bits and 768 at 10. */
static size_t planar_bytes(const source* in) {
    return (luma_samples(in) + 2 * chroma_samples(in)) * (in->depth > 8 ? 2 : 1);
}

/* Rounds up to whole groups: a width of 8 needs two groups, or 32 bytes. */
static int v210_stride(const source* in) {
    return (in->width + v210_group_pixels - 1) / v210_group_pixels * v210_group_bytes;
}

/* If only one buffer can be had, it stays in the source for source_close to free. */
static bool allocate(source* in) {
    in->planar = malloc(planar_bytes(in));
    in->packed = malloc((size_t)v210_stride(in) * in->height); /* the larger of the packed layouts */
    return (in->planar && in->packed) || fail(in, "out of memory");
}

/* ---- Y4M ---- */

static bool read_line(source* in, char line[max_line], const char* keyword) {
    /* The line break must be found too, so a line that is cut off or too long for the buffer
       fails. The keyword is only a prefix: parameters may follow "FRAME". */
    return fgets(line, max_line, in->file) && strchr(line, '\n') && strncmp(line, keyword, strlen(keyword)) == 0;
}

/* "420jpeg", "422", "420p10" and the like. */
static bool parse_colour_space(source* in, const char* name) {
    in->is_422 = strncmp(name, "422", 3) == 0;
    if (!in->is_422 && strncmp(name, "420", 3) != 0) return false;
    /* Depth changes only if a number follows the "p". "420p10" gives 10, while "420jpeg" and
       "420paldv" leave the 8 set on opening. */
    sscanf(name + 3, "p%2d", &in->depth);
    return in->depth >= 8 && in->depth <= 16;
}

static bool read_header(source* in) {
    char line[max_line];
    int numerator = 0, denominator = 0;
    if (!read_line(in, line, "YUV4MPEG2 ")) return fail(in, "not a Y4M stream");
    /* Each sscanf stops at the first letter unless the tag is its own, so a missing tag leaves the
       default in place. Nine digits at most keep the numbers within an int. */
    for (const char* tag = strtok(line, " \n"); tag; tag = strtok(NULL, " \n")) {
        sscanf(tag, "W%9d", &in->width);
        sscanf(tag, "H%9d", &in->height);
        sscanf(tag, "F%9d:%9d", &numerator, &denominator);
        sscanf(tag, "A%9d:%9d", &in->sar_width, &in->sar_height);
        if (strcmp(tag, "It") == 0 || strcmp(tag, "Ib") == 0) in->scan = tag[1];
        if (tag[0] == 'C' && !parse_colour_space(in, tag + 1)) return fail(in, "only 4:2:0 and 4:2:2 can be read");
    }
    if (in->width < 2 || in->height < 2 || in->width > max_side || in->height > max_side)
        return fail(in, "the picture size is missing or out of range");
    /* Each field of an interlaced picture has half the rows, and 4:2:0 halves them again, hence
       the multiple of 4. This waits for the end of the loop because the scan tag may follow the
       height. */
    if (in->width % 2 || in->height % (in->scan == 'p' ? 2 : 4))
        return fail(in, "width and height must be even, in each field too");
    if (numerator < 1 || denominator < 1) return fail(in, "the frame rate is missing");
    in->frame_rate = (double)numerator / denominator;
    return true;
}

bool source_open_y4m(source* in, const char* path) {
    *in = (source){.depth = 8, .scan = 'p', .file = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb")};
    if (!in->file) return fail(in, strerror(errno));
#ifdef _WIN32
    /* Standard input starts in text mode on Windows, which would alter line-end bytes within the
       samples. */
    _setmode(_fileno(in->file), _O_BINARY);
#endif
    if (!read_header(in)) return false;
    struct stat status;
    /* Only a regular file has a size to count frames from; for a pipe, frames stays 0. The count
       takes every frame header as the bare six bytes. read_frame does not use it and reads until
       the data ends. */
    if (fstat(fileno(in->file), &status) == 0 && S_ISREG(status.st_mode)) {
        in->first_frame = ftell(in->file);
        in->frames = (long)((status.st_size - in->first_frame) / (planar_bytes(in) + strlen("FRAME\n")));
    }
    return allocate(in);
}

static bool read_frame(source* in) {
    char line[max_line];
    /* Peeks at one byte to tell a stream that ends between two frames, which is regular after the
       first, from one that breaks off within a frame. */
    if (ungetc(getc(in->file), in->file) == EOF) return fail(in, in->position ? NULL : "there are no frames");
    if (read_line(in, line, "FRAME") && fread(in->planar, planar_bytes(in), 1, in->file) == 1) return true;
    return fail(in, feof(in->file) ? "the last frame is truncated" : "a frame header is damaged");
}

/* ---- Test pattern ---- */

bool source_open_pattern(source* in, int width, int height, double frame_rate, long frames) {
    *in = (source){.width = width, .height = height, .depth = 8, .scan = 'p', .frame_rate = frame_rate};
    in->frames = frames;
    return allocate(in);
}

/* Goes from 0 to `range` and back. */
static int bounce(long long distance, int range) {
    /* A triangle wave with a period of 2 * range. With a range of 10, distances 0, 10 and 15 give
       0, 10 and 5. The range must be above 0. */
    return abs((int)((distance + range) % (2 * range)) - range);
}

/* Colour bars scroll one way, a grey texture below them the other, and a chequered ball bounces over both. */
static bool paint_frame(source* in) {
    static const uint8_t bars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                       {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
    /* Returns without calling fail, so that error stays null as at the regular end of a file. */
    if (in->position == in->frames) return false;
    const int radius = in->height / 8, scroll = (int)(in->position % in->width);
    const int ball_x = radius + bounce(7LL * in->position, in->width - 2 * radius);
    const int ball_y = radius + bounce(5LL * in->position, in->height - 2 * radius);
    uint8_t* luma = in->planar;
    uint8_t* cb = luma + luma_samples(in);
    uint8_t* cr = cb + chroma_samples(in);
    for (int y = 0; y < in->height; ++y) {
        for (int x = 0; x < in->width; ++x) {
            /* Counted from the corner of the square around the ball, so the 16-pixel chequers
               travel with it and the values are not negative on it. */
            const int dx = x - ball_x + radius, dy = y - ball_y + radius;
            const bool on_ball = (x - ball_x) * (x - ball_x) + (y - ball_y) * (y - ball_y) < radius * radius;
            uint8_t colour[3] = {128, 128, 128};
            if (on_ball)
                colour[0] = (dx ^ dy) & 16 ? 235 : 40;
            else if (y < in->height * 2 / 3)
                memcpy(colour, bars[(x + 2 * scroll) * 8 / in->width % 8], sizeof colour);
            else
                colour[0] = (uint8_t)(40 + 2 * (bounce(x + 3 * (in->width - scroll), 80) ^ bounce(y, 30)));
            *luma++ = colour[0];
            /* One chroma pair for each 2x2 block, taken from its top left pixel: the pattern is
               always 4:2:0. */
            if (x % 2 || y % 2) continue;
            *cb++ = colour[1];
            *cr++ = colour[2];
        }
    }
    return true;
}

/* ---- Packing ---- */

/* Sample `n` of row `y` in the order Cb, Y, Cr, Y of both packed layouts, at 10 bits; 0 beyond the row. */
static uint32_t interleaved_sample(const source* in, int y, int n) {
    /* The last v210 group may reach past the picture; its spare samples become 0. */
    if (n >= 2 * in->width) return 0;
    /* A row of 4:2:0 chroma serves two rows of the frame, or two of one field. */
    const int chroma_y = in->is_422 ? y : in->chroma_by_field ? y / 4 * 2 + y % 2 : y / 2;
    /* Bit 1 of n selects Cr, so n = 4 to 7 are Cb 1, Y 2, Cr 1 and Y 3. With chroma_by_field, rows
       0 to 7 use chroma rows 0, 1, 0, 1, 2, 3, 2, 3, and otherwise 0, 0, 1, 1, 2, 2, 3, 3. */
    const size_t chroma = luma_samples(in) + (n & 2 ? chroma_samples(in) : 0) + (size_t)chroma_y * in->width / 2;
    const size_t i = n % 2 ? (size_t)y * in->width + n / 2 : chroma + n / 4;
    const uint32_t value = in->depth > 8 ? in->planar[2 * i] | in->planar[2 * i + 1] << 8 : in->planar[i];
    /* The shifts bind tighter than the mask. An 8-bit 235 becomes 940, a 10-bit value stays as it
       is, and deeper ones lose their lowest bits. */
    return value << 10 >> in->depth & 1023;
}

static picture pack_uyvy(const source* in) {
    uint8_t* out = in->packed;
    for (int y = 0; y < in->height; ++y)
        for (int n = 0; n < 2 * in->width; ++n) *out++ = (uint8_t)(interleaved_sample(in, y, n) >> 2);
    return (picture){in->packed, 2 * in->width};
}

/* Three samples to a 32-bit word. */
static picture pack_v210(const source* in) {
    uint8_t* out = in->packed;
    for (int y = 0; y < in->height; ++y) {
        /* Runs over the whole stride, padding included: a width of 8 gives 24 samples, of which 16
           are real. */
        for (int n = 0; n < v210_stride(in) / 4 * 3; n += 3, out += 4) {
            const uint32_t word = interleaved_sample(in, y, n) | interleaved_sample(in, y, n + 1) << 10 |
                                  interleaved_sample(in, y, n + 2) << 20;
            memcpy(out, &word, sizeof word);
        }
    }
    return (picture){in->packed, v210_stride(in)};
}

/* The position advances only on success, as read_frame and paint_frame judge by it whether the
   input has ended. The default case hands out the planar buffer itself, uncopied. */
bool source_read(source* in, uint32_t fourcc, picture* out) {
    if (!(in->file ? read_frame(in) : paint_frame(in))) return false;
    ++in->position;
    switch (fourcc) {
        case H264Q_FOURCC_UYVY: *out = pack_uyvy(in); break;
        case H264Q_FOURCC_V210: *out = pack_v210(in); break;
        default: *out = (picture){in->planar, in->width};
    }
    return true;
}

/* Goes back to just behind the stream header, not to the start of the file. fseek also clears the
   end-of-file mark that the previous pass left. */
bool source_rewind(source* in) {
    in->position = 0;
    return !in->file || fseek(in->file, in->first_frame, SEEK_SET) == 0 || fail(in, strerror(errno));
}

/* Also fits a source whose opening failed half way, as free ignores null. The pointers are not
   reset, so call it once per opening. */
void source_close(source* in) {
    if (in->file) fclose(in->file);
    free(in->planar);
    free(in->packed);
}
