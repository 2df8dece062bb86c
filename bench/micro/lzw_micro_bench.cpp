// Microbenchmarks of the LZW engine, run in-process on streams bound to memory: the
// compressor's whole loop, the code writer and reader on their own, and the decoder.
//
// The inputs are built the way bench/make_corpora.py builds the benchmark corpora (mix, text,
// maps), cut at BENCH_MICRO_BYTES bytes (default 4 MiB), from BENCH_CORPUS_DIR (default the
// shared corpus next to the repository); without that directory, from seeded stand-ins.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "front_end/header_check.hpp"
#include "front_end/run_settings.hpp"
#include "lzw/build_config.hpp"
#include "lzw/code_io.hpp"
#include "lzw/compressor.hpp"
#include "lzw/decompressor.hpp"
#include "lzw/engine_state.hpp"
#include "lzw/stream_format.hpp"
#include "lzw/tables.hpp"
#include "platform/stream.hpp"

#ifndef BENCH_DEFAULT_CORPUS_DIR
#define BENCH_DEFAULT_CORPUS_DIR "../shared/corpus"
#endif

namespace {

using bytes = std::vector<unsigned char>;
using lzw::lzw_code;
using platform::translation;

constexpr unsigned char CTRL_Z = 0x1A;

// ---------------------------------------------------------------------------------------------
// Inputs.

struct corpus {
    std::string name;
    bytes data;
};

std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bytes repeat_to(const std::vector<bytes>& parts, std::size_t size) {
    bytes out;
    out.reserve(size);
    bool any = std::any_of(parts.begin(), parts.end(), [](const bytes& p) { return !p.empty(); });
    while (any && out.size() < size) {
        for (const bytes& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
            if (out.size() >= size) break;
        }
    }
    out.resize(std::min(out.size(), size));
    return out;
}

bytes cut_at_ctrl_z(const bytes& data) {
    return bytes(data.begin(), std::find(data.begin(), data.end(), CTRL_Z));
}

// Words of two to eight letters chosen with a skew, in lines of about 72 columns.
bytes stand_in_text(std::uint64_t seed, std::size_t size) {
    std::uint64_t state = seed;
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        const auto letters = 2 + splitmix64(state) % 7;
        for (std::uint64_t j = 0; j < letters; ++j)
            word += static_cast<char>('a' + splitmix64(state) % 26);
        words.push_back(word);
    }
    bytes out;
    std::size_t column = 0;
    while (out.size() < size) {
        const double u = static_cast<double>(splitmix64(state) >> 11) / 9007199254740992.0;
        const std::string& word = words[static_cast<std::size_t>(u * u * u * 3000.0)];
        if (column + word.size() > 72) {
            out.push_back('\n');
            column = 0;
        } else if (column > 0) {
            out.push_back(' ');
            ++column;
        }
        out.insert(out.end(), word.begin(), word.end());
        column += word.size();
    }
    out.resize(size);
    return out;
}

// Records of ids and slowly drifting coordinates, in the manner of map data.
bytes stand_in_records(std::uint64_t seed, std::size_t count) {
    std::uint64_t state = seed;
    bytes out;
    std::uint32_t x = 48000, y = 11000;
    for (std::uint32_t i = 0; i < count; ++i) {
        x = (x + static_cast<std::uint32_t>(splitmix64(state) % 33) - 16) & 0xFFFF;
        y = (y + static_cast<std::uint32_t>(splitmix64(state) % 33) - 16) & 0xFFFF;
        const std::uint32_t id = i + 100000;
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<unsigned char>(id >> (8 * b)));
        for (std::uint32_t v : {x, y}) {
            out.push_back(static_cast<unsigned char>(v));
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
        out.push_back(static_cast<unsigned char>(splitmix64(state) % 8));
    }
    return out;
}

std::vector<corpus> make_corpora(std::size_t size) {
    const char* dir_setting = std::getenv("BENCH_CORPUS_DIR");
    const std::filesystem::path dir =
        dir_setting != nullptr ? dir_setting : BENCH_DEFAULT_CORPUS_DIR;
    std::map<std::string, bytes> files; // ordered by name, as the corpus script orders them
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, error))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = read_file(entry.path());
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s is absent: using seeded stand-ins\n", dir.c_str());
        files["gen_prose_a.txt"] = stand_in_text(1, 400000);
        files["gen_prose_b.txt"] = stand_in_text(2, 300000);
        files["gen_records"] = stand_in_records(3, 30000);
        bytes noise(10000);
        std::uint64_t state = 4;
        for (auto& b : noise)
            b = static_cast<unsigned char>(splitmix64(state));
        files["gen_random.bin"] = noise;
    }
    std::vector<bytes> all, texts;
    const bytes* binary = nullptr;
    for (const auto& [name, data] : files) {
        all.push_back(data);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            texts.push_back(cut_at_ctrl_z(data));
        } else if (binary == nullptr || data.size() >= binary->size()) {
            binary = &data; // the largest, the last name among equals
        }
    }
    if (auto maps = files.find("mapsdatazrh"); maps != files.end()) binary = &maps->second;
    if (binary == nullptr) binary = &files.begin()->second;
    return {{"mix", repeat_to(all, size)},
            {"text", repeat_to(texts.empty() ? all : texts, size)},
            {"maps", repeat_to({*binary}, size)}};
}

// ---------------------------------------------------------------------------------------------
// Engine set-up.

void set_compress_settings(int bits) {
    auto& s = front_end::run_settings;
    s.max_bits = static_cast<std::int16_t>(bits);
    s.max_code_limit = static_cast<lzw_code>(lzw_code{1} << bits);
    s.hash_size = lzw::HASH_CAPACITY;
    s.block_mode = lzw::BLOCK_MODE_FLAG;
    s.text_factor = 1;
    s.no_header = 0;
    s.quiet_mode = 1;
    s.to_stdout = 1;
    s.exit_status = 0;
}

void compress_into(std::span<const unsigned char> input, bytes& out, int bits) {
    out.clear();
    platform::bind_input_to_memory(platform::standard_input, input, translation::binary);
    platform::bind_output_to_memory(platform::standard_output, out, translation::binary);
    set_compress_settings(bits);
    lzw::compress_stream();
}

// Reads the header of a stream bound to standard input into run_settings.
void read_header(std::span<const unsigned char> stream) {
    platform::bind_input_to_memory(platform::standard_input, stream, translation::binary);
    if (!front_end::read_stream_header("bench")) std::abort();
}

void decompress_into(std::span<const unsigned char> stream, bytes& out) {
    out.clear();
    read_header(stream);
    platform::bind_output_to_memory(platform::standard_output, out, translation::binary);
    lzw::decompress_stream();
}

void start_writer() {
    auto& e = lzw::engine_state;
    lzw::start_stream_widths();
    e.next_code = lzw::FIRST_FREE_CODE;
    e.clear_pending = 0;
    e.buffer_bits = 0;
    e.bytes_written = 0;
}

void start_reader() {
    auto& e = lzw::engine_state;
    lzw::start_stream_widths();
    e.next_code = lzw::FIRST_FREE_CODE;
    e.clear_pending = 0;
    e.read_offset = 0;
    e.read_limit = 0;
}

// Fixed widths: every code of the run is `width` bits wide; next_code stays below the limit.
void fix_width(int width) {
    auto& e = lzw::engine_state;
    auto& s = front_end::run_settings;
    s.max_bits = static_cast<std::int16_t>(lzw::BUILD_BITS);
    s.max_code_limit = lzw::MAX_CODE_LIMIT;
    e.code_bits = static_cast<std::int16_t>(width);
    e.code_limit =
        width == lzw::BUILD_BITS ? lzw::MAX_CODE_LIMIT : static_cast<lzw_code>((1 << width) - 1);
    e.next_code = lzw::FIRST_FREE_CODE;
}

// The codes of a real stream, with CLEAR_CODE where the table was reset, read with the width
// schedule the decoder follows.
struct code_stream {
    std::vector<lzw_code> codes;
    std::size_t clears = 0;
};

void read_codes(std::span<const unsigned char> stream, code_stream& result) {
    result.codes.clear();
    result.clears = 0;
    read_header(stream);
    start_reader();
    auto& e = lzw::engine_state;
    const lzw_code limit = front_end::run_settings.max_code_limit;
    const bool block = front_end::run_settings.block_mode != 0;
    lzw_code code = lzw::read_code();
    if (code == lzw::END_OF_DATA) return;
    result.codes.push_back(code);
    for (;;) {
        code = lzw::read_code();
        if (code == lzw::END_OF_DATA) break;
        if (code == lzw::CLEAR_CODE && block) {
            result.codes.push_back(code);
            ++result.clears;
            e.clear_pending = 1;
            e.next_code = lzw::CLEAR_CODE;
            code = lzw::read_code();
            if (code == lzw::END_OF_DATA) break;
        }
        result.codes.push_back(code);
        if (e.next_code < limit) e.next_code = static_cast<lzw_code>(e.next_code + 1);
    }
}

// Writes the codes of a stream with the width schedule the compressor follows: next_code
// grows after every code until the table is full, and a CLEAR_CODE resets it.
void write_codes(const code_stream& s, lzw_code limit) {
    auto& e = lzw::engine_state;
    for (lzw_code code : s.codes) {
        if (code == lzw::CLEAR_CODE) {
            e.next_code = lzw::FIRST_FREE_CODE;
            e.clear_pending = 1;
            lzw::write_code(lzw::CLEAR_CODE);
            continue;
        }
        lzw::write_code(code);
        if (e.next_code < limit) e.next_code = static_cast<lzw_code>(e.next_code + 1);
    }
    lzw::write_code(lzw::END_OF_DATA);
}

// ---------------------------------------------------------------------------------------------
// The benchmarks.

struct prepared {
    const corpus* input;
    int bits;
    bytes stream; // the input compressed with `bits`
    code_stream codes;
};

void bm_compress_stream(benchmark::State& state, const prepared* p) {
    bytes out;
    out.reserve(p->input->data.size() + 65536);
    for (auto _ : state) {
        compress_into(p->input->data, out, p->bits);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != p->stream) state.SkipWithError("the stream differs from the one made first");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->input->data.size()));
    state.counters["out%"] =
        100.0 * static_cast<double>(out.size()) / static_cast<double>(p->input->data.size());
}

void bm_decompress_stream(benchmark::State& state, const prepared* p) {
    bytes out;
    out.reserve(p->input->data.size() + 65536);
    for (auto _ : state) {
        decompress_into(p->stream, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != p->input->data) state.SkipWithError("the restored bytes differ from the input");
    // Throughput in restored (uncompressed) bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->input->data.size()));
}

// The code writer alone, replaying the codes of a real stream with its widths and resets.
void bm_write_code_stream(benchmark::State& state, const prepared* p) {
    bytes out;
    out.reserve(p->stream.size() + 65536);
    const lzw_code limit = static_cast<lzw_code>(lzw_code{1} << p->bits);
    for (auto _ : state) {
        out.clear();
        platform::bind_output_to_memory(platform::standard_output, out, translation::binary);
        front_end::run_settings.max_bits = static_cast<std::int16_t>(p->bits);
        front_end::run_settings.max_code_limit = limit;
        start_writer();
        write_codes(p->codes, limit);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Without the 3 header bytes, the replay must give the compressor's stream.
    if (!std::equal(out.begin(), out.end(), p->stream.begin() + 3, p->stream.end()))
        state.SkipWithError("the replayed codes do not give the compressor's stream");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p->codes.codes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// The code reader alone, taking every code of a real stream with the decoder's width schedule.
void bm_read_code_stream(benchmark::State& state, const prepared* p) {
    code_stream read;
    read.codes.reserve(p->codes.codes.size());
    for (auto _ : state) {
        read_codes(p->stream, read);
        benchmark::DoNotOptimize(read.codes.data());
        benchmark::ClobberMemory();
    }
    if (read.codes != p->codes.codes) state.SkipWithError("different codes came back");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * read.codes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->stream.size()));
}

constexpr std::size_t FIXED_WIDTH_CODES = 1 << 20;

std::vector<lzw_code> random_codes(int width) {
    std::vector<lzw_code> codes(FIXED_WIDTH_CODES);
    std::uint64_t state = static_cast<std::uint64_t>(width);
    for (auto& c : codes)
        c = static_cast<lzw_code>(splitmix64(state) & ((1u << width) - 1));
    return codes;
}

// The writer at one width, no widening or reset.
void bm_write_code_width(benchmark::State& state, int width) {
    const std::vector<lzw_code> codes = random_codes(width);
    bytes out;
    out.reserve(FIXED_WIDTH_CODES * 2 + 64);
    for (auto _ : state) {
        out.clear();
        platform::bind_output_to_memory(platform::standard_output, out, translation::binary);
        start_writer();
        fix_width(width);
        for (lzw_code c : codes)
            lzw::write_code(c);
        lzw::write_code(lzw::END_OF_DATA);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * codes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// The reader at one width, on what the writer made of the same codes.
void bm_read_code_width(benchmark::State& state, int width) {
    const std::vector<lzw_code> codes = random_codes(width);
    bytes packed;
    platform::bind_output_to_memory(platform::standard_output, packed, translation::binary);
    start_writer();
    fix_width(width);
    for (lzw_code c : codes)
        lzw::write_code(c);
    lzw::write_code(lzw::END_OF_DATA);
    std::size_t count = 0;
    std::int64_t sum = 0;
    for (auto _ : state) {
        platform::bind_input_to_memory(platform::standard_input, packed, translation::binary);
        start_reader();
        fix_width(width);
        count = 0;
        for (lzw_code c; (c = lzw::read_code()) != lzw::END_OF_DATA;) {
            sum += c;
            ++count;
        }
        benchmark::DoNotOptimize(sum);
    }
    if (count != codes.size()) state.SkipWithError("a different number of codes came back");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size()));
}

std::size_t input_size() {
    const char* setting = std::getenv("BENCH_MICRO_BYTES");
    const long long size = setting != nullptr ? std::atoll(setting) : 4LL << 20;
    return static_cast<std::size_t>(std::max(size, 1LL));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    lzw::setup_tables();

    static const std::vector<corpus> corpora = make_corpora(input_size());
    static std::vector<prepared> inputs;
    std::vector<int> widths{lzw::BUILD_BITS};
    if (lzw::BUILD_BITS > 12) widths.push_back(12);
    inputs.reserve(corpora.size() * widths.size());
    for (const corpus& c : corpora) {
        for (int bits : widths) {
            prepared p{&c, bits, {}, {}};
            compress_into(c.data, p.stream, bits);
            read_codes(p.stream, p.codes);
            inputs.push_back(std::move(p));
        }
    }
    const std::string build = std::to_string(lzw::BUILD_BITS) + "-bit";
    for (const prepared& p : inputs) {
        const std::string suffix = "/" + p.input->name + "/b" + std::to_string(p.bits);
        benchmark::RegisterBenchmark(("compress_stream" + suffix).c_str(), bm_compress_stream, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decompress_stream" + suffix).c_str(), bm_decompress_stream,
                                     &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("write_code/stream" + suffix).c_str(), bm_write_code_stream,
                                     &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read_code/stream" + suffix).c_str(), bm_read_code_stream, &p)
            ->Unit(benchmark::kMillisecond);
    }
    for (int width : {9, 12, 16}) {
        if (width > lzw::BUILD_BITS) continue;
        benchmark::RegisterBenchmark(("write_code/width:" + std::to_string(width)).c_str(),
                                     bm_write_code_width, width)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read_code/width:" + std::to_string(width)).c_str(),
                                     bm_read_code_width, width)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::AddCustomContext("engine build", build);
    for (const prepared& p : inputs) {
        benchmark::AddCustomContext("codes and resets of " + p.input->name + "/b" +
                                        std::to_string(p.bits),
                                    std::to_string(p.codes.codes.size()) + " codes, " +
                                        std::to_string(p.codes.clears) + " resets");
    }
    benchmark::AddCustomContext("input bytes per corpus", std::to_string(input_size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
