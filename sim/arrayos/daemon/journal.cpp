#include "journal.h"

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

void Journal::open(const std::string &path)
{
    std::lock_guard<std::mutex> g(mu_);
    if (fd_ >= 0)
        ::close(fd_);
    arrayos::make_parent_dirs(path);
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

uint64_t Journal::add(const Line &line)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm t;
    localtime_r(&tv.tv_sec, &t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    std::lock_guard<std::mutex> g(mu_);
    uint64_t seq = lines_.size() + 1;
    std::string s = std::to_string(seq) + " " + stamp + " " + line.str();
    lines_.push_back(s);
    if (fd_ >= 0) {
        s += '\n';
        ssize_t w = ::write(fd_, s.data(), s.size());
        (void)w;
    }
    return seq;
}

std::vector<std::string> Journal::lines(uint64_t from, const std::string &grep, size_t last) const
{
    std::lock_guard<std::mutex> g(mu_);
    std::vector<std::string> out;
    for (size_t i = from > 0 ? from - 1 : 0; i < lines_.size(); ++i)
        if (grep.empty() || lines_[i].find(grep) != std::string::npos)
            out.push_back(lines_[i]);
    if (last > 0 && out.size() > last)
        out.erase(out.begin(), out.end() - static_cast<long>(last));
    return out;
}

uint64_t Journal::next() const
{
    std::lock_guard<std::mutex> g(mu_);
    return lines_.size() + 1;
}

} // namespace aosd
