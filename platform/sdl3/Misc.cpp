// Opening URLs with the desktop's handler, started directly (never through a shell) so the URL is
// one argument whatever it contains.
#include "sdl3/Desktop.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_misc.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kOpener = "xdg-open";

} // namespace

bool SDL_OpenURL(const char* url)
{
    if (!url || !*url)
        return SDL_InvalidParamError("url");
    if (url[0] == '-')
        return SDL_SetError("Not a URL: %s", url); // would read as an option of the opener
    if (!sdl3::desktopAvailable("URL handler"))
        return false;

    // The handler may run as long as the program it opens: a middle child starts it and exits at
    // once, so nothing is left to reap. A close-on-exec pipe reports whether it could be started.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return SDL_SetError("pipe() failed: %s", strerror(errno));
    char* const argv[] = { const_cast<char*>(kOpener), const_cast<char*>(url), nullptr };
    const pid_t middle = fork();
    if (middle == 0) {
        close(report[0]);
        const pid_t opener = fork();
        if (opener == 0) {
            execvp(kOpener, argv);
            const int error = errno;
            (void)!write(report[1], &error, sizeof(error));
            _exit(127);
        }
        _exit(opener < 0 ? 1 : 0);
    }
    close(report[1]);
    if (middle < 0) {
        close(report[0]);
        return SDL_SetError("fork() failed: %s", strerror(errno));
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) { }
    int execError = 0;
    ssize_t got;
    while ((got = read(report[0], &execError, sizeof(execError))) < 0 && errno == EINTR) { }
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return SDL_SetError("Could not start %s", kOpener);
    if (got == sizeof(execError))
        return SDL_SetError("Could not start %s: %s", kOpener, strerror(execError));
    return true;
}
