// The line ends of a text that text mode reads. Restoring gives every line feed a carriage
// return, so a text whose line feeds are some bare and some after a carriage return comes back
// as it was neither in text mode nor with -i.
#pragma once

#include <cstdint>
#include <span>

namespace front_end {

class line_end_survey {
  public:
    // Looks at the next piece of the text as it was read, up to the first Ctrl-Z, where the
    // text ends.
    void look_at(std::span<const std::uint8_t> piece);
    // Both a carriage return and line feed and a line feed without a carriage return before it
    // came.
    bool mixed() const { return after_carriage_return_ && bare_; }

  private:
    bool ended_ = false;
    bool carriage_return_last_ = false; // the last byte of the pieces so far
    bool after_carriage_return_ = false;
    bool bare_ = false;
};

} // namespace front_end
