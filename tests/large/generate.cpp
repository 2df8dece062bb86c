// Writes a given number of seeded, partly compressible bytes to standard output, fast enough
// for inputs of several GiB: lines of words, runs of one byte, and stretches of noise.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ULL;

// The state advances by a fixed odd step and the shifts and multiplications scatter it, as in
// SplitMix64. Since the seed is constant, one build writes the same bytes each run, and a shorter
// output is the front of a longer one.
std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

const char* const words[] = {"the ",    "file ",  "code ",  "table ",   "stream ",
                             "byte ",   "width ", "group ", "restore ", "header ",
                             "memory ", "disk ",  "\r\n"};

void append_piece(std::string& out) {
    // Twelve of the 16 values give words, two a run of 1 to 300 equal bytes, two 32 bytes of
    // noise.
    const std::uint64_t choice = next() % 16;
    if (choice < 12) {
        for (int i = 0; i < 64; ++i)
            out += words[next() % (sizeof words / sizeof *words)];
    } else if (choice < 14) {
        out.append(1 + next() % 300, static_cast<char>(next()));
    } else {
        for (int i = 0; i < 32; ++i)
            out += static_cast<char>(next());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate BYTES\n");
        return 2;
    }
    unsigned long long left = std::strtoull(argv[1], nullptr, 10);
    std::string chunk;
    while (left > 0) {
        chunk.clear();
        while (chunk.size() < (1u << 20))
            append_piece(chunk);
        // The chunk runs past 1 MiB by part of a piece; the last one is cut to what is left.
        const std::size_t size =
            left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
        if (std::fwrite(chunk.data(), 1, size, stdout) != size) return 1;
        left -= size;
    }
    // Buffered bytes may fail to be written only here, so the flush decides the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
