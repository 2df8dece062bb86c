// Compresses standard input to standard output, through the C++ interface of lzwcompress:
//
//     lzw_compress < FILE > FILE.Z
//
// The input is read and compressed a piece at a time, so input of any length compresses in the
// same small buffers. The stream is the one `compress -i` writes to standard output.
#include <cstdint>
#include <cstdio>
#include <lzwcompress.hpp>
#include <span>
#include <vector>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "lzw_compress: %s\n", what);
    return 1;
}

} // namespace

int main() {
    lzwcompress::encoder encoder;
    const lzwcompress::status started = encoder.start(lzwcompress::default_encoder_settings());
    if (started != lzwcompress::status::ok) return fail(lzwcompress::status_text(started));

    std::vector<std::uint8_t> in(64 * 1024);
    std::vector<std::uint8_t> out(64 * 1024);
    std::span<const std::uint8_t> pending;
    bool input_ends = false;
    for (;;) {
        if (pending.empty() && !input_ends) {
            const std::size_t got = std::fread(in.data(), 1, in.size(), stdin);
            if (std::ferror(stdin)) return fail("cannot read standard input");
            input_ends = std::feof(stdin) != 0;
            pending = std::span{in}.first(got);
        }
        const lzwcompress::progress p = encoder.compress(pending, out, input_ends);
        pending = pending.subspan(p.taken);
        if (std::fwrite(out.data(), 1, p.given, stdout) != p.given)
            return fail("cannot write standard output");
        if (p.status == lzwcompress::status::ok) break;
        if (lzwcompress::is_error(p.status)) return fail(lzwcompress::status_text(p.status));
    }
    if (std::fflush(stdout) != 0) return fail("cannot write standard output");
    return 0;
}
