// Times the codec library's own one-shot calls on one file, for the Python module's benchmark
// to set beside its own: the C++ calls into vectors, and the C calls into the caller's buffer
// (the stream's bound, and the restored size), each buffer new as a Python bytes object is.
// Prints one line of JSON with the seconds of each call; the data is read before any clock
// starts, and every result is checked against the input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "lzwcompress.h"
#include "lzwcompress.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct freed {
    void operator()(void* p) const { std::free(p); }
};
using buffer = std::unique_ptr<std::uint8_t[], freed>;

buffer new_buffer(std::size_t size) {
    return buffer(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
}

int fail(const char* what) {
    std::fprintf(stderr, "one_shot_timer: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: one_shot_timer FILE");
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(file), {}};
    if (!file.eof() && file.fail()) return fail("cannot read the file");

    std::vector<std::uint8_t> stream;
    auto start = clock_type::now();
    if (lzwcompress::compress(lzwcompress::default_encoder_settings(), data, stream) !=
        lzwcompress::status::ok)
        return fail("compress failed");
    const double compress_seconds = seconds_since(start);

    std::vector<std::uint8_t> restored;
    start = clock_type::now();
    if (lzwcompress::decompress(lzwcompress::default_decoder_settings(), stream, restored) !=
        lzwcompress::status::ok)
        return fail("decompress failed");
    const double decompress_seconds = seconds_since(start);
    if (restored != data) return fail("the restored bytes differ");

    lzwc_encoder_settings encoder_settings;
    lzwc_encoder_settings_init(&encoder_settings, LZWC_CODES_16);
    lzwc_decoder_settings decoder_settings;
    lzwc_decoder_settings_init(&decoder_settings, LZWC_CODES_16);
    const std::size_t bound = lzwc_compress_bound(data.size());
    std::size_t size = 0;
    start = clock_type::now();
    buffer c_stream = new_buffer(bound);
    if (!c_stream || lzwc_compress(&encoder_settings, data.data(), data.size(), c_stream.get(),
                                   bound, &size) != LZWC_OK)
        return fail("lzwc_compress failed");
    const double c_compress_seconds = seconds_since(start);
    if (size != stream.size() || std::memcmp(c_stream.get(), stream.data(), size) != 0)
        return fail("the streams of the two interfaces differ");

    start = clock_type::now();
    buffer c_restored = new_buffer(data.size());
    if (!c_restored || lzwc_decompress(&decoder_settings, stream.data(), stream.size(),
                                       c_restored.get(), data.size(), &size) != LZWC_OK)
        return fail("lzwc_decompress failed");
    const double c_decompress_seconds = seconds_since(start);
    if (size != data.size() || std::memcmp(c_restored.get(), data.data(), size) != 0)
        return fail("the bytes restored through the C interface differ");

    std::printf("{\"compress\": %.6f, \"decompress\": %.6f, \"c_compress\": %.6f, "
                "\"c_decompress\": %.6f, \"stream_size\": %zu}\n",
                compress_seconds, decompress_seconds, c_compress_seconds, c_decompress_seconds,
                stream.size());
    return 0;
}
