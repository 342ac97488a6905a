// PeerTransport: what the network session asks of the component that
// connects machines and carries their packets. The player attaches none;
// whoever attaches one hands it to NetworkSession::Attach, which owns it
// from then on.
//
// Numbers the session passes (priority, reliability, channel, the extra
// connect and close arguments) are handed through unchanged; their meaning
// is the transport's. The session calls the transport on the main thread
// only.
//
// A packet's first data byte is its kind. Connection events arrive as
// packets too, with the peer as sender: kinds kPacketIncoming to
// kPacketAdvertised below. Every other kind is a message of the session.
#pragma once
#include <cstdint>

#include "foundation/NetAddress.h"

class BitStream;

// Connection events that a transport reports as packets.
enum : uint8_t {
    kPacketIncoming = 13,          // a peer connected to this machine
    kPacketConnectFailed = 14,     // a connection this machine started failed
    kPacketConnected = 16,         // a connection this machine started stands
    kPacketDisconnected = 18,      // the peer closed the connection
    kPacketConnectionLost = 19,    // the peer stopped answering
    kPacketConnectionRefused = 22, // the peer turned the connection away
    kPacketTimedMessage = 24,      // a time-stamped game message
    kPacketAdvertised = 25,        // a machine that is not connected made itself known
};

// A received packet, owned by the transport until released.
struct NetPacket {
    NetAddress sender;
    uint32_t length = 0;
    uint8_t* data = nullptr;
};

class PeerTransport {
public:
    // Destroying the transport is the interface's first operation.
    virtual ~PeerTransport() = default;

    // Starts a connection to an IPv4 host given as dotted text.
    virtual int Connect(const char* host, uint16_t port, int32_t a, int32_t b, int32_t c) = 0;
    // Closes every connection, waiting up to waitMs milliseconds.
    virtual void Shutdown(uint32_t waitMs, int32_t flags) = 0;
    // The stream's bytes to address; with broadcast set, to every connected
    // peer except address.
    virtual int Send(const BitStream& stream, int32_t priority, int32_t reliability, int32_t channel,
                     const NetAddress& address, bool broadcast) = 0;
    // The next packet, or NULL when none is waiting.
    virtual NetPacket* Receive() = 0;
    virtual void Release(NetPacket* packet) = 0;
    virtual void CloseConnection(const NetAddress& address, int32_t a, int32_t b) = 0;
    // Makes this machine known to a host it is not connected to.
    virtual void Advertise(uint32_t address, uint16_t port) = 0;
    // This machine's address as the connected peer at address sees it;
    // NULL when the transport knows none. Owned by the transport.
    virtual const NetAddress* OwnAddress(const NetAddress& peer) = 0;
    virtual int32_t ConnectionCount() = 0;
    // The dotted IPv4 text of an entry of the connection list; NULL beyond it.
    virtual const char* ConnectionText(int32_t index) = 0;
};

// Dotted IPv4 text of an address (host order, most significant byte first),
// into a buffer of at least 16 bytes.
char* FormatIPv4(uint32_t address, char* buffer);
// The address of dotted IPv4 text; false for anything else.
bool ParseIPv4(const char* text, uint32_t& address);
