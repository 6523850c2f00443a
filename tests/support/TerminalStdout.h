// Standard output on a pseudo-terminal for the life of the object, as a game started from a shell
// has it; `finish` puts the old standard output back and returns what was written.
// Header-only: the platform layer's own tests share this folder but not the engine.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace TvzTest {

class TerminalStdout
{
public:
    TerminalStdout()
    {
        std::fflush(stdout);
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        const int side = open(ptsname(m_master), O_RDWR | O_NOCTTY);
        if (side < 0) {
            ADD_FAILURE() << "pseudo-terminal not opened";
            return;
        }
        termios settings {};
        tcgetattr(side, &settings);
        cfmakeraw(&settings); // bytes as written: no "\r" added before "\n"
        tcsetattr(side, TCSANOW, &settings);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_saved = dup(STDOUT_FILENO);
        dup2(side, STDOUT_FILENO);
        close(side);
    }

    std::string finish()
    {
        std::string text;
        if (m_saved < 0)
            return text;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
        char buffer[4096];
        for (ssize_t n; (n = read(m_master, buffer, sizeof buffer)) > 0;)
            text.append(buffer, size_t(n));
        return text;
    }

    ~TerminalStdout()
    {
        finish();
        if (m_master >= 0)
            close(m_master);
    }

    TerminalStdout(const TerminalStdout&) = delete;
    TerminalStdout& operator=(const TerminalStdout&) = delete;

private:
    int m_master = -1;
    int m_saved = -1;
};

} // namespace TvzTest
