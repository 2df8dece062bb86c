// Runs every case of command_line_cases.txt (its format is described at its top) against the
// program of each build it names, as one test per case and build.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/process.hpp"
#include "support/test_data.hpp"

namespace {

using test_support::bytes;

// What one run must produce. An unset optional means that the table gave no such key, so resolve
// can tell a missing key from an empty value. Of out and out_any at most one is set, since apply
// derives the second from the first.
struct expectation {
    std::optional<bytes> out; // given as bytes
    bool out_any = false;     // given as any
    std::optional<std::string> err;
    std::optional<int> status;
};

// One block of the table as apply fills it, key by key. Nothing is checked for completeness here:
// load_cases looks at the name and the builds when the block ends, and resolve looks at the
// expectations for each build.
struct command_case {
    std::string name;
    int line = 0;
    bool build16 = false;
    bool build12 = false;
    std::optional<std::string> argv0;
    std::vector<std::string> args;
    bytes input;
    std::map<int, expectation> expected; // 0: both builds, 16 and 12: that build only
};

// The parameter of one test. Problems with the table travel the same way as real cases: with error
// set, the test fails with that text before it looks at c or build.
struct case_run {
    command_case c;
    int build = 16;
    std::string error; // set when the table could not be read
};

// A non-empty TEST_SOURCE_DIR wins. Otherwise the table is looked for beside this source file,
// which works only while the path the compiler saw in __FILE__ still leads there.
std::filesystem::path table_path() {
    if (const char* dir = std::getenv("TEST_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
        return std::filesystem::path(dir) / "front_end" / "command_line_cases.txt";
    }
    return std::filesystem::path(__FILE__).parent_path() / "command_line_cases.txt";
}

// Readable form of bytes in messages: C escapes for everything but printable ASCII.
std::string escaped(const std::string& text) {
    std::string out = "\"";
    // The loop variable must be unsigned: as a negative char, a byte from 0x80 up would give a
    // negative index into digits below. Byte 0xE9 has the halves 14 and 9 and comes out as \xE9.
    for (unsigned char ch : text) {
        switch (ch) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (ch >= 0x20 && ch < 0x7F) {
                out.push_back(static_cast<char>(ch));
            } else {
                static const char digits[] = "0123456789ABCDEF";
                out += "\\x";
                out.push_back(digits[ch >> 4]);
                out.push_back(digits[ch & 0x0F]);
            }
        }
    }
    return out + "\"";
}

// Thrown by the parsing helpers, which don't know where in the table they are; load_cases catches
// it and puts the path and line number in front.
struct parse_error {
    std::string message;
};

// The value 0 to 15, or -1 for any other character, so callers must test for a negative result
// before they compute with it.
int hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A "quoted" string starting at text[pos]; pos ends after the closing quote.
std::string quoted(const std::string& text, std::size_t& pos) {
    std::string out;
    ++pos; // opening quote
    while (pos < text.size() && text[pos] != '"') {
        char ch = text[pos++];
        if (ch != '\\') {
            out.push_back(ch);
            continue;
        }
        // A backslash as the last character leaves the loop with pos at the end, so it is reported
        // below as a missing closing quote.
        if (pos >= text.size()) break;
        const char esc = text[pos++];
        switch (esc) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'x': {
            // Both positions are checked against the end first, so a cut-off escape counts as a
            // bad digit. For \x1F the halves are 1 and 15, giving 1 * 16 + 15 = 31.
            const int high = pos < text.size() ? hex_digit(text[pos]) : -1;
            const int low = pos + 1 < text.size() ? hex_digit(text[pos + 1]) : -1;
            if (high < 0 || low < 0) throw parse_error{"\\x needs two hex digits"};
            out.push_back(static_cast<char>(high * 16 + low));
            pos += 2;
            break;
        }
        default: throw parse_error{std::string("unknown escape \\") + esc};
        }
    }
    if (pos >= text.size()) throw parse_error{"missing closing quote"};
    ++pos; // closing quote
    return out;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "text", hex XX XX ..., or (when allowed) any.
std::optional<bytes> data_value(const std::string& value, bool allow_any) {
    if (allow_any && value == "any") return std::nullopt;
    if (!value.empty() && value[0] == '"') {
        std::size_t pos = 0;
        const std::string text = quoted(value, pos);
        if (!trimmed(value.substr(pos)).empty()) throw parse_error{"text after closing quote"};
        return test_support::from_string(text);
    }
    // The word hex with nothing after it gives an empty byte string, just as "" does. Each token
    // must be exactly two digits: hex 1F 9D gives two bytes, while hex 1F9D is refused.
    if (value.rfind("hex", 0) == 0) {
        std::istringstream in(value.substr(3));
        bytes out;
        std::string token;
        while (in >> token) {
            if (token.size() != 2 || hex_digit(token[0]) < 0 || hex_digit(token[1]) < 0) {
                throw parse_error{"bad hex byte '" + token + "'"};
            }
            out.push_back(
                static_cast<unsigned char>(hex_digit(token[0]) * 16 + hex_digit(token[1])));
        }
        return out;
    }
    throw parse_error{"expected \"text\", hex bytes" + std::string(allow_any ? " or any" : "")};
}

// Splits at spaces and tabs. Quotes count only at the start of an argument, where they allow
// blanks, escapes and empty arguments: -d "a b" "" gives three, the last one empty.
std::vector<std::string> argument_list(const std::string& value) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (true) {
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t'))
            ++pos;
        if (pos >= value.size()) break;
        if (value[pos] == '"') {
            out.push_back(quoted(value, pos));
        } else {
            const auto end = value.find_first_of(" \t", pos);
            // With no blank left, end is npos, which substr takes as "up to the end of the
            // string".
            out.push_back(value.substr(pos, end == std::string::npos ? end : end - pos));
            pos = end == std::string::npos ? value.size() : end;
        }
    }
    return out;
}

// Stores one key of the table in the case, or throws. A key without a suffix is filed under build
// 0, the common expectation; stdout.12 splits into stdout and build 12, and resolve later prefers
// that entry for the 12-bit build.
void apply(command_case& c, const std::string& key, const std::string& value) {
    std::string base = key;
    int build = 0;
    if (const auto dot = key.find('.'); dot != std::string::npos) {
        base = key.substr(0, dot);
        const std::string suffix = key.substr(dot + 1);
        if (suffix != "16" && suffix != "12") throw parse_error{"unknown build in key " + key};
        if (base != "stdout" && base != "stderr" && base != "status") {
            throw parse_error{"only stdout, stderr and status may be given per build"};
        }
        build = std::stoi(suffix);
    }
    if (base == "case") {
        if (value.empty()) throw parse_error{"empty case name"};
        // The name becomes part of a test name in case_name, and GoogleTest accepts only letters,
        // digits and underscores there.
        for (char ch : value) {
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') {
                throw parse_error{"case names hold only letters, digits and '_'"};
            }
        }
        c.name = value;
    } else if (base == "builds") {
        if (value == "16" || value == "both") c.build16 = true;
        if (value == "12" || value == "both") c.build12 = true;
        if (!c.build16 && !c.build12) throw parse_error{"builds is 16, 12 or both"};
    } else if (base == "argv0") {
        if (!value.empty() && value[0] == '"') {
            std::size_t pos = 0;
            c.argv0 = quoted(value, pos);
        } else {
            c.argv0 = value;
        }
    } else if (base == "args") {
        c.args = argument_list(value);
    } else if (base == "stdin") {
        c.input = *data_value(value, false);
    } else if (base == "stdout") {
        c.expected[build].out = data_value(value, true);
        // An empty optional can only have come from any, so this tells "anything goes" apart from
        // a stdout key that was never given.
        c.expected[build].out_any = !c.expected[build].out;
    } else if (base == "stderr") {
        c.expected[build].err = test_support::to_string(*data_value(value, false));
    } else if (base == "status") {
        std::size_t used = 0;
        // Text that starts with no number, or one out of range, makes stoi throw a standard
        // exception, which load_cases reports too. For 1x it stops after one character, so used is
        // 1 against a size of 2 and the check below refuses it.
        const int status = std::stoi(value, &used);
        if (used != value.size()) throw parse_error{"status is a number"};
        c.expected[build].status = status;
    } else {
        throw parse_error{"unknown key " + key};
    }
}

// The expectation of one build: the build's own keys over the common ones.
std::optional<std::string> resolve(const command_case& c, int build, expectation& result) {
    const expectation none;
    const auto& common = c.expected.count(0) ? c.expected.at(0) : none;
    const auto& own = c.expected.count(build) ? c.expected.at(build) : none;
    result.err = own.err ? own.err : common.err;
    result.status = own.status ? own.status : common.status;
    // The two stdout fields are taken as a pair from one side. Mixing them would let a common byte
    // string survive beside a build's own any, or a common any switch off the check of a build's
    // own bytes.
    const bool own_out = own.out || own.out_any;
    result.out = own_out ? own.out : common.out;
    result.out_any = own_out ? own.out_any : common.out_any;
    if (!result.err) return "no stderr";
    if (!result.status) return "no status";
    if (!result.out && !result.out_any) return "no stdout";
    return std::nullopt;
}

// Reads the whole table before any test runs, where no assertion could fail. Every problem is
// therefore collected as text and handed over as an extra case_run that fails when its turn comes.
std::vector<case_run> load_cases() {
    std::vector<case_run> runs;
    std::vector<std::string> errors;
    const auto path = table_path();
    std::ifstream in(path);
    if (!in) {
        case_run bad;
        bad.c.name = "table_missing";
        bad.error = "cannot read " + path.string();
        return {bad};
    }
    std::vector<command_case> cases;
    std::optional<command_case> current;
    std::string line;
    int number = 0;
    // Ends the current block and keeps it if it has a name and a build. Without an open block it
    // does nothing, so several blank lines in a row are harmless.
    auto finish = [&] {
        if (!current) return;
        if (current->name.empty()) {
            errors.push_back(path.string() + ":" + std::to_string(current->line) +
                             ": case without a name");
        } else if (!current->build16 && !current->build12) {
            errors.push_back(path.string() + ":" + std::to_string(current->line) + ": case " +
                             current->name + " names no build");
        } else {
            cases.push_back(*current);
        }
        current.reset();
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment line is skipped before the blank-line test, so it can stand inside a block
        // without ending it.
        if (!line.empty() && line[0] == '#') continue;
        if (trimmed(line).empty()) {
            finish();
            continue;
        }
        if (!current) {
            current.emplace();
            current->line = number;
        }
        // Only the first colon separates, so a value may contain colons itself.
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            errors.push_back(path.string() + ":" + std::to_string(number) +
                             ": expected key: value");
            continue;
        }
        // A bad line is noted and reading goes on within the same block, so one run shows all the
        // errors found in the table.
        try {
            apply(*current, trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        } catch (const parse_error& e) {
            errors.push_back(path.string() + ":" + std::to_string(number) + ": " + e.message);
        } catch (const std::exception& e) {
            errors.push_back(path.string() + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    // The last block may end with the file instead of a blank line.
    finish();

    // Maps each name to the line of its first use. Names must be unique because the test names are
    // built from them; a repeated case is reported and not run.
    std::map<std::string, int> seen;
    for (const auto& c : cases) {
        if (seen.count(c.name)) {
            errors.push_back(path.string() + ":" + std::to_string(c.line) + ": case " + c.name +
                             " repeats the name used at line " + std::to_string(seen[c.name]));
            continue;
        }
        seen[c.name] = c.line;
        for (int build : {16, 12}) {
            if ((build == 16 && !c.build16) || (build == 12 && !c.build12)) continue;
            expectation e;
            // The resolved expectation is dropped here; the call only proves that nothing is
            // missing, which the test relies on when it resolves again.
            if (auto missing = resolve(c, build, e)) {
                errors.push_back(path.string() + ":" + std::to_string(c.line) + ": case " + c.name +
                                 ": " + *missing + " for the " + std::to_string(build) +
                                 "-bit build");
                continue;
            }
            runs.push_back({c, build, {}});
        }
    }
    // All messages share one failing entry at the front, while the cases that were read properly
    // still run.
    if (!errors.empty()) {
        case_run bad;
        bad.c.name = "table_errors";
        for (const auto& e : errors)
            bad.error += e + "\n";
        runs.insert(runs.begin(), bad);
    }
    return runs;
}

// GoogleTest finds this by its name and parameter types and uses it to print the parameter in
// messages.
void PrintTo(const case_run& r, std::ostream* os) {
    *os << r.c.name << " (line " << r.c.line << ")";
}

class CommandLine : public testing::TestWithParam<case_run> {};

TEST_P(CommandLine, Case) {
    const case_run& run = GetParam();
    ASSERT_TRUE(run.error.empty()) << run.error;
    const command_case& c = run.c;

    expectation expected;
    ASSERT_FALSE(resolve(c, run.build, expected));

    // This text only describes the run in failure messages; the program itself is chosen further
    // down by run.build.
    std::string command = run.build == 16 ? "compress" : "compress12";
    if (c.argv0) command += " (as " + *c.argv0 + ")";
    for (const auto& a : c.args)
        command += " " + escaped(a);
    // Attached to every failure reported from here to the end of the test, so each one names the
    // table line and the command.
    SCOPED_TRACE(table_path().string() + ":" + std::to_string(c.line) + ": " + command + " < " +
                 escaped(test_support::to_string(c.input)));

    test_support::run_options options;
    options.argv0 = c.argv0;
    options.input = c.input;
    const auto program = run.build == 16 ? test_support::program16() : test_support::program12();
    const auto result = test_support::run(program, c.args, options);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, *expected.status);
    // Both sides are escaped so that a difference in line ends or control bytes is visible in the
    // message. Escaping maps different texts to different results, so the comparison stays exact.
    EXPECT_EQ(escaped(result.err), escaped(*expected.err));
    if (!expected.out_any) {
        EXPECT_EQ(test_support::hex(result.out), test_support::hex(*expected.out))
            << "as text: " << escaped(test_support::to_string(result.out));
    }
}

// The suffix keeps the two runs of one case apart: a case foo for both builds becomes foo_b16 and
// foo_b12. An entry that carries an error belongs to no build and keeps its bare name.
std::string case_name(const testing::TestParamInfo<case_run>& param_info) {
    const case_run& r = param_info.param;
    return r.error.empty() ? r.c.name + "_b" + std::to_string(r.build) : r.c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(load_cases()), case_name);

} // namespace
