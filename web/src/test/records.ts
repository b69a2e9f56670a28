import type { PhotoGroup, PhotoRecord } from '../bridge/records';

/** A photo record of group `g` and place `f`, with the back end's ids; fields as given. */
export function photo(g: number, f: number, changes: Partial<PhotoRecord> = {}): PhotoRecord {
  const name = `IMG_${g}_${f}.jpg`;
  return {
    id: `g${g}-f${f}`,
    path: `/home/u/Pictures/${name}`,
    name,
    folder: '/home/u/Pictures',
    size: 1000 * (f + 1),
    mtime: Date.UTC(2024, 2, 9, 16, 5) + f * 60_000,
    width: 4000,
    height: 3000,
    dpi: 72,
    bitDepth: 24,
    orientation: 'Horizontal (normal)',
    blurScore: 120.4,
    isBest: f === 0,
    marked: f !== 0,
    thumbUrl: `app://localhost/__asset/thumb-${g}-${f}.jpg`,
    ...changes,
  };
}

/** Group `g` of `count` files as the back end proposes it: the best first and unmarked, the rest marked. */
export function group(g: number, count = 2, changes: (f: number) => Partial<PhotoRecord> = () => ({})): PhotoGroup {
  return { id: `g${g}`, files: Array.from({ length: count }, (_, f) => photo(g, f, changes(f))) };
}

/** A controllable answer for a fake command. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Waits for the next animation frame, after which streamed groups are in the state. */
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}
