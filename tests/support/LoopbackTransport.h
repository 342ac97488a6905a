// LoopbackTransport: a peer transport of the tests that connects sessions in
// one process. Every transport joins a LoopbackHub under an address of its
// own; packets go straight into the inbox of the transport they are sent
// to, in order, and connection events arrive as the session expects them:
//
// - Connect to a transport of the hub: kind 16 here, 13 there (each with
//   the other as sender); to an address nobody holds: kind 14 here, after
//   the inbox has once run empty (a failure takes its time);
// - CloseConnection and Shutdown: kind 18 at the peer;
// - the hub's Drop: kind 19 at both ends, as when a line goes dead;
// - Advertise: kind 25 at the transport of that address.
//
// Tests can also put any bytes into an inbox (Inject), as a hostile peer
// would, and read every packet a transport sent (sent).
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "network/PeerTransport.h"

class LoopbackTransport;

class LoopbackHub {
public:
    LoopbackTransport* At(const NetAddress& address);
    // Ends the connection between a and b without a word from either.
    void Drop(const NetAddress& a, const NetAddress& b);

private:
    friend class LoopbackTransport;
    std::map<std::pair<uint32_t, uint16_t>, LoopbackTransport*> members_;
};

// One packet as it was handed to Send.
struct SentPacket {
    std::vector<uint8_t> data;
    int32_t priority = 0, reliability = 0, channel = 0;
    NetAddress address;
    bool broadcast = false;
};

class LoopbackTransport : public PeerTransport {
public:
    LoopbackTransport(LoopbackHub& hub, const NetAddress& address);
    ~LoopbackTransport() override;

    int Connect(const char* host, uint16_t port, int32_t a, int32_t b, int32_t c) override;
    void Shutdown(uint32_t waitMs, int32_t flags) override;
    int Send(const BitStream& stream, int32_t priority, int32_t reliability, int32_t channel,
             const NetAddress& address, bool broadcast) override;
    NetPacket* Receive() override;
    void Release(NetPacket* packet) override;
    void CloseConnection(const NetAddress& address, int32_t a, int32_t b) override;
    void Advertise(uint32_t address, uint16_t port) override;
    const NetAddress* OwnAddress(const NetAddress& peer) override;
    int32_t ConnectionCount() override;
    const char* ConnectionText(int32_t index) override;

    // Puts a packet into the inbox as if sender had sent it.
    void Inject(const NetAddress& sender, const std::vector<uint8_t>& data);
    void Event(const NetAddress& sender, uint8_t kind) { Inject(sender, {kind}); }
    bool ConnectedTo(const NetAddress& peer) const;
    const NetAddress& Address() const { return address_; }
    size_t Waiting() const { return inbox_.size(); }
    // Drops every packet waiting.
    void DropWaiting();

    std::vector<SentPacket> sent;
    std::vector<NetAddress> advertised;
    std::vector<NetAddress> closed;
    int32_t connects = 0;
    int32_t released = 0;
    bool shutDown = false;

private:
    friend class LoopbackHub;
    void Unlink(const NetAddress& peer);

    LoopbackHub& hub_;
    NetAddress address_;
    std::vector<NetAddress> connections_;
    std::vector<std::string> texts_;
    std::deque<NetPacket*> inbox_;
    std::deque<NetPacket*> later_;
};
