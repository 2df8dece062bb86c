// The C interface: each call checks the pointers it is given and hands on to the C++ objects.
// The C++ calls never throw, and the handles are obtained without exceptions, so nothing can
// reach a C caller's frames.
#include "lzwcompress.h"

#include <new>
#include <optional>

#include "lzwcompress.hpp"

// Each handle holds its C++ object by value, so creating and deleting the handle creates and
// destroys the object with it. The templates below reach it through the member name object, which
// all five handles must share.
struct lzwc_encoder {
    lzwcompress::encoder object;
};
struct lzwc_decoder {
    lzwcompress::decoder object;
};
struct lzwc_threaded_decoder {
    lzwcompress::threaded_decoder object;
};
struct lzwc_text_reader {
    lzwcompress::text_reader object;
};
struct lzwc_text_writer {
    lzwcompress::text_writer object;
};

namespace {

using lzwcompress::progress;
using lzwcompress::status;
using lzwcompress::variant;

// A bare cast, right only while both enumerations give a status the same number; the assertions
// below check that at compile time.
constexpr lzwc_status code(status s) {
    return static_cast<lzwc_status>(s);
}

// A status added to the C++ enumeration needs its pair here too, or code would pass on a number
// that nothing has compared.
static_assert(code(status::ok) == LZWC_OK && code(status::need_input) == LZWC_NEED_INPUT &&
              code(status::need_output) == LZWC_NEED_OUTPUT &&
              code(status::not_compressed) == LZWC_NOT_COMPRESSED &&
              code(status::too_wide) == LZWC_TOO_WIDE &&
              code(status::corrupt_input) == LZWC_CORRUPT_INPUT &&
              code(status::out_of_memory) == LZWC_OUT_OF_MEMORY &&
              code(status::invalid_settings) == LZWC_INVALID_SETTINGS);

// Takes an int because a C caller can pass any number; one that matches neither constant gives
// nullopt, which the callers turn into LZWC_INVALID_SETTINGS.
std::optional<variant> variant_of(int v) {
    if (v == LZWC_CODES_16) return variant::codes_16;
    if (v == LZWC_CODES_12) return variant::codes_12;
    return std::nullopt;
}

// Only the variant is checked here. The numbers are copied as they come, so a refusal of max_bits
// or hash_size has to come from the object's start; for the flags any value but 0 is true, 2 as
// well as 1.
std::optional<lzwcompress::encoder_settings> settings_of(const lzwc_encoder_settings& c) {
    const std::optional<variant> v = variant_of(c.variant);
    if (!v) return std::nullopt;
    lzwcompress::encoder_settings s;
    s.variant = *v;
    s.max_bits = c.max_bits;
    s.block_mode = c.block_mode != 0;
    s.header = c.header != 0;
    s.hash_size = c.hash_size;
    s.size_hint = c.size_hint;
    s.text_input = c.text_input != 0;
    return s;
}

// The overload for decoders. The argument's type picks between the two, which lets whole and start
// convert either kind of settings with the same call.
std::optional<lzwcompress::decoder_settings> settings_of(const lzwc_decoder_settings& c) {
    const std::optional<variant> v = variant_of(c.variant);
    if (!v) return std::nullopt;
    lzwcompress::decoder_settings s;
    s.variant = *v;
    s.header = c.header != 0;
    s.max_bits = c.max_bits;
    s.block_mode = c.block_mode != 0;
    s.text_output = c.text_output != 0;
    return s;
}

// Null is accepted for an empty buffer alone: null with size 0 passes, null with size 5 does not.
bool bytes_valid(const void* p, std::size_t size) {
    return p != nullptr || size == 0;
}

// To be called after bytes_valid has passed, as a span over null is sound only when its size is 0.
std::span<const std::uint8_t> input(const void* p, std::size_t size) {
    return {static_cast<const std::uint8_t*>(p), size};
}

// The writable counterpart of input; from null and 0 it makes the empty span that restore_lent's
// call passes along.
std::span<std::uint8_t> output(void* p, std::size_t size) {
    return {static_cast<std::uint8_t*>(p), size};
}

// A streaming call refused for a null pointer: the counts it can reach are set to 0.
lzwc_status stream_refused(std::size_t* taken, std::size_t* given) {
    // Each pointer is tested by itself, because this runs before stream has looked at either of
    // them.
    if (taken != nullptr) *taken = 0;
    if (given != nullptr) *given = 0;
    return LZWC_INVALID_SETTINGS;
}

// The pointers of a streaming call checked, the call made through `step` on the handle's object
// with the input and the output, and its counts handed back.
template <typename handle, typename call>
lzwc_status stream(handle* h, const void* in, std::size_t in_size, std::size_t* taken, void* out,
                   std::size_t out_size, std::size_t* given, call step) {
    // Both counts are required before the object is touched: otherwise its state would move on
    // while the caller could not learn how much was taken or given.
    if (taken == nullptr || given == nullptr) return LZWC_INVALID_SETTINGS;
    *taken = *given = 0;
    // The counts are 0 by now, so a caller that adds them to its buffer positions after this
    // refusal stays where it was.
    if (h == nullptr || !bytes_valid(in, in_size) || !bytes_valid(out, out_size))
        return LZWC_INVALID_SETTINGS;
    // The one part that differs between callers. The handle is known not to be null here, and both
    // spans have passed bytes_valid.
    const progress p = step(h->object, input(in, in_size), output(out, out_size));
    *taken = p.taken;
    *given = p.given;
    // The counts were stored whatever the status, so bytes moved before an error or a full buffer
    // are still accounted for.
    return code(p.status);
}

// A whole buffer through a new object, started with the settings (and what else its start
// takes), in one streaming call.
template <typename coder, typename c_settings, typename call, typename... start_arguments>
lzwc_status whole(const c_settings* settings, const void* in, std::size_t in_size, void* out,
                  std::size_t out_capacity, std::size_t* out_size, call step,
                  start_arguments... more) {
    // Tested by itself and first, since every later return leaves *out_size set, to 0 when the
    // call is refused or the start fails.
    if (out_size == nullptr) return LZWC_INVALID_SETTINGS;
    *out_size = 0;
    if (settings == nullptr || !bytes_valid(in, in_size) || !bytes_valid(out, out_capacity))
        return LZWC_INVALID_SETTINGS;
    const auto s = settings_of(*settings);
    if (!s) return LZWC_INVALID_SETTINGS;
    // The coder lives for this call alone. If the output is too small, the work cannot be
    // continued; the caller has to begin again with a larger buffer.
    coder c;
    // The extra arguments are the thread count and stream size of the threaded decoder; for the
    // encoder and the plain decoder the pack is empty.
    const status started = c.start(*s, more...);
    if (started != status::ok) return code(started);
    // Made once, without a loop: the status of this step is the result, and *out_size tells how
    // many bytes of the output were filled.
    const progress p = step(c, input(in, in_size), output(out, out_capacity));
    *out_size = p.given;
    return code(p.status);
}

// Starts the object inside a handle. A null pointer or an unknown variant returns before the
// object is reached, so it keeps the state it had.
template <typename coder, typename c_settings, typename... start_arguments>
lzwc_status start(coder* c, const c_settings* settings, start_arguments... more) {
    if (c == nullptr || settings == nullptr) return LZWC_INVALID_SETTINGS;
    const auto s = settings_of(*settings);
    if (!s) return LZWC_INVALID_SETTINGS;
    return code(c->object.start(*s, more...));
}

// The calls of both decoders, which take and give alike.
template <typename handle>
lzwc_status restore(handle* d, const void* in, std::size_t in_size, std::size_t* taken, void* out,
                    std::size_t out_size, std::size_t* given, int input_ends) {
    // The lambda is generic because the two decoders are unrelated types here that offer
    // decompress with the same arguments; room is the output span.
    return stream(d, in, in_size, taken, out, out_size, given, [=](auto& o, auto i, auto room) {
        return o.decompress(i, room, input_ends != 0);
    });
}

// Hands out a pointer to the restored bytes without copying them here. *lent is null whenever no
// bytes were lent, also when stream refuses the call, so a pointer that is not null comes with a
// *given above 0.
template <typename handle>
lzwc_status restore_lent(handle* d, const void* in, std::size_t in_size, std::size_t* taken,
                         const void** lent, std::size_t* given, int input_ends) {
    // Checked ahead of stream, which knows nothing of lent; the object has not been called, so no
    // input is lost.
    if (lent == nullptr) return stream_refused(taken, given);
    // No output buffer: the restored bytes are lent instead.
    std::span<const std::uint8_t> bytes;
    // Null with size 0 passes bytes_valid, so stream's checks serve this call too, and the lambda
    // ignores the empty output span. It captures by reference to carry the lent span out to bytes,
    // which stream has no way to return.
    const lzwc_status s =
        stream(d, in, in_size, taken, nullptr, 0, given, [&](auto& o, auto i, auto) {
            const lzwcompress::lent_progress l = o.decompress_lent(i, input_ends != 0);
            bytes = l.lent;
            // The length of the lent span takes the place of the bytes written, so 300 lent bytes
            // make *given 300.
            return progress{l.status, l.taken, l.lent.size()};
        });
    *lent = bytes.empty() ? nullptr : bytes.data();
    return s;
}

} // namespace

extern "C" {

const char* lzwc_version() noexcept {
    return lzwcompress::version();
}

int lzwc_is_error(int s) noexcept {
    // Relies on the error statuses being numbered in one run between these two, with no other
    // status among them. A number outside the run gives 0, even one that is no status at all.
    return s >= LZWC_NOT_COMPRESSED && s <= LZWC_INVALID_SETTINGS;
}

const char* lzwc_status_text(int s) noexcept {
    // The range is tested before the cast, so an arbitrary int from C does not reach status_text
    // as a status.
    if (s < LZWC_OK || s > LZWC_INVALID_SETTINGS) return "unknown status";
    return lzwcompress::status_text(static_cast<status>(s));
}

lzwc_status lzwc_encoder_settings_init(lzwc_encoder_settings* settings, int v) noexcept {
    const std::optional<variant> known = variant_of(v);
    // Nothing is written on a refusal: *settings keeps what it held.
    if (settings == nullptr || !known) return LZWC_INVALID_SETTINGS;
    // The braces below fill *settings by position, so their order must follow the fields of
    // lzwc_encoder_settings; a field inserted there has to be inserted here too.
    const lzwcompress::encoder_settings s = lzwcompress::default_encoder_settings(*known);
    *settings = {v, s.max_bits, s.block_mode, s.header, s.hash_size, s.size_hint, s.text_input};
    return LZWC_OK;
}

lzwc_status lzwc_decoder_settings_init(lzwc_decoder_settings* settings, int v) noexcept {
    const std::optional<variant> known = variant_of(v);
    if (settings == nullptr || !known) return LZWC_INVALID_SETTINGS;
    // Filled by position as well, but in the decoder's own order, where header comes before
    // max_bits.
    const lzwcompress::decoder_settings s = lzwcompress::default_decoder_settings(*known);
    *settings = {v, s.header, s.max_bits, s.block_mode, s.text_output};
    return LZWC_OK;
}

std::size_t lzwc_compress_bound(std::size_t in_size) noexcept {
    return lzwcompress::compress_bound(in_size);
}

lzwc_status lzwc_compress(const lzwc_encoder_settings* settings, const void* in,
                          std::size_t in_size, void* out, std::size_t out_capacity,
                          std::size_t* out_size) noexcept {
    return whole<lzwcompress::encoder>(
        settings, in, in_size, out, out_capacity, out_size,
        [](lzwcompress::encoder& e, std::span<const std::uint8_t> i, std::span<std::uint8_t> o) {
            // true says that no input follows, as whole passes all of it at once.
            return e.compress(i, o, true);
        });
}

lzwc_status lzwc_decompress(const lzwc_decoder_settings* settings, const void* in,
                            std::size_t in_size, void* out, std::size_t out_capacity,
                            std::size_t* out_size) noexcept {
    return whole<lzwcompress::decoder>(
        settings, in, in_size, out, out_capacity, out_size,
        [](auto& d, auto i, auto o) { return d.decompress(i, o, true); });
}

lzwc_status lzwc_decompress_threaded(const lzwc_decoder_settings* settings, unsigned threads,
                                     const void* in, std::size_t in_size, void* out,
                                     std::size_t out_capacity, std::size_t* out_size) noexcept {
    // With the whole input in hand its length is known, so it goes to the decoder's start as the
    // stream size, behind the thread count.
    return whole<lzwcompress::threaded_decoder>(
        settings, in, in_size, out, out_capacity, out_size,
        [](auto& d, auto i, auto o) { return d.decompress(i, o, true); }, threads,
        std::uint64_t{in_size});
}

unsigned lzwc_available_threads() noexcept {
    return lzwcompress::available_threads();
}

lzwc_status lzwc_read_header(int v, const void* first, std::size_t size, int input_ends,
                             int* max_bits, int* block_mode) noexcept {
    // Works without a handle. Once both pointers are known to be good the results are set to 0, so
    // an unknown variant or a bad buffer leaves zeros in them.
    if (max_bits == nullptr || block_mode == nullptr) return LZWC_INVALID_SETTINGS;
    *max_bits = *block_mode = 0;
    const std::optional<variant> known = variant_of(v);
    if (!known || !bytes_valid(first, size)) return LZWC_INVALID_SETTINGS;
    // Both fields are copied out whatever h.status is, so the caller has to look at the returned
    // status before relying on them.
    const lzwcompress::header_info h =
        lzwcompress::read_header(*known, input(first, size), input_ends != 0);
    *max_bits = h.max_bits;
    *block_mode = h.block_mode;
    return code(h.status);
}

lzwc_encoder* lzwc_encoder_create() noexcept {
    // Gives null when memory runs out. The nothrow form matters because the function is noexcept,
    // where a thrown bad_alloc would end the program. The caller owns the handle until
    // lzwc_encoder_free.
    return new (std::nothrow) lzwc_encoder;
}

void lzwc_encoder_free(lzwc_encoder* e) noexcept {
    // Deleting null does nothing, so the result of a failed create may be passed here.
    delete e;
}

lzwc_status lzwc_encoder_start(lzwc_encoder* e, const lzwc_encoder_settings* settings) noexcept {
    // The settings are converted into a C++ copy during the call, before the encoder sees them.
    return start(e, settings);
}

lzwc_status lzwc_encoder_compress(lzwc_encoder* e, const void* in, std::size_t in_size,
                                  std::size_t* taken, void* out, std::size_t out_size,
                                  std::size_t* given, int input_ends) noexcept {
    return stream(e, in, in_size, taken, out, out_size, given,
                  [=](lzwcompress::encoder& o, auto i, auto room) {
                      // Any value of input_ends but 0 marks this input as the last.
                      return o.compress(i, room, input_ends != 0);
                  });
}

std::uint64_t lzwc_encoder_counted_in(const lzwc_encoder* e) noexcept {
    // A null handle reads as 0, the same as an encoder that has counted nothing.
    return e != nullptr ? e->object.counted_in() : 0;
}

std::uint64_t lzwc_encoder_counted_out(const lzwc_encoder* e) noexcept {
    return e != nullptr ? e->object.counted_out() : 0;
}

lzwc_decoder* lzwc_decoder_create() noexcept {
    return new (std::nothrow) lzwc_decoder;
}

void lzwc_decoder_free(lzwc_decoder* d) noexcept {
    delete d;
}

lzwc_status lzwc_decoder_start(lzwc_decoder* d, const lzwc_decoder_settings* settings) noexcept {
    return start(d, settings);
}

lzwc_status lzwc_decoder_decompress(lzwc_decoder* d, const void* in, std::size_t in_size,
                                    std::size_t* taken, void* out, std::size_t out_size,
                                    std::size_t* given, int input_ends) noexcept {
    return restore(d, in, in_size, taken, out, out_size, given, input_ends);
}

lzwc_status lzwc_decoder_decompress_lent(lzwc_decoder* d, const void* in, std::size_t in_size,
                                         std::size_t* taken, const void** lent, std::size_t* given,
                                         int input_ends) noexcept {
    return restore_lent(d, in, in_size, taken, lent, given, input_ends);
}

int lzwc_decoder_max_bits(const lzwc_decoder* d) noexcept {
    return d != nullptr ? d->object.max_bits() : 0;
}

int lzwc_decoder_block_mode(const lzwc_decoder* d) noexcept {
    // The test for null comes first, so the object is not reached through a null handle; the bool
    // becomes 0 or 1 for C.
    return d != nullptr && d->object.block_mode();
}

std::uint64_t lzwc_decoder_corrupt_offset(const lzwc_decoder* d) noexcept {
    return d != nullptr ? d->object.corrupt_offset() : 0;
}

lzwc_threaded_decoder* lzwc_threaded_decoder_create() noexcept {
    return new (std::nothrow) lzwc_threaded_decoder;
}

void lzwc_threaded_decoder_free(lzwc_threaded_decoder* d) noexcept {
    delete d;
}

lzwc_status lzwc_threaded_decoder_start(lzwc_threaded_decoder* d,
                                        const lzwc_decoder_settings* settings, unsigned threads,
                                        std::uint64_t stream_size) noexcept {
    // The thread count and stream size are passed on after the settings just as given; neither is
    // checked here.
    return start(d, settings, threads, stream_size);
}

lzwc_status lzwc_threaded_decoder_decompress(lzwc_threaded_decoder* d, const void* in,
                                             std::size_t in_size, std::size_t* taken, void* out,
                                             std::size_t out_size, std::size_t* given,
                                             int input_ends) noexcept {
    // The type of d alone selects the threaded object; the checks and counts are those of the
    // plain decoder.
    return restore(d, in, in_size, taken, out, out_size, given, input_ends);
}

lzwc_status lzwc_threaded_decoder_decompress_lent(lzwc_threaded_decoder* d, const void* in,
                                                  std::size_t in_size, std::size_t* taken,
                                                  const void** lent, std::size_t* given,
                                                  int input_ends) noexcept {
    return restore_lent(d, in, in_size, taken, lent, given, input_ends);
}

int lzwc_threaded_decoder_max_bits(const lzwc_threaded_decoder* d) noexcept {
    return d != nullptr ? d->object.max_bits() : 0;
}

int lzwc_threaded_decoder_block_mode(const lzwc_threaded_decoder* d) noexcept {
    return d != nullptr && d->object.block_mode();
}

std::uint64_t lzwc_threaded_decoder_corrupt_offset(const lzwc_threaded_decoder* d) noexcept {
    return d != nullptr ? d->object.corrupt_offset() : 0;
}

unsigned lzwc_threaded_decoder_threads(const lzwc_threaded_decoder* d) noexcept {
    return d != nullptr ? d->object.threads() : 0;
}

lzwc_text_reader* lzwc_text_reader_create() noexcept {
    return new (std::nothrow) lzwc_text_reader;
}

void lzwc_text_reader_free(lzwc_text_reader* r) noexcept {
    delete r;
}

lzwc_status lzwc_text_reader_translate(lzwc_text_reader* r, const void* in, std::size_t in_size,
                                       std::size_t* taken, void* out, std::size_t out_size,
                                       std::size_t* given) noexcept {
    // translate has no flag for the end of the input, unlike the coders' calls; the caller reports
    // the end through lzwc_text_reader_end.
    return stream(
        r, in, in_size, taken, out, out_size, given,
        [](lzwcompress::text_reader& o, auto i, auto room) { return o.translate(i, room); });
}

lzwc_status lzwc_text_reader_end(lzwc_text_reader* r) noexcept {
    if (r == nullptr) return LZWC_INVALID_SETTINGS;
    r->object.end();
    return LZWC_OK;
}

int lzwc_text_reader_ended(const lzwc_text_reader* r) noexcept {
    return r != nullptr && r->object.ended();
}

int lzwc_text_reader_dropped_data(const lzwc_text_reader* r) noexcept {
    return r != nullptr && r->object.dropped_data();
}

lzwc_text_writer* lzwc_text_writer_create() noexcept {
    return new (std::nothrow) lzwc_text_writer;
}

void lzwc_text_writer_free(lzwc_text_writer* w) noexcept {
    delete w;
}

lzwc_status lzwc_text_writer_translate(lzwc_text_writer* w, const void* in, std::size_t in_size,
                                       std::size_t* taken, void* out, std::size_t out_size,
                                       std::size_t* given) noexcept {
    // The writer takes no end flag either, and has no end call as the reader does; what a caller
    // can ask about its state is lzwc_text_writer_pending.
    return stream(
        w, in, in_size, taken, out, out_size, given,
        [](lzwcompress::text_writer& o, auto i, auto room) { return o.translate(i, room); });
}

int lzwc_text_writer_pending(const lzwc_text_writer* w) noexcept {
    return w != nullptr && w->object.pending();
}

} // extern "C"
