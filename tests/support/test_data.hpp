// Seeded generators of test inputs, and access to the shared corpus when it is present.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

using bytes = std::vector<unsigned char>;

// English-like words in lines ended by CR LF.
bytes crlf_text(std::size_t size, std::uint32_t seed);
// Runs of one byte value, with lengths drawn from 1 to max_run.
bytes byte_runs(std::size_t size, std::size_t max_run, std::uint32_t seed);
// Mostly 0x00 0x00 pairs, with other bytes between them.
bytes zero_pairs(std::size_t size, std::uint32_t seed);
bytes random_bytes(std::size_t size, std::uint32_t seed);
// A stream that the decoder refuses as damaged: its table makes a string its own prefix, after
// more restored data than an output buffer holds.
bytes looping_stream();
// A small file that compresses well, and one that grows by any LZW coding.
bytes shrinking(std::uint32_t seed);
bytes growing(std::uint32_t seed);
// 200 lines of a card number and its pin, the kind of data that must never show in the output
// of another stream.
bytes card_numbers();

bytes from_string(const std::string& text);
std::string to_string(const bytes& data);
// "1F 9D 90" style, for messages.
std::string hex(const bytes& data);
bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const bytes& data);

// The folder of the shared corpus beside the project, if present (environment variable
// SHARED_DIR, set by the build, names the shared folder).
std::optional<std::filesystem::path> corpus_dir();

} // namespace test_support
