// The manual's DIAGNOSTICS are the programs' own texts: each line the manual lists is provoked
// by a run of a real program, and the line printed must match the manual's, whose italic words
// stand for any text. A line listed without a case here, or a case whose line the manual does
// not list, fails as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "support/child.hpp"
#include "support/programs.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::bytes;

fs::path manual_path() {
    if (const char* dir = std::getenv("TEST_SOURCE_DIR"); dir != nullptr && *dir != '\0')
        return fs::path(dir) / ".." / "docs" / "compress.1";
    return fs::path(__FILE__).parent_path() / ".." / ".." / "docs" / "compress.1";
}

// --- The manual's lines ---

struct manual_line {
    std::string text;    // as it reads, placeholders and all
    std::string pattern; // the placeholders as any text
};

// The arguments of a font macro line: words, or "quoted" texts with their spaces.
std::vector<std::string> macro_arguments(const std::string& rest) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < rest.size()) {
        if (rest[at] == ' ') {
            ++at;
            continue;
        }
        const bool quoted = rest[at] == '"';
        const std::size_t begin = quoted ? at + 1 : at;
        const std::size_t end = rest.find(quoted ? '"' : ' ', begin);
        arguments.push_back(rest.substr(begin, end == std::string::npos ? end : end - begin));
        at = end == std::string::npos ? rest.size() : end + 1;
    }
    return arguments;
}

std::string without_escapes(const std::string& troff) {
    std::string text;
    for (std::size_t i = 0; i < troff.size(); ++i) {
        if (troff[i] != '\\' || i + 1 == troff.size()) {
            text += troff[i];
        } else if (troff[++i] == 'e') {
            text += '\\';
        } else {
            text += troff[i]; // \- and "\ " stand for the character itself
        }
    }
    return text;
}

std::string regex_literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A tag line such as .IB NAME ": corrupt input": the fonts of the macro's name alternate over
// its arguments, and italic ones are placeholders.
manual_line read_tag(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string fonts = line.substr(1, space - 1);
    const auto arguments = macro_arguments(space == std::string::npos ? "" : line.substr(space));
    manual_line read;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string part = without_escapes(arguments[i]);
        read.text += part;
        read.pattern += fonts[i % fonts.size()] == 'I' ? "(.+)" : regex_literal(part);
    }
    return read;
}

// The tag of each paragraph of the DIAGNOSTICS section.
std::vector<manual_line> manual_diagnostics() {
    std::ifstream in(manual_path());
    std::vector<manual_line> lines;
    std::string line;
    bool inside = false, tag_next = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0) inside = line == ".SH DIAGNOSTICS";
        if (!inside) continue;
        if (tag_next) lines.push_back(read_tag(line));
        tag_next = line == ".TP";
    }
    return lines;
}

// --- What provokes each line ---

struct provocation {
    std::string manual_line;
    std::string printed;
    // Makes the files in the folder and runs a program there; its standard error.
    std::function<std::string(const fs::path& dir)> run;
};

void put(const fs::path& dir, const std::string& name, const bytes& data) {
    test_support::write_file(dir / name, data);
}

bytes stream_of(const bytes& data) {
    return test_support::filter({"-i"}, data).out;
}

std::string run16(const fs::path& dir, const std::vector<std::string>& args) {
    return test_support::run_in(test_support::build16, dir, args).err;
}

// With -v and standard error held at the program's first message, made right after its output,
// the step changes the folder before the program goes on.
std::string run_held(const fs::path& dir, const std::vector<std::string>& args,
                     const std::string& output, const std::function<void()>& step) {
    test_support::child_options options;
    options.program = test_support::program16();
    options.args = args;
    options.cwd = dir;
    options.descriptors = {test_support::piped(), test_support::piped(), test_support::full_pipe()};
    options.meanwhile = [&](pid_t, const std::atomic<bool>& ended) {
        if (test_support::wait_for_entry(dir / output, true, ended)) step();
    };
    return test_support::run_child(options).collected[2];
}

const provocation provocations[] = {
    {"NAME: not in compressed format", "foo.Z: not in compressed format",
     [](const fs::path& dir) {
         put(dir, "foo.Z", test_support::from_string("plain text\n"));
         return run16(dir, {"-d", "foo"});
     }},
    {"NAME: compressed with 16 bits, can only handle 12 bits",
     "foo.Z: compressed with 16 bits, can only handle 12 bits",
     [](const fs::path& dir) {
         put(dir, "foo.Z", stream_of(test_support::shrinking(1)));
         return test_support::run_in(test_support::build12, dir, {"-d", "foo"}).err;
     }},
    {"NAME: corrupt input", "bad.Z: corrupt input",
     [](const fs::path& dir) {
         put(dir, "bad.Z", test_support::looping_stream());
         return run16(dir, {"-d", "-i", "bad"});
     }},
    {"NAME: system error text", "missing: No such file or directory",
     [](const fs::path& dir) { return run16(dir, {"missing"}); }},
    {"NAME: already has SUFFIX suffix -- no change", "foo.Z: already has .Z suffix -- no change",
     [](const fs::path& dir) {
         put(dir, "foo.Z", test_support::shrinking(2));
         return run16(dir, {"foo.Z"});
     }},
    {"NAME: OUTNAME was written earlier in this run -- not overwritten",
     "x.tgz: x.tXZ was written earlier in this run -- not overwritten",
     [](const fs::path& dir) {
         put(dir, "x.tar", test_support::shrinking(3));
         put(dir, "x.tgz", test_support::shrinking(4));
         return run16(dir, {"-f", "-i", "x.tar", "x.tgz"});
     }},
    {"NAME: changed while it was read -- not replaced",
     "log: changed while it was read -- not replaced",
     [](const fs::path& dir) {
         put(dir, "log", test_support::shrinking(5));
         return run_held(dir, {"-v", "-i", "log"}, "log.Z",
                         [&] { std::ofstream(dir / "log", std::ios::app) << "one more line\n"; });
     }},
    {"OUTNAME: removed or replaced while it was written -- NAME kept",
     "big.Z: removed or replaced while it was written -- big kept",
     [](const fs::path& dir) {
         put(dir, "big", test_support::shrinking(6));
         return run_held(dir, {"-v", "-i", "big"}, "big.Z", [&] { fs::remove(dir / "big.Z"); });
     }},
    {"NAME: text mode would lose data of this file (use -i for binary files) -- not replaced",
     "doc: text mode would lose data of this file (use -i for binary files) -- not replaced",
     [](const fs::path& dir) {
         put(dir, "doc", test_support::from_string("one\rtwo\r\n"));
         return run16(dir, {"doc"});
     }},
    {"NAME: is standard output -- not compressed", "a: is standard output -- not compressed",
     [](const fs::path& dir) {
         put(dir, "a", test_support::shrinking(7));
         test_support::child_options options;
         options.program = test_support::program16();
         options.args = {"-c", "-i", "a"};
         options.cwd = dir;
         options.descriptors = {test_support::piped(),
                                test_support::opened(dir / "a", O_WRONLY | O_APPEND),
                                test_support::piped()};
         return test_support::run_child(options).collected[2];
     }},
};

bool has_line(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);)
        if (l == line) return true;
    return false;
}

TEST(ManualDiagnostics, EachLineIsOneTheProgramPrints) {
    const auto listed = manual_diagnostics();
    ASSERT_FALSE(listed.empty()) << "no DIAGNOSTICS in " << manual_path();
    for (const manual_line& m : listed) {
        SCOPED_TRACE(m.text);
        const auto found =
            std::find_if(std::begin(provocations), std::end(provocations),
                         [&](const provocation& p) { return p.manual_line == m.text; });
        if (found == std::end(provocations)) {
            ADD_FAILURE() << "the manual lists a line that no case here provokes";
            continue;
        }
        test_support::temp_dir dir;
        const std::string err = found->run(dir.path());
        EXPECT_TRUE(has_line(err, found->printed)) << "standard error: " << err;
        EXPECT_TRUE(std::regex_match(found->printed, std::regex(m.pattern)))
            << found->printed << " does not read as the manual's line";
    }
    for (const provocation& p : provocations)
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const manual_line& m) { return m.text == p.manual_line; }))
            << "the manual does not list " << p.manual_line;
}

} // namespace
