// TCP networking with the SDL3_net API: addresses resolved in the background, non-blocking stream
// sockets whose writes are buffered until the kernel takes them, listening servers, and one wait
// over many sockets. Results: NET_Status -1 failure, 0 still waiting, 1 done; bool true on success.
#pragma once
#include <SDL3/SDL_error.h>
#include <SDL3/SDL_stdinc.h>

typedef struct NET_Address NET_Address;
typedef struct NET_StreamSocket NET_StreamSocket;
typedef struct NET_Server NET_Server;

typedef enum NET_Status { NET_FAILURE = -1, NET_WAITING = 0, NET_SUCCESS = 1 } NET_Status;

// Starts the library; calls nest and each needs its NET_Quit.
extern SDL_DECLSPEC bool SDLCALL NET_Init(void);
extern SDL_DECLSPEC void SDLCALL NET_Quit(void);

// Starts resolving a host name (or numeric address) on a background thread. The address comes back
// with one reference; NULL only when the resolution could not start.
extern SDL_DECLSPEC NET_Address* SDLCALL NET_ResolveHostname(const char* host);
// Waits up to timeout ms (-1 forever, 0 poll) for the resolution to end.
extern SDL_DECLSPEC NET_Status SDLCALL NET_WaitUntilResolved(NET_Address* address, Sint32 timeout);
extern SDL_DECLSPEC NET_Status SDLCALL NET_GetAddressStatus(NET_Address* address);
// The numeric text of a resolved address, valid while the address lives; NULL before resolution
// ended or after it failed.
extern SDL_DECLSPEC const char* SDLCALL NET_GetAddressString(NET_Address* address);
extern SDL_DECLSPEC NET_Address* SDLCALL NET_RefAddress(NET_Address* address);
extern SDL_DECLSPEC void SDLCALL NET_UnrefAddress(NET_Address* address);
// The machine's own addresses, each with a reference, as an array ended by NULL; NULL on failure.
extern SDL_DECLSPEC NET_Address** SDLCALL NET_GetLocalAddresses(int* num_addresses);
extern SDL_DECLSPEC void SDLCALL NET_FreeLocalAddresses(NET_Address** addresses);

// Starts connecting to a resolved address; the connection completes in the background.
extern SDL_DECLSPEC NET_StreamSocket* SDLCALL NET_CreateClient(NET_Address* address, Uint16 port);
extern SDL_DECLSPEC NET_Status SDLCALL NET_WaitUntilConnected(NET_StreamSocket* sock, Sint32 timeout);
extern SDL_DECLSPEC NET_Status SDLCALL NET_GetConnectionStatus(NET_StreamSocket* sock);
// The peer's address with a new reference the caller releases.
extern SDL_DECLSPEC NET_Address* SDLCALL NET_GetStreamSocketAddress(NET_StreamSocket* sock);
// Queues all of buf; what the kernel does not take now is sent by later calls on the socket.
extern SDL_DECLSPEC bool SDLCALL NET_WriteToStreamSocket(NET_StreamSocket* sock, const void* buf, int buflen);
// Bytes written but not yet handed to the kernel; -1 when the connection failed.
extern SDL_DECLSPEC int SDLCALL NET_GetStreamSocketPendingWrites(NET_StreamSocket* sock);
// Waits up to timeout ms for the pending bytes to leave; returns what is still pending, or -1.
extern SDL_DECLSPEC int SDLCALL NET_WaitUntilStreamSocketDrained(NET_StreamSocket* sock, Sint32 timeout);
// Bytes read (at most buflen), 0 when none are waiting, -1 when the connection failed or ended.
// The first read after a wait that found the socket without input returns 0 without asking the
// kernel (so does the first accept on a server, the first clear of a wake-up): what came since
// shows in the next wait.
extern SDL_DECLSPEC int SDLCALL NET_ReadFromStreamSocket(NET_StreamSocket* sock, void* buf, int buflen);
extern SDL_DECLSPEC void SDLCALL NET_DestroyStreamSocket(NET_StreamSocket* sock);

// Listens on port at addr, or on every local address for a NULL addr (IPv6 and IPv4).
extern SDL_DECLSPEC NET_Server* SDLCALL NET_CreateServer(NET_Address* addr, Uint16 port);
// True with *client_stream NULL when nobody is waiting; false on failure.
extern SDL_DECLSPEC bool SDLCALL NET_AcceptClient(NET_Server* server, NET_StreamSocket** client_stream);
extern SDL_DECLSPEC void SDLCALL NET_DestroyServer(NET_Server* server);

// Waits up to timeout ms until one of the stream sockets or servers has something to read (data, a
// finished or failed connection, a client to accept). Returns how many do, or -1 on failure.
extern SDL_DECLSPEC int SDLCALL NET_WaitUntilInputAvailable(void** vsockets, int numsockets, Sint32 timeout);

namespace TvzPlatform {
// Something another thread can signal to end a NET_WaitUntilInputAvailable early: put it in the
// wait's list among the sockets. It stays signalled until cleared.
struct NetWakeup;
SDL_DECLSPEC NetWakeup* createNetWakeup(void);
SDL_DECLSPEC void signalNetWakeup(NetWakeup* wakeup);
SDL_DECLSPEC void clearNetWakeup(NetWakeup* wakeup);
SDL_DECLSPEC void destroyNetWakeup(NetWakeup* wakeup);

// The port a server listens on (useful after asking for port 0); 0 for NULL.
SDL_DECLSPEC Uint16 getServerPort(NET_Server* server);
// The most bytes the socket may hold written and not yet taken by the kernel (0: no bound, the
// default). A write that would go past it fails and ends the connection: a peer that stops
// reading cannot make its sender buffer without bound.
SDL_DECLSPEC void setStreamSocketWriteCap(NET_StreamSocket* sock, Uint64 bytes);
} // namespace TvzPlatform
