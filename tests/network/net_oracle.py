#!/usr/bin/env python3
"""Independent peers for the network stream tests, written from the wire
format alone.

  pack          fields, one a line, to the bytes of the bit stream
  huffman-cost  256 byte weights to the least total weighted code length
  decode        a code table and streams of coded texts to the texts

Each reads its input from stdin and prints its answer to stdout.
"""
import heapq
import struct
import sys

STRUCT_FORMATS = {
    "u8": "<B", "i8": "<b", "i16": "<h", "u16": "<H",
    "i32": "<i", "u32": "<I", "f32": "<f", "f64": "<d",
}


def bits_of(data):
    return "".join(format(b, "08b") for b in data)


def packed_bits(value, width=32):
    """The packed integer form: leading zero bytes one bit each, then the
    remaining bytes low byte first; a lone low byte below 16 in 4 bits."""
    data = value.to_bytes(width // 8, "little")
    out = ""
    for i in range(width // 8 - 1, 0, -1):
        if data[i] == 0:
            out += "1"
        else:
            return out + "0" + bits_of(data[: i + 1])
    if data[0] >= 16:
        return out + "0" + bits_of(data[:1])
    return out + "1" + format(data[0], "04b")


def read_packed(bits, pos, width=32):
    """The inverse of packed_bits: the value and the position after it."""
    for i in range(width // 8 - 1, 0, -1):
        flag, pos = bits[pos], pos + 1
        if flag == "0":
            data = bytes(int(bits[pos + 8 * j:pos + 8 * j + 8], 2) for j in range(i + 1))
            return int.from_bytes(data, "little"), pos + 8 * (i + 1)
    flag, pos = bits[pos], pos + 1
    size = 4 if flag == "1" else 8
    return int(bits[pos:pos + size], 2), pos + size


def pack(lines):
    stream = ""
    for line in lines:
        kind, *args = line.split()
        if kind == "bit":
            stream += args[0]
        elif kind in ("f32", "f64"):
            stream += bits_of(struct.pack(STRUCT_FORMATS[kind], float(args[0])))
        elif kind in STRUCT_FORMATS:
            stream += bits_of(struct.pack(STRUCT_FORMATS[kind], int(args[0])))
        elif kind == "bytes":
            stream += bits_of(bytes.fromhex(args[0] if args else ""))
        elif kind == "bits":
            n, right = int(args[0]), args[1] == "1"
            data = bytes.fromhex(args[2] if len(args) > 2 else "")
            whole, rest = divmod(n, 8)
            stream += bits_of(data[:whole])
            if rest:
                last = format(data[whole], "08b")
                stream += last[8 - rest:] if right else last[:rest]
        elif kind == "packed":
            stream += packed_bits(int(args[0]))
        else:
            raise SystemExit("unknown field " + kind)
    padded = stream + "0" * (-len(stream) % 8)
    data = bytes(int(padded[i:i + 8], 2) for i in range(0, len(padded), 8))
    print(len(stream), data.hex())


def huffman_cost(lines):
    weights = [int(w) for w in lines[0].split()]
    heap = [w for w in weights if w]
    heapq.heapify(heap)
    cost = 0
    while len(heap) > 1:
        merged = heapq.heappop(heap) + heapq.heappop(heap)
        cost += merged
        heapq.heappush(heap, merged)
    print(cost)


def decode(lines):
    codes = {}
    streams = []
    for line in lines:
        kind, *args = line.split()
        if kind == "code":
            codes[args[1]] = int(args[0])
        elif kind == "stream":
            streams.append(bits_of(bytes.fromhex(args[0]))[: int(args[1])])
    prefixes = {c[:i] for c in codes for i in range(1, len(c))}
    assert len(prefixes & set(codes)) == 0, "codes are not prefix-free"
    for bits in streams:
        pos = 0
        out = []
        while pos < len(bits):
            flag, pos = bits[pos], pos + 1
            if flag == "1":
                raise SystemExit("table index in a stream of coded texts")
            count, pos = read_packed(bits, pos)
            body, pos = bits[pos:pos + count], pos + count
            assert len(body) == count, "stream shorter than its count"
            text = bytearray()
            current = ""
            for bit in body:
                current += bit
                if current in codes:
                    text.append(codes[current])
                    current = ""
            # Padding is the start of a longer code, never a whole one, and
            # ends the text on a byte boundary.
            assert current == "" or current in prefixes, "padding is not a code prefix"
            assert count % 8 == 0, "text not padded to a byte boundary"
            out.append(text.hex() or "-")
        print(" ".join(out))


def main():
    lines = [line for line in sys.stdin.read().splitlines() if line.strip()]
    {"pack": pack, "huffman-cost": huffman_cost, "decode": decode}[sys.argv[1]](lines)


if __name__ == "__main__":
    main()
