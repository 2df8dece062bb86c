// Seeded generators of test inputs. They use their own small generator (splitmix64) and no
// standard distributions, so that a seed gives the same bytes on every host and library.
#include "support/test_data.hpp"

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace test_support {

namespace {

// The state advances by a fixed odd step, so it passes through all 2^64 values before repeating;
// next then scrambles a copy of it. Changing a constant, or the number or order of draws in a
// generator below, changes the bytes each seed gives.
class splitmix64 {
  public:
    // The seed alters only the low 32 bits, so different seeds start from different states, and
    // seed 0 still starts from a nonzero one.
    explicit splitmix64(std::uint32_t seed) : state_(0x9E3779B97F4A7C15ULL ^ seed) {}

    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A number from 0 to bound - 1 (bound > 0). The slight bias of the modulo does not matter
    // for test data.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

    // Takes the top 8 of the 64 bits.
    unsigned char byte() { return static_cast<unsigned char>(next() >> 56); }

  private:
    std::uint64_t state_;
};

constexpr std::array<const char*, 48> words = {
    "the",     "of",       "and",     "to",     "a",    "in",        "is",     "it",
    "that",    "was",      "for",     "on",     "with", "as",        "file",   "disk",
    "program", "compress", "string",  "table",  "code", "width",     "stream", "byte",
    "header",  "restore",  "input",   "output", "DOS",  "directory", "name",   "drive",
    "memory",  "page",     "segment", "far",    "near", "buffer",    "group",  "bits",
    "Alice",   "rabbit",   "queen",   "garden", "tea",  "time",      "said",   "very"};

} // namespace

bytes crlf_text(std::size_t size, std::uint32_t seed) {
    splitmix64 rng(seed);
    bytes out;
    out.reserve(size + 16);
    while (out.size() < size) {
        // From 0 to 11 words; 0 gives an empty line of just CR LF.
        const std::size_t words_on_line = rng.below(12);
        for (std::size_t w = 0; w < words_on_line; ++w) {
            if (w > 0) out.push_back(' ');
            const char* word = words[rng.below(words.size())];
            for (const char* p = word; *p != '\0'; ++p)
                out.push_back(static_cast<unsigned char>(*p));
            if (rng.below(10) == 0) out.push_back(',');
        }
        if (words_on_line > 0 && rng.below(3) == 0) out.push_back('.');
        out.push_back('\r');
        out.push_back('\n');
    }
    // The last line usually overshoots and is cut to the exact size. With size 1 and an empty
    // first line, CR LF is cut to a lone CR, which the next step turns into a full stop.
    out.resize(size);
    // A carriage return only ever comes right before a line feed, also at the cut.
    if (!out.empty() && out.back() == '\r') out.back() = '.';
    return out;
}

bytes byte_runs(std::size_t size, std::size_t max_run, std::uint32_t seed) {
    splitmix64 rng(seed);
    // below(0) would divide by zero.
    if (max_run == 0) max_run = 1;
    bytes out;
    out.reserve(size + max_run);
    while (out.size() < size) {
        const unsigned char value = rng.byte();
        // With max_run 40, below gives 0 to 39 and the length is 1 to 40. Neighbouring runs may
        // draw the same value and so merge into a longer one; the final run may be cut by the
        // resize.
        const std::size_t length = 1 + rng.below(max_run);
        out.insert(out.end(), length, value);
    }
    out.resize(size);
    return out;
}

bytes zero_pairs(std::size_t size, std::uint32_t seed) {
    splitmix64 rng(seed);
    bytes out;
    out.reserve(size + 2);
    while (out.size() < size) {
        // Three draws in four add two zeros and the fourth adds one byte, so about six bytes in
        // seven are zero. Each single byte also shifts the pairs after it between even and odd
        // offsets.
        if (rng.below(4) != 0) {
            out.push_back(0);
            out.push_back(0);
        } else {
            out.push_back(rng.byte());
        }
    }
    out.resize(size);
    return out;
}

bytes random_bytes(std::size_t size, std::uint32_t seed) {
    splitmix64 rng(seed);
    bytes out(size);
    for (auto& b : out)
        b = rng.byte();
    return out;
}

// Part of the output is on disk when the loop is found. Block mode, 9 bits: 97 'a'; 258 (the entry
// about to be made) "aa", entry 257 = "aa"; 97 "a", entry 258 = 258 + 'a', a loop; then 257 over
// and over; at last 258.
bytes looping_stream() {
    std::vector<unsigned> codes{97, 258, 97};
    codes.insert(codes.end(), 40000, 257);
    codes.push_back(258);
    bytes out{0x1F, 0x9D, 0x89};
    // The first 256 codes are 9 bits wide and fill 32 whole groups; with the table full from
    // then on, every later code is 10 bits wide.
    std::uint32_t pending = 0;
    int pending_bits = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        pending |= codes[i] << pending_bits;
        pending_bits += i < 256 ? 9 : 10;
        for (; pending_bits >= 8; pending_bits -= 8, pending >>= 8)
            out.push_back(static_cast<unsigned char>(pending & 0xFF));
    }
    if (pending_bits > 0) out.push_back(static_cast<unsigned char>(pending));
    return out;
}

bytes shrinking(std::uint32_t seed) {
    // Runs average about 20 bytes, so the 6000 bytes hold roughly 300 of them.
    return byte_runs(6000, 40, seed);
}

bytes growing(std::uint32_t seed) {
    return random_bytes(6000, seed);
}

bytes card_numbers() {
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "card 4111-1111-1111-1111 pin 0420\n";
    return from_string(text);
}

bytes from_string(const std::string& text) {
    // Copies byte for byte without any conversion, so zero bytes and line ends survive, as they do
    // in to_string.
    return bytes(text.begin(), text.end());
}

std::string to_string(const bytes& data) {
    return std::string(data.begin(), data.end());
}

std::string hex(const bytes& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) out.push_back(' ');
        // High half first: 0x1F gives 1, then F.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws so that a missing file is not mistaken for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Data may still sit in the stream's buffer after write. Flushing here brings out a late
    // error, such as a full disk, which the destructor would swallow.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::optional<std::filesystem::path> corpus_dir() {
    const char* shared = std::getenv("SHARED_DIR");
    if (shared == nullptr || *shared == '\0') return std::nullopt;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(shared) / "corpus";
    // With the error_code overload, a missing or unreadable folder gives nullopt instead of an
    // exception.
    if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

} // namespace test_support
