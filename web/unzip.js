// The entries of a zip, as the colour lamp's zip of one STL per filament
// holds them: read from its central directory, each stored or deflated
// (inflated by the browser's own DecompressionStream).

const END = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// [{ name, bytes: Uint8Array }] in the order of the directory.
export async function unzip(buffer) {
  const view = new DataView(buffer);
  let end = buffer.byteLength - 22;
  while (end >= 0 && view.getUint32(end, true) !== END) end--;
  if (end < 0) throw new Error('not a zip: no end of its directory');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const decoder = new TextDecoder();
  const entries = [];
  for (let n = 0; n < count; n++) {
    if (view.getUint32(at, true) !== CENTRAL) throw new Error('a damaged zip: its directory breaks off');
    const method = view.getUint16(at + 10, true);
    const size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const extra = view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    if (size === 0xffffffff || local === 0xffffffff) throw new Error('a zip of more than 4 GB is not read here');
    const name = decoder.decode(new Uint8Array(buffer, at + 46, nameLength));
    if (view.getUint32(local, true) !== LOCAL) throw new Error(`a damaged zip: ${name} is not where its directory says`);
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const data = new Uint8Array(buffer, start, size);
    if (method !== 0 && method !== 8) throw new Error(`${name} is packed in a way not read here (method ${method})`);
    entries.push({ name, bytes: method === 8 ? await inflate(data) : data.slice() });
    at += 46 + nameLength + extra;
  }
  return entries;
}
