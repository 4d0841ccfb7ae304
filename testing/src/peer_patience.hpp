#pragma once

#include <httplib.h>

namespace orvale::testkit {

// Makes `server` wait for a slow peer longer than any test's hang guard: a client that reads or
// sends slowly (a paused stream, a worker a loaded machine has not scheduled for seconds) is the
// loopback fake's to wait for, so only the client's own time-outs and stops end a transfer. That
// includes the wait for a connection's first request, which the server library otherwise ends
// after 5 seconds without a reply: a client starved between its connect and its send lost its
// request. Each connection takes one request: a connection kept alive after its reply would
// hold the server's stop as long.
void waitForSlowPeers(httplib::Server& server);

// Stops `server`, listening on `port`, and ends the connections it still holds. The server
// library's stop waits for each of them as patiently as above, and a peer may never send: a
// browser engine opens a connection ahead of a request that its quit never makes, and keeps it
// for a minute.
void stopServer(httplib::Server& server, int port);

}  // namespace orvale::testkit
