// The UDP transport of the two-process tests.
#include "support/UdpTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "network/BitStream.h"

namespace {

constexpr uint64_t kResendMs = 50;
constexpr uint64_t kConnectRetryMs = 100;
constexpr uint64_t kConnectGiveUpMs = 2000;
constexpr uint64_t kKeepAliveMs = 250;
constexpr uint64_t kLostMs = 2000;
// The most an IPv4 UDP datagram can carry: 65535 bytes less 20 of IP header and 8 of UDP header.
constexpr size_t kLargestDatagram = 65507;

// Monotonic, so setting the system clock cannot trigger or delay the timeouts.
uint64_t NowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

// NetAddress holds address and port in host byte order; Service converts the other way on receipt.
sockaddr_in SocketAddress(const NetAddress& a)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.address);
    s.sin_port = htons(a.port);
    return s;
}

} // namespace

UdpTransport::UdpTransport(const NetAddress& address) : address_(address)
{
    socket_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (socket_ < 0)
        return;
    sockaddr_in at = SocketAddress(address_);
    // The socket must not block: Service reads until recvfrom fails, and would otherwise hang once
    // no datagram is waiting.
    if (bind(socket_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        fcntl(socket_, F_SETFL, fcntl(socket_, F_GETFL) | O_NONBLOCK) != 0) {
        close(socket_);
        socket_ = -1;
    }
}

UdpTransport::~UdpTransport()
{
    if (socket_ >= 0)
        close(socket_);
    // Packets still queued belong to the transport; those Receive has handed out are the caller's
    // to release.
    for (NetPacket* p : inbox_)
        Release(p);
}

// Finds or creates the peer's entry. An existing one keeps its state, sequence numbers and pending
// payloads.
UdpTransport::Connection& UdpTransport::Open(const NetAddress& peer)
{
    Connection& c = connections_[Key{peer.address, peer.port}];
    c.peer = peer;
    char text[16];
    c.text = FormatIPv4(peer.address, text);
    return c;
}

// The result of sendto is ignored: a lost connect request or reliable payload is sent again by
// Service, other types are not.
void UdpTransport::SendDatagram(const NetAddress& to, uint8_t type, uint32_t sequence, const uint8_t* payload,
                                size_t size)
{
    if (socket_ < 0)
        return;
    std::vector<uint8_t> d(5 + size);
    d[0] = type;
    for (int i = 0; i < 4; i++)
        d[1 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    if (size)
        std::memcpy(d.data() + 5, payload, size);
    sockaddr_in at = SocketAddress(to);
    sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
}

// Copies the bytes, so the caller's buffer may be reused at once. The two allocations here are the
// ones Release frees.
void UdpTransport::Deliver(const NetAddress& sender, const uint8_t* data, size_t size)
{
    auto* p = new NetPacket;
    p->sender = sender;
    p->length = static_cast<uint32_t>(size);
    p->data = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(p->data, data, size);
    inbox_.push_back(p);
}

// Connection news is a packet of one byte, the kind, in the same queue as payloads, so it keeps
// its place among them.
void UdpTransport::Event(const NetAddress& sender, uint8_t kind)
{
    Deliver(sender, &kind, 1);
}

// A result of 1 means only that the request went out; the outcome comes later from Receive as
// kPacketConnected or kPacketConnectFailed. Asking again while an attempt is pending restarts its
// two seconds.
int UdpTransport::Connect(const char* host, uint16_t port, int32_t, int32_t, int32_t)
{
    NetAddress peer;
    if (socket_ < 0 || !ParseIPv4(host, peer.address))
        return 0;
    peer.port = port;
    Connection& c = Open(peer);
    if (c.connected)
        return 0;
    c.firstAsked = c.askedAt = NowMs();
    SendDatagram(peer, kConnectRequest, 0, nullptr, 0);
    return 1;
}

void UdpTransport::Shutdown(uint32_t, int32_t)
{
    // Nothing acknowledges a disconnect, so three copies go out in case some are lost. Clearing
    // the entries also drops reliable payloads not yet acknowledged.
    for (auto& entry : connections_)
        if (entry.second.connected)
            for (int i = 0; i < 3; i++)
                SendDatagram(entry.second.peer, kDisconnect, 0, nullptr, 0);
    connections_.clear();
}

int UdpTransport::Send(const BitStream& stream, int32_t, int32_t reliability, int32_t, const NetAddress& address,
                       bool broadcast)
{
    size_t size = static_cast<size_t>(stream.BytesUsed());
    // Leaves room for the five header bytes, so the largest payload is 65502 bytes.
    if (size > kLargestDatagram - 5)
        return 0;
    for (auto& entry : connections_) {
        Connection& c = entry.second;
        // In a broadcast `address` names the one peer to leave out; otherwise it names the only
        // one to send to.
        if (!c.connected || (broadcast ? c.peer == address : !(c.peer == address)))
            continue;
        if (reliability >= 2) {
            uint32_t sequence = c.nextSend++;
            // Just the payload is kept, as SendDatagram builds the header anew for each resend
            // under the same sequence.
            Pending& p = c.unacknowledged[sequence];
            p.datagram.assign(stream.Data(), stream.Data() + size);
            p.sentAt = NowMs();
            SendDatagram(c.peer, kReliable, sequence, p.datagram.data(), size);
        } else {
            SendDatagram(c.peer, kUnreliable, 0, stream.Data(), size);
        }
    }
    return 1;
}

void UdpTransport::Handle(const NetAddress& sender, const uint8_t* data, size_t size)
{
    if (size < 5)
        return;
    uint8_t type = data[0];
    uint32_t sequence = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 |
                        uint32_t(data[4]) << 24;
    const uint8_t* payload = data + 5;
    size_t length = size - 5;
    auto it = connections_.find(Key{sender.address, sender.port});
    Connection* c = it == connections_.end() ? nullptr : &it->second;
    // Whatever its type, a datagram from a connected peer proves it alive; a keep-alive has no
    // other effect and ends in the default case.
    if (c && c->connected)
        c->heardAt = NowMs();
    switch (type) {
    case kConnectRequest:
        // A repeated request raises no second event but is accepted again, as the first accept may
        // have been lost.
        if (!c || !c->connected) {
            Connection& fresh = Open(sender);
            fresh.connected = true;
            fresh.heardAt = fresh.keptAliveAt = NowMs();
            Event(sender, kPacketIncoming);
        }
        SendDatagram(sender, kConnectAccept, 0, nullptr, 0);
        break;
    case kConnectAccept:
        if (c && !c->connected) {
            c->connected = true;
            c->heardAt = c->keptAliveAt = NowMs();
            Event(sender, kPacketConnected);
        }
        break;
    case kDisconnect:
        if (c && c->connected) {
            // Erasing leaves `c` dangling, so the lines after it use `sender`. Further copies of
            // the disconnect then find no entry and raise no event.
            connections_.erase(it);
            closedBy_.insert(Key{sender.address, sender.port});
            Event(sender, kPacketDisconnected);
        }
        break;
    case kAdvertise:
        Event(sender, kPacketAdvertised);
        break;
    case kAck:
        if (c)
            c->unacknowledged.erase(sequence);
        break;
    case kReliable:
        // Without an acknowledgement the sender tries again, so a payload that overtakes the
        // connect accept is not lost.
        if (!c || !c->connected)
            break;
        // Acknowledged even if delivered before: the earlier acknowledgement may have been lost,
        // and the peer would go on resending.
        SendDatagram(sender, kAck, sequence, nullptr, 0);
        // Unsigned subtraction tells old from early: with 5 expected, sequence 3 gives 0xFFFFFFFE
        // and is dropped, while 7 gives 2 and is kept.
        if (sequence - c->nextExpected >= 0x80000000u)
            break; // delivered before
        c->early[sequence].assign(payload, payload + length);
        // Delivers the run that is now complete: with 6 and 7 waiting, the arrival of 5 releases
        // all three and 8 is expected next.
        while (!c->early.empty() && c->early.begin()->first == c->nextExpected) {
            Deliver(sender, c->early.begin()->second.data(), c->early.begin()->second.size());
            c->early.erase(c->early.begin());
            c->nextExpected++;
        }
        break;
    case kUnreliable:
        if (c && c->connected)
            Deliver(sender, payload, length);
        break;
    default:
        break;
    }
}

// Reads the waiting datagrams before judging any timeout, so after a long pause between calls,
// keep-alives and acknowledgements already in the socket still count.
void UdpTransport::Service()
{
    if (socket_ < 0)
        return;
    std::vector<uint8_t> buffer(kLargestDatagram);
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(socket_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0)
            break;
        Handle(NetAddress{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, buffer.data(), size_t(n));
    }
    // Taken after the reading, so no stored time is later; an older value could make the unsigned
    // differences below wrap and look like a timeout.
    uint64_t now = NowMs();
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = it->second;
        if (!c.connected) {
            // firstAsked limits the whole attempt, while askedAt spaces the requests 100 ms apart.
            if (now - c.firstAsked > kConnectGiveUpMs) {
                Event(c.peer, kPacketConnectFailed);
                it = connections_.erase(it);
                continue;
            }
            if (now - c.askedAt >= kConnectRetryMs) {
                c.askedAt = now;
                SendDatagram(c.peer, kConnectRequest, 0, nullptr, 0);
            }
            ++it;
            continue;
        }
        if (now - c.heardAt > kLostMs) {
            // The event comes before the erase, since c.peer lives in the entry.
            Event(c.peer, kPacketConnectionLost);
            it = connections_.erase(it);
            continue;
        }
        for (auto& entry : c.unacknowledged)
            if (now - entry.second.sentAt >= kResendMs) {
                entry.second.sentAt = now;
                SendDatagram(c.peer, kReliable, entry.first, entry.second.datagram.data(),
                             entry.second.datagram.size());
                resent++;
            }
        if (now - c.keptAliveAt >= kKeepAliveMs) {
            c.keptAliveAt = now;
            SendDatagram(c.peer, kKeepAlive, 0, nullptr, 0);
        }
        ++it;
    }
}

// Service runs only when the queue is empty, so resends and timeouts wait until the caller has
// taken all queued packets. The caller owns the packet returned and gives it back through Release.
NetPacket* UdpTransport::Receive()
{
    if (inbox_.empty())
        Service();
    if (inbox_.empty())
        return nullptr;
    NetPacket* p = inbox_.front();
    inbox_.pop_front();
    return p;
}

void UdpTransport::Release(NetPacket* packet)
{
    delete[] packet->data;
    delete packet;
}

// Raises no event on this side, and a pending attempt ends without kPacketConnectFailed.
void UdpTransport::CloseConnection(const NetAddress& address, int32_t, int32_t)
{
    auto it = connections_.find(Key{address.address, address.port});
    if (it == connections_.end())
        return;
    if (it->second.connected)
        for (int i = 0; i < 3; i++)
            SendDatagram(address, kDisconnect, 0, nullptr, 0);
    connections_.erase(it);
}

void UdpTransport::Advertise(uint32_t address, uint16_t port)
{
    SendDatagram(NetAddress{address, port}, kAdvertise, 0, nullptr, 0);
}

const NetAddress* UdpTransport::OwnAddress(const NetAddress&)
{
    return &address_;
}

// Takes the snapshot that ConnectionText indexes, ordered by address and then port. Call it first;
// a text pointer holds only until the next count.
int32_t UdpTransport::ConnectionCount()
{
    texts_.clear();
    for (auto& entry : connections_)
        if (entry.second.connected)
            texts_.push_back(entry.second.text);
    return static_cast<int32_t>(texts_.size());
}

const char* UdpTransport::ConnectionText(int32_t index)
{
    return index >= 0 && size_t(index) < texts_.size() ? texts_[size_t(index)].c_str() : nullptr;
}
