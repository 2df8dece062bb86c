// The two builds as test parameters, and short ways to run them on files in a folder or as
// filters, for the tests of the programs.
#pragma once

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/test_data.hpp"

namespace test_support {

struct build {
    const char* name; // also the suffix of the test names
    std::filesystem::path (*program)();
};
inline constexpr build build16{"b16", program16};
inline constexpr build build12{"b12", program12};
inline constexpr build builds[] = {build16, build12};

// Found by GoogleTest through the argument type, so a parameter shows as its name.
void PrintTo(const build& b, std::ostream* os);

// Test names for tables whose rows carry a label, alone or combined with a build.
template <typename table_row> std::string label_of(const testing::TestParamInfo<table_row>& row) {
    return row.param.label;
}

template <typename table_row>
std::string label_and_build(const testing::TestParamInfo<std::tuple<table_row, build>>& row) {
    return std::string(std::get<0>(row.param).label) + "_" + std::get<1>(row.param).name;
}

run_result run_in(const build& b, const std::filesystem::path& dir,
                  const std::vector<std::string>& args);

// The input fed to standard input; the 16-bit build unless another is named.
run_result filter(const std::vector<std::string>& args, const bytes& input,
                  const build& b = build16);

// Names of the entries directly in the folder, of any kind.
std::set<std::string> files_in(const std::filesystem::path& dir);
// Every regular file below the folder, as paths relative to it.
std::set<std::string> files_below(const std::filesystem::path& dir);

// Writes the file, creating the folders of its path ('\' is an ordinary character here).
void put(const std::filesystem::path& dir, const std::string& name, const bytes& data);

} // namespace test_support
