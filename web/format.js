// Numbers as the page writes them.
const MiB = 1024 * 1024;

export const grouped = (n) => n.toLocaleString('en-US');
export const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
export const mebibytes = (bytes) => {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < MiB / 100) return `${+(bytes / 1024).toFixed(1)} KiB`;
  return `${+(bytes / MiB).toFixed(bytes < 10 * MiB ? 2 : 1)} MiB`;
};
export const ratio = (x) => String(+x.toFixed(x < 10 ? 2 : 1));
export const percent = (share) => `${Math.round(share * 100)} %`;
