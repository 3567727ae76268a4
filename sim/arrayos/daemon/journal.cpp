/*
 * Builds text lines of key=value fields, numbers them, and keeps them both in memory and in an
 * append-only file. Callers fill a Line and pass it to add, which files one shared body in lines_
 * for readers and in batch_ for the writer thread. write_out takes whole batches under mu_ and
 * writes them unlocked, then moves done_ on, which is what flush waits for. Bodies carry no
 * sequence number: it follows from first_ or batch_first_ plus position, so those counters must
 * move with their containers.
 */
#include "journal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "env.h"

namespace aosd {

Line::Line(int node, int pid, const std::string &name)
{
    s_ = "node=" + std::to_string(node) + " pid=" + std::to_string(pid) + " " + name;
}

Line &Line::num(const char *key, long long v)
{
    s_ += ' ';
    s_ += key;
    s_ += '=';
    s_ += std::to_string(v);
    return *this;
}

Line &Line::hex(const char *key, unsigned long long v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", v);
    s_ += ' ';
    s_ += key;
    s_ += '=';
    s_ += b;
    return *this;
}

Line &Line::text(const char *key, const std::string &v)
{
    s_ += ' ';
    s_ += key;
    s_ += "=\"";
    for (char c : v) {
        if (c == '"' || c == '\\')
            s_ += '\\';
        if (c == '\n' || c == '\r')
            c = ' ';
        // The text ends at its first NUL, but the closing quote is still added.
        if (c == '\0')
            break;
        s_ += c;
    }
    s_ += '"';
    return *this;
}

Line &Line::word(const std::string &w)
{
    s_ += ' ';
    s_ += w;
    return *this;
}

Journal::~Journal()
{
    {
        std::lock_guard<std::mutex> g(mu_);
        stop_ = true;
    }
    // The writer returns only once batch_ is empty, so the join lets it take remaining lines
    // before fd_ is closed.
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    if (fd_ >= 0)
        ::close(fd_);
}

void Journal::open(const std::string &path)
{
    arrayos::make_parent_dirs(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    std::lock_guard<std::mutex> g(mu_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    // Lines added while no file was open are never queued, so their numbers are skipped: with
    // first_ 1 and three lines in memory, the file starts at 4.
    if (batch_.empty())
        batch_first_ = done_ = first_ + lines_.size(); // the file goes on from the next line
    if (!writer_.joinable())
        writer_ = std::thread([this] { write_out(); });
}

void Journal::write_out()
{
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        // Lines gather for a while, so that a busy model wakes the writer seldom. With nothing to
        // write the wait runs its course (letting go of the lock), even while a flush waits.
        wake_.wait_for(g, std::chrono::milliseconds(10), [&] {
            return stop_ || (!batch_.empty() && (waiting_ > 0 || batch_.size() >= kBatch));
        });
        if (batch_.empty()) {
            if (stop_)
                return;
            continue;
        }
        std::vector<std::shared_ptr<const std::string>> lines;
        // The swap and the step of batch_first_ share one lock hold, so lines added during the
        // write are numbered after this batch.
        lines.swap(batch_);
        uint64_t seq = batch_first_;
        batch_first_ += lines.size();
        int fd = fd_;
        g.unlock();
        std::string out;
        for (const auto &l : lines) {
            out += std::to_string(seq++);
            out += ' ';
            out += *l;
            out += '\n';
        }
        // A write may take only part of the buffer, so it resumes at the first unwritten byte.
        for (size_t at = 0; fd >= 0 && at < out.size();) {
            ssize_t w = ::write(fd, out.data() + at, out.size() - at);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break; // the disk refuses: the lines stay in memory
            at += static_cast<size_t>(w);
        }
        g.lock();
        // A batch of three starting at 5 leaves seq at 8. This also runs after a refused write, so
        // flush callers don't wait forever.
        done_ = seq;
        written_.notify_all();
    }
}

void Journal::flush()
{
    std::unique_lock<std::mutex> g(mu_);
    // One past the newest queued line. A batch already taken still counts, since batch_first_ has
    // moved on but done_ hasn't.
    uint64_t want = batch_first_ + batch_.size();
    ++waiting_;
    wake_.notify_all();
    written_.wait(g, [&] { return done_ >= want || !writer_.joinable(); });
    --waiting_;
}

namespace {

// "hh:mm:ss" of a second, formatted once a second per thread.
const char *clock_of(time_t sec)
{
    thread_local time_t cached = -1;
    thread_local char text[16];
    if (sec != cached) {
        tm t;
        localtime_r(&sec, &t);
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        cached = sec;
    }
    return text;
}

} // namespace

uint64_t Journal::add(const Line &line)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s.%03d ", clock_of(tv.tv_sec), static_cast<int>(tv.tv_usec / 1000));
    // Made whole before the lock, which only files it.
    auto body = std::make_shared<const std::string>(stamp + line.str());
    std::lock_guard<std::mutex> g(mu_);
    uint64_t seq = first_ + lines_.size();
    if (fd_ >= 0) {
        batch_.push_back(body);
        if (batch_.size() >= kBatch)
            wake_.notify_one();
    }
    lines_.push_back(std::move(body));
    // Dropping the front and raising first_ together keeps the other lines' numbers. A dropped
    // line still queued lives on through batch_'s pointer.
    if (lines_.size() > kKeep) {
        lines_.pop_front();
        ++first_;
    }
    return seq;
}

std::vector<std::string> Journal::lines(uint64_t from, const std::string &grep, size_t last) const
{
    std::vector<std::string> out;
    std::lock_guard<std::mutex> g(mu_);
    // The comparison keeps the unsigned subtraction from wrapping when `from` is older than what
    // is kept.
    for (size_t i = from > first_ ? static_cast<size_t>(from - first_) : 0; i < lines_.size(); ++i) {
        std::string l = std::to_string(first_ + i) + " " + *lines_[i];
        if (grep.empty() || l.find(grep) != std::string::npos)
            out.push_back(std::move(l));
    }
    if (last > 0 && out.size() > last)
        out.erase(out.begin(), out.end() - static_cast<long>(last));
    return out;
}

uint64_t Journal::next() const
{
    std::lock_guard<std::mutex> g(mu_);
    return first_ + lines_.size();
}

} // namespace aosd
