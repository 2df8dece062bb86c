// line_end_survey: whether a text holds line feeds both bare and after a carriage return, up to
// its first Ctrl-Z, whatever the pieces it is read in.
#include <gtest/gtest.h>

#include <string>

#include "front_end/line_ends.hpp"

namespace {

struct line_end_case {
    const char* text;
    bool mixed;
};

const line_end_case cases[] = {
    {"", false},
    {"one\ntwo\n", false},
    {"one\r\ntwo\r\n", false},
    {"one\r\ntwo\n", true},
    {"one\ntwo\r\n", true},
    // A carriage return before another one is a lone one, which text mode already refuses;
    // the line feed after the second still follows a carriage return.
    {"one\r\r\ntwo\r\n", false},
    {"one\rtwo\n", false},
    // The text ends at its first Ctrl-Z.
    {"one\r\n\x1Atwo\n", false},
    {"one\n\x1A\r\n", false},
    {"\x1A", false},
};

// Every text in two pieces cut at each place, and in pieces of one byte.
TEST(LineEndSurvey, TellsMixedLineEndsInAnyPieces) {
    for (const line_end_case& c : cases) {
        const std::string text = c.text;
        const auto bytes = [&](std::size_t from, std::size_t to) {
            return std::span(reinterpret_cast<const std::uint8_t*>(text.data()) + from, to - from);
        };
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            front_end::line_end_survey survey;
            survey.look_at(bytes(0, cut));
            survey.look_at(bytes(cut, text.size()));
            EXPECT_EQ(survey.mixed(), c.mixed) << testing::PrintToString(text) << " cut at " << cut;
        }
        front_end::line_end_survey survey;
        for (std::size_t at = 0; at < text.size(); ++at)
            survey.look_at(bytes(at, at + 1));
        EXPECT_EQ(survey.mixed(), c.mixed) << testing::PrintToString(text) << " byte by byte";
    }
}

} // namespace
