// The layer's functions keep C semantics: a caller written against the C API, or a C library that
// calls back into the layer, cannot take an exception, and one that reached SDL2's, libsndfile's or a
// thread's frames would end the process. Every call that may throw (the standard containers, strings,
// `new`, threads) runs inside `noThrow`, which turns an exception into the call's failure answer with
// SDL's error set: "Out of memory" for std::bad_alloc, the exception's own text for any other.
//
// With table-driven unwinding the guard costs nothing while nothing throws: the handler is out of line.
#pragma once

#include <type_traits>

namespace sdl3 {

// Sets SDL's error from the exception being handled; called only from inside a catch block.
void setErrorFromException() noexcept;

// Answers what `body(args...)` answers, or `failed` when it throws. The body is most often the
// exported function's own work under a file-local name, so the exported function is one line. The
// arguments (the caller's own: pointers, numbers, enums) are passed on by value, as the caller got
// them: an enum holding a value it does not name is the callee's to refuse, not a load to trap on.
template <typename Body, typename... Args>
std::invoke_result_t<Body&, Args&...> noThrow(
    std::type_identity_t<std::invoke_result_t<Body&, Args&...>> failed, Body&& body, Args... args) noexcept
{
    try {
        return body(args...);
    } catch (...) {
        setErrorFromException();
        return failed;
    }
}

// For a body that answers nothing: the error is the only trace of a failure.
template <typename Body, typename... Args> void noThrowVoid(Body&& body, Args... args) noexcept
{
    try {
        body(args...);
    } catch (...) {
        setErrorFromException();
    }
}

} // namespace sdl3
