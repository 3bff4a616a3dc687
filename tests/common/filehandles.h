// No free file handles for a while: for tests of what a program does when it cannot open a
// file. Needs nothing beyond the C library.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace orva::test {

// Every file handle of the process in use for as long as it lives: opening any file fails
// (EMFILE) while tests of existence still succeed. Independent of who runs the test.
class NoFreeFileHandles {
public:
    // The sanitizers' run-time checks open a pipe of their own to test memory, and report any
    // object as broken when they cannot: a test that takes every handle skips under them.
    static bool usable() {
#if defined(__SANITIZE_ADDRESS__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }

    NoFreeFileHandles() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1) highest = fd;
        // Fill the holes below, so no open finds a free number.
        for (int fd = 0; fd < highest; ++fd)
            if (fcntl(fd, F_GETFD) == -1) {
                int filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                if (filler >= 0) fillers_.push_back(filler);
            }
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(highest) + 1;
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoFreeFileHandles() {
        setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : fillers_)
            ::close(fd);
    }
    NoFreeFileHandles(const NoFreeFileHandles&) = delete;
    NoFreeFileHandles& operator=(const NoFreeFileHandles&) = delete;

private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

} // namespace orva::test
