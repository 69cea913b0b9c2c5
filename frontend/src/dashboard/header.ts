// Decodes an 80-byte block header (160 hexadecimal characters) into the
// fields the Dashboard shows; shorter texts are not decoded.

export interface HeaderFields {
  version: string;
  prevBlock: string;
  merkleRoot: string;
  nTime: string;
  bits: string;
}

// The unsigned little-endian 32-bit field at byte offset `k`.
function field(hex: string, k: number): number {
  return parseInt(reverseBytes(hex.slice(2 * k, 2 * k + 8)), 16) >>> 0;
}

function reverseBytes(hex: string): string {
  return (hex.match(/../g) ?? []).reverse().join("");
}

function hex32(value: number): string {
  return "0x" + value.toString(16).padStart(8, "0");
}

export function decodeHeader(header: string): HeaderFields | null {
  if (header.length < 160 || !/^[0-9a-fA-F]{160}/.test(header)) return null;
  const hex = header.slice(0, 160).toLowerCase();
  const time = field(hex, 68);
  return {
    version: hex32(field(hex, 0)),
    prevBlock: reverseBytes(hex.slice(8, 72)),
    merkleRoot: reverseBytes(hex.slice(72, 136)),
    nTime: `${time} (${new Date(time * 1000).toUTCString()})`,
    bits: hex32(field(hex, 72)),
  };
}
