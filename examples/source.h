/* Where the example's pictures come from: a Y4M stream or a moving test pattern. */
#ifndef EXAMPLE_SOURCE_H
#define EXAMPLE_SOURCE_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

typedef struct source {
    int width, height;
    int depth; /* bits per sample */
    bool is_422;
    char scan; /* 'p'rogressive, 't'op or 'b'ottom field first */
    double frame_rate;
    int sar_width, sar_height; /* 0 = unknown */
    long frames;               /* 0 = unknown: the input is a pipe, and can be read only once */
    bool chroma_by_field;      /* set by the caller: how 4:2:0 is spread over the rows of a packed layout */

    const char* error; /* why a call failed; null at the regular end of the input */
    FILE* file;        /* null for the test pattern */
    long first_frame;  /* offset in the file */
    long position;     /* frames read */
    uint8_t* planar;   /* the picture as Y4M has it */
    uint8_t* packed;
} source;

/* What h264QuarnelPutFrame needs to know of a picture. */
typedef struct picture {
    const uint8_t* data;
    int32_t stride;
} picture;

/* The path "-" is standard input. */
bool source_open_y4m(source* in, const char* path);
bool source_open_pattern(source* in, int width, int height, double frame_rate, long frames);

/* The next picture as I420 (from 8-bit 4:2:0 only), UYVY (from 8 bits only) or v210; valid until the next call. */
bool source_read(source* in, uint32_t fourcc, picture* out);
bool source_rewind(source* in);
void source_close(source* in);

#endif
