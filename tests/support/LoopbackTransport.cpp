// The in-process transport of the network tests.
#include "support/LoopbackTransport.h"

#include <algorithm>
#include <cstring>

#include "network/BitStream.h"

namespace {

// Passes packets between transports by direct calls in one process. Each transport enters itself
// in the hub's map on construction and leaves it on destruction, so the hub must outlive them all.
// A connection is a pair of entries, one at each end, made and removed together. Data and
// connection events alike end in Inject, which queues a new packet at the receiver; Receive hands
// over ownership and Release frees it. Nothing is locked.
std::pair<uint32_t, uint16_t> KeyOf(const NetAddress& a)
{
    return {a.address, a.port};
}

} // namespace

LoopbackTransport* LoopbackHub::At(const NetAddress& address)
{
    auto it = members_.find(KeyOf(address));
    return it == members_.end() ? nullptr : it->second;
}

void LoopbackHub::Drop(const NetAddress& a, const NetAddress& b)
{
    LoopbackTransport* ta = At(a);
    LoopbackTransport* tb = At(b);
    if (ta && ta->ConnectedTo(b)) {
        ta->Unlink(b);
        ta->Event(b, kPacketConnectionLost);
    }
    if (tb && tb->ConnectedTo(a)) {
        tb->Unlink(a);
        tb->Event(a, kPacketConnectionLost);
    }
}

LoopbackTransport::LoopbackTransport(LoopbackHub& hub, const NetAddress& address) : hub_(hub), address_(address)
{
    // The map holds one transport per address and port, so a second one under the same address
    // would displace the first.
    hub_.members_[KeyOf(address_)] = this;
}

LoopbackTransport::~LoopbackTransport()
{
    // Peers lose the link without an event, unlike after CloseConnection.
    for (const NetAddress& peer : std::vector<NetAddress>(connections_))
        if (LoopbackTransport* other = hub_.At(peer))
            other->Unlink(address_);
    hub_.members_.erase(KeyOf(address_));
    // Both queues own their packets; one already handed out by Receive is the caller's to release.
    for (auto* queue : {&inbox_, &later_})
        for (NetPacket* p : *queue) {
            delete[] p->data;
            delete p;
        }
}

bool LoopbackTransport::ConnectedTo(const NetAddress& peer) const
{
    return std::find(connections_.begin(), connections_.end(), peer) != connections_.end();
}

void LoopbackTransport::Unlink(const NetAddress& peer)
{
    for (size_t i = 0; i < connections_.size(); i++) {
        if (connections_[i] == peer) {
            // connections_ and texts_ run in parallel, so the same index goes from both.
            connections_.erase(connections_.begin() + long(i));
            texts_.erase(texts_.begin() + long(i));
            return;
        }
    }
}

int LoopbackTransport::Connect(const char* host, uint16_t port, int32_t, int32_t, int32_t)
{
    connects++;
    NetAddress peer;
    if (!ParseIPv4(host, peer.address))
        return 0;
    peer.port = port;
    LoopbackTransport* other = hub_.At(peer);
    if (!other || other == this) {
        Event(peer, kPacketConnectFailed);
        // Event has just queued the failure at the back of inbox_; moving it to later_ delays it.
        // With nothing else waiting, the first Receive returns null and the second returns the
        // failure.
        later_.push_back(inbox_.back());
        inbox_.pop_back();
        return 1;
    }
    if (ConnectedTo(peer))
        return 0;
    char text[16];
    connections_.push_back(peer);
    texts_.push_back(FormatIPv4(peer.address, text));
    other->connections_.push_back(address_);
    other->texts_.push_back(FormatIPv4(address_.address, text));
    Event(peer, kPacketConnected);
    other->Event(address_, kPacketIncoming);
    return 1;
}

void LoopbackTransport::Shutdown(uint32_t, int32_t)
{
    shutDown = true;
    // Walks a copy because CloseConnection erases from connections_.
    for (const NetAddress& peer : std::vector<NetAddress>(connections_))
        CloseConnection(peer, 1, 0);
}

int LoopbackTransport::Send(const BitStream& stream, int32_t priority, int32_t reliability, int32_t channel,
                            const NetAddress& address, bool broadcast)
{
    SentPacket record;
    record.data.assign(stream.Data(), stream.Data() + stream.BytesUsed());
    record.priority = priority;
    record.reliability = reliability;
    record.channel = channel;
    record.address = address;
    record.broadcast = broadcast;
    sent.push_back(record);
    for (const NetAddress& peer : connections_) {
        // With broadcast set, `address` is the one peer left out; otherwise it is the only one
        // served. A packet for an address without a connection reaches nobody, yet it is recorded
        // and the call returns 1.
        if (broadcast ? peer == address : !(peer == address))
            continue;
        if (LoopbackTransport* other = hub_.At(peer))
            other->Inject(address_, record.data);
    }
    return 1;
}

NetPacket* LoopbackTransport::Receive()
{
    if (inbox_.empty()) {
        // Held-back packets move up now but this call still returns null, so a caller that drains
        // until null meets them in its next round.
        inbox_.swap(later_);
        return nullptr;
    }
    NetPacket* p = inbox_.front();
    inbox_.pop_front();
    return p;
}

void LoopbackTransport::Release(NetPacket* packet)
{
    released++;
    delete[] packet->data;
    delete packet;
}

void LoopbackTransport::CloseConnection(const NetAddress& address, int32_t, int32_t)
{
    // Recorded even when no such connection exists. Only the far end gets an event.
    closed.push_back(address);
    if (!ConnectedTo(address))
        return;
    Unlink(address);
    if (LoopbackTransport* other = hub_.At(address)) {
        other->Unlink(address_);
        other->Event(address_, kPacketDisconnected);
    }
}

void LoopbackTransport::Advertise(uint32_t address, uint16_t port)
{
    NetAddress peer{address, port};
    advertised.push_back(peer);
    if (LoopbackTransport* other = hub_.At(peer))
        other->Event(address_, kPacketAdvertised);
}

const NetAddress* LoopbackTransport::OwnAddress(const NetAddress&)
{
    return &address_;
}

int32_t LoopbackTransport::ConnectionCount()
{
    return static_cast<int32_t>(connections_.size());
}

const char* LoopbackTransport::ConnectionText(int32_t index)
{
    // The pointer leads into texts_ and holds only until a connection is made or ended.
    return index >= 0 && size_t(index) < texts_.size() ? texts_[size_t(index)].c_str() : nullptr;
}

void LoopbackTransport::Inject(const NetAddress& sender, const std::vector<uint8_t>& data)
{
    auto* p = new NetPacket;
    p->sender = sender;
    p->length = static_cast<uint32_t>(data.size());
    p->data = new uint8_t[data.size() ? data.size() : 1];
    if (!data.empty())
        std::memcpy(p->data, data.data(), data.size());
    inbox_.push_back(p);
}

void LoopbackTransport::DropWaiting()
{
    // Clears held-back failures too, and doesn't count in `released`.
    for (auto* queue : {&inbox_, &later_}) {
        for (NetPacket* p : *queue) {
            delete[] p->data;
            delete p;
        }
        queue->clear();
    }
}
