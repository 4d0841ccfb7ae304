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

}  // namespace orvale::testkit
