#!/usr/bin/env python3
"""Known answers for PasswordProofTest.cpp, computed apart from the code under test: Python's
hashlib and hmac, and ristretto255 written out here from its RFC (9496) in plain integers. Run it
to see every value the test holds; it checks the RFC's own vectors first.
    python3 tests/network/password_proof_kat.py
"""
import hashlib
import hmac

# ristretto255 over the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 mod p, extended
# coordinates (X, Y, Z, T).
p = 2**255 - 19
d = (-121665 * pow(121666, p - 2, p)) % p
SQRT_M1 = pow(2, (p - 1) // 4, p)
SQRT_AD_MINUS_ONE = 25063068953384623474111414158702152701244531502492656460079210482610430750235
ONE_MINUS_D_SQ = (1 - d * d) % p
D_MINUS_ONE_SQ = (d - 1) ** 2 % p
assert SQRT_M1 * SQRT_M1 % p == p - 1
assert SQRT_AD_MINUS_ONE**2 % p == (-d - 1) % p


def is_negative(x):
    return (x % p) & 1


def ct_abs(x):
    x %= p
    return (p - x) % p if is_negative(x) else x


def sqrt_ratio_m1(u, v):
    u %= p
    v %= p
    r = (u * pow(v, 3, p)) * pow(u * pow(v, 7, p), (p - 5) // 8, p) % p
    check = v * r * r % p
    correct = check == u
    flipped = check == (-u) % p
    flipped_i = check == (-u * SQRT_M1) % p
    if flipped or flipped_i:
        r = r * SQRT_M1 % p
    return correct or flipped, ct_abs(r)


INVSQRT_A_MINUS_D = sqrt_ratio_m1(1, (-1 - d) % p)[1]


def add(P, Q):
    X1, Y1, Z1, T1 = P
    X2, Y2, Z2, T2 = Q
    A = (Y1 - X1) * (Y2 - X2) % p
    B = (Y1 + X1) * (Y2 + X2) % p
    C = T1 * 2 * d * T2 % p
    D = Z1 * 2 * Z2 % p
    E, F, G, H = B - A, D - C, D + C, B + A
    return (E * F % p, G * H % p, F * G % p, E * H % p)


IDENTITY = (0, 1, 1, 0)


def mul(k, P):
    R = IDENTITY
    while k:
        if k & 1:
            R = add(R, P)
        P = add(P, P)
        k >>= 1
    return R


def encode(P):
    x0, y0, z0, t0 = P
    u1 = (z0 + y0) * (z0 - y0) % p
    u2 = x0 * y0 % p
    invsqrt = sqrt_ratio_m1(1, u1 * u2 * u2)[1]
    den1 = invsqrt * u1 % p
    den2 = invsqrt * u2 % p
    z_inv = den1 * den2 * t0 % p
    if is_negative(t0 * z_inv):
        x, y, den_inv = y0 * SQRT_M1 % p, x0 * SQRT_M1 % p, den1 * INVSQRT_A_MINUS_D % p
    else:
        x, y, den_inv = x0, y0, den2
    if is_negative(x * z_inv):
        y = -y
    return ct_abs(den_inv * (z0 - y)).to_bytes(32, "little")


def decode(b):
    s = int.from_bytes(b, "little")
    if s >= p or is_negative(s):
        return None
    ss = s * s % p
    u1, u2 = (1 - ss) % p, (1 + ss) % p
    u2_sqr = u2 * u2 % p
    v = (-(d * u1 * u1) - u2_sqr) % p
    was_square, invsqrt = sqrt_ratio_m1(1, v * u2_sqr)
    den_x = invsqrt * u2 % p
    den_y = invsqrt * den_x * v % p
    x = ct_abs(2 * s * den_x)
    y = u1 * den_y % p
    t = x * y % p
    if not was_square or is_negative(t) or y == 0:
        return None
    return (x, y, 1, t)


def element_map(t):
    r = SQRT_M1 * t * t % p
    u = (r + 1) * ONE_MINUS_D_SQ % p
    v = (-1 - r * d) * (r + d) % p
    was_square, s = sqrt_ratio_m1(u, v)
    if not was_square:
        s = -ct_abs(s * t) % p
    c = p - 1 if was_square else r
    N = (c * (r - 1) * D_MINUS_ONE_SQ - v) % p
    w0, w1 = 2 * s * v % p, N * SQRT_AD_MINUS_ONE % p
    w2, w3 = (1 - s * s) % p, (1 + s * s) % p
    return (w0 * w3 % p, w2 * w1 % p, w1 * w3 % p, w0 * w2 % p)


def from_hash(h):
    half = lambda b: (int.from_bytes(b, "little") & ((1 << 255) - 1)) % p
    return encode(add(element_map(half(h[:32])), element_map(half(h[32:]))))


def scalarmult(k, element):
    P = decode(element)
    assert P is not None
    Q = encode(mul(int.from_bytes(k, "little"), P))
    assert Q != bytes(32), "the identity"
    return Q


by = 4 * pow(5, p - 2, p) % p
bx = sqrt_ratio_m1((by * by - 1) % p, (d * by * by + 1) % p)[1]
BASE = (bx, by, 1, bx * by % p)

# RFC 9496, appendix A.1 (multiples of the generator) and A.3 (hash-to-group).
assert encode(mul(1, BASE)).hex() == "e2f2ae0a6abc4e71a884a961c500515f58e30b6aa582dd8db6a65945e08d2d76"
assert encode(mul(2, BASE)).hex() == "6a493210f7499cd17fecb510ae0cea23a110e8d5b901f8acadd3095c73a3b919"
assert encode(mul(5, BASE)).hex() == "e882b131016b52c1d3337080187cf768423efccbb517bb495ab812c4160ff44e"
assert (
    from_hash(hashlib.sha512(b"Ristretto is traditionally a short shot of espresso coffee").digest()).hex()
    == "3066f82a1a747d45120d1740f14358531a8f04bbffe6a819f86dfe50f44a0a46"
)
assert (
    from_hash(hashlib.sha512(b"and is not a Ristretto as some believe.").digest()).hex()
    == "80bd07262511cdde4863f8a7434cef696750681cb9510eea557088f76d9e5065"
)
for bad in ["0100000000000000000000000000000000000000000000000000000000000000",
            "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"]:
    assert decode(bytes.fromhex(bad)) is None


def hkdf_sha256(salt, ikm, info, n):
    prk = hmac.new(salt or bytes(32), ikm, hashlib.sha256).digest()
    out, block, i = b"", b"", 1
    while len(out) < n:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        out += block
        i += 1
    return out[:n]


# RFC 5869, test cases 1 and 3.
assert hkdf_sha256(bytes(range(13)), bytes([0x0B] * 22), bytes(range(0xF0, 0xFA)), 42).hex() == (
    "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865")
assert hkdf_sha256(b"", bytes([0x0B] * 22), b"", 42).hex() == (
    "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")


# The exchange, over the layout PasswordProof.h documents.
def leb128(n):
    out = b""
    while True:
        b, n = n & 0x7F, n >> 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out


def lv(x):
    return leb128(len(x)) + x


def u64(v):
    return v.to_bytes(8, "little")


DSI = b"CPaceRistretto255"


def generator(password, lobby, joiner, sid):
    channel = b"TorvaneLobby" + u64(lobby) + u64(joiner)
    pad = max(0, 128 - 1 - len(lv(password)) - len(lv(DSI)))
    text = lv(DSI) + lv(password) + lv(bytes(pad)) + lv(channel) + lv(sid)
    return from_hash(hashlib.sha512(text).digest())


def session_key(k, sid, ya_share, yb_share):
    return hashlib.sha512(lv(DSI + b"_ISK") + lv(sid) + lv(k) + lv(ya_share) + lv(b"") + lv(yb_share) +
                          lv(b"")).digest()


def prove(isk, role, lobby, joiner):
    keys = hkdf_sha256(b"", isk, b"TorvaneLobbyConfirm", 64)
    key = keys[:32] if role == 1 else keys[32:]
    return hmac.new(key, bytes([role]) + u64(lobby) + u64(joiner), hashlib.sha256).digest()


PASSWORD = b"s3cret-pass"
LOBBY = 0x0186A00000000007
JOINER = 0x0110000100000042
SID = bytes(range(16))
YA = bytes(range(1, 32)) + b"\x0a"  # below the group order: the top byte is small
YB = bytes(range(0x40, 0x5F)) + b"\x05"

if __name__ == "__main__":
    for name, text in [("empty", b""), ("abc", b"abc")]:
        print("sha512", name, hashlib.sha512(text).hexdigest())
    print("hmac tc2", hmac.new(b"Jefe", b"what do ya want for nothing?", hashlib.sha256).hexdigest())
    G = generator(PASSWORD, LOBBY, JOINER, SID)
    Ya, Yb = scalarmult(YA, G), scalarmult(YB, G)
    K = scalarmult(YA, Yb)
    assert K == scalarmult(YB, Ya)
    isk = session_key(K, SID, Ya, Yb)
    print("G         ", G.hex())
    print("Ya        ", Ya.hex())
    print("Yb        ", Yb.hex())
    print("ISK       ", isk.hex())
    print("owner     ", prove(isk, 1, LOBBY, JOINER).hex())
    print("member    ", prove(isk, 2, LOBBY, JOINER).hex())
    print("swapped owner", prove(isk, 1, JOINER, LOBBY).hex())
    # A password of 130 bytes: its length takes two bytes, and no padding is left.
    print("G long    ", generator(b"x" * 130, LOBBY, JOINER, SID).hex())
