// The files of one run are compressed and restored independently: each file's output is what
// a run of that file alone gives, whatever the files before it held, also when its stream is
// crafted to reach table entries it never made. Both builds, in image and in text mode.
#include <gtest/gtest.h>

#include "support/programs.hpp"

namespace {

using test_support::build;
using test_support::builds;
using test_support::bytes;
using test_support::put;
using test_support::run_in;

// A header of 12-bit codes with block mode, then 9-bit codes packed least significant bit
// first: 300 as the first code, which writes its low byte, and then 301 to 339, each above the
// table's next code, so that each stands for the string of the code before it, whose entry the
// stream never made.
bytes crafted_stream() {
    bytes stream = {0x1F, 0x9D, 0x8C};
    std::uint32_t bits = 0;
    int held = 0;
    for (std::uint32_t code = 300; code <= 339; ++code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            stream.push_back(static_cast<unsigned char>(bits));
    }
    if (held > 0) stream.push_back(static_cast<unsigned char>(bits));
    return stream;
}

class FilesOfARun : public testing::TestWithParam<build> {};

TEST_P(FilesOfARun, RestoreAsEachAlone) {
    const build& b = GetParam();
    test_support::temp_dir dir;
    const test_support::run_result packed =
        test_support::filter({"-i"}, test_support::card_numbers(), b);
    ASSERT_EQ(packed.status, 0) << packed.err;
    put(dir.path(), "secret.Z", packed.out);
    put(dir.path(), "crafted.Z", crafted_stream());
    for (const std::string mode : {"-i", ""}) {
        SCOPED_TRACE(mode.empty() ? "text mode" : "image mode");
        std::vector<std::string> options = {"-d", "-c"};
        if (!mode.empty()) options.push_back(mode);
        const auto restore = [&](std::vector<std::string> names) {
            std::vector<std::string> args = options;
            args.insert(args.end(), names.begin(), names.end());
            const test_support::run_result r = run_in(b, dir.path(), args);
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        const bytes secret = restore({"secret.Z"});
        const bytes crafted = restore({"crafted.Z"});
        bytes both = secret;
        both.insert(both.end(), crafted.begin(), crafted.end());
        EXPECT_TRUE(restore({"secret.Z", "crafted.Z"}) == both);
        EXPECT_EQ(test_support::to_string(crafted).find('1'), std::string::npos);
    }
}

// Files whose streams close groups early at every width, and a reset: each .Z of a run of
// several is the one a run of that file alone writes.
TEST_P(FilesOfARun, CompressAsEachAlone) {
    const build& b = GetParam();
    const std::vector<std::pair<std::string, bytes>> files = {
        {"noise", test_support::random_bytes(150000, 71)},
        {"cards", test_support::card_numbers()},
        {"notes", test_support::crlf_text(90000, 72)},
    };
    const std::vector<std::vector<std::string>> option_sets = {
        {"-f", "-i"}, {"-f"}, {"-f", "-i", "-b", "10"}, {"-f", "-i", "-C"}};
    for (const std::vector<std::string>& options : option_sets) {
        SCOPED_TRACE(testing::Message()
                     << options.size() << " options, the last " << options.back());
        test_support::temp_dir together;
        std::vector<std::string> args = options;
        for (const auto& [name, data] : files) {
            put(together.path(), name, data);
            args.push_back(name);
        }
        const test_support::run_result all = run_in(b, together.path(), args);
        ASSERT_EQ(all.status, 0) << all.err;
        for (const auto& [name, data] : files) {
            test_support::temp_dir alone;
            put(alone.path(), name, data);
            std::vector<std::string> one = options;
            one.push_back(name);
            const test_support::run_result r = run_in(b, alone.path(), one);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(test_support::read_file(together / (name + ".Z")) ==
                        test_support::read_file(alone / (name + ".Z")))
                << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, FilesOfARun, testing::ValuesIn(builds),
                         [](const testing::TestParamInfo<build>& row) { return row.param.name; });

} // namespace
