#include "restoring_pipeline.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "host_threads.hpp"

namespace lzwcompress::detail {
namespace {

// A worker's restorer, with its tables obtained: a worker that could not have them takes no
// job, so that no job fails for memory where one thread would restore it.
std::unique_ptr<stretch_restorer> restorer_with_tables(const decoder_settings& s) {
    std::unique_ptr<stretch_restorer> r(new (std::nothrow) stretch_restorer);
    if (r && r->start(s) != status::ok) r.reset();
    return r;
}

} // namespace

// The workers, the job slots and what they share. Every member but the rings' bytes and the
// restorers at work is read and changed under `lock_`.
class restoring_pipeline::worker_pool {
  public:
    explicit worker_pool(const pipeline_sizes& sizes) : sizes_(sizes) {}
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    // Sets up the shared phase of a stream from the caller's restorer, paused after a clear code:
    // its tables, the job slots and the restorers for `threads` threads, and one worker. False
    // when not even one slot or worker could be had.
    bool begin(const stretch_restorer& alone, const decoder_settings& jobs, unsigned threads);
    // Gives the caller's restorer to the workers, once what it lent is no longer in use.
    void hand_in(std::unique_ptr<stretch_restorer> r);
    // A restorer for the caller's thread at a stream's start.
    std::unique_ptr<stretch_restorer> hand_out();
    // Takes input and gives output (copied into `out`, or lent when `lent` is set) until it
    // has given some, needs input, or the stream is over (p.status ok) or failed (an error, with
    // the offset of the damage in corrupt_at).
    void serve(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool input_ends,
               std::span<const std::uint8_t>* lent, progress& p, std::uint64_t& corrupt_at);
    // Ends the stream's jobs; the workers stay for the next stream.
    void abandon();

  private:
    using guard = std::unique_lock<std::mutex>;

    job& head() { return *slots_[first_]; }
    bool is_head(const job& j) const { return count_ > 0 && slots_[first_].get() == &j; }
    job* next_ready(std::size_t worker);
    // A worker other than the first that has no tables of its own: it takes no job, and ends.
    bool lacks_restorer(std::size_t worker) const {
        return worker > 0 && (worker >= homes_.size() || !homes_[worker]);
    }
    void work();
    void restore_job(guard& g, job& j, stretch_restorer& r);
    void spawn_worker();
    void make_ready(job& j);
    std::size_t take_input(guard& g, std::span<const std::uint8_t> in);
    void close_input();
    void retire_done_heads();
    void release_lent();
    void made_room(job& j);
    void wake_for_input(job& j);
    bool add_slot();
    void tell_caller() {
        ++events_;
        caller_wake_.notify_one();
    }

    const pipeline_sizes sizes_;
    std::mutex lock_;
    std::condition_variable caller_wake_;
    std::condition_variable work_ready_;
    // The slots, used as a ring: the jobs in flight in stream order from first_ on.
    std::vector<std::unique_ptr<job>> slots_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    std::size_t slots_wanted_ = 0;
    // The last job, while its input is read.
    job* open_ = nullptr;
    std::vector<std::unique_ptr<host_thread>> workers_;
    // Each worker's restorer, its tables in that worker's caches from job to job; the first is
    // the caller's restorer, which the caller's thread holds while it restores alone.
    std::vector<std::unique_ptr<stretch_restorer>> homes_;
    std::size_t workers_started_ = 0;
    unsigned threads_ = 1;
    unsigned running_ = 0;   // workers with a job
    unsigned idle_ = 0;      // workers waiting for one
    unsigned unclaimed_ = 0; // ready jobs no worker has taken
    bool stopping_ = false;
    std::uint64_t events_ = 0;
    // The output of the head lent to the caller.
    std::size_t lent_ = 0;

    earlier_tables earlier_;
    generation_scanner scanner_;
    decoder_settings jobs_;
    std::uint64_t offset_ = 0; // of the next input byte
    bool input_over_ = false;
};

restoring_pipeline::worker_pool::~worker_pool() {
    abandon();
    {
        const guard g(lock_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    workers_.clear();
}

// A slot more, after the last job in flight, while there are fewer than the threads want: the
// slots are made as the stream needs them.
bool restoring_pipeline::worker_pool::add_slot() {
    if (slots_.size() >= slots_wanted_) return false;
    std::unique_ptr<job> j(new (std::nothrow) job);
    if (!j || !j->input.allocate(sizes_.input_ring) || !j->output.allocate(sizes_.output_ring) ||
        !j->entries.start(jobs_.variant))
        return false;
    try {
        const std::size_t at = first_ == 0 ? slots_.size() : first_;
        slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), std::move(j));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (first_ > 0) ++first_;
    return true;
}

bool restoring_pipeline::worker_pool::begin(const stretch_restorer& alone,
                                            const decoder_settings& jobs, unsigned threads) {
    const guard g(lock_);
    jobs_ = jobs;
    threads_ = threads;
    first_ = count_ = 0;
    open_ = nullptr;
    lent_ = 0;
    unclaimed_ = 0;
    input_over_ = false;
    offset_ = alone.offset();
    scanner_.start(jobs.max_bits);
    if (!earlier_.start(jobs.variant)) return false;
    alone.export_entries(earlier_);
    for (const std::unique_ptr<job>& j : slots_)
        if (!j->entries.start(jobs.variant)) return false;
    slots_wanted_ = slots_for(threads);
    try {
        // Each worker makes its own restorer; the first takes the caller's once the caller's
        // thread is done with it.
        if (homes_.size() < threads) homes_.resize(threads);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The workers are idle here: those whose tables are of the other variant obtain new ones,
    // or take no job of this stream.
    for (std::size_t w = 1; w < homes_.size(); ++w)
        if (homes_[w] && homes_[w]->of() != jobs.variant && homes_[w]->start(jobs) != status::ok)
            homes_[w].reset();
    if (slots_.empty() && !add_slot()) return false;
    if (workers_.empty()) spawn_worker();
    return !workers_.empty();
}

void restoring_pipeline::worker_pool::hand_in(std::unique_ptr<stretch_restorer> r) {
    {
        const guard g(lock_);
        homes_[0] = std::move(r);
    }
    work_ready_.notify_all();
}

std::unique_ptr<stretch_restorer> restoring_pipeline::worker_pool::hand_out() {
    const guard g(lock_);
    return homes_.empty() ? nullptr : std::move(homes_[0]);
}

// As many workers as the host gives.
void restoring_pipeline::worker_pool::spawn_worker() {
    std::unique_ptr<host_thread> t(new (std::nothrow) host_thread);
    if (!t) return;
    try {
        workers_.reserve(workers_.size() + 1);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!t->start([](void* pool) { static_cast<worker_pool*>(pool)->work(); }, this)) return;
    workers_.push_back(std::move(t));
}

job* restoring_pipeline::worker_pool::next_ready(std::size_t worker) {
    if (running_ >= threads_ || worker >= homes_.size() || !homes_[worker]) return nullptr;
    for (std::size_t k = 0; k < count_; ++k) {
        job& j = *slots_[(first_ + k) % slots_.size()];
        if (j.ready && !j.taken) return &j;
    }
    return nullptr;
}

void restoring_pipeline::worker_pool::work() {
    guard g(lock_);
    const std::size_t worker = workers_started_++;
    if (worker > 0 && worker < homes_.size() && !homes_[worker]) {
        const decoder_settings settings = jobs_;
        g.unlock();
        std::unique_ptr<stretch_restorer> own = restorer_with_tables(settings);
        g.lock();
        // A stream begun meanwhile may be of the other variant.
        if (own && own->of() == jobs_.variant) homes_[worker] = std::move(own);
    }
    for (;;) {
        job* j = nullptr;
        ++idle_;
        work_ready_.wait(g, [&] {
            return stopping_ || lacks_restorer(worker) || (j = next_ready(worker)) != nullptr;
        });
        --idle_;
        if (stopping_) return;
        if (lacks_restorer(worker)) {
            // It was woken for a job that a worker with tables must take.
            work_ready_.notify_one();
            return;
        }
        j->taken = true;
        --unclaimed_;
        ++running_;
        restore_job(g, *j, *homes_[worker]);
        --running_;
        j->done = true;
        tell_caller();
        // Another job may be waiting for this worker's place.
        work_ready_.notify_one();
    }
}

void restoring_pipeline::worker_pool::restore_job(guard& g, job& j, stretch_restorer& r) {
    const std::uint64_t offset = j.offset;
    g.unlock();
    const status started = r.start_after_clear(jobs_, offset);
    g.lock();
    if (started != status::ok) {
        j.failure = started;
        return;
    }
    // Input is waited for only once the restorer asks for it: before, it may hold bytes that it
    // had no room for, or, after a pause, codes of a group it has taken.
    bool needs_input = true;
    for (;;) {
        if (j.cancelled) return;
        const std::span<const std::uint8_t> in = j.input.bytes();
        const bool ends = j.input_complete && in.size() == j.input.size();
        const bool starved = in.empty() && !ends && needs_input;
        std::span<std::uint8_t> out = j.output.room();
        if (starved || out.empty()) {
            j.wants_input = starved;
            j.wants_room = out.empty();
            j.wake.wait(g);
            continue;
        }
        out = out.first(std::min(out.size(), sizes_.output_step));
        g.unlock();
        const progress p = r.restore(in, out, ends);
        g.lock();
        needs_input = p.status == status::need_input;
        j.input.take(p.taken);
        j.output.put(p.given);
        // The head's output, and room in the ring that the caller's thread fills.
        if (is_head(j) || (&j == open_ && p.taken > 0)) tell_caller();
        if (r.paused() == pause_reason::reaches_back) {
            // The tables before this job are those of `earlier` once it is the head.
            j.wake.wait(g, [&] { return j.cancelled || is_head(j); });
            if (j.cancelled) return;
            g.unlock();
            r.adopt(earlier_);
            g.lock();
            needs_input = false;
            continue;
        }
        if (p.status == status::ok) {
            g.unlock();
            r.export_entries(j.entries);
            g.lock();
            return;
        }
        if (is_error(p.status)) {
            j.failure = p.status;
            j.corrupt_at = r.corrupt_offset();
            return;
        }
    }
}

void restoring_pipeline::worker_pool::make_ready(job& j) {
    if (j.ready) {
        wake_for_input(j);
        return;
    }
    j.ready = true;
    ++unclaimed_;
    if (unclaimed_ > idle_ && workers_.size() < threads_) spawn_worker();
    work_ready_.notify_one();
}

std::size_t restoring_pipeline::worker_pool::take_input(guard& g,
                                                        std::span<const std::uint8_t> in) {
    std::size_t taken = 0;
    while (taken < in.size()) {
        if (open_ == nullptr) {
            if (count_ == slots_.size() && !add_slot()) break;
            job& j = *slots_[(first_ + count_) % slots_.size()];
            j.input.clear();
            j.output.clear();
            j.offset = offset_;
            j.input_bytes = 0;
            j.input_complete = j.ready = j.taken = j.done = j.cancelled = false;
            j.failure = status::ok;
            j.corrupt_at = 0;
            ++count_;
            open_ = &j;
        }
        job& j = *open_;
        const std::span<std::uint8_t> room = j.input.room();
        if (room.empty()) {
            // Its worker makes room.
            make_ready(j);
            break;
        }
        const std::span<const std::uint8_t> piece =
            in.subspan(taken, std::min(room.size(), in.size() - taken));
        g.unlock();
        bool generation_ended = false;
        const std::size_t used = scanner_.scan(piece, generation_ended);
        std::memcpy(room.data(), piece.data(), used);
        g.lock();
        j.input.put(used);
        j.input_bytes += used;
        offset_ += used;
        taken += used;
        if (generation_ended && j.input_bytes >= sizes_.job_bytes) {
            j.input_complete = true;
            open_ = nullptr;
            make_ready(j);
        } else if (j.input.size() >= sizes_.input_ring / 2) {
            wake_for_input(j);
        }
    }
    return taken;
}

void restoring_pipeline::worker_pool::close_input() {
    input_over_ = true;
    if (open_ == nullptr) return;
    open_->input_complete = true;
    make_ready(*open_);
    open_ = nullptr;
}

void restoring_pipeline::worker_pool::retire_done_heads() {
    while (count_ > 0) {
        job& h = head();
        if (!h.done || !h.output.empty() || h.failure != status::ok) return;
        earlier_.take_on(h.entries);
        first_ = (first_ + 1) % slots_.size();
        --count_;
        if (count_ > 0) head().wake.notify_one();
    }
}

void restoring_pipeline::worker_pool::release_lent() {
    if (lent_ == 0) return;
    head().output.take(lent_);
    lent_ = 0;
    made_room(head());
}

// A waiting worker is woken once: for input once its ring is half full or its input complete,
// for room once half its ring is free, not for every byte.
void restoring_pipeline::worker_pool::wake_for_input(job& j) {
    if (!j.wants_input) return;
    j.wants_input = false;
    j.wake.notify_one();
}

void restoring_pipeline::worker_pool::made_room(job& j) {
    if (!j.wants_room || 2 * j.output.size() > sizes_.output_ring) return;
    j.wants_room = false;
    j.wake.notify_one();
}

void restoring_pipeline::worker_pool::serve(std::span<const std::uint8_t> in,
                                            std::span<std::uint8_t> out, bool input_ends,
                                            std::span<const std::uint8_t>* lent, progress& p,
                                            std::uint64_t& corrupt_at) {
    guard g(lock_);
    release_lent();
    for (;;) {
        // What the workers do while the lock is let go below counts as news for the wait.
        const std::uint64_t seen = events_;
        retire_done_heads();
        // Input first, so that the workers have jobs while the head's output is given out.
        if (p.taken < in.size()) p.taken += take_input(g, in.subspan(p.taken));
        if (p.taken == in.size() && input_ends && !input_over_) close_input();
        if (count_ > 0 && !head().output.empty()) {
            job& h = head();
            const std::span<const std::uint8_t> bytes = h.output.bytes();
            if (lent != nullptr) {
                *lent = bytes;
                lent_ = bytes.size();
                p.given = bytes.size();
                p.status = status::need_output;
                return;
            }
            // Once the room is full, a call says need_output only when more is known to come,
            // as the one-thread decoder does.
            if (p.given == out.size()) {
                p.status = status::need_output;
                return;
            }
            const std::size_t count = std::min(bytes.size(), out.size() - p.given);
            g.unlock();
            std::memcpy(out.data() + p.given, bytes.data(), count);
            g.lock();
            h.output.take(count);
            p.given += count;
            made_room(h);
            continue;
        }
        if (count_ > 0 && head().done && head().failure != status::ok) {
            p.status = head().failure;
            corrupt_at = head().corrupt_at;
            return;
        }
        if (count_ == 0 && input_over_) {
            p.status = status::ok;
            return;
        }
        if (p.taken == in.size() && !input_ends) {
            p.status = status::need_input;
            return;
        }
        // Woken by the head's progress, and by room in the last job's input ring.
        caller_wake_.wait(g, [&] { return events_ != seen; });
    }
}

void restoring_pipeline::worker_pool::abandon() {
    guard g(lock_);
    lent_ = 0;
    for (std::size_t k = 0; k < count_; ++k) {
        job& j = *slots_[(first_ + k) % slots_.size()];
        j.cancelled = true;
        j.wake.notify_one();
    }
    caller_wake_.wait(g, [&] { return running_ == 0; });
    first_ = count_ = 0;
    open_ = nullptr;
    unclaimed_ = 0;
}

restoring_pipeline::restoring_pipeline(const pipeline_sizes& sizes) : sizes_(sizes) {}
restoring_pipeline::~restoring_pipeline() = default;

status restoring_pipeline::start(const decoder_settings& s, unsigned threads,
                                 std::uint64_t stream_size) {
    if (pool_) pool_->abandon();
    if (!alone_ && pool_) alone_ = pool_->hand_out();
    if (!alone_) {
        alone_.reset(new (std::nothrow) stretch_restorer);
        if (!alone_) return status::out_of_memory;
    }
    phase_ = phase::failed;
    failure_ = alone_->start(s);
    if (failure_ != status::ok) return failure_;
    settings_ = s;
    threads_ = std::min(threads == 0 ? processors_available() : threads, MOST_THREADS);
    if (stream_size < sizes_.shared_from) threads_ = 1;
    corrupt_at_ = 0;
    if (threads_ > 1)
        alone_->pause_after_clear_from(stream_size == unknown_size
                                           ? sizes_.sequential_bytes_unknown_length
                                           : sizes_.sequential_bytes);
    phase_ = phase::sequential;
    return status::ok;
}

bool restoring_pipeline::restore_alone(std::span<const std::uint8_t> in,
                                       std::span<std::uint8_t> out, bool input_ends,
                                       std::span<const std::uint8_t>* lent, progress& p) {
    stretch_restorer& r = *alone_;
    for (;;) {
        progress step;
        if (lent != nullptr) {
            const lent_progress l = r.restore_lent(in.subspan(p.taken), input_ends);
            *lent = l.lent;
            step = {l.status, l.taken, l.lent.size()};
        } else {
            step = r.restore(in.subspan(p.taken), out.subspan(p.given), input_ends);
        }
        p.taken += step.taken;
        p.given += step.given;
        p.status = step.status;
        const pause_reason paused = r.paused();
        if (paused == pause_reason::none) {
            if (p.status == status::ok) phase_ = phase::ended;
            if (is_error(p.status)) {
                phase_ = phase::failed;
                failure_ = p.status;
                corrupt_at_ = r.corrupt_offset();
            }
            return true;
        }
        // What it restored is given out before it goes on: lent bytes stay where they lie
        // until the next call.
        const bool all_given = lent != nullptr || p.status != status::need_output;
        if (paused == pause_reason::reaches_back) {
            // From the stream's start, the tables before it are those of a new decoder.
            r.adopt(earlier_tables{});
        } else if (all_given) {
            share_out();
        }
        if (!all_given || (lent != nullptr && p.given > 0)) {
            p.status = status::need_output;
            return true;
        }
        if (phase_ == phase::shared) return false;
    }
}

void restoring_pipeline::share_out() {
    stretch_restorer& r = *alone_;
    const int bits = r.max_bits();
    decoder_settings jobs = default_decoder_settings(r.of());
    jobs.max_bits = bits;
    jobs.block_mode = true;
    jobs.header = false;
    jobs.text_output = r.text_output();
    if (bits >= MIN_CODE_BITS && bits <= widest_codes(r.of())) {
        if (!pool_) pool_.reset(new (std::nothrow) worker_pool(sizes_));
        if (pool_ && pool_->begin(r, jobs, threads_)) {
            settings_.max_bits = bits;
            settings_.block_mode = true;
            phase_ = phase::shared;
            return;
        }
    }
    // Restored on alone.
    r.go_on();
}

void restoring_pipeline::restore_shared(std::span<const std::uint8_t> in,
                                        std::span<std::uint8_t> out, bool input_ends,
                                        std::span<const std::uint8_t>* lent, progress& p) {
    if (alone_) pool_->hand_in(std::move(alone_));
    pool_->serve(in, out, input_ends, lent, p, corrupt_at_);
    if (p.status == status::ok) phase_ = phase::ended;
    if (is_error(p.status)) {
        phase_ = phase::failed;
        failure_ = p.status;
    }
}

progress restoring_pipeline::decompress(std::span<const std::uint8_t> in,
                                        std::span<std::uint8_t> out, bool input_ends) {
    progress p;
    switch (phase_) {
    case phase::unstarted: p.status = status::invalid_settings; return p;
    case phase::ended: return p;
    case phase::failed: p.status = failure_; return p;
    case phase::sequential:
        if (restore_alone(in, out, input_ends, nullptr, p)) return p;
        [[fallthrough]];
    case phase::shared: restore_shared(in, out, input_ends, nullptr, p); return p;
    }
    return p;
}

lent_progress restoring_pipeline::decompress_lent(std::span<const std::uint8_t> in,
                                                  bool input_ends) {
    progress p;
    std::span<const std::uint8_t> lent;
    switch (phase_) {
    case phase::unstarted: p.status = status::invalid_settings; break;
    case phase::ended: break;
    case phase::failed: p.status = failure_; break;
    case phase::sequential:
        if (restore_alone(in, {}, input_ends, &lent, p)) break;
        [[fallthrough]];
    case phase::shared: restore_shared(in, {}, input_ends, &lent, p); break;
    }
    return {p.status, p.taken, lent};
}

int restoring_pipeline::max_bits() const {
    if (phase_ == phase::unstarted) return 0;
    return alone_ ? alone_->max_bits() : settings_.max_bits;
}

bool restoring_pipeline::block_mode() const {
    if (phase_ == phase::unstarted) return false;
    return alone_ ? alone_->block_mode() : settings_.block_mode;
}

} // namespace lzwcompress::detail
