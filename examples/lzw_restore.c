/* Restores a compressed file to standard output, through the C interface of lzwcompress:
 *
 *     lzw_restore FILE.Z > FILE
 *
 * The file is read and restored a piece at a time, so any size of file restores in the same
 * small buffers. */
#include <inttypes.h>
#include <lzwcompress.h>
#include <stdio.h>

static unsigned char in[64 * 1024];
static unsigned char out[64 * 1024];

/* Restores the stream of `file` to standard output: 0, or 1 after a message. */
static int restore(lzwc_decoder* decoder, FILE* file, const char* name) {
    size_t have = 0;
    size_t at = 0;
    int input_ends = 0;
    for (;;) {
        size_t taken;
        size_t given;
        lzwc_status status;
        if (at == have && !input_ends) {
            have = fread(in, 1, sizeof in, file);
            at = 0;
            if (ferror(file)) {
                perror(name);
                return 1;
            }
            input_ends = feof(file);
        }
        status = lzwc_decoder_decompress(decoder, in + at, have - at, &taken, out, sizeof out,
                                         &given, input_ends);
        at += taken;
        if (fwrite(out, 1, given, stdout) != given) {
            perror("standard output");
            return 1;
        }
        if (status == LZWC_OK) return 0;
        if (status == LZWC_CORRUPT_INPUT) {
            fprintf(stderr, "lzw_restore: %s: %s at byte %" PRIu64 "\n", name,
                    lzwc_status_text(status), lzwc_decoder_corrupt_offset(decoder));
            return 1;
        }
        if (lzwc_is_error(status)) {
            fprintf(stderr, "lzw_restore: %s: %s\n", name, lzwc_status_text(status));
            return 1;
        }
    }
}

int main(int argc, char** argv) {
    lzwc_decoder_settings settings;
    lzwc_decoder* decoder;
    lzwc_status status;
    FILE* file;
    int result;
    if (argc != 2) {
        fprintf(stderr, "usage: lzw_restore FILE.Z > FILE\n");
        return 2;
    }
    file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    /* The widest codes and block mode come from the stream's header. */
    lzwc_decoder_settings_init(&settings, LZWC_CODES_16);
    decoder = lzwc_decoder_create();
    status = decoder != NULL ? lzwc_decoder_start(decoder, &settings) : LZWC_OUT_OF_MEMORY;
    if (status != LZWC_OK) {
        fprintf(stderr, "lzw_restore: %s\n", lzwc_status_text(status));
        result = 1;
    } else {
        result = restore(decoder, file, argv[1]);
    }
    lzwc_decoder_free(decoder);
    fclose(file);
    if (fflush(stdout) != 0) {
        perror("standard output");
        result = 1;
    }
    return result;
}
