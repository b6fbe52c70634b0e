#pragma once
// The request a local client makes on a channel's mixed port: SOCKS5 (no authentication,
// CONNECT), SOCKS4 and SOCKS4a, an HTTP CONNECT, or a plain HTTP request with an absolute URI.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proxycore/net/inbound_parse.h"
#include "proxycore/net/net_base.h"

namespace proxycore::net {

// Reads and checks the client's request; false (with a reply already sent where the protocol
// has one) when it is malformed or asks for something this proxy does not do.
bool ReadInboundRequest(SOCKET client, Deadline deadline, InboundRequest* request, std::string* error);

// The handshake in steps, for callers that wait for the client's bytes elsewhere (a readiness
// wait over many sockets) instead of on a thread: each step reads one message of the client
// and answers it. Start reads the first message; a SOCKS5 client is then asked for its
// request (Socks5Request).
enum class InboundStage { Start, Socks5Request };
enum class InboundStep { Done, Next, Failed };
// The longest message a step reads, and so what InboundMessageReady needs to be shown.
constexpr size_t kMaxInboundMessage = 64 * 1024;
// Whether the bytes the client has sent so far (peeked, not taken) hold the whole message
// the step at stage reads, so that the step runs without waiting; also true once they prove
// the message bad or too long, so that the step fails at once.
bool InboundMessageReady(InboundStage stage, const char* bytes, size_t size);
// Runs the step at *stage; Next moves *stage on (the client's next message is awaited), Done
// fills request.
InboundStep ReadInboundStep(SOCKET client, InboundStage* stage, Deadline deadline, InboundRequest* request,
                            std::string* error);

// SOCKS5 reply codes of a refusal: the target refused or could not be reached, or the channel
// has no way out for the request at all.
constexpr unsigned char kSocks5ConnectionRefused = 0x05;
constexpr unsigned char kSocks5NetworkUnreachable = 0x03;

// Answers the client once the outgoing connection is made (ok) or failed; a failed SOCKS5
// request gets socks5Failure as its reply code, an HTTP one a 502 whose body is error.
void ReplyInbound(SOCKET client, const InboundRequest& request, bool ok, const std::string& error, Deadline deadline,
                  unsigned char socks5Failure = kSocks5ConnectionRefused);

}  // namespace proxycore::net
