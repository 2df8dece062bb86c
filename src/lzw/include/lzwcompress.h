/* lzwcompress: adaptive LZW streams with a 3-byte header, compressed and restored in memory.
 *
 * The C interface of the library, for C programs and for other languages. It is a thin layer
 * over the C++ interface of lzwcompress.hpp, which tells the format and every call in full;
 * each call here names the one it stands for. C99 or later, or C++.
 *
 * Objects are opaque handles that the caller creates and frees: an encoder, a decoder, a
 * decoder that restores on several threads, and the two DOS text translations. Any number of
 * them may work at once, in one thread or in several, as long as no object is used by two
 * threads at a time. Nothing here prints, reads the environment, ends the process or lets an
 * exception out.
 *
 * Bad input. Every pointer must be valid, except that a byte pointer may be NULL where its
 * count is 0: a call given a NULL handle or any other NULL pointer returns
 * LZWC_INVALID_SETTINGS, leaves every object as it was, and sets to 0 the counts that it can
 * reach. The free calls take NULL and do nothing; the calls that read a number from a NULL
 * handle return 0. A variant that is neither LZWC_CODES_16 nor LZWC_CODES_12, and any other
 * setting out of its range, is refused with LZWC_INVALID_SETTINGS. An encoder or decoder that
 * has never been started, or whose last start failed, works on nothing: its streaming calls
 * take and give nothing and return LZWC_INVALID_SETTINGS (or the error of the failed start), and
 * its numbers are 0. An error of a stream stays: every later call on the object returns it,
 * taking and giving nothing more, until the object is started again.
 *
 * A stream compressed a piece at a time:
 *
 *     lzwc_encoder_settings s;
 *     lzwc_encoder_settings_init(&s, LZWC_CODES_16);
 *     lzwc_encoder* enc = lzwc_encoder_create();
 *     if (enc == NULL || lzwc_encoder_start(enc, &s) != LZWC_OK) ...;
 *     for (;;) {
 *         size_t taken, given;
 *         lzwc_status st = lzwc_encoder_compress(enc, in, in_size, &taken, out, out_size,
 *                                                &given, in_is_last);
 *         in += taken; in_size -= taken;  // and hand on the given bytes of out
 *         if (st == LZWC_OK) break;       // the stream is complete
 *         if (st == LZWC_NEED_INPUT) ...; // next piece of input
 *         if (st == LZWC_NEED_OUTPUT) ...; // room in out
 *         if (lzwc_is_error(st)) ...;     // lzwc_status_text(st) tells which
 *     }
 *     lzwc_encoder_free(enc);
 *
 * What is kept. The library's version is MAJOR.MINOR.PATCH. Within one major version every
 * call, type, status value and struct layout stays as it is, so that a program built against
 * one release runs with any later one of the same major version (the shared library's name
 * carries the major version: liblzwcompress.so.1). A settings struct gains fields only in a new
 * major version; fill each one with its init call and then change the fields you need, so that
 * a program rebuilt against a later major version starts from that version's defaults. */
#ifndef LZWCOMPRESS_H
#define LZWCOMPRESS_H

#include <stddef.h>
#include <stdint.h>

/* The version of these headers; lzwc_version() gives that of the library linked. */
#define LZWC_VERSION_MAJOR 1
#define LZWC_VERSION_MINOR 1
#define LZWC_VERSION_PATCH 0
#define LZWC_VERSION_STRING "1.1.0"

/* The mark of every call and class that the library exports. */
#if defined(__GNUC__) || defined(__clang__)
#define LZWC_API __attribute__((visibility("default")))
#else
#define LZWC_API
#endif

/* The calls are declared noexcept for C++ callers; they never throw. */
#ifdef __cplusplus
#define LZWC_NOEXCEPT noexcept
extern "C" {
#else
#define LZWC_NOEXCEPT
#endif

/* The library's version as "MAJOR.MINOR.PATCH", a static text. */
LZWC_API const char* lzwc_version(void) LZWC_NOEXCEPT;

/* A status. The first three tell a stream's progress; the others are errors, which stay until
 * the object is started again. */
typedef enum lzwc_status {
    LZWC_OK = 0,              /* the stream is complete, or the call did what it was asked */
    LZWC_NEED_INPUT = 1,      /* every byte given was taken: give more, or say the input ends */
    LZWC_NEED_OUTPUT = 2,     /* the output is full: give room */
    LZWC_NOT_COMPRESSED = 3,  /* the input does not begin with the header */
    LZWC_TOO_WIDE = 4,        /* the header asks for wider codes than the variant handles */
    LZWC_CORRUPT_INPUT = 5,   /* a string longer than any well-formed one (decoder) */
    LZWC_OUT_OF_MEMORY = 6,   /* the object or its tables could not be obtained */
    LZWC_INVALID_SETTINGS = 7 /* a setting out of its range, a NULL pointer, or no start */
} lzwc_status;

/* These two take a status as an int, so that any number given is defined, also one that is no
 * lzwc_status (as a program in another language may pass).
 *
 * Whether the status is one of the errors; 0 for a number that is no status. */
LZWC_API int lzwc_is_error(int status) LZWC_NOEXCEPT;
/* A short English text for the status, such as "corrupt input"; "unknown status" for a number
 * that is none. The text is static. */
LZWC_API const char* lzwc_status_text(int status) LZWC_NOEXCEPT;

/* The variants: codes of up to 16 bits, or of up to 12 bits with smaller tables. */
enum { LZWC_CODES_16 = 0, LZWC_CODES_12 = 1 };

/* The length of an input not known in advance. */
#define LZWC_UNKNOWN_SIZE UINT64_MAX

/* The settings of a stream to compress, as lzwcompress::encoder_settings has them; the flags
 * are 0 or not 0. */
typedef struct lzwc_encoder_settings {
    int variant;        /* LZWC_CODES_16 or LZWC_CODES_12 */
    int max_bits;       /* the widest codes, 9 to 16, or to 12 in the 12-bit variant */
    int block_mode;     /* whether the string table may be reset */
    int header;         /* whether the stream begins with the 3-byte header */
    int32_t hash_size;  /* the hash size, or 0 to choose it from size_hint */
    uint64_t size_hint; /* the length of the input, or LZWC_UNKNOWN_SIZE */
    int text_input;     /* the input is DOS text as a text reader gives it */
} lzwc_encoder_settings;

/* The settings of a stream to restore, as lzwcompress::decoder_settings has them. */
typedef struct lzwc_decoder_settings {
    int variant;     /* LZWC_CODES_16 or LZWC_CODES_12 */
    int header;      /* whether the stream begins with the 3-byte header */
    int max_bits;    /* without the header: the widest codes of the stream */
    int block_mode;  /* without the header: whether the stream's table may be reset */
    int text_output; /* each line feed restored comes out as CR LF */
} lzwc_decoder_settings;

/* Fill in the settings of the variant's widest codes, with block mode and the header: LZWC_OK,
 * or LZWC_INVALID_SETTINGS for an unknown variant. */
LZWC_API lzwc_status lzwc_encoder_settings_init(lzwc_encoder_settings* settings,
                                                int variant) LZWC_NOEXCEPT;
LZWC_API lzwc_status lzwc_decoder_settings_init(lzwc_decoder_settings* settings,
                                                int variant) LZWC_NOEXCEPT;

/* The most bytes that the stream of an input of in_size bytes can take, about twice the input;
 * 0 when that does not fit in a size_t (an input of about SIZE_MAX / 2 bytes or more, 2 GiB on
 * a system of 32 bits), which no buffer could hold. */
LZWC_API size_t lzwc_compress_bound(size_t in_size) LZWC_NOEXCEPT;

/* Whole buffers, each through a new object. The output goes into the caller's buffer of
 * out_capacity bytes, and *out_size is set to the bytes put there. LZWC_OK, an error, or
 * LZWC_NEED_OUTPUT when the buffer is too small: then *out_size bytes of the output are in it,
 * and a call with a larger buffer gives the whole. An output buffer of lzwc_compress_bound
 * bytes always takes the compressed stream. The output must not overlap the input. */
LZWC_API lzwc_status lzwc_compress(const lzwc_encoder_settings* settings, const void* in,
                                   size_t in_size, void* out, size_t out_capacity,
                                   size_t* out_size) LZWC_NOEXCEPT;
LZWC_API lzwc_status lzwc_decompress(const lzwc_decoder_settings* settings, const void* in,
                                     size_t in_size, void* out, size_t out_capacity,
                                     size_t* out_size) LZWC_NOEXCEPT;
/* The same through a new threaded decoder on at most `threads` threads (see
 * lzwc_threaded_decoder_start). */
LZWC_API lzwc_status lzwc_decompress_threaded(const lzwc_decoder_settings* settings,
                                              unsigned threads, const void* in, size_t in_size,
                                              void* out, size_t out_capacity,
                                              size_t* out_size) LZWC_NOEXCEPT;
/* The number of processors the process may run on (lzwcompress::available_threads): its
 * affinity mask where the system tells it, else the machine's count; at least 1. */
LZWC_API unsigned lzwc_available_threads(void) LZWC_NOEXCEPT;

/* The verdict on the first bytes of a stream, all of them when fewer than 3 and input_ends:
 * LZWC_OK, LZWC_NEED_INPUT (too few bytes yet), LZWC_NOT_COMPRESSED or LZWC_TOO_WIDE for the
 * variant. *max_bits and *block_mode are set from the flags byte when there is one (a missing
 * one reads as 31 bits, with block mode), and to 0 otherwise. A width below 9 is LZWC_OK, as
 * lzwcompress::read_header says: flags 0x80 give max_bits 0, 0x88 give 8. */
LZWC_API lzwc_status lzwc_read_header(int variant, const void* first, size_t size, int input_ends,
                                      int* max_bits, int* block_mode) LZWC_NOEXCEPT;

/* The streaming calls. Each takes the input from in and puts output at out, and sets *taken to
 * the input bytes taken from the front of in and *given to the output bytes put at the front of
 * out; input_ends says that no input follows what is given here. The output must not overlap
 * the input, except where a call says otherwise. */

/* Compresses one stream at a time (lzwcompress::encoder). */
typedef struct lzwc_encoder lzwc_encoder;

/* A new encoder, or NULL when out of memory. It needs a start before it compresses. */
LZWC_API lzwc_encoder* lzwc_encoder_create(void) LZWC_NOEXCEPT;
LZWC_API void lzwc_encoder_free(lzwc_encoder* encoder) LZWC_NOEXCEPT;
/* Begins a stream: LZWC_OK, LZWC_INVALID_SETTINGS or LZWC_OUT_OF_MEMORY. */
LZWC_API lzwc_status lzwc_encoder_start(lzwc_encoder* encoder,
                                        const lzwc_encoder_settings* settings) LZWC_NOEXCEPT;
/* LZWC_OK once the input has ended and the whole stream has been given. */
LZWC_API lzwc_status lzwc_encoder_compress(lzwc_encoder* encoder, const void* in, size_t in_size,
                                           size_t* taken, void* out, size_t out_size,
                                           size_t* given, int input_ends) LZWC_NOEXCEPT;
/* The counts of the compression ratio so far: the input bytes (1 for an empty input), and the
 * stream's bytes. */
LZWC_API uint64_t lzwc_encoder_counted_in(const lzwc_encoder* encoder) LZWC_NOEXCEPT;
LZWC_API uint64_t lzwc_encoder_counted_out(const lzwc_encoder* encoder) LZWC_NOEXCEPT;

/* Restores one stream at a time (lzwcompress::decoder). */
typedef struct lzwc_decoder lzwc_decoder;

/* A new decoder, or NULL when out of memory. It needs a start before it restores. */
LZWC_API lzwc_decoder* lzwc_decoder_create(void) LZWC_NOEXCEPT;
LZWC_API void lzwc_decoder_free(lzwc_decoder* decoder) LZWC_NOEXCEPT;
/* Begins a stream: LZWC_OK, LZWC_INVALID_SETTINGS or LZWC_OUT_OF_MEMORY. */
LZWC_API lzwc_status lzwc_decoder_start(lzwc_decoder* decoder,
                                        const lzwc_decoder_settings* settings) LZWC_NOEXCEPT;
/* LZWC_OK once the input has ended and everything restored has been given. Before an error,
 * the bytes restored ahead of it are given. */
LZWC_API lzwc_status lzwc_decoder_decompress(lzwc_decoder* decoder, const void* in,
                                             size_t in_size, size_t* taken, void* out,
                                             size_t out_size, size_t* given,
                                             int input_ends) LZWC_NOEXCEPT;
/* The same without a copy: *lent is set to the restored bytes where they lie in the decoder's
 * own memory, *given of them, which stay there until the next call on the decoder (*lent is
 * NULL when *given is 0). LZWC_NEED_OUTPUT here says that more can be restored from the input
 * given so far. */
LZWC_API lzwc_status lzwc_decoder_decompress_lent(lzwc_decoder* decoder, const void* in,
                                                  size_t in_size, size_t* taken, const void** lent,
                                                  size_t* given, int input_ends) LZWC_NOEXCEPT;
/* The widest codes and block mode of the stream: from its header once read, or else from the
 * settings. */
LZWC_API int lzwc_decoder_max_bits(const lzwc_decoder* decoder) LZWC_NOEXCEPT;
LZWC_API int lzwc_decoder_block_mode(const lzwc_decoder* decoder) LZWC_NOEXCEPT;
/* After LZWC_CORRUPT_INPUT: the offset in the stream, header included, of the first byte of
 * the code where the damage was found. */
LZWC_API uint64_t lzwc_decoder_corrupt_offset(const lzwc_decoder* decoder) LZWC_NOEXCEPT;

/* Restores one stream at a time as a decoder does, on several threads where the stream allows
 * (lzwcompress::threaded_decoder, whose comment tells when, and its memory): the same bytes,
 * statuses and corrupt offsets for every input, and the same calls. A call waits for the
 * object's threads where it has neither output to give nor room for the input it is given.
 * The threads stay until the object is freed, and block every signal. */
typedef struct lzwc_threaded_decoder lzwc_threaded_decoder;

/* A new threaded decoder, or NULL when out of memory. It needs a start before it restores. */
LZWC_API lzwc_threaded_decoder* lzwc_threaded_decoder_create(void) LZWC_NOEXCEPT;
/* Ends its threads first. */
LZWC_API void lzwc_threaded_decoder_free(lzwc_threaded_decoder* decoder) LZWC_NOEXCEPT;
/* Begins a stream, restored by at most `threads` threads at a time: 1 for the caller's thread
 * alone, 0 for as many as the process may run on, at most 32 in any case. stream_size is the
 * stream's length, header included, or LZWC_UNKNOWN_SIZE: a stream known to be shorter than
 * 4 MiB is restored on the caller's thread alone. LZWC_OK, LZWC_INVALID_SETTINGS or
 * LZWC_OUT_OF_MEMORY. A stream left unfinished is given up. */
LZWC_API lzwc_status lzwc_threaded_decoder_start(lzwc_threaded_decoder* decoder,
                                                 const lzwc_decoder_settings* settings,
                                                 unsigned threads,
                                                 uint64_t stream_size) LZWC_NOEXCEPT;
/* As lzwc_decoder_decompress and lzwc_decoder_decompress_lent, but LZWC_NEED_INPUT may come
 * while bytes of the input given so far are still held back (see threaded_decoder::decompress):
 * never wait for output before giving more input. */
LZWC_API lzwc_status lzwc_threaded_decoder_decompress(lzwc_threaded_decoder* decoder,
                                                      const void* in, size_t in_size,
                                                      size_t* taken, void* out, size_t out_size,
                                                      size_t* given, int input_ends) LZWC_NOEXCEPT;
LZWC_API lzwc_status lzwc_threaded_decoder_decompress_lent(lzwc_threaded_decoder* decoder,
                                                           const void* in, size_t in_size,
                                                           size_t* taken, const void** lent,
                                                           size_t* given,
                                                           int input_ends) LZWC_NOEXCEPT;
/* As the decoder's numbers; and the threads the stream may use, 0 before a start. */
LZWC_API int lzwc_threaded_decoder_max_bits(const lzwc_threaded_decoder* decoder) LZWC_NOEXCEPT;
LZWC_API int lzwc_threaded_decoder_block_mode(const lzwc_threaded_decoder* decoder) LZWC_NOEXCEPT;
LZWC_API uint64_t
lzwc_threaded_decoder_corrupt_offset(const lzwc_threaded_decoder* decoder) LZWC_NOEXCEPT;
LZWC_API unsigned lzwc_threaded_decoder_threads(const lzwc_threaded_decoder* decoder) LZWC_NOEXCEPT;

/* DOS text on reading (lzwcompress::text_reader): every carriage return is dropped, and the
 * text ends at its first Ctrl-Z. Put in front of an encoder started with text_input. */
typedef struct lzwc_text_reader lzwc_text_reader;

/* A new reader at the start of a text, or NULL when out of memory. */
LZWC_API lzwc_text_reader* lzwc_text_reader_create(void) LZWC_NOEXCEPT;
LZWC_API void lzwc_text_reader_free(lzwc_text_reader* reader) LZWC_NOEXCEPT;
/* Moves the text from in to out; out may be in. LZWC_NEED_OUTPUT when out is full,
 * LZWC_NEED_INPUT when every byte was taken, LZWC_OK once the text has ended. */
LZWC_API lzwc_status lzwc_text_reader_translate(lzwc_text_reader* reader, const void* in,
                                                size_t in_size, size_t* taken, void* out,
                                                size_t out_size, size_t* given) LZWC_NOEXCEPT;
/* Says that no input follows: LZWC_OK. */
LZWC_API lzwc_status lzwc_text_reader_end(lzwc_text_reader* reader) LZWC_NOEXCEPT;
/* Whether the text has ended, at a Ctrl-Z or by lzwc_text_reader_end. */
LZWC_API int lzwc_text_reader_ended(const lzwc_text_reader* reader) LZWC_NOEXCEPT;
/* Whether anything was dropped that restoring cannot bring back. */
LZWC_API int lzwc_text_reader_dropped_data(const lzwc_text_reader* reader) LZWC_NOEXCEPT;

/* DOS text on writing (lzwcompress::text_writer): every line feed becomes a carriage return and
 * a line feed. Put behind a decoder. */
typedef struct lzwc_text_writer lzwc_text_writer;

/* A new writer, or NULL when out of memory. */
LZWC_API lzwc_text_writer* lzwc_text_writer_create(void) LZWC_NOEXCEPT;
LZWC_API void lzwc_text_writer_free(lzwc_text_writer* writer) LZWC_NOEXCEPT;
/* LZWC_NEED_OUTPUT when out is full, LZWC_NEED_INPUT when every byte was taken. */
LZWC_API lzwc_status lzwc_text_writer_translate(lzwc_text_writer* writer, const void* in,
                                                size_t in_size, size_t* taken, void* out,
                                                size_t out_size, size_t* given) LZWC_NOEXCEPT;
/* Whether a line feed waits for room behind its carriage return. */
LZWC_API int lzwc_text_writer_pending(const lzwc_text_writer* writer) LZWC_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
