// Nothing lost: the design, the bytes of its pictures and fonts and the
// background picture, kept in this browser's IndexedDB after every change,
// so that a reload, a crash or a closed tab brings them back. One record
// holds the design; each file is a record of its own, written once (a name
// always stands for the same bytes).
const DB = 'quorvel-design';
const VERSION = 1;

let opening = null;
function open() {
  if (!opening) {
    opening = new Promise((resolve, reject) => {
      const request = indexedDB.open(DB, VERSION);
      request.onupgradeneeded = () => {
        const db = request.result;
        db.createObjectStore('design');
        db.createObjectStore('files');
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    opening.catch(() => {
      opening = null;
    });
  }
  return opening;
}

const done = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve();
  tx.onerror = () => reject(tx.error);
  tx.onabort = () => reject(tx.error);
});

const result = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// record: { state, background: { name, fileName, type } | null }; files: a
// Map of name -> Blob, of which those not yet kept are written and those
// no longer named are dropped.
export async function keep(record, files) {
  const db = await open();
  const tx = db.transaction(['design', 'files'], 'readwrite');
  const store = tx.objectStore('files');
  const kept = new Set(await result(store.getAllKeys()));
  for (const [name, blob] of files) if (!kept.has(name)) store.put(blob, name);
  for (const name of kept) if (!files.has(name)) store.delete(name);
  tx.objectStore('design').put(record, 'current');
  await done(tx);
}

// { record, files } as kept, or null when nothing is.
export async function bringBack() {
  const db = await open();
  const tx = db.transaction(['design', 'files'], 'readonly');
  const record = await result(tx.objectStore('design').get('current'));
  if (!record) return null;
  const store = tx.objectStore('files');
  const [names, blobs] = await Promise.all([result(store.getAllKeys()), result(store.getAll())]);
  return { record, files: new Map(names.map((name, i) => [name, blobs[i]])) };
}
