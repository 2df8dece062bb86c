// The 16-bit program obtains about 430 KB of tables before it does anything else. Under an
// address-space limit that lets the program load but leaves too little for the tables, it
// must say so and end with status 254, having written nothing.
//
// Where that window lies depends on the host (loader, libraries, stack), so the test finds it:
// it narrows down the lowest limit at which the program still runs normally, then walks down
// from a little above it in small steps and checks that the first behaviour other than the
// normal one is the memory failure.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/test_data.hpp"

namespace {

constexpr unsigned long step = 16 * 1024;

test_support::run_result run_with_limit(unsigned long limit) {
    test_support::run_options options;
    options.address_space_limit = limit;
    return test_support::run(test_support::program16(), {}, options);
}

// Compressing an empty standard input: the header alone, status 2, nothing on stderr.
bool runs_normally(const test_support::run_result& r) {
    return r.signal == 0 && r.status == 2 && test_support::hex(r.out) == "1F 9D 90" &&
           r.err.empty();
}

std::string describe(unsigned long limit, const test_support::run_result& r) {
    return "limit " + std::to_string(limit) + ": status " + std::to_string(r.status) + ", signal " +
           std::to_string(r.signal) + ", stdout [" + test_support::hex(r.out) + "], stderr \"" +
           r.err + "\"";
}

TEST(MemoryLimit, TooLittleForTheTablesEndsWithStatus254) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP()
        << "AddressSanitizer cannot reserve its shadow memory under an address-space limit";
#endif
    unsigned long high = 1024ul * 1024 * 1024;
    const auto at_high = run_with_limit(high);
    ASSERT_TRUE(runs_normally(at_high)) << describe(high, at_high);
    unsigned long low = step;
    const auto at_low = run_with_limit(low);
    ASSERT_FALSE(runs_normally(at_low)) << describe(low, at_low);

    // high runs normally, low does not; narrow them down to one step apart.
    while (high - low > step) {
        const unsigned long middle = low + (high - low) / 2 / step * step;
        if (runs_normally(run_with_limit(middle))) {
            high = middle;
        } else {
            low = middle;
        }
    }

    // Walk down from a limit some steps above the boundary, which must run normally.
    unsigned long limit = high + 32 * step;
    const auto at_start = run_with_limit(limit);
    ASSERT_TRUE(runs_normally(at_start)) << describe(limit, at_start);
    for (int steps = 0; steps < 256 && limit > step; ++steps) {
        limit -= step;
        const auto r = run_with_limit(limit);
        if (runs_normally(r)) continue;
        EXPECT_EQ(r.signal, 0) << describe(limit, r);
        EXPECT_EQ(r.status, 254) << describe(limit, r);
        EXPECT_EQ(r.err, "Not enough memory\n") << describe(limit, r);
        EXPECT_EQ(test_support::hex(r.out), "") << describe(limit, r);
        // The tables come before the command line is looked at.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-V"}, {"-x"}, {"-b"}, {"-d"}}) {
            test_support::run_options options;
            options.address_space_limit = limit;
            const auto with_args = test_support::run(test_support::program16(), args, options);
            EXPECT_EQ(with_args.status, 254) << args[0] << ", " << describe(limit, with_args);
            EXPECT_EQ(with_args.err, "Not enough memory\n") << args[0];
            EXPECT_EQ(test_support::hex(with_args.out), "") << args[0];
        }
        return;
    }
    FAIL() << "the program ran normally at every limit of the walk, down to " << limit;
}

} // namespace
