// Naming of named files: the name each compression writes, the name each restore reads and
// writes, the extension warning, the refusal of names that already carry the compressed suffix,
// path separators, and long names. Every case runs in both builds, each in a fresh folder.
#include <gtest/gtest.h>

#include <set>

#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::build;
using test_support::builds;
using test_support::bytes;
using test_support::files_below;
using test_support::filter;
using test_support::label_and_build;
using test_support::put;
using test_support::run_in;

bytes plain_data() {
    return test_support::crlf_text(3000, 7);
}

std::string warning_for(const std::string& component) {
    return component + ": part of filename extension will be replaced by XZ\n";
}

struct naming_case {
    const char* label;
    std::string argument;   // the file name given on the command line
    std::string compressed; // what compressing the argument writes
    std::string warning;    // what compressing the argument prints; empty when nothing
    std::string reads;      // what restoring the argument reads
    std::string restored;   // and writes
};

void PrintTo(const naming_case& c, std::ostream* os) {
    *os << c.label;
}

const std::string long_stem(146, 'n');
const std::string deep_folder = [] {
    std::string path;
    for (int level = 1; level <= 8; ++level)
        path += "directory_on_level_" + std::to_string(level) + "/";
    return path;
}();

const naming_case naming_cases[] = {
    {"NoExtension", "foo", "foo.Z", "", "foo.Z", "foo"},
    {"OneCharacterExtension", "foo.c", "foo.cXZ", "", "foo.cXZ", "foo.c"},
    {"LongExtension", "foo.txt", "foo.tXZ", warning_for("foo.txt"), "foo.tXZ", "foo.t"},
    // A restore writes the name it read less its suffix: foo. is looked for as foo.Z, which
    // gives foo (foo.XZ named as it is restores to foo.).
    {"TrailingDot", "foo.", "foo.XZ", "", "foo.Z", "foo"},
    {"OneCharacterName", "Z", "Z.Z", "", "Z.Z", "Z"},
    {"BackslashName", "DOCS\\README", "DOCS\\README.Z", "", "DOCS\\README.Z", "DOCS\\README"},
    {"DotInBackslashFolder", "SUB.DIR\\FILE", "SUB.DIR\\FILE.Z", "", "SUB.DIR\\FILE.Z",
     "SUB.DIR\\FILE"},
    {"BackslashWarningNamesComponent", "DOCS\\LONG.TXT", "DOCS\\LONG.TXZ", warning_for("LONG.TXT"),
     "DOCS\\LONG.TXZ", "DOCS\\LONG.T"},
    {"DotInSlashFolder", "sub.dir/file", "sub.dir/file.Z", "", "sub.dir/file.Z", "sub.dir/file"},
    {"SlashWarningNamesComponent", "docs/report.txt", "docs/report.tXZ", warning_for("report.txt"),
     "docs/report.tXZ", "docs/report.t"},
    {"LastSeparatorOfEitherKindCounts", "dir/x.y\\file", "dir/x.y\\file.Z", "", "dir/x.y\\file.Z",
     "dir/x.y\\file"},
    {"LongName", long_stem + ".txt", long_stem + ".tXZ", warning_for(long_stem + ".txt"),
     long_stem + ".tXZ", long_stem + ".t"},
    {"DeepPath", deep_folder + "file.dat", deep_folder + "file.dXZ", warning_for("file.dat"),
     deep_folder + "file.dXZ", deep_folder + "file.d"},
};

class FileNaming : public testing::TestWithParam<std::tuple<naming_case, build>> {};

TEST_P(FileNaming, CompressesToItsNameAndRestoresFromIt) {
    const auto& [c, b] = GetParam();
    test_support::temp_dir dir;
    const bytes data = plain_data();
    put(dir.path(), c.argument, data);

    const auto packed = run_in(b, dir.path(), {"-i", c.argument});
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, c.warning);
    ASSERT_EQ(files_below(dir.path()), std::set<std::string>{c.compressed});

    // The restore reads its own name for the argument; move the stream there when it differs.
    if (c.reads != c.compressed) fs::rename(dir / c.compressed, dir / c.reads);
    const auto restored = run_in(b, dir.path(), {"-d", "-i", "-v", c.argument});
    EXPECT_EQ(restored.status, 0);
    EXPECT_EQ(restored.err, c.reads + ":  -- replaced with " + c.restored + "\n");
    ASSERT_EQ(files_below(dir.path()), std::set<std::string>{c.restored});
    EXPECT_EQ(test_support::read_file(dir / c.restored), data);
}

INSTANTIATE_TEST_SUITE_P(Table, FileNaming,
                         testing::Combine(testing::ValuesIn(naming_cases),
                                          testing::ValuesIn(builds)),
                         label_and_build<naming_case>);

// Names that already end in a compressed suffix: never compressed again, read as they are.
struct suffix_case {
    const char* label;
    std::string argument;
    std::string suffix; // as the refusal quotes it
    std::string restored;
};

void PrintTo(const suffix_case& c, std::ostream* os) {
    *os << c.label;
}

const suffix_case suffix_cases[] = {
    {"DotZ", "foo.Z", ".Z", "foo"},
    {"ExtensionXZ", "FOO.TXZ", "XZ", "FOO.T"},
    {"LowerDotZ", "foo.z", ".z", "foo"},
    {"XZWithoutDot", "RELAXZ", "XZ", "RELA"},
    {"MixedCaseXZ", "data.xZ", "xZ", "data."},
    {"InFolder", "sub.dir/a.Z", ".Z", "sub.dir/a"},
};

class FileSuffix : public testing::TestWithParam<std::tuple<suffix_case, build>> {};

TEST_P(FileSuffix, CompressionRefusesTheName) {
    const auto& [c, b] = GetParam();
    test_support::temp_dir dir;
    const bytes data = plain_data();
    put(dir.path(), c.argument, data);

    const auto r = run_in(b, dir.path(), {"-v", "-f", c.argument});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.argument + ": already has " + c.suffix + " suffix -- no change\n");
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{c.argument});
    EXPECT_EQ(test_support::read_file(dir / c.argument), data);
}

TEST_P(FileSuffix, RestoreReadsTheNameAsItIs) {
    const auto& [c, b] = GetParam();
    test_support::temp_dir dir;
    const bytes data = plain_data();
    const auto packed = filter({"-i"}, data, b);
    ASSERT_EQ(packed.status, 0);
    put(dir.path(), c.argument, packed.out);

    const auto r = run_in(b, dir.path(), {"-d", "-i", c.argument});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(files_below(dir.path()), std::set<std::string>{c.restored});
    EXPECT_EQ(test_support::read_file(dir / c.restored), data);
}

INSTANTIATE_TEST_SUITE_P(Table, FileSuffix,
                         testing::Combine(testing::ValuesIn(suffix_cases),
                                          testing::ValuesIn(builds)),
                         label_and_build<suffix_case>);

// With -c nothing is named, so the extension warning never appears.
TEST(FileNamingToStdout, NoExtensionWarning) {
    test_support::temp_dir dir;
    const bytes data = plain_data();
    put(dir.path(), "notes.txt", data);
    const auto r = run_in(test_support::build16, dir.path(), {"-c", "-i", "notes.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"notes.txt"});
    const auto back = filter({"-d", "-i"}, r.out);
    EXPECT_EQ(back.out, data);
}

} // namespace
