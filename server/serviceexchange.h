// The service's routes (cpp-httplib) answering the complete requests the connection loop
// collected: the library parses, routes and writes each reply into memory.
#pragma once

#include "connectionloop.h"

#include <httplib.h>

class ServiceHttp : public httplib::Server {
public:
    // The reply to one request, byte for byte as the library writes it.
    ServerReply answer(ClientRequest request);

    // Every client arrives through a front server on this machine, which names the client
    // in X-Real-IP.
    bool behindProxy = false;
};

// For a route answering on this thread: after the reply's head, the body goes out from
// this file (the route sets Content-Length).
void sendFileAfterHead(FileSlice file);
