// The SDL3_net API over POSIX sockets. Sockets are non-blocking; host names resolve on a detached
// thread that holds its own reference to the address; writes the kernel does not take at once wait
// in a per-socket buffer and leave whenever the socket is used again.
#include <SDL3_net/SDL_net.h>
#include "sdl3/NoThrow.h"

#include <arpa/inet.h>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each socket-like struct below starts with a Kind field. Code that holds only a void* (the wait
// list, markQuiet) reads that first int to tell a stream socket, a server and a wake-up apart, and
// rejects any other value as not a socket.
enum class Kind : int { Stream = 0x5354524d, Server = 0x53525652, Wakeup = 0x57414b45 };

// How many pending connections the kernel queues on each listening socket before NET_AcceptClient
// takes them.
constexpr int kListenBacklog = 16;

// Rises with each NET_Init and falls with each NET_Quit; NET_Quit never takes it below zero.
std::atomic<int> g_initCount { 0 };

// Uses the monotonic clock, so wall-clock changes do not disturb timeouts; the value only serves
// as a start point to subtract from.
Uint64 nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Uint64(ts.tv_sec) * 1000u + Uint64(ts.tv_nsec) / 1000000u;
}

// Milliseconds left of a timeout started at `start`; -1 stays "forever".
int remainingMs(Sint32 timeout, Uint64 start)
{
    if (timeout < 0)
        return -1;
    // Example: a 100 ms timeout started 30 ms ago leaves 70. Once 100 ms or more have passed the
    // result is 0, never negative, so poll returns at once.
    const Uint64 spent = nowMs() - start;
    return spent >= Uint64(timeout) ? 0 : int(Uint64(timeout) - spent);
}

// Adds O_NONBLOCK to the flags already set instead of replacing them. Returns false if either
// fcntl fails and leaves errno for the caller's message.
bool setNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

struct NET_Address {
    // Starts at 1 for the creator. Each NET_RefAddress adds one, and the address is deleted when
    // NET_UnrefAddress brings the count to zero.
    std::atomic<int> refs { 1 };
    // Atomic so getters can read it without the mutex. It moves once from NET_WAITING to
    // NET_SUCCESS or NET_FAILURE, written by the resolver under `mutex` before `resolved` is
    // notified.
    std::atomic<int> status { NET_WAITING };
    std::mutex mutex;
    std::condition_variable resolved;
    // The name as given, used for the resolver's query and for error messages.
    std::string host;
    std::string text; // numeric form, set once status is NET_SUCCESS
    // The first resolved socket address. Its port is not used here: each user sets the port in its
    // own copy.
    sockaddr_storage storage {};
    socklen_t length = 0;
};

struct NET_StreamSocket {
    Kind kind = Kind::Stream;
    // A non-blocking TCP descriptor that this socket owns; it is closed by
    // NET_DestroyStreamSocket, or by makeStream when allocation fails.
    int fd = -1;
    NET_Address* address = nullptr; // the peer
    std::mutex mutex;
    // NET_WAITING while a non-blocking connect is in progress, then NET_SUCCESS. NET_FAILURE is
    // final, and every later call reports `failure`. Guarded by `mutex`.
    NET_Status status = NET_WAITING;
    std::vector<Uint8> pending; // written but not yet taken by the kernel
    Uint64 writeCap = 0; // most bytes `pending` may hold; 0 for no bound
    std::string failure; // why the connection failed
    // The last wait found nothing to read: the next read takes its word for it, once, instead of
    // asking the kernel (what came since shows in the next wait).
    std::atomic<bool> quiet { false };
};

struct NET_Server {
    Kind kind = Kind::Server;
    // One listening descriptor per bound address. With no address given, these are an IPv6 and an
    // IPv4 wildcard socket on the same port.
    std::vector<int> fds;
    // The port asked for, or the one the kernel chose when 0 was asked.
    Uint16 port = 0;
    std::atomic<bool> quiet { false }; // as a stream socket's, for the next accept
};

struct TvzPlatform::NetWakeup {
    Kind kind = Kind::Wakeup;
    int fd = -1; // an eventfd: readable while signalled
    std::atomic<bool> quiet { false }; // as a stream socket's, for the next clear
};

namespace {

// Builds an address that is already resolved, with a reference count of 1, from a raw socket
// address; host and text both hold the numeric form. Returns null if getnameinfo fails or
// allocation throws.
NET_Address* addressFromSockaddr(const sockaddr* sa, socklen_t length)
{
    char text[INET6_ADDRSTRLEN + 8] = {};
    if (getnameinfo(sa, length, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) != 0)
        return nullptr;
    return sdl3::noThrow(nullptr, [&] {
        // make_unique frees the address if a string assignment throws. release hands it to the
        // caller only after every field is set.
        auto address = std::make_unique<NET_Address>();
        memcpy(&address->storage, sa, length);
        address->length = length;
        address->text = text;
        address->host = text;
        address->status = NET_SUCCESS;
        return address.release();
    });
}

// Whether `host` lies under the top-level domain "invalid" (RFC 6761), which is never resolvable: such
// names fail at once, without a query to the system's resolver and so to the network's name servers.
bool isInvalidDomain(const std::string& host)
{
    constexpr char kDomain[] = "invalid";
    constexpr size_t kLength = sizeof(kDomain) - 1;
    size_t end = host.size();
    if (end > 0 && host[end - 1] == '.')
        --end; // the fully qualified form
    if (end < kLength || strncasecmp(host.c_str() + end - kLength, kDomain, kLength) != 0)
        return false;
    // Example: "foo.invalid." trims to 11 characters, the suffix matches and a dot comes before
    // it, so the result is true. "notinvalid" matches the suffix but a 't' comes before it, so
    // false. "invalid" alone is exactly the length, so true.
    return end == kLength || host[end - kLength - 1] == '.';
}

// Runs on the detached resolver thread and owns one of the address's references, which it drops at
// the end. The address therefore outlives the thread even if the caller unrefs first, and is
// deleted here if the caller already did. Only the first getaddrinfo result is kept.
void resolve(NET_Address* address)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(address->host.c_str(), nullptr, &hints, &list);
    if (rc == EAI_NONAME || rc == EAI_ADDRFAMILY) { // AI_ADDRCONFIG hides loopback-only hosts
        hints.ai_flags = 0;
        rc = getaddrinfo(address->host.c_str(), nullptr, &hints, &list);
    }
    char text[INET6_ADDRSTRLEN + 8] = {};
    // Success needs both a result and its numeric text; anything less makes the status
    // NET_FAILURE.
    const bool ok = rc == 0 && list
        && getnameinfo(list->ai_addr, list->ai_addrlen, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0;
    {
        std::lock_guard<std::mutex> guard(address->mutex);
        // on the resolver's own thread, where an exception would end the process
        const bool kept = ok && sdl3::noThrow(false, [&] {
            address->text = text;
            return true;
        });
        if (kept) {
            memcpy(&address->storage, list->ai_addr, list->ai_addrlen);
            address->length = list->ai_addrlen;
        }
        address->status = kept ? NET_SUCCESS : NET_FAILURE;
    }
    // Notifies after the lock is released. NET_WaitUntilResolved's predicate rechecks status, so a
    // notify that comes before the waiter starts waiting is not lost.
    address->resolved.notify_all();
    if (list)
        freeaddrinfo(list);
    // Must be the last step: this may delete the address, so nothing may touch it afterwards.
    NET_UnrefAddress(address);
}

// Hands buffered bytes to the kernel. The caller holds the socket's mutex.
void pumpWrites(NET_StreamSocket* sock)
{
    // Stops once the socket is not connected (still connecting or failed) or the buffer is empty.
    // It sends from the front, so bytes leave in the order they were written.
    while (sock->status == NET_SUCCESS && !sock->pending.empty()) {
        const ssize_t sent = send(sock->fd, sock->pending.data(), sock->pending.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // A partial send removes only what the kernel took, and the loop offers the rest
            // again.
            sock->pending.erase(sock->pending.begin(), sock->pending.begin() + sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Any other error is final: the socket fails and keeps the message for failedStatus.
        sock->failure = strerror(errno);
        sock->status = NET_FAILURE;
    }
}

// Moves a connecting socket on when the kernel finished the connection. The caller holds the mutex.
void updateConnection(NET_StreamSocket* sock, int waitMs)
{
    if (sock->status != NET_WAITING)
        return;
    // On a connecting non-blocking socket, POLLOUT means the connect has ended, either way;
    // SO_ERROR tells which. A waitMs of 0 checks without blocking, and -1 waits with no limit.
    pollfd p { sock->fd, POLLOUT, 0 };
    const int rc = poll(&p, 1, waitMs);
    // A timeout or a poll error leaves the socket NET_WAITING, to be checked again later.
    if (rc <= 0)
        return;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        sock->failure = strerror(error);
        sock->status = NET_FAILURE;
        return;
    }
    sock->status = NET_SUCCESS;
    // Bytes written while the connect was pending go out now.
    pumpWrites(sock);
}

// Sets SDL's error from the stored failure text and always returns NET_FAILURE, so callers can
// return the result or compare against it.
NET_Status failedStatus(NET_StreamSocket* sock)
{
    SDL_SetError("Connection failed: %s", sock->failure.c_str());
    return NET_FAILURE;
}

NET_StreamSocket* makeStream(int fd, NET_Address* peer, NET_Status status)
{
    int on = 1;
    // TCP_NODELAY sends small writes without waiting to batch them; if setting it fails, that
    // failure is ignored.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto* sock = sdl3::noThrow(nullptr, [] { return new NET_StreamSocket; });
    if (!sock) { // the socket and the peer's reference were the caller's to hand over
        close(fd);
        NET_UnrefAddress(peer);
        return nullptr;
    }
    sock->fd = fd;
    sock->address = peer;
    sock->status = status;
    return sock;
}

} // namespace

// There is nothing to set up: it only counts calls and always succeeds.
bool NET_Init(void)
{
    ++g_initCount;
    return true;
}

void NET_Quit(void)
{
    int count = g_initCount.load();
    // The compare-exchange decrements only while the count is positive, so extra NET_Quit calls
    // leave it at 0. A failed exchange reloads `count` and tries again.
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) { }
}

static NET_Address* resolveHostname(const char* host)
{
    // Rejects null and empty names before anything is allocated.
    if (!host || !*host) {
        SDL_InvalidParamError("host");
        return nullptr;
    }
    auto* address = new NET_Address;
    address->host = host;
    if (isInvalidDomain(address->host)) {
        // Fails at once, with the caller's reference as the only one, and no thread is started.
        address->status = NET_FAILURE;
        return address;
    }
    // Set before the thread starts, because the thread may finish and unref before this function
    // returns.
    address->refs = 2; // the caller's and the resolver's
    try {
        std::thread(resolve, address).detach();
    } catch (...) {
        // The thread never started, so deleting directly releases both references at once.
        delete address;
        SDL_SetError("Could not start the resolver thread");
        return nullptr;
    }
    return address;
}

NET_Address* NET_ResolveHostname(const char* host)
{
    // noThrow turns an allocation exception, from new NET_Address or the string copy, into a null
    // result.
    return sdl3::noThrow(nullptr, resolveHostname, host);
}

NET_Status NET_WaitUntilResolved(NET_Address* address, Sint32 timeout)
{
    if (!address) {
        SDL_InvalidParamError("address");
        return NET_FAILURE;
    }
    std::unique_lock<std::mutex> lock(address->mutex);
    // The predicate protects against spurious wake-ups and against a notify that happened before
    // the wait began.
    auto done = [address] { return address->status.load() != NET_WAITING; };
    if (timeout < 0)
        address->resolved.wait(lock, done);
    else
        address->resolved.wait_for(lock, std::chrono::milliseconds(timeout), done);
    // Rereads status instead of using the wait's result. A timeout therefore yields NET_WAITING,
    // and a failure also sets SDL's error.
    return NET_GetAddressStatus(address);
}

NET_Status NET_GetAddressStatus(NET_Address* address)
{
    if (!address) {
        SDL_InvalidParamError("address");
        return NET_FAILURE;
    }
    // Only NET_FAILURE sets an error message, and it names the host as given.
    const NET_Status status = NET_Status(address->status.load());
    if (status == NET_FAILURE)
        SDL_SetError("Could not resolve host '%s'", address->host.c_str());
    return status;
}

const char* NET_GetAddressString(NET_Address* address)
{
    if (!address) {
        SDL_InvalidParamError("address");
        return nullptr;
    }
    const int status = address->status.load();
    if (status == NET_WAITING) {
        SDL_SetError("Address not yet resolved");
        return nullptr;
    }
    if (status == NET_FAILURE) {
        SDL_SetError("Address failed to resolve");
        return nullptr;
    }
    // Read only once status is NET_SUCCESS, after which no shown code writes `text`. The pointer
    // lives in the address and lasts while it is referenced.
    return address->text.c_str();
}

// Accepts null, and returns its argument so a reference can be taken inline, as NET_CreateClient
// does.
NET_Address* NET_RefAddress(NET_Address* address)
{
    if (address)
        ++address->refs;
    return address;
}

void NET_UnrefAddress(NET_Address* address)
{
    // The decrement and the test are one atomic step, so only the last owner deletes.
    if (address && --address->refs == 0)
        delete address;
}

static NET_Address** getLocalAddresses(int* num_addresses)
{
    // The count stays 0 on every failure path.
    if (num_addresses)
        *num_addresses = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        SDL_SetError("Could not list local addresses: %s", strerror(errno));
        return nullptr;
    }
    std::vector<NET_Address*> found;
    // Skips entries with no address and every family other than IPv4 and IPv6.
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        // The length comes from the family, because ifaddrs gives no length.
        const socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (NET_Address* address = addressFromSockaddr(entry->ifa_addr, length))
            found.push_back(address);
    }
    freeifaddrs(list);
    // One extra slot holds the null terminator that NET_FreeLocalAddresses walks to.
    auto** result = static_cast<NET_Address**>(SDL_malloc(sizeof(NET_Address*) * (found.size() + 1)));
    if (!result) {
        // If the array cannot be allocated, each address already collected is released so none is
        // lost.
        for (NET_Address* address : found)
            NET_UnrefAddress(address);
        SDL_OutOfMemory();
        return nullptr;
    }
    for (size_t i = 0; i < found.size(); ++i)
        result[i] = found[i];
    result[found.size()] = nullptr;
    if (num_addresses)
        *num_addresses = int(found.size());
    return result;
}

NET_Address** NET_GetLocalAddresses(int* num_addresses)
{
    return sdl3::noThrow(nullptr, getLocalAddresses, num_addresses);
}

void NET_FreeLocalAddresses(NET_Address** addresses)
{
    if (!addresses)
        return;
    // Stops at the null terminator; each entry gives back the reference getLocalAddresses created.
    for (NET_Address** entry = addresses; *entry; ++entry)
        NET_UnrefAddress(*entry);
    SDL_free(addresses);
}

NET_StreamSocket* NET_CreateClient(NET_Address* address, Uint16 port)
{
    // Only a resolved address can be connected; a pending or failed one is refused instead of
    // waited on.
    if (!address || address->status.load() != NET_SUCCESS) {
        SDL_SetError("Address is not resolved");
        return nullptr;
    }
    sockaddr_storage target {};
    socklen_t length;
    {
        // Copies the storage under the address's mutex, the same lock the resolver writes it
        // under.
        std::lock_guard<std::mutex> guard(address->mutex);
        target = address->storage;
        length = address->length;
    }
    // The port is set in the local copy, so the shared address stays unchanged for other users.
    if (target.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(port);
    const int fd = socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SDL_SetError("Could not create socket: %s", strerror(errno));
        return nullptr;
    }
    if (!setNonBlocking(fd)) {
        SDL_SetError("Could not make socket non-blocking: %s", strerror(errno));
        close(fd);
        return nullptr;
    }
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<sockaddr*>(&target), length);
    } while (rc != 0 && errno == EINTR);
    // EINPROGRESS is the normal result on a non-blocking socket: the connect finishes later and
    // updateConnection notices.
    if (rc != 0 && errno != EINPROGRESS) {
        SDL_SetError("Could not connect: %s", strerror(errno));
        close(fd);
        return nullptr;
    }
    // The socket takes its own reference to the peer. An rc of 0 means the connect finished at
    // once.
    return makeStream(fd, NET_RefAddress(address), rc == 0 ? NET_SUCCESS : NET_WAITING);
}

NET_Status NET_WaitUntilConnected(NET_StreamSocket* sock, Sint32 timeout)
{
    if (!sock) {
        SDL_InvalidParamError("sock");
        return NET_FAILURE;
    }
    std::lock_guard<std::mutex> guard(sock->mutex);
    // A negative timeout becomes -1, which poll treats as waiting with no limit; any other timeout
    // goes to poll unchanged.
    updateConnection(sock, timeout < 0 ? -1 : timeout);
    return sock->status == NET_FAILURE ? failedStatus(sock) : sock->status;
}

// A zero timeout turns the wait into a non-blocking status check.
NET_Status NET_GetConnectionStatus(NET_StreamSocket* sock) { return NET_WaitUntilConnected(sock, 0); }

NET_Address* NET_GetStreamSocketAddress(NET_StreamSocket* sock)
{
    if (!sock) {
        SDL_InvalidParamError("sock");
        return nullptr;
    }
    // Returns a new reference, which the caller must release with NET_UnrefAddress.
    return NET_RefAddress(sock->address);
}

bool NET_WriteToStreamSocket(NET_StreamSocket* sock, const void* buf, int buflen)
{
    // A buflen of 0 with a null buf is allowed and queues nothing.
    if (!sock || (!buf && buflen > 0) || buflen < 0) {
        SDL_InvalidParamError(!sock ? "sock" : "buf");
        return false;
    }
    std::lock_guard<std::mutex> guard(sock->mutex);
    // Finishing a pending connect first also flushes anything queued before it.
    updateConnection(sock, 0);
    // failedStatus always returns NET_FAILURE, so this line sets the error and returns false.
    if (sock->status == NET_FAILURE)
        return failedStatus(sock) != NET_FAILURE;
    const Uint8* bytes = static_cast<const Uint8*>(buf);
    size_t offset = 0;
    // Sends directly only when connected with nothing queued; otherwise these bytes would overtake
    // the queued ones.
    if (sock->status == NET_SUCCESS && sock->pending.empty()) {
        while (offset < size_t(buflen)) {
            const ssize_t sent = send(sock->fd, bytes + offset, size_t(buflen) - offset, MSG_NOSIGNAL);
            if (sent > 0) {
                offset += size_t(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            sock->failure = strerror(errno);
            sock->status = NET_FAILURE;
            return failedStatus(sock) != NET_FAILURE;
        }
    }
    // Only bytes the kernel did not take count against the cap. Example: with a cap of 1000, 900
    // bytes queued and 200 unsent, 1100 exceeds 1000 and the socket fails for good. A cap of 0
    // skips the check.
    if (sock->writeCap != 0 && sock->pending.size() + (size_t(buflen) - offset) > sock->writeCap) {
        sock->failure = "send buffer cap reached (the peer does not read)";
        sock->status = NET_FAILURE;
        return failedStatus(sock) != NET_FAILURE;
    }
    // If the append throws, the error is reported and false returned while the status stays as it
    // was; the first `offset` bytes have already been sent.
    try {
        sock->pending.insert(sock->pending.end(), bytes + offset, bytes + buflen);
    } catch (...) {
        sdl3::setErrorFromException();
        return false;
    }
    return true;
}

int NET_GetStreamSocketPendingWrites(NET_StreamSocket* sock)
{
    if (!sock) {
        SDL_InvalidParamError("sock");
        return -1;
    }
    std::lock_guard<std::mutex> guard(sock->mutex);
    updateConnection(sock, 0);
    // Pumping first means the count reflects what the kernel can take right now.
    pumpWrites(sock);
    if (sock->status == NET_FAILURE) {
        failedStatus(sock);
        return -1;
    }
    // Clamped to SDL_MAX_SINT32, because a larger buffer would not fit the int result.
    return sock->pending.size() > size_t(SDL_MAX_SINT32) ? SDL_MAX_SINT32 : int(sock->pending.size());
}

int NET_WaitUntilStreamSocketDrained(NET_StreamSocket* sock, Sint32 timeout)
{
    if (!sock) {
        SDL_InvalidParamError("sock");
        return -1;
    }
    // The timeout runs from here across every pass of the loop.
    const Uint64 start = nowMs();
    for (;;) {
        std::unique_lock<std::mutex> lock(sock->mutex);
        updateConnection(sock, 0);
        pumpWrites(sock);
        if (sock->status == NET_FAILURE) {
            failedStatus(sock);
            return -1;
        }
        const int left = remainingMs(timeout, start);
        // Returns how many bytes are still queued: 0 when drained, more when time ran out. A zero
        // timeout pumps once and returns.
        if (sock->pending.empty() || left == 0)
            return int(sock->pending.size());
        pollfd p { sock->fd, short(sock->status == NET_WAITING ? POLLOUT : POLLOUT), 0 };
        // The lock is dropped during the poll, so other threads can read or write the socket
        // meanwhile.
        lock.unlock();
        // Each poll lasts at most 50 ms, so the loop rechecks the socket and the clock at least
        // that often, including changes other threads made while it was unlocked.
        poll(&p, 1, left < 0 || left > 50 ? 50 : left);
    }
}

int NET_ReadFromStreamSocket(NET_StreamSocket* sock, void* buf, int buflen)
{
    if (!sock || (!buf && buflen > 0) || buflen < 0) {
        SDL_InvalidParamError(!sock ? "sock" : "buf");
        return -1;
    }
    std::lock_guard<std::mutex> guard(sock->mutex);
    updateConnection(sock, 0);
    if (sock->status == NET_FAILURE) {
        failedStatus(sock);
        return -1;
    }
    // While connecting, or when the buffer is empty, there is nothing to read: the call returns 0
    // without an error.
    if (sock->status == NET_WAITING || buflen == 0)
        return 0;
    // Queued writes also move on during reads, so a caller that only reads still drains them.
    pumpWrites(sock);
    // Uses the flag once. If the last NET_WaitUntilInputAvailable saw no input here, this read
    // returns 0 without calling recv, and the next read asks the kernel again.
    if (sock->quiet.exchange(false))
        return 0;
    for (;;) {
        const ssize_t got = recv(sock->fd, buf, size_t(buflen), 0);
        if (got > 0)
            return int(got);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        // recv returning 0 means the peer closed the connection. Like any other error, this fails
        // the socket for good.
        sock->failure = got == 0 ? "End of stream" : strerror(errno);
        sock->status = NET_FAILURE;
        failedStatus(sock);
        return -1;
    }
}

void NET_DestroyStreamSocket(NET_StreamSocket* sock)
{
    if (!sock)
        return;
    {
        std::lock_guard<std::mutex> guard(sock->mutex);
        pumpWrites(sock); // a last chance for what is queued, without waiting
    }
    // The descriptor closes even if bytes are still queued. Dropping the peer reference deletes
    // the address if it was the last one.
    close(sock->fd);
    NET_UnrefAddress(sock->address);
    delete sock;
}

static NET_Server* createServer(NET_Address* addr, Uint16 port)
{
    // A null address means every interface; an address that is given must already be resolved.
    if (addr && addr->status.load() != NET_SUCCESS) {
        SDL_SetError("Address is not resolved");
        return nullptr;
    }
    std::vector<sockaddr_storage> binds;
    if (addr) {
        std::lock_guard<std::mutex> guard(addr->mutex);
        // Binds only the first resolved address.
        binds.push_back(addr->storage);
    } else {
        sockaddr_storage any6 {};
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&any6);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_any;
        binds.push_back(any6);
        sockaddr_storage any4 {};
        auto* in4 = reinterpret_cast<sockaddr_in*>(&any4);
        in4->sin_family = AF_INET;
        in4->sin_addr.s_addr = htonl(INADDR_ANY);
        binds.push_back(any4);
    }
    auto* server = new NET_Server;
    server->port = port;
    // Keeps the most recent error, which is reported only if no socket could listen.
    std::string lastError = "no address to listen on";
    for (sockaddr_storage& target : binds) {
        const bool v6 = target.ss_family == AF_INET6;
        if (v6)
            reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(server->port);
        else
            reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(server->port);
        const int fd = socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = strerror(errno);
            continue;
        }
        int on = 1;
        // SO_REUSEADDR lets the port be bound while old connections on it are still in TIME_WAIT;
        // a failure to set it is ignored.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (v6) // the IPv4 socket beside it serves IPv4 peers
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        const socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (!setNonBlocking(fd) || bind(fd, reinterpret_cast<sockaddr*>(&target), length) != 0
            || listen(fd, kListenBacklog) != 0) {
            lastError = strerror(errno);
            close(fd);
            continue;
        }
        if (server->port == 0) { // the second socket takes the port the kernel chose for the first
            sockaddr_storage bound {};
            socklen_t boundLength = sizeof(bound);
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0)
                server->port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                                 : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        }
        // Addresses that fail are skipped, so a wildcard server may end up listening on IPv6 only
        // or IPv4 only.
        server->fds.push_back(fd);
    }
    if (server->fds.empty()) {
        SDL_SetError("Could not create server: %s", lastError.c_str());
        delete server;
        return nullptr;
    }
    return server;
}

NET_Server* NET_CreateServer(NET_Address* addr, Uint16 port)
{
    return sdl3::noThrow(nullptr, createServer, addr, port);
}

bool NET_AcceptClient(NET_Server* server, NET_StreamSocket** client_stream)
{
    if (!client_stream)
        return SDL_InvalidParamError("client_stream");
    *client_stream = nullptr;
    if (!server)
        return SDL_InvalidParamError("server");
    // The last wait saw no pending connection on any listener, so this reports none, once, without
    // calling accept.
    if (server->quiet.exchange(false))
        return true;
    for (int listener : server->fds) {
        sockaddr_storage peer {};
        socklen_t length = sizeof(peer);
        // accept4 makes the accepted socket non-blocking and close-on-exec in the same call.
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors mean no connection is ready on this listener right now, or one went
            // away before it was accepted, so the next listener is tried.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            return SDL_SetError("Could not accept: %s", strerror(errno));
        }
        // If makeStream cannot allocate, it closes the descriptor and drops the address, and the
        // call returns false with the client left null.
        NET_Address* address = addressFromSockaddr(reinterpret_cast<sockaddr*>(&peer), length);
        *client_stream = makeStream(fd, address, NET_SUCCESS);
        return *client_stream != nullptr;
    }
    // No listener had a connection: the call succeeds with *client_stream left null.
    return true;
}

void NET_DestroyServer(NET_Server* server)
{
    if (!server)
        return;
    // Closes every listener. Streams already accepted are separate objects and stay open.
    for (int fd : server->fds)
        close(fd);
    delete server;
}

namespace {
constexpr size_t kWaitInline = 64; // descriptors one wait lists without allocating

// The descriptors of one wait, on the stack unless there are many.
struct WaitList {
    // Holds the first kWaitInline entries; beyond that, polls and owners point into the vectors
    // instead.
    pollfd inlinePolls[kWaitInline];
    int inlineOwners[kWaitInline];
    std::vector<pollfd> heapPolls;
    std::vector<int> heapOwners;
    pollfd* polls = inlinePolls;
    // Example: a stream socket at index 3 is stored as -4, and -1 - owner turns it back into 3.
    // Index 0 becomes -1, so a stream's owner is always negative and any other item's is not.
    int* owners = inlineOwners; // item index, or -1 - index for stream sockets
    size_t count = 0;

    void add(int fd, short events, int owner)
    {
        // On the 65th add, the 64 inline entries are copied into the vectors once. After each
        // push_back the pointers are taken again, since push_back may move the vectors' storage.
        if (count == kWaitInline && polls == inlinePolls) {
            heapPolls.assign(inlinePolls, inlinePolls + count);
            heapOwners.assign(inlineOwners, inlineOwners + count);
        }
        if (count >= kWaitInline) {
            heapPolls.push_back({ fd, events, 0 });
            heapOwners.push_back(owner);
            polls = heapPolls.data();
            owners = heapOwners.data();
        } else {
            polls[count] = { fd, events, 0 };
            owners[count] = owner;
        }
        ++count;
    }
};
} // namespace

// Records what a wait found of an item for its next read, accept or clear.
static void markQuiet(void* item, bool quiet)
{
    // Dispatches on the Kind tag that each item starts with.
    switch (*static_cast<Kind*>(item)) {
    case Kind::Stream:
        static_cast<NET_StreamSocket*>(item)->quiet = quiet;
        break;
    case Kind::Server:
        static_cast<NET_Server*>(item)->quiet = quiet;
        break;
    case Kind::Wakeup:
        static_cast<TvzPlatform::NetWakeup*>(item)->quiet = quiet;
        break;
    }
}

int NET_WaitUntilInputAvailable(void** vsockets, int numsockets, Sint32 timeout)
{
    // A null array is allowed only with zero items; null entries inside the array are skipped.
    if (numsockets < 0 || (!vsockets && numsockets > 0)) {
        SDL_InvalidParamError("vsockets");
        return -1;
    }
    const Uint64 start = nowMs();
    // Bytes a socket holds unsent leave while the caller waits for input: the wait also watches
    // for room to write them, hands them over, and goes on waiting.
    for (;;) {
        WaitList list;
        int readyNow = 0;
        // The list is rebuilt on each pass, because connection state and queued bytes change
        // between passes.
        for (int i = 0; i < numsockets; ++i) {
            void* item = vsockets[i];
            if (!item)
                continue;
            const Kind kind = *static_cast<Kind*>(item);
            if (kind == Kind::Wakeup) {
                list.add(static_cast<TvzPlatform::NetWakeup*>(item)->fd, POLLIN, i);
                continue;
            }
            if (kind == Kind::Server) {
                for (int fd : static_cast<NET_Server*>(item)->fds)
                    list.add(fd, POLLIN, i);
                continue;
            }
            if (kind != Kind::Stream) {
                SDL_SetError("Not a socket");
                return -1;
            }
            auto* sock = static_cast<NET_StreamSocket*>(item);
            std::lock_guard<std::mutex> guard(sock->mutex);
            // Each stream is checked and pumped under its own lock, one at a time; no lock is held
            // during the poll.
            updateConnection(sock, 0);
            pumpWrites(sock);
            if (sock->status == NET_FAILURE) { // a failed socket reads at once (and reports the failure)
                ++readyNow;
                continue;
            }
            // A connecting socket waits only for its connect to end. A connected socket with bytes
            // queued also watches for room to write them.
            short events = POLLIN;
            if (sock->status == NET_WAITING)
                events = POLLOUT;
            else if (!sock->pending.empty())
                events = POLLIN | POLLOUT;
            list.add(sock->fd, events, -1 - i);
        }
        // If a failed socket already counts as ready, the poll only samples the others, without
        // blocking.
        const int left = readyNow > 0 ? 0 : remainingMs(timeout, start);
        bool inputSeen = false;
        int rc;
        do {
            rc = poll(list.polls, nfds_t(list.count), left);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            SDL_SetError("Could not wait for input: %s", strerror(errno));
            return -1;
        }
        int ready = readyNow;
        bool writable = false;
        int lastCounted = -1;
        for (size_t k = 0; k < list.count; ++k) {
            short revents = list.polls[k].revents;
            const bool stream = list.owners[k] < 0;
            const int index = stream ? -1 - list.owners[k] : list.owners[k];
            // whether this item showed input, from all of its descriptors (listed together)
            const bool input = (revents & ~(stream && (list.polls[k].events & POLLIN) ? POLLOUT : 0)) != 0;
            const bool firstOfItem = k == 0 || list.owners[k - 1] != list.owners[k];
            const bool lastOfItem = k + 1 == list.count || list.owners[k + 1] != list.owners[k];
            // inputSeen resets at an item's first descriptor and stays true once any of its
            // descriptors shows input.
            if (firstOfItem || input)
                inputSeen = input || (!firstOfItem && inputSeen);
            // Every polled item gets a flag, even after a timeout. An item that showed nothing
            // makes its next read, accept or clear come back empty once, without a system call.
            if (lastOfItem)
                markQuiet(vsockets[index], !inputSeen);
            if (revents == 0)
                continue;
            if (stream && (list.polls[k].events & POLLIN) && (revents & POLLOUT)) {
                writable = true; // room for what waits unsent: not input
                revents = short(revents & ~POLLOUT);
                if (revents == 0)
                    continue;
            }
            // Counts items, not descriptors: a server whose two listeners are both ready counts
            // once.
            if (index != lastCounted) { // an item's descriptors are listed together
                lastCounted = index;
                ++ready;
            }
        }
        // Returns the number of ready items. The loop goes on only when nothing was ready, room to
        // write appeared, and time remains.
        if (ready > 0 || !writable || left == 0)
            return ready;
        // only room to write came: hand the bytes over (the next pass does) and wait on
    }
}

// Returns 0 for a null server.
Uint16 TvzPlatform::getServerPort(NET_Server* server) { return server ? server->port : 0; }

void TvzPlatform::setStreamSocketWriteCap(NET_StreamSocket* sock, Uint64 bytes)
{
    if (!sock)
        return;
    std::lock_guard<std::mutex> guard(sock->mutex);
    // 0 removes the limit. A new cap applies only to later writes, not to bytes already queued.
    sock->writeCap = bytes;
}

TvzPlatform::NetWakeup* TvzPlatform::createNetWakeup(void)
{
    // The eventfd counter starts at 0, so the wake-up starts unsignalled.
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        SDL_SetError("Could not create a wake-up: %s", strerror(errno));
        return nullptr;
    }
    auto* wakeup = new NetWakeup;
    wakeup->fd = fd;
    return wakeup;
}

void TvzPlatform::signalNetWakeup(NetWakeup* wakeup)
{
    if (!wakeup)
        return;
    const uint64_t one = 1;
    ssize_t rc;
    do {
        // Adds 1 to the eventfd counter, which keeps it readable until cleared; several signals
        // before one clear merge into a single wake.
        rc = write(wakeup->fd, &one, sizeof(one));
    } while (rc < 0 && errno == EINTR);
}

void TvzPlatform::clearNetWakeup(NetWakeup* wakeup)
{
    // The last wait found the wake-up unsignalled, so the read is skipped once.
    if (!wakeup || wakeup->quiet.exchange(false))
        return;
    uint64_t count;
    ssize_t rc;
    do {
        // Reading an eventfd returns its counter and resets it to 0. On an unsignalled
        // non-blocking eventfd the read fails with EAGAIN, which is ignored.
        rc = read(wakeup->fd, &count, sizeof(count));
    } while (rc < 0 && errno == EINTR);
}

void TvzPlatform::destroyNetWakeup(NetWakeup* wakeup)
{
    if (!wakeup)
        return;
    close(wakeup->fd);
    delete wakeup;
}
