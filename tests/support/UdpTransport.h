// UdpTransport: a peer transport of the tests over UDP, for sessions in
// separate processes on one machine (each bound to an address of the
// loopback network, 127.0.0.1, 127.0.0.2, ...). It keeps a small
// connection protocol of its own on every datagram:
//
//   byte type, u32 sequence (little-endian), payload
//
// with the types below. A reliable payload (the session's reliability 2 and
// above) is numbered per connection, acknowledged, sent again every 50 ms
// until acknowledged and delivered in order; an unreliable one (0 and 1)
// goes once. A connection is asked for and accepted (tried for two seconds,
// then kind 14), kept alive every 250 ms, and counts as lost (kind 19)
// after two seconds without a word from the peer; a closed one says so
// (kind 18 at the peer). Everything happens inside Receive, which the
// session's pump calls; the session's packets come out in arrival order.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "network/PeerTransport.h"

class UdpTransport : public PeerTransport {
public:
    enum : uint8_t {
        kConnectRequest = 1,
        kConnectAccept = 2,
        kDisconnect = 3,
        kAdvertise = 4,
        kReliable = 5,
        kAck = 6,
        kUnreliable = 7,
        kKeepAlive = 8,
    };

    // Binds to the address; Bound() tells whether that worked.
    explicit UdpTransport(const NetAddress& address);
    ~UdpTransport() override;
    bool Bound() const { return socket_ >= 0; }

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

    // Whether the peer closed its connection to this machine: a pump that
    // ends with this true has handed the close (kind 18) to the session.
    bool ClosedBy(const NetAddress& peer) const { return closedBy_.count(Key{peer.address, peer.port}) != 0; }

    // Datagrams sent again because no acknowledgement came in time.
    int64_t resent = 0;

private:
    using Key = std::pair<uint32_t, uint16_t>;
    struct Pending {
        std::vector<uint8_t> datagram;
        uint64_t sentAt = 0;
    };
    struct Connection {
        NetAddress peer;
        bool connected = false;
        uint64_t askedAt = 0, firstAsked = 0; // while connecting
        uint64_t heardAt = 0, keptAliveAt = 0;
        uint32_t nextSend = 0, nextExpected = 0;
        std::map<uint32_t, Pending> unacknowledged;
        std::map<uint32_t, std::vector<uint8_t>> early; // arrived before their turn
        std::string text;
    };

    void SendDatagram(const NetAddress& to, uint8_t type, uint32_t sequence, const uint8_t* payload, size_t size);
    void Deliver(const NetAddress& sender, const uint8_t* data, size_t size);
    void Event(const NetAddress& sender, uint8_t kind);
    void Handle(const NetAddress& sender, const uint8_t* data, size_t size);
    void Service();
    Connection& Open(const NetAddress& peer);

    int socket_ = -1;
    NetAddress address_;
    std::map<Key, Connection> connections_;
    std::vector<std::string> texts_;
    std::deque<NetPacket*> inbox_;
    std::set<Key> closedBy_;
};
