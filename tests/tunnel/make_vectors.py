#!/usr/bin/python3
"""Known answers for the tunnel codecs, computed with Python's hashlib/hmac/zlib and Debian's
python3-cryptography rather than with the library under test. Writes "name hex" lines to the
file named on the command line; the inputs are written too, so the test reads one source."""
import base64
import hashlib
import hmac
import struct
import sys
import zlib

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

lines = []


def put(name, value):
    if isinstance(value, str):
        value = value.encode()
    lines.append(f"{name} {value.hex()}")


def pattern(n):
    return bytes(i % 251 for i in range(n))


# --- shadowsocks AEAD -----------------------------------------------------------------------
def evp_bytes_to_key(password, size):
    key, block = b"", b""
    while len(key) < size:
        block = hashlib.md5(block + password).digest()
        key += block
    return key[:size]


def ss_aead(method, key):
    return ChaCha20Poly1305(key) if method.startswith("chacha") else AESGCM(key)


def ss_seal(aead, nonce, data):
    out = b""
    while data:
        piece, data = data[:0x3FFF], data[0x3FFF:]
        for part in (struct.pack(">H", len(piece)), piece):
            out += aead.encrypt(nonce[0].to_bytes(12, "little"), part, None)
            nonce[0] += 1
    return out


SS_METHODS = {"aes-128-gcm": 16, "aes-192-gcm": 24, "aes-256-gcm": 32, "chacha20-ietf-poly1305": 32}
password = b"corvo-test"
put("ss.password", password)
for method, size in SS_METHODS.items():
    master = evp_bytes_to_key(password, size)
    salt = bytes((i * 7 + 1) & 0xFF for i in range(size))
    subkey = HKDF(algorithm=hashes.SHA1(), length=size, salt=salt, info=b"ss-subkey").derive(master)
    aead = ss_aead(method, subkey)
    nonce = [0]
    address = b"\x03\x0bexample.com" + struct.pack(">H", 443)
    put(f"ss.{method}.master", master)
    put(f"ss.{method}.salt", salt)
    put(f"ss.{method}.subkey", subkey)
    put(f"ss.{method}.request", salt + ss_seal(aead, nonce, address + b"hello"))
    put(f"ss.{method}.more", ss_seal(aead, nonce, pattern(20000)))

for start in (0, 255, 65535, 2**32 - 1, 2**40 - 1, 2**96 - 1):
    put(f"ss.nonce.{start:x}", start.to_bytes(12, "little") + ((start + 1) % 2**96).to_bytes(12, "little"))

# --- trojan and vless -----------------------------------------------------------------------
TARGETS = {
    "domain": ("example.com", 443, b"\x03\x0bexample.com", b"\x02\x0bexample.com"),
    "ipv4": ("192.0.2.1", 80, b"\x01" + bytes([192, 0, 2, 1]), b"\x01" + bytes([192, 0, 2, 1])),
    "ipv6": ("[2001:db8::1]", 8443, b"\x04" + bytes.fromhex("20010db8000000000000000000000001"),
             b"\x03" + bytes.fromhex("20010db8000000000000000000000001")),
}
trojan_password = b"corvo-pass"
put("trojan.password", trojan_password)
uuid_text = "b831381d-6324-4d53-ad4f-8cda48b30811"
uuid = bytes.fromhex(uuid_text.replace("-", ""))
put("vless.uuid", uuid)
for name, (host, port, socks, vstyle) in TARGETS.items():
    put(f"target.{name}.host", host)
    put(f"target.{name}.port", struct.pack(">H", port))
    put(f"trojan.{name}", hashlib.sha224(trojan_password).hexdigest().encode() + b"\r\n\x01" + socks +
        struct.pack(">H", port) + b"\r\n")
    put(f"vless.{name}", b"\x00" + uuid + b"\x00\x01" + struct.pack(">H", port) + vstyle)


# --- vmess ----------------------------------------------------------------------------------
def kdf_factory(path):
    # Each layer is an HMAC whose hash is the layer below, as Go's nested hmac.New builds it;
    # Python's hmac takes such a constructor through its generic (non-OpenSSL) path.
    def layer(parent, key):
        return lambda data=b"": hmac.new(key, data, parent)

    factory = lambda data=b"": hmac.new(b"VMess AEAD KDF", data, hashlib.sha256)
    for element in path:
        factory = layer(factory, element)
    return factory


def kdf(key, *path):
    return kdf_factory(path)(key).digest()


def aes_ecb(key, block):
    enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return enc.update(block) + enc.finalize()


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


class Shake:
    def __init__(self, seed):
        self.stream = hashlib.shake_128(seed).digest(1 << 16)
        self.at = 0

    def next16(self):
        v = struct.unpack(">H", self.stream[self.at:self.at + 2])[0]
        self.at += 2
        return v


def body_aead(sec, key):
    if sec == 3:
        return AESGCM(key)
    first = hashlib.md5(key).digest()
    return ChaCha20Poly1305(first + hashlib.md5(first).digest())


def vmess_body(sec, opts, key, iv, chunks, pad_byte=0xEE):
    if sec == 6:
        return b"".join(chunks)
    sealed = sec in (3, 4)
    aead = body_aead(sec, key) if sealed else None
    shake = Shake(iv)
    out, count = b"", 0
    for data in chunks + [b""]:
        pad = shake.next16() % 64 if sealed and opts & 4 and opts & 8 else 0
        size = len(data) + (16 if sealed else 0) + pad
        if opts & 4:
            size ^= shake.next16()
        out += struct.pack(">H", size)
        if sealed:
            out += aead.encrypt(struct.pack(">H", count & 0xFFFF) + iv[2:12], data, None)
            count += 1
        else:
            out += data
        out += bytes([pad_byte]) * pad
    return out


cmd_key = hashlib.md5(uuid + b"c48619fe-8f02-49e0-b9e9-edf763e17e21").digest()
put("vmess.cmdkey", cmd_key)
put("vmess.kdf.auth", kdf(cmd_key, b"AES Auth ID Encryption"))
put("vmess.kdf.empty", kdf(b"key"))
put("vmess.kdf.long", kdf(b"key", b"L" * 100, b"second", b"third"))
unix_time, auth_random = 1700000000, 0x01020304
plain_id = struct.pack(">QI", unix_time, auth_random)
plain_id += struct.pack(">I", zlib.crc32(plain_id))
auth_id = aes_ecb(kdf(cmd_key, b"AES Auth ID Encryption")[:16], plain_id)
put("vmess.time", struct.pack(">Q", unix_time))
put("vmess.authrandom", struct.pack(">I", auth_random))
put("vmess.authid", auth_id)

body_key, body_iv = bytes(range(16)), bytes(range(16, 32))
response_auth, padding, conn_nonce = 0x5A, b"\xAA\xBB\xCC", bytes(range(0xA0, 0xA8))
put("vmess.bodykey", body_key)
put("vmess.bodyiv", body_iv)
put("vmess.responseauth", bytes([response_auth]))
put("vmess.padding", padding)
put("vmess.nonce", conn_nonce)
put("vmess.shake", hashlib.shake_128(body_iv).digest(400))

resp_key, resp_iv = hashlib.sha256(body_key).digest()[:16], hashlib.sha256(body_iv).digest()[:16]
request_data = b"GET / HTTP/1.1\r\nHost: example.com\r\n\r\n"
response_data = [b"HTTP/1.1 200 OK\r\n", b"\r\nhello", pattern(3000)]
put("vmess.requestdata", request_data)
put("vmess.responsedata", b"".join(response_data))
SECURITIES = {"aes-128-gcm": 3, "chacha20-poly1305": 4, "none": 5, "zero": 6}
for name, sec in SECURITIES.items():
    opts = {3: 0x0D, 4: 0x0D, 5: 0x05, 6: 0x00}[sec]
    wire_sec = 5 if sec == 6 else sec
    header = bytes([1]) + body_iv + body_key + bytes([response_auth, opts, (len(padding) << 4) | wire_sec, 0, 1])
    header += struct.pack(">H", 443) + b"\x02\x0bexample.com" + padding
    header += struct.pack(">I", fnv1a(header))
    length_key = kdf(cmd_key, b"VMess Header AEAD Key_Length", auth_id, conn_nonce)[:16]
    length_iv = kdf(cmd_key, b"VMess Header AEAD Nonce_Length", auth_id, conn_nonce)[:12]
    header_key = kdf(cmd_key, b"VMess Header AEAD Key", auth_id, conn_nonce)[:16]
    header_iv = kdf(cmd_key, b"VMess Header AEAD Nonce", auth_id, conn_nonce)[:12]
    sealed = auth_id + AESGCM(length_key).encrypt(length_iv, struct.pack(">H", len(header)), auth_id)
    sealed += conn_nonce + AESGCM(header_key).encrypt(header_iv, header, auth_id)
    put(f"vmess.{name}.plainheader", header)
    put(f"vmess.{name}.sealedheader", sealed)
    # The request body without padding (its bytes are random), so that it is exact.
    put(f"vmess.{name}.body", vmess_body(sec, opts & ~0x08, body_key, body_iv, [request_data]))
    # A whole response: header with a 3-byte command, then padded chunks and the end chunk.
    resp_header = bytes([response_auth, 0, 1, 3]) + b"\x01\x02\x03"
    response = AESGCM(kdf(resp_key, b"AEAD Resp Header Len Key")[:16]).encrypt(
        kdf(resp_iv, b"AEAD Resp Header Len IV")[:12], struct.pack(">H", len(resp_header)), None)
    response += AESGCM(kdf(resp_key, b"AEAD Resp Header Key")[:16]).encrypt(
        kdf(resp_iv, b"AEAD Resp Header IV")[:12], resp_header, None)
    response += vmess_body(sec, opts, resp_key, resp_iv, response_data)
    put(f"vmess.{name}.response", response)

# --- websocket ------------------------------------------------------------------------------
ws_key = b"dGhlIHNhbXBsZSBub25jZQ=="
put("ws.key", ws_key)
ws_accept = base64.b64encode(hashlib.sha1(ws_key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
assert ws_accept == b"s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "the RFC 6455 example answer"
put("ws.accept", ws_accept)
mask = bytes([0x37, 0xFA, 0x21, 0x3D])
put("ws.mask", mask)
for size in (0, 5, 125, 126, 65535, 65536):
    payload = pattern(size)
    if size < 126:
        head = bytes([0x82, 0x80 | size])
    elif size <= 0xFFFF:
        head = bytes([0x82, 0x80 | 126]) + struct.pack(">H", size)
    else:
        head = bytes([0x82, 0x80 | 127]) + struct.pack(">Q", size)
    put(f"ws.frame.{size}", head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

with open(sys.argv[1], "w") as f:
    f.write("\n".join(lines) + "\n")
