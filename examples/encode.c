/* A host of the library: settings from a preset, an output stream, one or two passes over the pictures. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <h264quarnel.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "options.h"
#include "source.h"

/* Encodes a file or a test pattern into a stream file. `main` keeps everything in one static
   `job`, and `encode` takes it through its stages: open the source, settle the settings, create
   the encoder, open the output and run the passes. The library hands back its results through
   callbacks, `file_sink` for the stream and `pass_log` for the records of the first pass. A step
   that fails prints its message through `fail` and returns false, which the callers pass up
   without printing again. */
enum { pattern_frames = 125, max_qp = 51, max_corrections = 4, line_width = 79 };

/* ---- Messages ---- */

/* Prints one line, over the progress line if there is one. */
static bool fail(const char* subject, const char* reason) {
    /* On a terminal, blanks the progress line with spaces first, so that no remains of it show
       behind the message. */
    if (isatty(STDERR_FILENO)) fprintf(stderr, "\r%*s\r", line_width, "");
    fprintf(stderr, "quarnel-encode: %s: %s\n", subject, reason);
    /* The constant result lets a caller report and leave in one statement, `return fail(...)`. */
    return false;
}

/* Printers have no context, so the library's first error waits here until a call fails. */
static char library_error[256];

/* Later errors are dropped, since they tend to follow from the first. A message over 255
   characters is cut. `correct` empties the buffer before each check. */
static void keep_error(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (!*library_error) vsnprintf(library_error, sizeof library_error, format, arguments);
    va_end(arguments);
}

static void ignore_message(const char* format, ...) {
    (void)format;
}

static h264q_function get_printer(const char* name) {
    if (strcmp(name, "err_printf") == 0) return (h264q_function)keep_error;
    if (strcmp(name, "wrn_printf") == 0 || strcmp(name, "inf_printf") == 0) return (h264q_function)ignore_message;
    return NULL;
}

/* ---- Settings ---- */

static void describe_pictures(enc_settings* s, const source* in) {
    s->def_horizontal_size = in->width;
    s->def_vertical_size = in->height;
    s->frame_rate = in->frame_rate;
    /* A source that does not state its sample aspect ratio keeps the one of the preset. */
    if (in->sar_width > 0 && in->sar_height > 0) {
        s->sar_width = in->sar_width;
        s->sar_height = in->sar_height;
    }
    /* A progressive source makes the stream progressive. An interlaced one changes the mode only
       if the preset is progressive; an interlaced preset keeps its own mode. */
    if (in->scan == 'p') {
        s->interlace_mode = H264Q_INTERLACE_PROGRESSIVE;
        s->frame_mbs_mode = H264_FRAME_MBS_ON;
    } else if (s->interlace_mode == H264Q_INTERLACE_PROGRESSIVE) {
        s->interlace_mode = H264Q_INTERLACE_MBAFF;
        s->frame_mbs_mode = H264_FRAME_MBS_OFF;
    }
    s->field_order = in->scan == 'b' ? H264Q_BOTTOM_FIELD_FIRST : H264Q_TOP_FIELD_FIRST;
    /* Only the High preset is moved to a larger profile. 4:2:2 decides before depth, so 8-bit
       4:2:2 gets High 4:2:2 with 8 bits, and 10-bit 4:2:0 gets High 10. A 12-bit source is coded
       with 10 bits. */
    if (s->video_type == H264Q_TYPE_HIGH && (in->is_422 || in->depth > 8)) {
        s->profile_id = in->is_422 ? H264Q_PROFILE_HIGH_422 : H264Q_PROFILE_HIGH_10;
        s->chroma_format = in->is_422 ? H264Q_CHROMA_422 : H264Q_CHROMA_420;
        s->bit_depth_luma = s->bit_depth_chroma = in->depth < 10 ? in->depth : 10;
    }
}

/* A constant QP goes before a bit rate; with neither, the preset's rate control stays. */
static void describe_rate(enc_settings* s, const options* o) {
    if (o->qp >= 0) {
        s->bit_rate_mode = H264Q_RATE_CONSTANT_QP;
        s->quant_pI = o->qp;
        /* P and B pictures are capped at the highest QP: 50 gives 50, 51 and 51. */
        s->quant_pP = o->qp + 1 < max_qp ? o->qp + 1 : max_qp;
        s->quant_pB = o->qp + 3 < max_qp ? o->qp + 3 : max_qp;
    } else if (o->kbit_rate && s->bit_rate > 0) {
        /* The peak rate and the buffer keep the preset's proportions. */
        const int64_t wanted = 1000 * (int64_t)o->kbit_rate;
        /* `bit_rate` is the divisor here and in the next line, so it is replaced last. With a
           preset of 6 Mbit/s and a peak of 8, a wish for 3 gives a peak of 4. The products are
           formed in 64 bits. */
        s->max_bit_rate = (int32_t)(s->max_bit_rate * wanted / s->bit_rate);
        s->bit_rate_buffer_size = (int32_t)(s->bit_rate_buffer_size * wanted / s->bit_rate);
        s->bit_rate = (int32_t)wanted;
    }
}

/* Allows one percent either way, so 29.97 passes for 30, while 25 does not pass for 24. */
static bool differs(double value, double wanted) {
    return value < 0.99 * wanted || value > 1.01 * wanted;
}

/* The validator may correct what the user left open, but not what the user asked for. */
static const char* overruled(const enc_settings* s, const options* o, const source* in) {
    /* Read from the settings after the checks, so it reflects what the stream will use and not
       what was asked for. The first mismatch found is the one reported. */
    const bool constant_qp = s->bit_rate_mode == H264Q_RATE_CONSTANT_QP;
    if (s->def_horizontal_size != in->width || s->def_vertical_size != in->height)
        return "the preset does not allow this picture size";
    if (differs(s->frame_rate, in->frame_rate)) return "the preset does not allow this frame rate";
    if (o->qp >= 0 && !constant_qp) return "the preset does not allow a constant QP";
    if (o->kbit_rate && (constant_qp || differs(s->bit_rate, 1000.0 * o->kbit_rate)))
        return "the preset does not allow this bit rate";
    if (o->two_pass && constant_qp) return "the preset has no use for two passes";
    return NULL;
}

/* One correction may break another rule. */
static bool correct(enc_settings* s) {
    /* Starts as adjusted to enter the loop. Success needs a round that changes nothing; settings
       that are still being adjusted after four rounds count as refused. */
    int32_t result = H264Q_ADJUSTED;
    for (int round = 0; round < max_corrections && result == H264Q_ADJUSTED; ++round) {
        *library_error = '\0';
        result = h264QuarnelChkSettings(get_printer, s, H264Q_CHECK_ADJUST, 0);
    }
    return result == H264Q_OK;
}

static bool make_settings(enc_settings* s, const options* o, const source* in) {
    /* Interlaced sources pass their field rate: 25 frames per second become 50. */
    const double field_or_frame_rate = in->frame_rate * (in->scan == 'p' ? 1 : 2);
    const bool pal = !differs(in->frame_rate, 25) || !differs(in->frame_rate, 50);
    h264QuarnelDefaultsExt(s, o->preset, pal, in->width, in->height, field_or_frame_rate);
    /* The source and then the options are laid over the preset, so these calls have to follow the
       one that fills in the defaults. */
    describe_pictures(s, in);
    describe_rate(s, o);
    s->num_threads = o->threads;

    /* Performance raises the level as it sees fit, but a device's preset must keep its own. */
    const bool is_general =
        o->preset == H264Q_TYPE_BASELINE || o->preset == H264Q_TYPE_MAIN || o->preset == H264Q_TYPE_HIGH;
    const int32_t level = is_general ? H264Q_LEVEL_AUTO : s->level_id;
    /* The level stays open while the performance setting is applied, and the saved value is put
       back right after it. */
    s->level_id = H264Q_LEVEL_AUTO;
    h264QuarnelPerformance(s, 0, (uint32_t)o->performance);
    s->level_id = level;

    /* A failed check leaves the library's message as the reason. A null reason, which means that
       nothing was overruled, makes the function return true. */
    const char* reason = correct(s) ? overruled(s, o, in) : library_error;
    return !reason || fail(o->preset_name, reason);
}

/* I420 feeds only 8-bit 4:2:0 streams; the packed layouts are converted to whatever the stream has. */
static uint32_t choose_layout(const enc_settings* s, const source* in) {
    /* Either side above 8 bits calls for v210. Below that, 4:2:2 on either side calls for UYVY, so
       an 8-bit 4:2:2 source is passed as UYVY even for a 4:2:0 stream. */
    if (in->depth > 8 || s->bit_depth_luma > 8) return H264Q_FOURCC_V210;
    return in->is_422 || s->chroma_format == H264Q_CHROMA_422 ? H264Q_FOURCC_UYVY : H264Q_FOURCC_I420;
}

/* ---- The output stream, which the library may call on its worker ---- */

typedef struct file_sink {
    output_stream stream; /* first, so that a callback finds the rest */
    FILE* file;           /* null in the first of two passes */
    int error;            /* errno of the write that failed */
    long expected_frames; /* 0 = unknown */
    h264q_statistics_info statistics;
    uint8_t chunk[1 << 16];
} file_sink;

static int32_t sink_chunk_size(output_stream* stream, const uint8_t* unit, uint32_t unit_size) {
    (void)unit, (void)unit_size;
    /* `sizeof` covers the whole member access, so this is the 65,536 bytes of the array and not
       the size of a pointer. */
    return sizeof((file_sink*)stream)->chunk;
}

/* The result of confirm is ignored: a failed write stops the encoding by refusing the next buffer. */
static uint8_t* sink_request(output_stream* stream, uint32_t size) {
    file_sink* sink = (file_sink*)stream;
    /* A request larger than the buffer is refused too, since there is just this one to hand out. */
    return sink->error || size > sizeof sink->chunk ? NULL : sink->chunk;
}

static uint32_t sink_confirm(output_stream* stream, uint32_t size) {
    file_sink* sink = (file_sink*)stream;
    /* `errno` is saved at once, because later calls may change it before `run_pass` reports it.
       Without a file, the bytes of the analysis are accepted and dropped. */
    if (sink->file && fwrite(sink->chunk, 1, size, sink->file) != size) sink->error = errno;
    return size;
}

static void show_progress(const file_sink* sink) {
    const h264q_statistics_info* s = &sink->statistics;
    /* An unknown total is 0, which makes this 0 or less and suppresses the remaining time. */
    const long left = sink->expected_frames - (long)s->frames_encoded;
    /* Twice the line width leaves room for the second part, which starts before column 79 and
       writes at most 79 characters with its terminator. */
    char line[2 * line_width];
    const int length =
        snprintf(line, line_width, "%s%u frames, %.1f frames/s, %.0f kbit/s",
                 sink->file ? "" : "analysing: ", s->frames_encoded, s->frames_per_second, s->average_kbit_rate);
    if (left > 0 && s->frames_per_second > 0 && length < line_width)
        snprintf(line + length, line_width, ", %.0f s left", left / s->frames_per_second);
    /* Padding covers a longer line from before, and the final return lets the next output start at
       the left edge. */
    if (isatty(STDERR_FILENO)) fprintf(stderr, "\r%-*s\r", line_width, line);
}

static uint32_t sink_info(output_stream* stream, uint32_t zero, uint32_t id, void* record, uint32_t size) {
    file_sink* sink = (file_sink*)stream;
    (void)zero, (void)size;
    if (id == H264Q_INFO_STATISTICS) {
        sink->statistics = *(const h264q_statistics_info*)record;
        show_progress(sink);
    }
    return 0;
}

/* ---- The statistics object, which carries the first pass's records to the second ---- */

typedef struct pass_log {
    /* First member, so that `log_info` can cast the pointer it receives to the whole log. */
    output_stream stream;
    uint8_t* data;
    uint32_t size;
    /* Stays set once an allocation has failed; `run_pass` reports it after the encoder is done. */
    bool out_of_memory;
} pass_log;

static void log_append(pass_log* log, const void* record, uint32_t size) {
    /* With an empty log, `realloc` to 0 bytes may return null, which would look like a lack of
       memory. */
    if (size == 0) return;
    uint8_t* grown = realloc(log->data, (size_t)log->size + size);
    log->out_of_memory |= !grown;
    /* The old block is still valid after a failure and stays with the log, to be freed in `main`. */
    if (!grown) return;
    memcpy(grown + log->size, record, size);
    log->data = grown;
    log->size += size;
}

static uint32_t log_info(output_stream* stream, uint32_t zero, uint32_t id, void* record, uint32_t size) {
    pass_log* log = (pass_log*)stream;
    (void)zero;
    switch (id) {
        /* Answers 0 when there are records and 1 when there are none. */
        case H264Q_STATS_HAS_DATA: return log->size == 0;
        case H264Q_STATS_DATA_SIZE: *(uint32_t*)record = log->size; break;
        /* Copies from the start of the log, so `size` must not exceed the size reported above. */
        case H264Q_STATS_READ: memcpy(record, log->data, size); break;
        /* Resets the length alone; the block is kept and reused by the next `realloc`. */
        case H264Q_STATS_BEGIN_PASS: log->size = 0; break;
        case H264Q_STATS_WRITE: log_append(log, record, size); break;
    }
    return 0;
}

/* ---- Encoding ---- */

typedef struct job {
    options options;
    source source;
    enc_settings settings;
    enc_instance* encoder;
    file_sink sink;
    pass_log log;
} job;

static bool fail_input(const job* j) {
    const char* name = j->options.input ? j->options.input : "test pattern";
    return fail(strcmp(name, "-") == 0 ? "standard input" : name, j->source.error);
}

/* Feeds the source from its present position to the end or to the frame limit. Called once or
   twice on the same encoder, each time between its own Init and Done. */
static bool run_pass(job* j, uint32_t init_options) {
    source* in = &j->source;
    const uint32_t fourcc = choose_layout(&j->settings, in);
    /* For a 4:2:0 stream the library averages neighbouring rows of v210, which must then be the same chroma row. */
    in->chroma_by_field = in->scan != 'p' && j->settings.chroma_format == H264Q_CHROMA_422;
    void* values[] = {&j->log.stream};
    if (h264QuarnelInit(j->encoder, &j->sink.stream, init_options, values) != H264Q_OK)
        return fail("cannot start", library_error);

    bool ok = true;
    picture p;
    /* The limit is tested before the read, so no picture is consumed beyond it. */
    while (ok && (!j->options.frames || in->position < j->options.frames) && source_read(in, fourcc, &p))
        ok = h264QuarnelPutFrame(j->encoder, p.data, p.stride, in->width, in->height, fourcc, 0, NULL) == H264Q_OK;
    /* Done delivers the pictures held back; only then has the worker left the sink alone. */
    ok = h264QuarnelDone(j->encoder, !ok) == H264Q_OK && ok;

    /* The causes come before the general failure: a write error stops the encoder too, and its own
       message says more. */
    if (j->sink.error) return fail(j->options.output, strerror(j->sink.error));
    if (j->log.out_of_memory) return fail("pass statistics", "out of memory");
    if (!ok) return fail("encoding failed", library_error);
    /* A read error ends the loop just as the end of the input does, so it has to be asked for
       separately. */
    return !in->error || fail_input(j);
}

static bool run_passes(job* j, FILE* file) {
    const bool two_pass = j->options.two_pass;
    /* The sink still has no file here, so the first pass writes nothing. The source goes back to
       its start before the second, and each part of the condition prints its own failure. */
    if (two_pass && !(run_pass(j, H264Q_INIT_ANALYSIS_PASS) && (source_rewind(&j->source) || fail_input(j))))
        return false;
    j->sink.file = file;
    return run_pass(j, two_pass ? H264Q_INIT_ENCODING_PASS : 0);
}

/* Without an input, the test pattern takes its size and rate from the preset and runs for 125
   pictures unless the options say otherwise. */
static bool open_source(job* j) {
    if (j->options.input) return source_open_y4m(&j->source, j->options.input);
    enc_settings preset = {0};
    h264QuarnelDefaults(&preset, j->options.preset, true);
    return source_open_pattern(&j->source, preset.def_horizontal_size, preset.def_vertical_size, preset.frame_rate,
                               j->options.frames ? j->options.frames : pattern_frames);
}

/* "-" is standard output, which nothing else writes to: messages go to standard error. */
static FILE* open_output(const char* path) {
    if (strcmp(path, "-") != 0) return fopen(path, "wb");
#ifdef _WIN32
    /* In text mode, Windows would put a carriage return before each byte that equals a line feed
       and so damage the stream. */
    if (_setmode(_fileno(stdout), _O_BINARY) == -1) return NULL;
#endif
    return stdout;
}

static bool encode(job* j) {
    const options* o = &j->options;
    const source* in = &j->source;
    if (!open_source(j)) return fail_input(j);
    if (o->two_pass && !in->frames) return fail("--two-pass", "needs a file of frames, which can be read twice");
    /* The smaller of the limit and the source's length: 100 asked of 250 gives 100. Where one of
       them is 0, the other counts. */
    j->sink.expected_frames = o->frames && (!in->frames || o->frames < in->frames) ? o->frames : in->frames;

    if (!make_settings(&j->settings, o, in)) return false;
    j->encoder = h264QuarnelNew(get_printer, &j->settings);
    if (!j->encoder) return fail("settings refused", library_error);

    /* Opened after the settings were accepted, because opening empties an existing file. */
    FILE* file = open_output(o->output);
    if (!file) return fail(o->output, strerror(errno));
    const bool ok = run_passes(j, file);
    /* Closing writes out what is still buffered, so a full disk may show only now. After an
       earlier failure, no second message is printed. */
    if (fclose(file) != 0 && ok) return fail(o->output, strerror(errno));
    return ok;
}

int main(int argc, char** argv) {
    /* Static storage keeps the 64 KiB buffer off the stack and sets the rest to zero: no output
       file, no error, no encoder and an empty log. */
    static job j = {
        .sink.stream = {.chunk_size = sink_chunk_size,
                        .request = sink_request,
                        .confirm = sink_confirm,
                        .info = sink_info},
        .log.stream = {.info = log_info},
    };
    j.options = parse_options(argc, argv);
    const bool ok = encode(&j);
    if (ok) {
        const h264q_statistics_info* s = &j.sink.statistics;
        /* Goes to standard error, since standard output may carry the stream. */
        fprintf(stderr, "Wrote %s: %ld frames of %dx%d, %.0f kbit/s, at %.1f frames/s\n", j.options.output,
                j.source.position, j.source.width, j.source.height, s->average_kbit_rate, s->frames_per_second);
    }
    /* `encode` returns early without cleaning up, so the encoder, the source and the log are
       released here on success and failure alike. The encoder goes before the log that it was
       given. */
    h264QuarnelFree(j.encoder);
    source_close(&j.source);
    free(j.log.data);
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
