/* The example's command line. */
#include "options.h"

#include <h264quarnel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Ends without a line break, since show_help appends the preset names and begins their first row
   itself. */
static const char usage[] =
    "Usage: quarnel-encode [OPTION]... [INPUT]\n"
    "Encodes the Y4M file INPUT (- for standard input), or else a moving test pattern, to H.264.\n\n"
    "  --output FILE      - for standard output; default: quarnel.h264\n"
    "  --preset NAME      default: high, which also follows the input to 10 bits and 4:2:2\n"
    "  --performance N    0 (fastest) to 15 (best); default: 9\n"
    "  --qp N             constant QP, 0 to 51: N for I pictures, N+1 for P, N+3 for B\n"
    "  --bitrate N        average kbit/s; default: the preset's\n"
    "  --two-pass         analyse first, then encode; not from a pipe\n"
    "  --threads N        1 to 16; default: one per processor\n"
    "  --frames N         stop after N frames\n\n"
    "Presets:";

/* By video type. */
static const char* const presets[H264Q_TYPE_MAX] = {
    "baseline",     "video-cd",    "main",          "super-video-cd", "main-dvd",
    "high",         "high-dvd",    "hd-dvd",        "blu-ray-sd",     "blu-ray-hd",
    "psp",          "hdv-720",     "hdv-1080",      "ipod",           "avchd",
    "ipod-640x480", "1seg",        "intra-high-10", "intra-class-50", "intra-class-100",
    "psp-480x270",  "psp-640x480", "divx-plus",     "web-low",        "web-high"};

static void show_help(void) {
    fputs(usage, stdout);
    /* Seven names to a row: types 0, 7, 14 and so on leave no remainder and start a new indented
       line, the others follow a space. */
    for (int type = 0; type < H264Q_TYPE_MAX; ++type) printf("%s%s", type % 7 ? " " : "\n  ", presets[type]);
    puts("");
    exit(EXIT_SUCCESS);
}

/* Does not return. The callers rely on that: whatever stands after a call to it may take the
   argument as valid. */
static void reject(const char* argument, const char* reason) {
    fprintf(stderr, "quarnel-encode: %s %s (see --help)\n", argument, reason);
    exit(EXIT_FAILURE);
}

/* These two step `argument` from an option to its value. */
static const char* text_value(char*** argument) {
    /* argv ends with a null pointer, which is what follows an option at the very end. A value may
       itself begin with a dash, as in "--output -". */
    if (!(*argument)[1]) reject(**argument, "needs a value");
    /* Moves the loop pointer of parse_options itself, so that its next step goes past the value. */
    return *++*argument;
}

static int number_value(char*** argument, long lowest, long highest) {
    /* Kept before text_value moves on, so that the message names the option and not its value. */
    const char* option = **argument;
    const char* text = text_value(argument);
    char *end, reason[64];
    const long number = strtol(text, &end, 10);
    snprintf(reason, sizeof reason, "takes a number from %ld to %ld", lowest, highest);
    /* Refuses empty text, and trailing characters as in "12k". On overflow strtol returns the
       limit of long, which lies outside the ranges used here, so that is refused too. */
    if (end == text || *end || number < lowest || number > highest) reject(option, reason);
    return (int)number;
}

/* A repeated option overrides the earlier one. Checks that involve two options wait until the loop
   is over, because options may come in any order. Only qp needs -1 for "not given", as 0 is a
   valid QP. */
options parse_options(int argc, char** argv) {
    options o = {.output = "quarnel.h264", .preset_name = "high", .performance = H264Q_PERFORMANCE_DEFAULT, .qp = -1};
    for (char** arg = argv + 1; arg < argv + argc; ++arg) {
        /* clang-format off */
        if (!strcmp(*arg, "--help") || !strcmp(*arg, "-h")) show_help();
        else if (!strcmp(*arg, "--output")) o.output = text_value(&arg);
        else if (!strcmp(*arg, "--preset")) o.preset_name = text_value(&arg);
        else if (!strcmp(*arg, "--performance")) o.performance = number_value(&arg, 0, H264Q_PERFORMANCE_BEST);
        else if (!strcmp(*arg, "--qp")) o.qp = number_value(&arg, 0, 51);
        else if (!strcmp(*arg, "--bitrate")) o.kbit_rate = number_value(&arg, 1, 240000);
        else if (!strcmp(*arg, "--threads")) o.threads = number_value(&arg, 1, 16);
        else if (!strcmp(*arg, "--frames")) o.frames = number_value(&arg, 1, 1000000000);
        else if (!strcmp(*arg, "--two-pass")) o.two_pass = true;
        else if (**arg == '-' && strcmp(*arg, "-")) reject(*arg, "is not an option");
        else if (o.input) reject(*arg, "is a second input");
        else o.input = *arg;
        /* clang-format on */
    }
    while (o.preset < H264Q_TYPE_MAX && strcmp(o.preset_name, presets[o.preset])) ++o.preset;
    /* The search stops at H264Q_TYPE_MAX if no name matches; otherwise the index found is the
       video type itself. */
    if (o.preset == H264Q_TYPE_MAX) reject(o.preset_name, "is not a preset");
    if (o.qp >= 0 && (o.kbit_rate || o.two_pass)) reject("--qp", "goes with neither --bitrate nor --two-pass");
    if (o.input && !strcmp(o.input, o.output)) reject(o.output, "is both input and output");
    return o;
}
