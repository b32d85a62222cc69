/* The example's command line. */
#ifndef EXAMPLE_OPTIONS_H
#define EXAMPLE_OPTIONS_H

#include <stdbool.h>

typedef struct options {
    const char* input; /* null for the test pattern */
    const char* output;
    const char* preset_name;
    int preset; /* H264Q_TYPE_* */
    int performance;
    int qp;        /* -1 = not given */
    int kbit_rate; /* 0 = not given */
    int threads;
    int frames; /* 0 = all */
    bool two_pass;
} options;

/* Ends the program after --help, and with one line on a mistake. */
options parse_options(int argc, char** argv);

#endif
