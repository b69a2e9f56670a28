// The name a scan goes by on the back end. A delete sends the name of the scan its files come
// from, and the back end judges it by that scan's groups alone; the name is never reused, in this
// page load or another.

function randomPart(): string {
  const words = new Uint32Array(4);
  if (typeof crypto !== 'undefined' && typeof crypto.getRandomValues === 'function') crypto.getRandomValues(words);
  else for (let i = 0; i < words.length; i++) words[i] = Math.floor(Math.random() * 0x1_0000_0000);
  return Array.from(words, (word) => word.toString(16).padStart(8, '0')).join('');
}

const pageLoad = randomPart();

export type ScanScreen = 'results' | 'blurry';

/** Each screen numbers its scans, so the screen and the number name the scan in this load. */
export function mintScanId(screen: ScanScreen, generation: number): string {
  return `${pageLoad}-${screen}-${generation}`;
}
