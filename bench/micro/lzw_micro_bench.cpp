// Microbenchmarks of the codec library, through its public interface: the encoder and the
// decoder of both variants at several widest code widths, the text translations, and the
// start of an object for a tiny stream.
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

#include <lzwcompress.hpp>

namespace {

namespace lz = lzwcompress;
using bytes = std::vector<unsigned char>;

// Set by the build: the shared corpus next to the repository.
constexpr const char* DEFAULT_CORPUS_DIR = BENCH_DEFAULT_CORPUS_DIR;

// DOS marks the end of a text with this byte; cut_at_ctrl_z drops it and whatever follows.
constexpr unsigned char CTRL_Z = 0x1A;

// ---------------------------------------------------------------------------------------------
// Inputs.

struct corpus {
    std::string name;
    bytes data;
};

// The caller keeps the state, which moves on by a fixed step modulo 2^64 before its bits are
// mixed, so one seed gives the same bytes in every run.
std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// A file that cannot be opened gives an empty vector rather than an error; repeat_to copes with
// empty parts.
bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Appends the parts in order, round after round, then cuts the result to size. Parts of 3 and 4
// bytes with size 9 grow it to 3, 7 and 10 bytes, and the last byte is cut off.
bytes repeat_to(const std::vector<bytes>& parts, std::size_t size) {
    bytes out;
    out.reserve(size);
    // With nothing but empty parts the loop below would add no byte and run forever, so it is
    // skipped and the result is empty.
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
        // The top 53 bits over 2^53 give an evenly spread u from 0 up to, but not including, 1,
        // which a double holds exactly.
        const double u = static_cast<double>(splitmix64(state) >> 11) / 9007199254740992.0;
        // Cubing u favours the low indexes: half of the draws have u below 0.5 and so land in the
        // first 0.125 * 3000 = 375 words. As u stays below 1, the index is at most 2999.
        const std::string& word = words[static_cast<std::size_t>(u * u * u * 3000.0)];
        // The space is not counted here, so a line can reach 73 columns: at column 68 a word of 4
        // letters passes the test with 72, and its space makes it 73.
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
        // The step lies between -16 and 16. Going below zero wraps in unsigned arithmetic and the
        // mask brings the result back to 16 bits: 5 with a draw of 0 becomes 65525.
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

// Gives mix, text and maps in that order; main picks the text by its index 1, so the order must
// stay.
std::vector<corpus> make_corpora(std::size_t size) {
    const char* dir_setting = std::getenv("BENCH_CORPUS_DIR");
    const std::filesystem::path dir = dir_setting != nullptr ? dir_setting : DEFAULT_CORPUS_DIR;
    std::map<std::string, bytes> files; // ordered by name, as the corpus script orders them
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, error))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = read_file(entry.path());
    }
    // A directory without regular files ends up here too, so files has at least one entry after
    // this block.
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
    // Points into files, whose nodes stay put as a map's do; repeat_to copies the bytes before
    // files goes away.
    const bytes* binary = nullptr;
    for (const auto& [name, data] : files) {
        all.push_back(data);
        // The length test comes first, since size() - 4 would wrap for a shorter name and compare
        // would throw. A file named just .txt counts as binary.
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
// The benchmarks.

// A corpus compressed with one variant and widest code width, once by a new object, and the
// settings of restoring it, which the header of the stream completes.
struct prepared {
    const corpus* input;
    lz::encoder_settings encoding;
    lz::decoder_settings decoding;
    bytes stream;
};

std::string variant_name(lz::variant v) {
    return v == lz::variant::codes_16 ? "v16" : "v12";
}

// One encoder for the whole run, started for each stream as the programs start theirs.
void bm_encode(benchmark::State& state, const prepared* p) {
    lz::encoder encoder;
    // With room for the longest possible stream, one call can take the whole input and end the
    // stream.
    bytes out(lz::compress_bound(p->input->data.size()));
    std::size_t given = 0;
    for (auto _ : state) {
        if (encoder.start(p->encoding) != lz::status::ok) state.SkipWithError("no start");
        const lz::progress r = encoder.compress(p->input->data, out, true);
        given = r.given;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Checked once after the loop, outside the timing, so it covers the output of the last
    // iteration.
    if (!std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(given),
                    p->stream.begin(), p->stream.end()) ||
        given != p->stream.size())
        state.SkipWithError("the stream differs from the one made first");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->input->data.size()));
    state.counters["out%"] =
        100.0 * static_cast<double>(given) / static_cast<double>(p->input->data.size());
}

void bm_decode(benchmark::State& state, const prepared* p) {
    lz::decoder decoder;
    bytes out(p->input->data.size());
    std::size_t given = 0;
    lz::status end = lz::status::ok;
    for (auto _ : state) {
        if (decoder.start(p->decoding) != lz::status::ok) state.SkipWithError("no start");
        const lz::progress r = decoder.decompress(p->stream, out, true);
        given = r.given;
        end = r.status;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (end != lz::status::ok || given != out.size() || out != p->input->data)
        state.SkipWithError("the restored bytes differ from the input");
    // Throughput in restored (uncompressed) bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->input->data.size()));
}

// The programs' pieces: input taken and output given 64 KiB at a time.
constexpr std::size_t PIECE_BYTES = 64 * 1024;

void bm_encode_pieces(benchmark::State& state, const prepared* p) {
    lz::encoder encoder;
    bytes room(PIECE_BYTES);
    bytes out;
    // Reserved before the loop, and clear keeps the capacity, so appending a matching stream does
    // not allocate while timed.
    out.reserve(p->stream.size());
    for (auto _ : state) {
        out.clear();
        if (encoder.start(p->encoding) != lz::status::ok) state.SkipWithError("no start");
        std::span<const unsigned char> in = p->input->data;
        // What the encoder leaves of a piece is offered again. Once the input is used up, the loop
        // goes on with empty pieces until the encoder reports ok or an error.
        for (;;) {
            const auto piece = in.first(std::min(in.size(), PIECE_BYTES));
            // The end is announced when the piece is all that is left. 150000 bytes, with each
            // piece taken whole, go as 65536, 65536 and 18928, and the third call carries the
            // flag.
            const lz::progress r = encoder.compress(piece, room, piece.size() == in.size());
            in = in.subspan(r.taken);
            out.insert(out.end(), room.begin(),
                       room.begin() + static_cast<std::ptrdiff_t>(r.given));
            if (r.status == lz::status::ok || lz::is_error(r.status)) break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != p->stream) state.SkipWithError("the stream differs from the one made first");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->input->data.size()));
}

void bm_decode_pieces(benchmark::State& state, const prepared* p) {
    lz::decoder decoder;
    bytes room(PIECE_BYTES);
    bytes out;
    out.reserve(p->input->data.size());
    lz::status end = lz::status::ok;
    for (auto _ : state) {
        out.clear();
        if (decoder.start(p->decoding) != lz::status::ok) state.SkipWithError("no start");
        std::span<const unsigned char> in = p->stream;
        // A small piece of stream can restore to far more than room holds, so several calls may
        // pass before the input moves on by a whole piece.
        for (;;) {
            const auto piece = in.first(std::min(in.size(), PIECE_BYTES));
            const lz::progress r = decoder.decompress(piece, room, piece.size() == in.size());
            in = in.subspan(r.taken);
            out.insert(out.end(), room.begin(),
                       room.begin() + static_cast<std::ptrdiff_t>(r.given));
            end = r.status;
            if (r.status == lz::status::ok || lz::is_error(r.status)) break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The status is checked beside the bytes, so a decoder that gave the right bytes but ended in
    // an error still fails.
    if (end != lz::status::ok || out != p->input->data)
        state.SkipWithError("the restored bytes differ from the input");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p->input->data.size()));
}

// DOS text: the text corpus with every line feed as carriage return and line feed, and back.
struct text_pair {
    bytes plain;
    bytes dos;
};

void bm_text_reader(benchmark::State& state, const text_pair* t) {
    bytes out(t->dos.size());
    std::size_t given = 0;
    for (auto _ : state) {
        // A reader carries state from one piece of text to the next, so each pass begins with a
        // new one.
        lz::text_reader reader;
        given = reader.translate(t->dos, out).given;
        reader.end();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (given != t->plain.size() || !std::equal(t->plain.begin(), t->plain.end(), out.begin()))
        state.SkipWithError("the text read differs from the plain text");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t->dos.size()));
}

void bm_text_writer(benchmark::State& state, const text_pair* t) {
    // A line feed becomes two bytes, so a text of line feeds alone doubles; this is room for that
    // worst case.
    bytes out(2 * t->plain.size());
    std::size_t given = 0;
    for (auto _ : state) {
        lz::text_writer writer;
        given = writer.translate(t->plain, out).given;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (given != t->dos.size() || !std::equal(t->dos.begin(), t->dos.end(), out.begin()))
        state.SkipWithError("the text written differs from the DOS text");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t->plain.size()));
}

// A stream of a few bytes, through an object kept from stream to stream or a new one each time:
// what starting an object costs beside a small stream.
constexpr std::size_t TINY_BYTES = 20;

void bm_tiny_encode(benchmark::State& state, lz::variant v, bool kept) {
    const lz::encoder_settings s = lz::default_encoder_settings(v);
    const bytes in(TINY_BYTES, 'a');
    bytes want;
    lz::compress(s, in, want);
    bytes out(lz::compress_bound(TINY_BYTES));
    lz::encoder encoder;
    std::size_t given = 0;
    for (auto _ : state) {
        // Inside the timed loop, so building the new encoder and letting go of the old one's state
        // count towards the result.
        if (!kept) encoder = lz::encoder{};
        encoder.start(s);
        given = encoder.compress(in, out, true).given;
        benchmark::DoNotOptimize(out.data());
    }
    if (given != want.size() || !std::equal(want.begin(), want.end(), out.begin()))
        state.SkipWithError("the stream differs from compress");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The decoder before each tiny stream: kept from the last one, new, or kept from a stream that
// filled its table, whose entries the tiny stream's start clears (that stream is restored with
// the timing paused).
enum class decoder_before { kept, fresh, after_full_table };

// Random bytes in a stream without table resets: the table fills and stays full.
bytes full_table_stream(lz::variant v) {
    // LZW adds about one entry per code, and random bytes match in short runs only, so three bytes
    // for each possible code suffice to fill the table: 3 * 65536 = 196608 bytes with codes of 16
    // bits.
    const std::size_t size = std::size_t{3} << lz::widest_codes(v);
    bytes data(size);
    std::uint32_t x = 12345;
    for (unsigned char& byte : data) {
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly: its
        // lowest byte comes round after 256 steps, a pattern that LZW would pick up.
        x = x * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(x >> 16);
    }
    lz::encoder_settings s = lz::default_encoder_settings(v);
    s.block_mode = false;
    bytes stream;
    lz::compress(s, data, stream);
    return stream;
}

void bm_tiny_decode(benchmark::State& state, lz::variant v, decoder_before before) {
    const lz::decoder_settings s = lz::default_decoder_settings(v);
    const bytes want(TINY_BYTES, 'a');
    bytes stream;
    lz::compress(lz::default_encoder_settings(v), want, stream);
    const bytes full = before == decoder_before::after_full_table ? full_table_stream(v) : bytes{};
    // Random bytes do not shrink to half under LZW, so twice the stream's size holds what it
    // restores to.
    bytes full_out(before == decoder_before::after_full_table ? full.size() * 2 : 0);
    // The spare byte shows up a decoder that gives too much: 21 bytes given would fail the check
    // against 20.
    bytes out(TINY_BYTES + 1);
    lz::decoder decoder;
    std::size_t given = 0;
    for (auto _ : state) {
        if (before == decoder_before::fresh) decoder = lz::decoder{};
        if (before == decoder_before::after_full_table) {
            state.PauseTiming();
            decoder.start(s);
            decoder.decompress(full, full_out, true);
            state.ResumeTiming();
        }
        // In the after_full_table case this start pays for the clearing, so it must come after the
        // timing resumes.
        decoder.start(s);
        given = decoder.decompress(stream, out, true).given;
        benchmark::DoNotOptimize(out.data());
    }
    if (given != want.size() || !std::equal(want.begin(), want.end(), out.begin()))
        state.SkipWithError("the restored bytes differ");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

std::size_t input_size() {
    const char* setting = std::getenv("BENCH_MICRO_BYTES");
    // Text that is not a number reads as 0 from atoll and, like a negative value, is raised to 1,
    // so a corpus of size zero is not asked for. Unset gives 4 << 20 = 4194304.
    const long long size = setting != nullptr ? std::atoll(setting) : 4LL << 20;
    return static_cast<std::size_t>(std::max(size, 1LL));
}

text_pair make_text_pair(const corpus& text) {
    // Carriage returns of the source do not come back through a text_reader.
    text_pair t{text.data, {}};
    std::erase(t.plain, '\r');
    lz::text_writer writer;
    // Sized for the worst case first, then cut to what was written: 3 bytes with one line feed get
    // room for 6 and keep 4.
    t.dos.resize(2 * t.plain.size());
    t.dos.resize(writer.translate(t.plain, t.dos).given);
    return t;
}

// Makes 5 entries per corpus: widths 16, 12 and 9 for codes_16, and 12 and 9 for codes_12. The
// entries point into corpora, which must outlive them and stay in place.
std::vector<prepared> prepare(const std::vector<corpus>& corpora) {
    std::vector<prepared> inputs;
    for (const corpus& c : corpora) {
        for (const lz::variant v : {lz::variant::codes_16, lz::variant::codes_12}) {
            for (const int bits : {16, 12, 9}) {
                if (bits > lz::widest_codes(v)) continue;
                lz::encoder_settings s = lz::default_encoder_settings(v);
                s.max_bits = bits;
                s.size_hint = c.data.size();
                prepared p{&c, s, lz::default_decoder_settings(v), {}};
                if (lz::compress(s, c.data, p.stream) != lz::status::ok) std::abort();
                // Growing this vector moves its entries, so pointers to them may be taken only
                // once it is complete, as register_codecs does.
                inputs.push_back(std::move(p));
            }
        }
    }
    return inputs;
}

// Registration keeps the address of each entry and the benchmarks run later, so inputs must stay
// alive and unchanged until then. Three corpora give 15 entries, hence 30 whole-buffer benchmarks
// and 12 in pieces.
void register_codecs(const std::vector<prepared>& inputs) {
    for (const prepared& p : inputs) {
        const std::string suffix = "/" + p.input->name + "/" + variant_name(p.encoding.variant) +
                                   "/b" + std::to_string(p.encoding.max_bits);
        benchmark::RegisterBenchmark(("encode" + suffix).c_str(), bm_encode, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode" + suffix).c_str(), bm_decode, &p)
            ->Unit(benchmark::kMillisecond);
        if (p.encoding.max_bits != lz::widest_codes(p.encoding.variant)) continue;
        benchmark::RegisterBenchmark(("encode_pieces" + suffix).c_str(), bm_encode_pieces, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode_pieces" + suffix).c_str(), bm_decode_pieces, &p)
            ->Unit(benchmark::kMillisecond);
    }
}

void register_tiny_streams() {
    for (const lz::variant v : {lz::variant::codes_16, lz::variant::codes_12}) {
        for (const bool kept : {true, false}) {
            const std::string suffix = std::string(kept ? "/kept/" : "/new/") + variant_name(v);
            benchmark::RegisterBenchmark(("tiny_encode" + suffix).c_str(), bm_tiny_encode, v, kept)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("tiny_decode" + suffix).c_str(), bm_tiny_decode, v,
                                         kept ? decoder_before::kept : decoder_before::fresh)
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark(("tiny_decode/after_full_table/" + variant_name(v)).c_str(),
                                     bm_tiny_decode, v, decoder_before::after_full_table)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows; a leftover argument ends the run before the
    // corpora are built.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Static, because the registered benchmarks hold plain pointers into these objects. The order
    // matters too: prepare and make_text_pair read the finished corpora.
    static const std::vector<corpus> corpora = make_corpora(input_size());
    static const std::vector<prepared> inputs = prepare(corpora);
    static const text_pair text = make_text_pair(corpora[1]);
    register_codecs(inputs);
    benchmark::RegisterBenchmark("text_reader/text", bm_text_reader, &text)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("text_writer/text", bm_text_writer, &text)
        ->Unit(benchmark::kMillisecond);
    register_tiny_streams();
    benchmark::AddCustomContext("input bytes per corpus", std::to_string(input_size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
