// Independent check of keys and signatures with Node's own crypto (OpenSSL inside Node), sharing no code
// with the service: decodes the texts with its own base58, checks their checksums, derives the public key
// from the private key and verifies each ECDSA signature over sha256(preimage).
//   node verify_signatures.js cases.json     -> prints "verified <n>" and exits 0, or prints the failures
'use strict';
const crypto = require('crypto');
const fs = require('fs');

const ALPHABET = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';

function base58Decode(text) {
  let n = 0n;
  for (const c of text) {
    const v = ALPHABET.indexOf(c);
    if (v < 0) throw new Error('bad base58 character');
    n = n * 58n + BigInt(v);
  }
  let hex = n === 0n ? '' : n.toString(16);
  if (hex.length % 2) hex = '0' + hex;
  let zeros = 0;
  while (zeros < text.length && text[zeros] === '1') zeros++;
  return Buffer.concat([Buffer.alloc(zeros), Buffer.from(hex, 'hex')]);
}

const sha256 = (b) => crypto.createHash('sha256').update(b).digest();
const ripemd160 = (b) => crypto.createHash('ripemd160').update(b).digest();

function checkedPayload(text, prefix, size, suffix) {
  if (!text.startsWith(prefix)) throw new Error(`missing prefix ${prefix}`);
  const raw = base58Decode(text.slice(prefix.length));
  if (raw.length !== size + 4) throw new Error(`bad length for ${prefix}`);
  const payload = raw.subarray(0, size);
  const check = ripemd160(Buffer.concat([payload, Buffer.from(suffix)])).subarray(0, 4);
  if (!check.equals(raw.subarray(size))) throw new Error(`bad checksum for ${prefix}`);
  return payload;
}

function wifSecret(wif) {
  const raw = base58Decode(wif);
  if (raw.length !== 37 || raw[0] !== 0x80) throw new Error('bad WIF');
  const check = sha256(sha256(raw.subarray(0, 33))).subarray(0, 4);
  if (!check.equals(raw.subarray(33))) throw new Error('bad WIF checksum');
  return raw.subarray(1, 33);
}

function canonical(half) { return !(half[0] & 0x80) && !(half[0] === 0 && !(half[1] & 0x80)); }

function verifyCase(c) {
  const ecdh = crypto.createECDH('secp256k1');
  ecdh.setPrivateKey(wifSecret(c.wif));
  const compressed = ecdh.getPublicKey(null, 'compressed');
  if (!checkedPayload(c.public_key, 'QU', 33, '').equals(compressed)) throw new Error('legacy public key differs');
  if (!checkedPayload(c.public_key_k1, 'PUB_K1_', 33, 'K1').equals(compressed)) throw new Error('K1 public key differs');
  const sig = checkedPayload(c.signature, 'SIG_K1_', 65, 'K1');
  if (sig[0] < 31 || sig[0] > 34) throw new Error(`unexpected recovery byte ${sig[0]}`);
  const r = sig.subarray(1, 33);
  const s = sig.subarray(33, 65);
  if (!canonical(r) || !canonical(s)) throw new Error('signature not canonical');
  const uncompressed = crypto.ECDH.convertKey(compressed, 'secp256k1', undefined, undefined, 'uncompressed');
  const jwk = {
    kty: 'EC', crv: 'secp256k1',
    x: uncompressed.subarray(1, 33).toString('base64url'),
    y: uncompressed.subarray(33, 65).toString('base64url'),
  };
  const key = crypto.createPublicKey({ key: jwk, format: 'jwk' });
  const ok = crypto.verify('sha256', Buffer.from(c.preimage_hex, 'hex'),
    { key, dsaEncoding: 'ieee-p1363' }, Buffer.concat([r, s]));
  if (!ok) throw new Error('signature does not verify');
}

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const failures = [];
cases.forEach((c, i) => {
  try { verifyCase(c); } catch (e) { failures.push(`case ${i}: ${e.message}`); }
});
if (failures.length) {
  console.log(failures.join('\n'));
  process.exit(1);
}
console.log(`verified ${cases.length}`);
