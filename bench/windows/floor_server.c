/* The least an HTTP server with a thread per connection does for a kept-alive request: wait for
 * the request's bytes (poll, as the editor's server does), read them once, send one fixed answer.
 * Built for Linux and for Windows by bench/windows/speed.py --floor, which sends both the same
 * requests with wrk: what the same socket calls cost under Wine against Linux.
 *
 *     floor_server PORT
 */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
typedef SOCKET socket_t;
#define poll WSAPoll
#define close_socket closesocket
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
typedef int socket_t;
#define close_socket close
#endif

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char answer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
    "Content-Length: 93\r\n\r\n"
    "{\"engine\":\"velmor 0.1.0\",\"latest\":null,\"release\":\"0.1.0\",\"root\":\"/tmp/velmor-speed-x/served\"}";

static void serve(socket_t connection) {
  char buffer[8192];
  for (;;) {
    struct pollfd wanted = {connection, POLLIN, 0};
    if (poll(&wanted, 1, 30000) <= 0) break;
    const int got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    if (send(connection, answer, (int)(sizeof answer - 1), 0) < 0) break;
  }
  close_socket(connection);
}

#ifdef _WIN32
static DWORD WINAPI connection_thread(LPVOID given) {
  serve((socket_t)(uintptr_t)given);
  return 0;
}
#else
static void* connection_thread(void* given) {
  serve((socket_t)(uintptr_t)given);
  return NULL;
}
#endif

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor_server PORT\n");
    return 2;
  }
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  socket_t listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)atoi(argv[1]));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 128)) {
    fprintf(stderr, "floor_server: cannot listen on port %s\n", argv[1]);
    return 1;
  }
  for (;;) {
    socket_t connection = accept(listener, NULL, NULL);
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
#ifdef _WIN32
    HANDLE thread = CreateThread(NULL, 0, connection_thread, (LPVOID)(uintptr_t)connection, 0, NULL);
    if (thread != NULL) CloseHandle(thread);
#else
    pthread_t thread;
    if (pthread_create(&thread, NULL, connection_thread, (void*)(uintptr_t)connection) == 0) {
      pthread_detach(thread);
    }
#endif
  }
}
