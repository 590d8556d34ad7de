#include "server/http_server.h"

#include <sys/socket.h>

namespace hop {

bool BoardHttpServer::deepenListenQueue(int connections) {
    const socket_t socket = svr_sock_;
    return socket != INVALID_SOCKET && ::listen(socket, connections) == 0;
}

} // namespace hop
