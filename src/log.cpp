#include "log.hpp"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/clock.hpp"
#include "platform/system/env.hpp"

namespace tessarindle::log {
namespace {

namespace clock = platform::clock;
namespace env = platform::env;

// ---------------------------------------------------------------------------
// Line layout

constexpr std::array<std::string_view, 5> kLevelText = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};

// Bytes that a quoted value cannot copy as they are: the C0 controls, DEL, the
// quote, the backslash, and 0xC2, the lead byte of the C1 controls U+0080..U+009F.
constexpr std::array<bool, 256> kQuotedSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = t[0x7f] = t[0xc2] = true;
  return t;
}();

inline char* put2(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// "YYYY-MM-DDTHH:MM:SS." for one second since 1970, cached per thread: lines
// of the same second only add their microseconds.
struct SecondText {
  std::int64_t second = INT64_MIN;
  std::uint8_t size = 0;
  char text[40];
};

void render_second(SecondText& out, std::int64_t second) {
  const std::int64_t days = floor_div(second, 86'400);
  const auto of_day = static_cast<unsigned>(second - days * 86'400);
  // Days to civil date (H. Hinnant's algorithm, proleptic Gregorian calendar).
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);

  char* p = out.text;
  if (year >= 0 && year <= 9999) {
    const auto y = static_cast<unsigned>(year);
    p = put2(p, y / 100);
    p = put2(p, y % 100);
  } else {
    p = std::to_chars(p, out.text + 20, year).ptr;
  }
  *p++ = '-';
  p = put2(p, month);
  *p++ = '-';
  p = put2(p, day);
  *p++ = 'T';
  p = put2(p, of_day / 3600);
  *p++ = ':';
  p = put2(p, of_day / 60 % 60);
  *p++ = ':';
  p = put2(p, of_day % 60);
  *p++ = '.';
  out.second = second;
  out.size = static_cast<std::uint8_t>(p - out.text);
}

// Time, one space, the level in five characters.
void append_head(std::string& out, std::int64_t unix_micros, Level level) {
  thread_local SecondText cache;
  const std::int64_t second = floor_div(unix_micros, 1'000'000);
  auto micros = static_cast<unsigned>(unix_micros - second * 1'000'000);
  if (second != cache.second) render_second(cache, second);

  char head[64];
  std::memcpy(head, cache.text, cache.size);
  char* p = head + cache.size;
  for (int i = 5; i >= 0; --i) {
    p[i] = static_cast<char>('0' + micros % 10);
    micros /= 10;
  }
  p += 6;
  *p++ = 'Z';
  *p++ = ' ';
  const std::string_view word = kLevelText[static_cast<std::size_t>(level)];
  std::memcpy(p, word.data(), 5);
  p += 5;
  out.append(head, static_cast<std::size_t>(p - head));
}

void append_hex_escape(std::string& out, unsigned code) {
  char buf[16] = {'\\', 'u', '{'};
  char* p = std::to_chars(buf + 3, buf + sizeof buf, code, 16).ptr;
  *p++ = '}';
  out.append(buf, static_cast<std::size_t>(p - buf));
}

// The text in double quotes, escaped as Rust's escape_debug does for the
// characters the layout names: \" \\ \t \r \n, any other control as \u{hex}.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* run = p;
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (!kQuotedSpecial[c]) {
      ++p;
      continue;
    }
    if (c == 0xc2) {
      const bool c1 = p + 1 < end && static_cast<unsigned char>(p[1]) >= 0x80 &&
                      static_cast<unsigned char>(p[1]) <= 0x9f;
      if (!c1) {
        ++p;
        continue;
      }
      out.append(run, static_cast<std::size_t>(p - run));
      append_hex_escape(out, static_cast<unsigned char>(p[1]));
      p += 2;
      run = p;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    switch (c) {
      case '\t': out.append("\\t", 2); break;
      case '\r': out.append("\\r", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      default: append_hex_escape(out, c); break;
    }
    ++p;
    run = p;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

template <class Int>
void append_number(std::string& out, Int n) {
  char buf[24];
  char* p = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, static_cast<std::size_t>(p - buf));
}

void append_field(std::string& out, const Field& field) {
  const bool second_message = field.name == "message";
  if (!second_message) {
    out.append(field.name);
    out.push_back('=');
  }
  if (const auto* text = std::get_if<std::string_view>(&field.value)) {
    if (second_message || field.name == "error" || field.name == "body") {
      out.append(*text);
    } else {
      append_quoted(out, *text);
    }
  } else if (const auto* n = std::get_if<std::int64_t>(&field.value)) {
    append_number(out, *n);
  } else {
    append_number(out, std::get<std::uint64_t>(field.value));
  }
}

void append_line(std::string& out, std::int64_t unix_micros, Level level, std::string_view code,
                 std::initializer_list<Field> fields) {
  append_head(out, unix_micros, level);
  if (!code.empty()) {
    out.push_back(' ');
    out.append(code);
  }
  for (const Field& field : fields) {
    out.push_back(' ');
    append_field(out, field);
  }
  out.push_back('\n');
}

// ---------------------------------------------------------------------------
// The file

class FileSink final : public LineSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  ~FileSink() override { ::close(fd_); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  void write(std::string_view line) override { write_all(line); }
  void write_lines(std::string_view lines, std::span<const std::uint32_t>) override { write_all(lines); }

 private:
  void write_all(std::string_view lines) {
    const char* p = lines.data();
    std::size_t left = lines.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // lost without notice
      }
      if (n == 0) return;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  int fd_;
};

std::atomic<Logger*> g_logger{nullptr};

// ---------------------------------------------------------------------------
// Waiting without a mutex: a futex word per reason to wait.

void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& word, int count) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

// ---------------------------------------------------------------------------
// One logging thread's part of the queue: a single-producer, single-consumer
// list of blocks. The thread appends records (sequence number, length, line)
// and publishes each with one release store; the writer thread reads them.
// A record never spans two blocks; a line longer than a block gets a block of
// its own. The writer hands one emptied block back for reuse.

constexpr std::size_t kBlockBytes = 8 * 1024;
constexpr std::size_t kRecordHead = sizeof(std::uint64_t) + sizeof(std::uint32_t);
constexpr std::uint64_t kNoRecord = UINT64_MAX;

struct Block {
  explicit Block(std::size_t cap) : capacity(cap) {}
  std::atomic<Block*> next{nullptr};
  std::atomic<std::size_t> committed{0};  // bytes of whole records
  const std::size_t capacity;
  char* data() { return reinterpret_cast<char*>(this + 1); }

  static Block* make(std::size_t cap) { return new (::operator new(sizeof(Block) + cap)) Block(cap); }
  static void destroy(Block* b) {
    b->~Block();
    ::operator delete(b);
  }
};
static_assert(sizeof(Block) % alignof(std::uint64_t) == 0);

struct ThreadQueue {
  ThreadQueue() : tail(Block::make(kBlockBytes)), head(tail) {}
  ~ThreadQueue() {
    for (Block* b = head; b != nullptr;) {
      Block* n = b->next.load(std::memory_order_relaxed);
      Block::destroy(b);
      b = n;
    }
    if (Block* s = spare.load(std::memory_order_relaxed)) Block::destroy(s);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  // Producer: room for a record of `bytes` (may allocate, hence may throw;
  // it runs before a sequence number is claimed).
  void reserve(std::size_t bytes) {
    if (tail->capacity - tail_pos >= bytes) return;
    Block* b = nullptr;
    if (bytes <= kBlockBytes) {
      b = spare.exchange(nullptr, std::memory_order_acquire);
      if (b == nullptr) b = Block::make(kBlockBytes);
    } else {
      b = Block::make(bytes);
    }
    // The old block is finished: its last commit precedes this link.
    tail->next.store(b, std::memory_order_release);
    tail = b;
    tail_pos = 0;
  }

  // Producer: the record in the room reserve() made; cannot fail.
  void append(std::uint64_t seq, std::string_view line) {
    char* p = tail->data() + tail_pos;
    const auto len = static_cast<std::uint32_t>(line.size());
    std::memcpy(p, &seq, sizeof seq);
    std::memcpy(p + sizeof seq, &len, sizeof len);
    std::memcpy(p + kRecordHead, line.data(), line.size());
    tail_pos += kRecordHead + line.size();
    tail->committed.store(tail_pos, std::memory_order_release);
  }

  // Consumer: the sequence number of the oldest unread record, or kNoRecord.
  std::uint64_t peek() {
    for (;;) {
      if (head_pos < head->committed.load(std::memory_order_acquire)) {
        std::uint64_t seq;
        std::memcpy(&seq, head->data() + head_pos, sizeof seq);
        return seq;
      }
      Block* n = head->next.load(std::memory_order_acquire);
      if (n == nullptr) return kNoRecord;
      // Linked: every commit to this block is visible now.
      if (head_pos < head->committed.load(std::memory_order_acquire)) continue;
      recycle(head);
      head = n;
      head_pos = 0;
    }
  }

  // Consumer: appends the record peek() found to `out` and steps past it.
  void take(std::string& out, std::vector<std::uint32_t>& lengths) {
    std::uint32_t len;
    std::memcpy(&len, head->data() + head_pos + sizeof(std::uint64_t), sizeof len);
    out.append(head->data() + head_pos + kRecordHead, len);
    lengths.push_back(len);
    head_pos += kRecordHead + len;
  }

  void recycle(Block* b) {
    if (b->capacity != kBlockBytes) {
      Block::destroy(b);
      return;
    }
    b->next.store(nullptr, std::memory_order_relaxed);
    b->committed.store(0, std::memory_order_relaxed);
    if (Block* old = spare.exchange(b, std::memory_order_acq_rel)) Block::destroy(old);
  }

  // Producer side.
  alignas(64) Block* tail;
  std::size_t tail_pos = 0;
  // Consumer side.
  alignas(64) Block* head;
  std::size_t head_pos = 0;
  // Shared.
  alignas(64) std::atomic<Block*> spare{nullptr};
  std::atomic<bool> abandoned{false};  // the thread will not append again
};

std::atomic<std::uint64_t> g_next_logger_id{1};

}  // namespace

// ---------------------------------------------------------------------------
// The queue and the writer thread
//
// A logging thread formats its line, makes room in its own ThreadQueue, then
// claims the next sequence number with one compare-and-swap that also checks
// the bound: claimed - taken < 128,000, where `taken` counts the lines the
// writer has taken out. When the bound is reached nothing is claimed and the
// line is dropped. Apart from a short lock the first time a thread logs (to
// register its queue), no logging thread ever waits for another one or for
// the writer, and none makes a system call unless it finds the writer asleep.
//
// The writer takes the lines in sequence order, merging the threads' queues,
// into a buffer that it hands to the sink 64 KiB at a time. It comes back for
// more at most every kPoll, so that a burst reaches it in large batches, and
// after a few empty looks it sleeps on a futex word; a logging thread that
// finds it asleep wakes it.

struct Logger::Impl {
  static constexpr std::size_t kOutBytes = 64 * 1024;
  static constexpr std::chrono::microseconds kPoll{200};
  static constexpr int kIdlePolls = 5;

  explicit Impl(std::unique_ptr<LineSink> s) : sink(std::move(s)) {}

  std::shared_ptr<ThreadQueue> register_thread() {
    auto q = std::make_shared<ThreadQueue>();
    std::lock_guard lock(arrivals_mutex);
    arrivals.push_back(q);
    arrivals_version.fetch_add(1, std::memory_order_release);
    return q;
  }

  // Logging thread: the formatted line into its queue.
  void push(ThreadQueue& q, std::string_view line) {
    if (line.size() > UINT32_MAX - kRecordHead) return;  // a record holds its length in 32 bits
    q.reserve(kRecordHead + line.size());
    std::uint64_t seq = claimed.load(std::memory_order_relaxed);
    do {
      // taken <= claimed always; a seq below taken is stale and its CAS fails.
      const std::uint64_t out_of_queue = taken.load(std::memory_order_acquire);
      if (seq >= out_of_queue && seq - out_of_queue >= Logger::kQueueCapacity) return;  // full: dropped
    } while (!claimed.compare_exchange_weak(seq, seq + 1, std::memory_order_seq_cst, std::memory_order_relaxed));
    q.append(seq, line);
    if (writer_asleep.load(std::memory_order_seq_cst) && writer_asleep.exchange(false, std::memory_order_seq_cst)) {
      wake_writer();
    }
  }

  void wake_writer() {
    writer_word.fetch_add(1, std::memory_order_seq_cst);
    futex_wake(writer_word, 1);
  }

  // --- writer thread ---

  struct Source {
    std::shared_ptr<ThreadQueue> queue;
    std::uint64_t head = kNoRecord;  // sequence number of its oldest unread record
  };

  void take_arrivals() {
    if (arrivals_version.load(std::memory_order_acquire) == seen_version) return;
    std::lock_guard lock(arrivals_mutex);
    seen_version = arrivals_version.load(std::memory_order_relaxed);
    for (auto& q : arrivals) sources.push_back(Source{std::move(q), kNoRecord});
    arrivals.clear();
  }

  // Appends the line numbered `seq` to out when it is published.
  bool take_line(std::uint64_t seq) {
    if (last < sources.size() && sources[last].head == seq) return take_from(last);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      Source& s = sources[i];
      if (s.head == kNoRecord) s.head = s.queue->peek();
      if (s.head == seq) return take_from(i);
    }
    return false;
  }

  bool take_from(std::size_t i) {
    Source& s = sources[i];
    s.queue->take(out, lengths);
    s.head = s.queue->peek();
    last = i;
    return true;
  }

  // The queues of threads that are gone, once read to the end.
  void drop_finished_sources() {
    std::erase_if(sources, [](Source& s) {
      if (!s.queue->abandoned.load(std::memory_order_acquire)) return false;
      if (s.head == kNoRecord) s.head = s.queue->peek();
      return s.head == kNoRecord;
    });
    last = 0;
  }

  // A claimed line whose thread has not yet stored it (it is between the
  // claim and the store): look again, spinning first, then yielding.
  void wait_for_line(int attempt) {
    take_arrivals();
    if (attempt < 64) {
      cpu_relax();
    } else if (attempt < 256) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  void hand_to_sink() {
    taken.store(next, std::memory_order_release);
    if (!out.empty()) {
      try {
        if (lengths.size() == 1) {
          sink->write(out);
        } else {
          sink->write_lines(out, lengths);
        }
      } catch (...) {
        // a line that cannot be written is lost without notice
      }
      out.clear();
      lengths.clear();
      if (out.capacity() > 16 * kOutBytes) {  // after a very long line
        std::string().swap(out);
        out.reserve(kOutBytes);
      }
      if (lengths.capacity() > kOutBytes) {
        std::vector<std::uint32_t>().swap(lengths);
        lengths.reserve(kOutBytes / 64);
      }
    }
    written.store(next, std::memory_order_seq_cst);
    if (flush_waiters.load(std::memory_order_seq_cst) > 0) {
      flush_word.fetch_add(1, std::memory_order_seq_cst);
      futex_wake(flush_word, INT32_MAX);
    }
  }

  // False when the writer should sleep until woken.
  bool idle_look(int& idle) {
    drop_finished_sources();
    if (idle < kIdlePolls) {
      ++idle;
      std::this_thread::sleep_for(kPoll);
      return true;
    }
    idle = 0;
    return false;
  }

  void sleep_until_woken() {
    const std::uint32_t seen = writer_word.load(std::memory_order_seq_cst);
    writer_asleep.store(true, std::memory_order_seq_cst);
    if (claimed.load(std::memory_order_seq_cst) == next && !stopping.load(std::memory_order_seq_cst)) {
      futex_wait(writer_word, seen);
    }
    writer_asleep.store(false, std::memory_order_seq_cst);
  }

  void run() {
    out.reserve(kOutBytes);
    lengths.reserve(kOutBytes / 64);
    int idle = 0;
    for (;;) {
      take_arrivals();
      const std::uint64_t target = claimed.load(std::memory_order_acquire);
      if (next == target) {
        if (stopping.load(std::memory_order_acquire)) {
          if (claimed.load(std::memory_order_acquire) == next) break;
          continue;
        }
        if (!idle_look(idle)) sleep_until_woken();
        continue;
      }
      idle = 0;
      int attempt = 0;
      while (next < target) {
        if (!take_line(next)) {
          wait_for_line(attempt++);
          continue;
        }
        attempt = 0;
        ++next;
        if (out.size() >= kOutBytes) hand_to_sink();
      }
      hand_to_sink();
      drop_finished_sources();
      if (!stopping.load(std::memory_order_acquire)) std::this_thread::sleep_for(kPoll);
    }
  }

  const std::uint64_t id = g_next_logger_id.fetch_add(1, std::memory_order_relaxed);
  std::unique_ptr<LineSink> sink;
  std::thread thread;

  // Shared, each on a cache line of its own.
  alignas(64) std::atomic<std::uint64_t> claimed{0};  // sequence numbers handed out
  alignas(64) std::atomic<std::uint64_t> taken{0};    // lines the writer took out of the queue
  alignas(64) std::atomic<bool> writer_asleep{false};
  std::atomic<std::uint32_t> writer_word{0};
  std::atomic<bool> stopping{false};
  alignas(64) std::atomic<std::uint64_t> written{0};  // lines handed to the sink
  std::atomic<std::uint32_t> flush_word{0};
  std::atomic<std::uint32_t> flush_waiters{0};

  // Threads that logged for the first time, for the writer to pick up.
  std::mutex arrivals_mutex;
  std::vector<std::shared_ptr<ThreadQueue>> arrivals;
  std::atomic<std::uint64_t> arrivals_version{0};

  // Writer thread only.
  alignas(64) std::vector<Source> sources;
  std::uint64_t seen_version = 0;
  std::uint64_t next = 0;  // sequence number of the next line to take
  std::size_t last = 0;    // the source the previous line came from
  std::string out;         // lines taken, for the sink
  std::vector<std::uint32_t> lengths;  // their sizes
};

namespace {

// The calling thread's queue and line buffer. One logger at a time: logging
// through another logger gives up the queue and registers a new one.
struct LocalState {
  std::uint64_t logger_id = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::string line;
  LocalState() { line.reserve(512); }
  ~LocalState() {
    if (queue) queue->abandoned.store(true, std::memory_order_release);
    gone = true;
  }
  static thread_local bool gone;  // set once the thread's LocalState is destroyed
};
thread_local bool LocalState::gone = false;
thread_local LocalState t_local;

}  // namespace

void LineSink::write_lines(std::string_view lines, std::span<const std::uint32_t> lengths) {
  std::size_t at = 0;
  for (const std::uint32_t len : lengths) {
    write(lines.substr(at, len));
    at += len;
  }
}

Logger::Logger(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Logger>, std::string> Logger::start(std::unique_ptr<LineSink> sink) {
  if (!sink) return std::unexpected(std::string("the log writer has no sink"));
  auto impl = std::make_unique<Impl>(std::move(sink));
  try {
    impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string("cannot start the log writer thread: ") + e.what());
  }
  pthread_setname_np(impl->thread.native_handle(), "tessarindle-log");
  return std::unique_ptr<Logger>(new Logger(std::move(impl)));
}

Logger::~Logger() {
  impl_->stopping.store(true, std::memory_order_seq_cst);
  impl_->wake_writer();
  impl_->thread.join();
}

void Logger::event(Level level, std::string_view code, std::initializer_list<Field> fields) {
  if (level < Level::Info) return;  // the process-wide filter: INFO, WARN, ERROR
  try {
    if (LocalState::gone) {
      // Logging from a thread-local destructor after ours ran: a one-off queue.
      std::string line;
      append_line(line, clock::unix_micros(), level, code, fields);
      auto q = impl_->register_thread();
      impl_->push(*q, line);
      q->abandoned.store(true, std::memory_order_release);
      return;
    }
    LocalState& local = t_local;
    local.line.clear();
    append_line(local.line, clock::unix_micros(), level, code, fields);
    if (local.logger_id != impl_->id) {
      if (local.queue) local.queue->abandoned.store(true, std::memory_order_release);
      local.queue = impl_->register_thread();
      local.logger_id = impl_->id;
    }
    impl_->push(*local.queue, local.line);
    if (local.line.capacity() > 64 * 1024) {
      std::string().swap(local.line);
      local.line.reserve(512);
    }
  } catch (...) {
    // Out of memory: the line is lost; logging never fails towards the caller.
  }
}

void Logger::flush() {
  Impl& q = *impl_;
  const std::uint64_t target = q.claimed.load(std::memory_order_seq_cst);
  while (q.written.load(std::memory_order_seq_cst) < target) {
    q.flush_waiters.fetch_add(1, std::memory_order_seq_cst);
    const std::uint32_t seen = q.flush_word.load(std::memory_order_seq_cst);
    if (q.written.load(std::memory_order_seq_cst) < target) futex_wait(q.flush_word, seen);
    q.flush_waiters.fetch_sub(1, std::memory_order_seq_cst);
  }
}

std::string format_line(std::int64_t unix_micros, Level level, std::string_view code,
                        std::initializer_list<Field> fields) {
  std::string line;
  line.reserve(256);
  append_line(line, unix_micros, level, code, fields);
  return line;
}

std::filesystem::path log_folder() {
  if (auto home = env::get("HOME")) {
    return std::filesystem::path(*home) / "Library" / "Logs" / "Tessarindle";
  }
  return std::filesystem::path(env::temp_dir()) / "Tessarindle";
}

std::expected<std::unique_ptr<LineSink>, std::string> open_log_file(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const std::filesystem::path file = folder / "tessarindle.log";
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int cause = errno;
    return std::unexpected("cannot open " + file.string() + ": " + std::generic_category().message(cause));
  }
  return std::make_unique<FileSink>(fd);
}

void install(Logger* logger) { g_logger.store(logger, std::memory_order_release); }

void info(std::string_view code, std::initializer_list<Field> fields) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(Level::Info, code, fields);
}

void warn(std::string_view code, std::initializer_list<Field> fields) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(Level::Warn, code, fields);
}

void error(std::string_view code, std::initializer_list<Field> fields) {
  if (Logger* logger = g_logger.load(std::memory_order_acquire)) logger->event(Level::Error, code, fields);
}

void debug(std::string_view, std::initializer_list<Field>) {
  // DEBUG is below the fixed filter: nothing is formatted or queued.
}

}  // namespace tessarindle::log
