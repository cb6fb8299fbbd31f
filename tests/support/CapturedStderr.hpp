#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace TestSupport {

// While this lives, what is written to the standard error stream goes to a
// file of its own, which text() reads at any time, so a test can wait for a
// line that another thread prints later. The stream is given back when this
// goes.
class CapturedStderr {
public:
    CapturedStderr()
    {
        std::cerr.flush();
        std::fflush(stderr);
        char path[] = "/tmp/qv_stderr_XXXXXX";
        file = mkstemp(path);
        unlink(path);
        saved = dup(STDERR_FILENO);
        dup2(file, STDERR_FILENO);
    }
    ~CapturedStderr()
    {
        std::cerr.flush();
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(file);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    std::string text() const
    {
        std::string read;
        char chunk[4096];
        off_t offset = 0;
        for (ssize_t n; (n = pread(file, chunk, sizeof chunk, offset)) > 0; offset += n) {
            read.append(chunk, static_cast<std::size_t>(n));
        }
        return read;
    }

private:
    int file = -1;
    int saved = -1;
};

} // namespace TestSupport
