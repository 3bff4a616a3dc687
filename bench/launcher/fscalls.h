// Counts of the C library's file-system calls made by this process, from our code and from
// Qt's alike: fscalls.cpp interposes the calls themselves.
#pragma once

namespace orva::bench {

struct FsCalls {
    long named = 0; // calls that look a name up: open, stat, lstat, fstatat, statx, access, opendir
    long reads = 0; // read, pread
    long other = 0; // the rest: fstat (and statx of an open file), close, readdir
};

FsCalls CountedFsCalls();

} // namespace orva::bench
